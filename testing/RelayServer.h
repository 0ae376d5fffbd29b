#pragma once
// A scripted relay server on loopback UDP or TCP, with a small codec of its own for the relay
// protocol's header and attributes (big-endian type, length, 16-byte transaction id;
// type-length-value attributes). It answers an Allocate with a relay address, opens sessions, lets
// a second endpoint associate with one, binds a session to a plain peer address on a send request,
// and then forwards datagrams between the two ends. How it answers each request type is scripted:
// properly, not at all, with an error response, with a wrong transaction id, with a lying
// attribute length, or without the session id. Over TCP it can also stop reading from an endpoint
// and reset an endpoint's connection. Its thread polls with a short bound and stops when the server
// is destroyed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace relay_test {

// Split (TCP): the answer's first bytes now, the rest on release(). Joined (TCP): a media frame
// right behind the answer.
enum class Reply { Answer, Silent, Error, WrongTransactionId, LyingLength, NoSessionId, Split, Joined };

struct Request {
    std::uint16_t type = 0;
    std::string transactionId;
    std::map<std::uint16_t, std::string> attributes;
};

inline std::uint16_t read16(const std::string& s, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) << 8 | static_cast<unsigned char>(s[at + 1]));
}

inline std::string put16(unsigned v)
{
    return {static_cast<char>((v >> 8) & 255), static_cast<char>(v & 255)};
}

// A request, or nothing when the bytes are not exactly one well-formed message of a request type.
inline std::optional<Request> parseRequest(const std::string& wire)
{
    if (wire.size() < 20 || wire.size() != 20u + read16(wire, 2))
        return std::nullopt;
    Request r;
    r.type = read16(wire, 0);
    switch (r.type) {
    case 0x0003: case 0x9000: case 0x9003: case 0x9006: case 0x9009: case 0x900C: case 0xFFFF:
        break;
    default:
        return std::nullopt;
    }
    r.transactionId = wire.substr(4, 16);
    for (std::size_t at = 20; at < wire.size();) {
        if (wire.size() - at < 4)
            return std::nullopt;
        const std::uint16_t type = read16(wire, at), length = read16(wire, at + 2);
        if (wire.size() - at - 4 < length)
            return std::nullopt;
        r.attributes[type] = wire.substr(at + 4, length);
        at += 4u + length;
    }
    return r;
}

inline std::string attribute(std::uint16_t type, const std::string& value)
{
    return put16(type) + put16(static_cast<unsigned>(value.size())) + value;
}

inline std::string message(std::uint16_t type, const std::string& transactionId, const std::string& body)
{
    return put16(type) + put16(static_cast<unsigned>(body.size())) + transactionId + body;
}

class RelayServer {
public:
    static constexpr std::uint16_t s_allocate = 0x0003, s_openSession = 0x9003, s_associate = 0x9006, s_send = 0x9000,
                                   s_reconnect = 0xFFFF;

    // Over TCP each connection is one endpoint: requests are read from the front of its stream
    // until it is paired, then its bytes are forwarded unchanged.
    // Binds the address and port given (host order; port 0: one the OS picks); bound() tells
    // whether that worked.
    explicit RelayServer(bool tcp = false, std::uint32_t host = INADDR_LOOPBACK, std::uint16_t port = 0) : m_tcp(tcp)
    {
        m_socket = ::socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(host);
        address.sin_port = htons(port);
        m_bound = ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        socklen_t size = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        if (tcp)
            ::listen(m_socket, 8);
        m_thread = std::thread([this] { run(); });
    }
    ~RelayServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
        for (const auto& [endpoint, connection] : m_connections)
            ::close(connection.fd);
    }
    // Sends what a split answer held back.
    void release()
    {
        std::lock_guard guard(m_lock);
        for (auto& [endpoint, connection] : m_connections)
            if (!connection.held.empty()) {
                sendTo(endpoint, connection.held);
                connection.held.clear();
            }
    }
    // Sends raw bytes to the endpoint that opened the first session.
    void sendToFirstSession(const std::string& bytes)
    {
        std::lock_guard guard(m_lock);
        if (!m_sessions.empty())
            sendTo(m_sessions.begin()->second, bytes);
    }
    // Over TCP: sends the bytes to the endpoint that opened the first session, then resets its
    // connection. Done on the server's thread before its next poll, so that no descriptor it polls
    // is closed under it.
    void resetFirstSession(const std::string& bytes)
    {
        std::lock_guard guard(m_lock);
        if (!m_sessions.empty())
            m_resets.emplace_back(m_sessions.begin()->second, bytes);
    }
    // Over TCP: stops (false) or resumes (true) reading from the endpoint that opened the first
    // session; unread, its bytes fill the socket buffers until its sends block.
    void readFirstSession(bool reading)
    {
        std::lock_guard guard(m_lock);
        if (m_sessions.empty())
            return;
        if (reading)
            m_unread.erase(m_sessions.begin()->second);
        else
            m_unread.insert(m_sessions.begin()->second);
    }
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    std::uint16_t port() const { return m_port; }
    bool bound() const { return m_bound; }
    // The id of the n-th session opened (from 0); the port keeps the ids of two servers apart.
    // Twelve characters, a whole number of the protocol's 4-byte words.
    std::string sessionName(std::size_t n) const
    {
        char name[16];
        std::snprintf(name, sizeof name, "s%05u%06u", static_cast<unsigned>(m_port), static_cast<unsigned>(n % 1000000));
        return name;
    }
    // The relay address that an Allocate answer carries (host order): loopback and the server's
    // own port by default.
    void allocatedAddress(std::uint32_t host, std::uint16_t port)
    {
        std::lock_guard guard(m_lock);
        m_allocatedHost = host;
        m_allocatedPort = port;
    }
    void allocatedPort(std::uint16_t port) { allocatedAddress(INADDR_LOOPBACK, port); }
    void script(std::uint16_t requestType, Reply reply)
    {
        std::lock_guard guard(m_lock);
        m_replies[requestType] = reply;
    }
    int received(std::uint16_t requestType)
    {
        std::lock_guard guard(m_lock);
        return m_counts[requestType];
    }
    // Waits (bounded) until that many requests of the type arrived.
    bool waitReceived(std::uint16_t requestType, int count)
    {
        std::unique_lock lock(m_lock);
        return m_arrived.wait_for(lock, std::chrono::seconds(10), [&] { return m_counts[requestType] >= count; });
    }
    // How many datagrams (over TCP: reads) were forwarded between paired ends.
    int forwarded()
    {
        std::lock_guard guard(m_lock);
        return m_forwarded;
    }
    std::vector<std::string> tokens()
    {
        std::lock_guard guard(m_lock);
        return m_tokens;
    }

private:
    using Endpoint = std::pair<std::uint32_t, std::uint16_t>; // host order

    void run()
    {
        char buffer[65536];
        while (!m_stop) {
            if (m_tcp) {
                runTcp(buffer, sizeof buffer);
                continue;
            }
            pollfd p{m_socket, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t n = ::recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
            if (n < 0)
                continue;
            handle(std::string(buffer, static_cast<std::size_t>(n)), {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)});
        }
    }

    struct Connection {
        int fd = -1;
        std::string input;
        std::string held;
    };

    void runTcp(char* buffer, std::size_t size)
    {
        std::vector<pollfd> polled{{m_socket, POLLIN, 0}};
        std::vector<Endpoint> endpoints{{0, 0}};
        {
            std::lock_guard guard(m_lock);
            takeResets();
            for (const auto& [endpoint, connection] : m_connections)
                if (connection.fd >= 0 && !m_unread.count(endpoint)) {
                    polled.push_back({connection.fd, POLLIN, 0});
                    endpoints.push_back(endpoint);
                }
        }
        if (::poll(polled.data(), polled.size(), 20) <= 0)
            return;
        if (polled[0].revents) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const int fd = ::accept(m_socket, reinterpret_cast<sockaddr*>(&from), &length);
            std::lock_guard guard(m_lock);
            if (fd >= 0)
                m_connections[{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)}].fd = fd;
        }
        for (std::size_t i = 1; i < polled.size(); ++i) {
            if (!polled[i].revents)
                continue;
            const ssize_t n = ::recv(polled[i].fd, buffer, size, 0);
            std::lock_guard guard(m_lock);
            Connection& connection = m_connections[endpoints[i]];
            if (n <= 0) {
                ::close(connection.fd);
                connection.fd = -1;
                continue;
            }
            connection.input.append(buffer, static_cast<std::size_t>(n));
            takeTcpInput(endpoints[i], connection);
        }
    }

    // With lingering off, closing sends a reset instead of the end of the stream.
    void takeResets()
    {
        for (const auto& [endpoint, bytes] : m_resets) {
            Connection& connection = m_connections[endpoint];
            if (connection.fd < 0)
                continue;
            sendTo(endpoint, bytes);
            const linger abort{1, 0};
            ::setsockopt(connection.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            ::close(connection.fd);
            connection.fd = -1;
        }
        m_resets.clear();
    }

    void takeTcpInput(const Endpoint& from, Connection& connection)
    {
        while (!m_partners.count(from) && connection.input.size() >= 20) {
            const std::size_t whole = 20u + read16(connection.input, 2);
            if (connection.input.size() < whole)
                return;
            const std::string wire = connection.input.substr(0, whole);
            connection.input.erase(0, whole);
            handleRequest(wire, from);
        }
        if (!connection.input.empty() && m_partners.count(from)) {
            sendTo(m_partners[from], connection.input);
            connection.input.clear();
            ++m_forwarded;
        }
    }

    void sendTo(const Endpoint& to, const std::string& bytes)
    {
        if (m_tcp) {
            const auto connection = m_connections.find(to);
            if (connection != m_connections.end() && connection->second.fd >= 0)
                ::send(connection->second.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            return;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(to.first);
        address.sin_port = htons(to.second);
        ::sendto(m_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }

    void handle(const std::string& wire, const Endpoint& from)
    {
        std::lock_guard guard(m_lock);
        handleRequest(wire, from);
    }

    void handleRequest(const std::string& wire, const Endpoint& from)
    {
        auto request = parseRequest(wire);
        if (!request) {
            const auto partner = m_partners.find(from);
            if (partner != m_partners.end()) {
                sendTo(partner->second, wire);
                ++m_forwarded;
            }
            return;
        }
        ++m_counts[request->type];
        m_arrived.notify_all();
        m_tokens.push_back(request->attributes[0x1002]);
        const Reply reply = m_replies.count(request->type) ? m_replies[request->type] : Reply::Answer;
        std::string session = request->attributes[0x1004];
        switch (request->type) {
        case s_openSession:
            session = sessionName(m_sessions.size());
            m_sessions[session] = from;
            break;
        case s_associate:
            if (!m_sessions.count(session))
                return respond(from, *request, Reply::Error, session);
            pair(m_sessions[session], from);
            break;
        case s_send:
        case s_reconnect: {
            const std::string d = request->attributes[0x0011];
            if (d.size() == 8)
                pair(from, {static_cast<std::uint32_t>(read16(d, 4)) << 16 | read16(d, 6), read16(d, 2)});
            break;
        }
        default:
            break;
        }
        if (request->type != s_reconnect)
            respond(from, *request, reply, session);
    }

    void pair(const Endpoint& a, const Endpoint& b)
    {
        m_partners[a] = b;
        m_partners[b] = a;
    }

    void respond(const Endpoint& to, const Request& request, Reply reply, const std::string& session)
    {
        const unsigned responseType = request.type == s_reconnect ? 0x9001
                                      : request.type == s_allocate ? 0x0103
                                                                   : request.type + 1u;
        const unsigned errorType = request.type == s_allocate ? 0x0113 : responseType + 1;
        std::string id = request.transactionId;
        std::string body = request.type == s_openSession && reply != Reply::NoSessionId ? attribute(0x1004, session) : "";
        if (request.type == s_allocate)
            body = attribute(0x0001, put16(1) + put16(m_allocatedPort ? m_allocatedPort : m_port) +
                                         put16(m_allocatedHost >> 16) + put16(m_allocatedHost & 0xffff));
        switch (reply) {
        case Reply::Silent:
            return;
        case Reply::Error:
            return sendTo(to, message(static_cast<std::uint16_t>(errorType), id,
                                      attribute(0x0009, std::string("\0\0\x04\x03", 4) + "refused")));
        case Reply::WrongTransactionId:
            id[0] = static_cast<char>(id[0] ^ 0x55);
            break;
        case Reply::LyingLength:
            body = put16(0x1004) + put16(64) + "sess";
            break;
        default:
            break;
        }
        std::string answer = message(static_cast<std::uint16_t>(responseType), id, body);
        if (reply == Reply::Split && m_tcp) {
            m_connections[to].held = answer.substr(7);
            answer.resize(7);
        }
        if (reply == Reply::Joined)
            answer += std::string("\0\0\0\x06", 4) + "joined";
        sendTo(to, answer);
    }

    bool m_tcp;
    int m_socket = -1;
    bool m_bound = false;
    std::uint16_t m_port = 0;
    std::uint32_t m_allocatedHost = INADDR_LOOPBACK;
    std::uint16_t m_allocatedPort = 0;
    std::map<Endpoint, Connection> m_connections;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::map<std::uint16_t, Reply> m_replies;
    std::map<std::uint16_t, int> m_counts;
    int m_forwarded = 0;
    std::vector<std::string> m_tokens;
    std::map<std::string, Endpoint> m_sessions;
    std::map<Endpoint, Endpoint> m_partners;
    std::vector<std::pair<Endpoint, std::string>> m_resets;
    std::set<Endpoint> m_unread;
    std::thread m_thread;
};

// Two relay servers on related ports: the second on `second_host` at the first's port plus
// `offset`. Tried again while another program holds that port there; the second is null when no
// such pair was free.
inline std::array<std::unique_ptr<RelayServer>, 2> relatedServers(bool tcp, std::uint32_t first_host,
                                                                  std::uint32_t second_host, int offset)
{
    std::array<std::unique_ptr<RelayServer>, 2> servers;
    for (int attempt = 0; attempt < 50; ++attempt) {
        servers[0] = std::make_unique<RelayServer>(tcp, first_host);
        servers[1] = std::make_unique<RelayServer>(tcp, second_host, static_cast<std::uint16_t>(servers[0]->port() + offset));
        if (servers[1]->bound())
            return servers;
    }
    servers[1].reset();
    return servers;
}

// Two relay servers over UDP on adjacent ports of the host (host order), as a call's components
// use them: the allocated port and the one above.
inline std::array<std::unique_ptr<RelayServer>, 2> adjacentUdpServers(std::uint32_t host = INADDR_LOOPBACK)
{
    return relatedServers(false, host, host, 1);
}

} // namespace relay_test
