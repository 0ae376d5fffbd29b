#pragma once

// The one TCP link of a signalling service to its signalling server. A network thread of its
// own connects and reads; what it receives, and the news that it is connected, travel to the
// service's queue as events, so that the SIP stack only ever runs on the service thread. Writes
// made before the link is up, or that the socket does not take at once, wait in an output
// buffer and leave in order as soon as the socket can take them. A hard failure (the connect
// fails, the peer closes, a socket error) is reported once as signalling code 3, through the
// service's queue behind everything the link read before it; the link never reconnects by itself. Through a proxy, the link is up once the proxy has opened the tunnel; a
// proxy that refuses fails the link.
#include "prlsdk/st_rsip_protocol/ProxyHandshake.h"
#include "prlsdk/st_rsip_protocol/st_protocol_values.h"

#include <atomic>
#include <memory>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace st_protocol {
class service;
}

namespace resip {

class RsipConnection {
public:
    // `link` names this link to the run loop, which drops what a former link still delivers.
    RsipConnection(st_protocol::service& service, unsigned link);
    ~RsipConnection();
    RsipConnection(const RsipConnection&) = delete;
    RsipConnection& operator=(const RsipConnection&) = delete;

    // Starts the attempt on the network thread and returns 1 at once; its failure comes as code 3.
    int connect(const rmp::proxy_profile& proxy, const std::string& host, uint16_t port);
    // Queues the bytes; returns the count the socket took at once (0 when they wait), or -1
    // after the link failed.
    int write(const char* bytes, int length);
    // Ends the network thread and closes the socket.
    void close();

    // The output buffer's limit: a peer that stops reading fails the link rather than growing it.
    static constexpr size_t max_pending = 4 * 1024 * 1024;

private:
    void run();
    bool open_socket();
    bool on_connected();
    bool link_up();
    enum class Read { data, none, closed };
    Read read_chunk();
    void drain();
    bool on_handshake_bytes();
    bool send_all(const std::string& bytes);
    bool flush_locked();
    void break_locked(const char* why);
    void fail(const char* why);
    void report(const char* why);
    void wake();

    st_protocol::service& service_;
    const unsigned link_;
    rmp::proxy_profile proxy_;
    std::string host_;
    uint16_t port_ = 0;

    int socket_ = -1;
    std::unique_ptr<ProxyHandshake> handshake_; // while a proxy opens the tunnel
    std::string handshake_input_;
    int wake_fd_ = -1;
    std::thread network_;
    std::atomic<bool> closing_{false};

    std::mutex lock_; // guards what follows
    bool connected_ = false;
    bool failed_ = false;
    // A write met a hard error; the network thread reads what waits, then fails the link.
    const char* broken_ = nullptr;
    std::string pending_;
};

} // namespace resip
