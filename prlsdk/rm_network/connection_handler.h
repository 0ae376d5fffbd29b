#pragma once
// Drives the peer connection of one media component: starts gathering over the component's
// candidate channels, connects to the peer's candidates, sends media packets and keep-alives, and
// turns each report of the connection into an event for the service's machine (gathering and
// connect results) or a report to the service's client (path status, received media). It files
// the component's path in the call statistics (801, and 802 for the active RTP path).
//
// Threads: the machine's thread starts, connects and closes; reports come on the connection's
// poll thread; send runs on the client's sending thread. close waits for the poll thread to end,
// so no report is running once it returns, and it holds nothing a report needs while it waits.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "prlsdk/p2p/P2PCEConnection.h"
#include "prlsdk/rm_network/rm_network_types.h"
#include "prlsdk/rm_network/system.h"

namespace rm_network {

class connection_handler : public virtual IP2PCEConnectionCB {
public:
    static constexpr unsigned s_bufferSize = 4096;
    static constexpr unsigned s_videoBufferSize = 65536;

    connection_handler(system* owner, tag_st_media_component_type component, int media_type, keep_alive ka);
    ~connection_handler() override;
    connection_handler(const connection_handler&) = delete;
    connection_handler& operator=(const connection_handler&) = delete;

    void onLocalConnectInfo(const int& result, const P2PCEConnectInfoList* list) override;
    void onConnect(const int& result) override;
    void onDataRcvd(const char* data, int length) override;
    void channelStatus(const int& id, const P2PCEChannelType_& type, bool connected, bool active) override;
    // Closes and releases the connection; reports after it are dropped.
    virtual void close();

    // Time limit in milliseconds (passed on in whole seconds).
    bool startDetection(const P2PCEChannelList& channels, unsigned timeout_ms);
    bool connect(const P2PCEConnectInfoList* remotes, bool ice, unsigned timeout_ms);
    // The connection's write; -1 without a connection.
    int send(const tag_rm_network_raw_data& packet);
    void sendKA();
    // A keep-alive goes out ahead of the next packet, once.
    void setKeepAlive() { ka_pending_ = true; }
    void getAddressInfo(P2PCEChannelType_ type, bool local, std::string& ip, std::uint16_t& port) const;
    bool stopDetection() { return true; }
    tag_service_handle get_stats_handle() const { return stats_handle_; }
    int content_type() const { return content_type_; }

private:
    std::shared_ptr<P2PCEConnection> connection() const;
    P2PCEConnectInfoList remote_candidates() const;
    template <class Event>
    void post(const Event& event);

    std::atomic<system*> system_;
    P2PCEChannelList channels_;
    // Both lists change on the service's thread and are read by status reports on the
    // connection's poll thread.
    mutable std::mutex lists_lock_;
    P2PCEConnectInfoList local_list_;
    P2PCEConnectInfoList remote_list_;
    mutable std::mutex connection_lock_;
    std::shared_ptr<P2PCEConnection> connection_;
    tag_st_media_component_type component_;
    int content_type_;
    keep_alive keep_alive_;
    std::atomic<bool> ka_pending_{false};
    tag_service_handle stats_handle_;
};

} // namespace rm_network
