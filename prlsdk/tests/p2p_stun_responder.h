#pragma once
// A scripted STUN responder on two loopback addresses (127.0.0.1 and 127.0.0.2): every parsed
// binding request is recorded and answered with what the test's script returns.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "prlsdk/p2p/p2p_stun.h"
#include "prlsdk/tests/p2p_test_support.h"
#include "testing/LoopbackPeer.h"

namespace p2p_test {

using namespace p2p_stun;


struct Request {
    int test = 0;         // first byte of the transaction id
    int socket = 0;       // 0 primary (127.0.0.1), 1 alternate (127.0.0.2)
    sockaddr_in from{};
    StunMessage message{};
};

// What the responder sends back: from which of its sockets, and the bytes.
struct Reply {
    int socket = 0;
    std::string bytes;
};

inline int udpSocket(const char* ip)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, ip, &address.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

inline std::uint16_t localPort(int fd)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

inline StunAddress4 stunAddress(const sockaddr_in& address)
{
    return StunAddress4{ntohs(address.sin_port), ntohl(address.sin_addr.s_addr)};
}

class ScriptedStunServer {
public:
    using Script = std::function<std::vector<Reply>(const ScriptedStunServer&, const Request&)>;

    explicit ScriptedStunServer(Script script) : m_script(std::move(script))
    {
        m_fds[0] = udpSocket("127.0.0.1");
        m_fds[1] = udpSocket("127.0.0.2");
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedStunServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }

    std::uint16_t port(int socket = 0) const { return localPort(m_fds[socket]); }
    StunAddress4 address(int socket) const { return {port(socket), socket ? 0x7f000002u : 0x7f000001u}; }
    std::string server() const { return "127.0.0.1:" + std::to_string(port()); }

    // The standard answer: the sender's address as MAPPED-ADDRESS and the alternate socket as
    // CHANGED-ADDRESS.
    std::string answer(const Request& request, std::optional<StunAddress4> mapped = {}) const
    {
        StunMessage response{};
        response.msgType = BindResponseMsg;
        response.id = request.message.id;
        response.hasMappedAddress = true;
        response.mappedAddress.family = 1;
        response.mappedAddress.ipv4 = mapped.value_or(stunAddress(request.from));
        response.hasChangedAddress = true;
        response.changedAddress.family = 1;
        response.changedAddress.ipv4 = address(1);
        char wire[STUN_MAX_MESSAGE_SIZE];
        const unsigned length = stunEncodeMessage(response, wire, sizeof wire, StunAtrString{}, false);
        return std::string(wire, length);
    }

    // Waits until `count` requests of the test arrived.
    bool waitFor(int test, std::size_t count)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, s_bound, [&] { return countLocked(test) >= count; });
    }
    std::size_t count(int test)
    {
        std::lock_guard guard(m_lock);
        return countLocked(test);
    }
    std::size_t total()
    {
        std::lock_guard guard(m_lock);
        return m_requests.size();
    }
    // Waits until more than `seen` requests arrived, or the predicate holds.
    void waitForMore(std::size_t seen, const std::function<bool()>& done)
    {
        std::unique_lock lock(m_lock);
        m_changed.wait_for(lock, s_bound, [&] { return m_requests.size() > seen || done(); });
    }
    std::vector<Request> requests()
    {
        std::lock_guard guard(m_lock);
        return m_requests;
    }
    void wake()
    {
        std::lock_guard guard(m_lock);
        m_changed.notify_all();
    }

private:
    std::size_t countLocked(int test) const
    {
        std::size_t n = 0;
        for (const auto& request : m_requests)
            n += request.test == test;
        return n;
    }

    void serve()
    {
        while (!m_stop) {
            pollfd polled[2] = {{m_fds[0], POLLIN, 0}, {m_fds[1], POLLIN, 0}};
            if (::poll(polled, 2, 20) <= 0)
                continue;
            for (int at = 0; at < 2; ++at) {
                if (!(polled[at].revents & POLLIN))
                    continue;
                char buffer[STUN_MAX_MESSAGE_SIZE];
                Request request;
                request.socket = at;
                socklen_t size = sizeof request.from;
                const auto length = ::recvfrom(m_fds[at], buffer, sizeof buffer, 0,
                                               reinterpret_cast<sockaddr*>(&request.from), &size);
                if (length < 20 || !stunParseMessage(buffer, static_cast<unsigned>(length), request.message, false))
                    continue;
                request.test = request.message.id.octet[0];
                const auto replies = m_script(*this, request);
                // Answered and recorded in one step under the lock: a waiter that sees the request
                // finds its answers queued, and a client that got an answer finds the request on
                // record.
                std::lock_guard guard(m_lock);
                for (const auto& reply : replies)
                    ::sendto(m_fds[reply.socket], reply.bytes.data(), reply.bytes.size(), 0,
                             reinterpret_cast<sockaddr*>(&request.from), sizeof request.from);
                m_requests.push_back(request);
                m_changed.notify_all();
            }
        }
    }

    Script m_script;
    int m_fds[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Request> m_requests;
};

// Sends one classic binding request from the socket to the loopback port; true when an answer
// arrived within the time.
inline bool askForBinding(int fd, int port, int timeout_ms)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    StunMessage request;
    stunBuildReqSimple(&request, StunAtrString{}, false, false, 1);
    char wire[STUN_MAX_MESSAGE_SIZE];
    const unsigned length = stunEncodeMessage(request, wire, sizeof wire, StunAtrString{}, false);
    ::sendto(fd, wire, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd polled{fd, POLLIN, 0};
    return ::poll(&polled, 1, timeout_ms) == 1 && ::recv(fd, wire, sizeof wire, 0) > 0;
}

// Whether a classic binding request to the loopback port is answered, in a few bounded tries.
inline bool answersBindingRequests(int port)
{
    const int fd = udpSocket("127.0.0.1");
    bool answered = false;
    for (int attempt = 0; attempt < 50 && !answered; ++attempt)
        answered = askForBinding(fd, port, 200);
    ::close(fd);
    return answered;
}

// Debian's classic STUN server on two loopback addresses, so that it can answer from another
// address and port as tests II and III ask.
class Stund {
public:
    int port = 0;
    bool start(peer_test::TempDir& dir)
    {
        const std::string stund = peer_test::findProgram("stund");
        if (stund.empty())
            return false;
        port = peer_test::freeLoopbackPort();
        const int altPort = peer_test::freeLoopbackPort();
        return m_process.start({stund, "-h", "127.0.0.1", "-a", "127.0.0.2", "-p", std::to_string(port), "-o",
                                std::to_string(altPort)},
                               dir.file("stund.out")) &&
               answersBindingRequests(port);
    }

private:
    peer_test::PeerProcess m_process;
};

} // namespace p2p_test
