#pragma once
// A scripted KALO service on a loopback port it picks, for tests and for pointing a client at by
// hand. It speaks the packet format with a small codec of its own, written apart from the
// library's, so that a fault in one cannot hide in the other. It answers the port check (service
// 76 echoed with the session id it assigns to the connection), plays a scripted exchange on every
// connection (expect packets in order, send packets or raw bytes, pause, close), and can relay
// packets between connected clients. Every wait is bounded.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kalo_test {

using namespace std::chrono_literals;

// ---- the codec ----

struct Packet {
    std::uint16_t version = 16;
    std::uint16_t vendor = 0;
    std::uint16_t service = 0;
    std::int32_t status = 0;
    std::uint32_t session = 0;
    std::vector<std::pair<std::uint32_t, std::string>> fields;

    Packet& field(std::uint32_t key, std::string value) {
        fields.emplace_back(key, std::move(value));
        return *this;
    }
    // The first value of the key, if any.
    std::optional<std::string> value(std::uint32_t key) const {
        for (auto const& [k, v] : fields)
            if (k == key)
                return v;
        return std::nullopt;
    }
};

inline Packet packet(std::uint16_t service, std::int32_t status = 0) {
    Packet p;
    p.service = service;
    p.status = status;
    return p;
}

inline void putBig(std::string& out, std::uint32_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

inline std::uint32_t getBig(unsigned char const* in, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | in[i];
    return value;
}

// The payload of the fields: key digits, C0 80, value, C0 80 each.
inline std::string encodeField(std::uint32_t key, std::string const& value) {
    return std::to_string(key) + "\xC0\x80" + value + "\xC0\x80";
}
inline std::string encodeFields(Packet const& p) {
    std::string payload;
    for (auto const& [key, value] : p.fields)
        payload += encodeField(key, value);
    return payload;
}

// A header with the given payload length (which may lie) and the payload after it.
inline std::string encodeWith(Packet const& p, std::string const& payload, std::optional<std::uint16_t> length = {}) {
    std::string out = "KALO";
    putBig(out, p.version, 2);
    putBig(out, p.vendor, 2);
    putBig(out, length ? *length : static_cast<std::uint16_t>(payload.size()), 2);
    putBig(out, p.service, 2);
    putBig(out, static_cast<std::uint32_t>(p.status), 4);
    putBig(out, p.session, 4);
    return out + payload;
}

// A payload longer than a client takes in one packet (9980 bytes) goes as the server sends it: in
// chunks of whole fields, each but the last with the chunking status 9.
inline std::string encode(Packet const& p) {
    std::string const payload = encodeFields(p);
    constexpr std::size_t limit = 9980;
    if (payload.size() <= limit)
        return encodeWith(p, payload);
    Packet more = p;
    more.status = 9;
    std::string out, chunk;
    for (auto const& [key, value] : p.fields) {
        std::string const field = encodeField(key, value);
        if (!chunk.empty() && chunk.size() + field.size() > limit) {
            out += encodeWith(more, chunk);
            chunk.clear();
        }
        chunk += field;
    }
    return out + encodeWith(p, chunk);
}

// Cuts a byte stream into packets. Bytes that do not start with "KALO" are skipped up to the
// next signature.
class Decoder {
public:
    void feed(char const* bytes, std::size_t n) { m_buffer.append(bytes, n); }
    std::optional<Packet> next() {
        for (;;) {
            std::size_t const signature = m_buffer.find("KALO");
            if (signature == std::string::npos) {
                m_buffer.erase(0, m_buffer.size() > 3 ? m_buffer.size() - 3 : 0);
                return std::nullopt;
            }
            m_buffer.erase(0, signature);
            if (m_buffer.size() < 20)
                return std::nullopt;
            auto const* h = reinterpret_cast<unsigned char const*>(m_buffer.data());
            std::uint32_t const length = getBig(h + 8, 2);
            if (m_buffer.size() < 20 + length)
                return std::nullopt;
            Packet p;
            p.version = static_cast<std::uint16_t>(getBig(h + 4, 2));
            p.vendor = static_cast<std::uint16_t>(getBig(h + 6, 2));
            p.service = static_cast<std::uint16_t>(getBig(h + 10, 2));
            p.status = static_cast<std::int32_t>(getBig(h + 12, 4));
            p.session = getBig(h + 16, 4);
            std::string const payload = m_buffer.substr(20, length);
            m_buffer.erase(0, 20 + length);
            std::size_t at = 0;
            for (;;) {
                std::size_t const keyEnd = payload.find("\xC0\x80", at);
                if (keyEnd == std::string::npos)
                    break;
                std::size_t const valueEnd = payload.find("\xC0\x80", keyEnd + 2);
                if (valueEnd == std::string::npos)
                    break;
                p.fields.emplace_back(std::strtoul(payload.substr(at, keyEnd - at).c_str(), nullptr, 10),
                                      payload.substr(keyEnd + 2, valueEnd - keyEnd - 2));
                at = valueEnd + 2;
            }
            return p;
        }
    }

private:
    std::string m_buffer;
};

// ---- scripts ----

// One step of a scripted exchange. Expect waits for the next packet (port checks aside) and
// records a mismatch; Send writes a packet (session id filled in when 0) or raw bytes; Pause
// holds the script for a while; Close ends the connection.
struct Step {
    enum Kind { Expect, Send, SendRaw, Pause, Close } kind = Expect;
    std::uint16_t service = 0;
    std::optional<std::int32_t> status;
    std::vector<std::pair<std::uint32_t, std::string>> fields;  // expected in order among the packet's
    Packet packet;
    std::string raw;
    std::chrono::milliseconds pause{0};
};

inline Step stepOf(Step::Kind kind) {
    Step s;
    s.kind = kind;
    return s;
}
inline Step expect(std::uint16_t service, std::optional<std::int32_t> status = {},
                   std::vector<std::pair<std::uint32_t, std::string>> fields = {}) {
    Step s = stepOf(Step::Expect);
    s.service = service;
    s.status = status;
    s.fields = std::move(fields);
    return s;
}
inline Step send(Packet p) {
    Step s = stepOf(Step::Send);
    s.packet = std::move(p);
    return s;
}
inline Step sendRaw(std::string bytes) {
    Step s = stepOf(Step::SendRaw);
    s.raw = std::move(bytes);
    return s;
}
inline Step pause(std::chrono::milliseconds time) {
    Step s = stepOf(Step::Pause);
    s.pause = time;
    return s;
}
inline Step close() { return stepOf(Step::Close); }

// ---- a service behind the server ----

// Answers packets itself in place of the script (see KaloRelay.h): what it returns goes to the
// connections it names.
class PacketService {
public:
    struct Outgoing {
        int connection;
        Packet packet;
    };
    using Outgoings = std::vector<Outgoing>;

    virtual ~PacketService() = default;
    virtual Outgoings onPacket(int connection, Packet const& p) = 0;
    virtual Outgoings onClosed(int connection) = 0;
};

// ---- the server ----

class KaloLoopbackServer {
public:
    static constexpr std::uint32_t s_firstSession = 0x5A000001;

    KaloLoopbackServer() = default;
    ~KaloLoopbackServer() { stop(); }
    KaloLoopbackServer(KaloLoopbackServer const&) = delete;
    KaloLoopbackServer& operator=(KaloLoopbackServer const&) = delete;

    // The script every new connection plays; set before clients connect.
    void setScript(std::vector<Step> script) {
        std::lock_guard lock(m_mutex);
        m_script = std::move(script);
    }
    // Packets of one client (port checks aside) go to every other connected client.
    void setRelay(bool on) {
        std::lock_guard lock(m_mutex);
        m_relay = on;
    }
    // Every packet (port checks aside) goes back to its sender as it came, with the sender's
    // session id.
    void setEcho(bool on) {
        std::lock_guard lock(m_mutex);
        m_echo = on;
    }
    // Packets (port checks aside) go to the service instead of the script; set before clients
    // connect.
    void setService(std::shared_ptr<PacketService> service) {
        std::lock_guard lock(m_mutex);
        m_service = std::move(service);
    }
    void setAnswerPortChecks(bool on) {
        std::lock_guard lock(m_mutex);
        m_answerPortChecks = on;
    }

    // Listens on 127.0.0.1 at the port, or at a port of its own for 0; false when that fails. A
    // server started again on its old port stands for a service that was stopped and restarted.
    bool start(int port = 0) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int const reuse = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        socklen_t size = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 128) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0 || ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        m_port = ntohs(address.sin_port);
        m_running = true;
        m_thread = std::thread([this] { run(); });
        return true;
    }
    void stop() {
        if (!m_running)
            return;
        {
            std::lock_guard lock(m_mutex);
            m_running = false;
        }
        wake();
        m_thread.join();
        for (auto& client : m_clients)
            ::close(client->fd);
        m_clients.clear();
        ::close(m_listener);
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }
    int port() const { return m_port; }
    std::string connectionString() const { return "127.0.0.1:" + std::to_string(m_port); }

    // The session id of the n-th connection (0 first).
    static std::uint32_t sessionOf(int connection) { return s_firstSession + static_cast<std::uint32_t>(connection); }

    // Waits, bounded, for the number of connections accepted so far.
    bool waitForConnections(int count, std::chrono::milliseconds bound = 5s) {
        return waitUntil([&] { return m_accepted >= count; }, bound);
    }
    // Waits, bounded, until the connection has received that many packets (port checks included).
    bool waitForPackets(int connection, std::size_t count, std::chrono::milliseconds bound = 5s) {
        return waitUntil([&] { return clientReceived(connection) >= count; }, bound);
    }
    // Waits, bounded, until the client side of the connection has closed it.
    bool waitForClosed(int connection, std::chrono::milliseconds bound = 5s) {
        return waitUntil([&] { return m_closedCount.count(connection) > 0; }, bound);
    }
    // Waits, bounded, until every connection's script has run to its end.
    bool waitForScriptEnd(int connection, std::chrono::milliseconds bound = 5s) {
        return waitUntil([&] { return m_scriptDone.count(connection) > 0; }, bound);
    }
    std::vector<Packet> received(int connection) {
        std::lock_guard lock(m_mutex);
        return m_received[connection];
    }
    // What went wrong in the scripts, one line each.
    std::vector<std::string> scriptErrors() {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }

    void sendPacket(int connection, Packet p) { sendBytes(connection, encode(withSession(connection, std::move(p)))); }
    void sendBytes(int connection, std::string bytes) {
        {
            std::lock_guard lock(m_mutex);
            m_commands.push_back({connection, std::move(bytes), false});
        }
        wake();
    }
    void closeConnection(int connection) {
        {
            std::lock_guard lock(m_mutex);
            m_commands.push_back({connection, {}, true});
        }
        wake();
    }
    // A connection that stops reading lets the client's writes back up.
    void setReading(int connection, bool on) {
        {
            std::lock_guard lock(m_mutex);
            m_notReading[connection] = !on;
        }
        wake();
    }

private:
    struct Client {
        int fd;
        int index;
        Decoder decoder;
        std::string out;
        std::size_t step = 0;
        std::chrono::steady_clock::time_point pausedUntil{};
        bool closing = false;
    };
    struct Command {
        int connection;
        std::string bytes;
        bool close;
    };

    template <class Condition>
    bool waitUntil(Condition condition, std::chrono::milliseconds bound) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, bound, condition);
    }
    std::size_t clientReceived(int connection) {
        auto const found = m_received.find(connection);
        return found == m_received.end() ? 0 : found->second.size();
    }
    Packet withSession(int connection, Packet p) {
        if (p.session == 0)
            p.session = sessionOf(connection);
        return p;
    }
    void wake() {
        char const byte = 1;
        [[maybe_unused]] auto ignored = ::write(m_wake[1], &byte, 1);
    }

    void run() {
        for (;;) {
            std::vector<pollfd> polls{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            int timeout = 100;
            {
                std::lock_guard lock(m_mutex);
                if (!m_running)
                    return;
                applyCommands();
                auto const now = std::chrono::steady_clock::now();
                for (auto& client : m_clients) {
                    runScript(*client);
                    short events = m_notReading[client->index] ? 0 : POLLIN;
                    if (!client->out.empty())
                        events |= POLLOUT;
                    polls.push_back({client->fd, events, 0});
                    if (client->pausedUntil > now)
                        timeout = std::min<int>(timeout, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(client->pausedUntil - now).count()) + 1);
                }
            }
            ::poll(polls.data(), polls.size(), timeout);
            std::lock_guard lock(m_mutex);
            if (polls[0].revents) {
                char drain[64];
                while (::read(m_wake[0], drain, sizeof drain) > 0) {
                }
            }
            if (polls[1].revents & POLLIN)
                acceptClients();
            for (std::size_t i = 2; i < polls.size(); ++i)
                serve(*m_clients[i - 2], polls[i].revents);
            dropClosed();
            m_changed.notify_all();
        }
    }

    void acceptClients() {
        for (;;) {
            int const fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            int const on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            m_clients.push_back(std::make_unique<Client>(Client{fd, m_accepted++, {}, {}, 0, {}, false}));
        }
    }

    void serve(Client& client, short revents) {
        if (revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[16384];
            for (;;) {
                ssize_t const n = ::read(client.fd, buffer, sizeof buffer);
                if (n > 0) {
                    client.decoder.feed(buffer, static_cast<std::size_t>(n));
                    continue;
                }
                if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    client.closing = true;
                    m_closedCount[client.index] = 1;
                }
                break;
            }
            while (auto p = client.decoder.next())
                onPacket(client, std::move(*p));
        }
        flush(client);
    }

    void flush(Client& client) {
        while (!client.out.empty() && !client.closing) {
            ssize_t const n = ::send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            client.out.erase(0, static_cast<std::size_t>(n));
        }
    }

    void onPacket(Client& client, Packet p) {
        m_received[client.index].push_back(p);
        if (p.service == 76 && m_answerPortChecks) {
            client.out += encode(withSession(client.index, packet(76)));
            return;
        }
        if (m_service) {
            deliver(m_service->onPacket(client.index, p));
            return;
        }
        if (m_echo)
            client.out += encode(withSession(client.index, p));
        if (m_relay) {
            for (auto& other : m_clients)
                if (other.get() != &client && !other->closing) {
                    Packet relayed = p;
                    relayed.session = sessionOf(other->index);
                    other->out += encode(relayed);
                }
        }
        if (client.step < m_script.size() && m_script[client.step].kind == Step::Expect) {
            checkExpected(client, m_script[client.step], p);
            ++client.step;
        }
        runScript(client);
    }

    void checkExpected(Client const& client, Step const& step, Packet const& p) {
        auto const fail = [&](std::string const& what) {
            m_errors.push_back("connection " + std::to_string(client.index) + ", step " + std::to_string(client.step) + ": " + what);
        };
        if (p.service != step.service)
            fail("expected service " + std::to_string(step.service) + ", got " + std::to_string(p.service));
        if (step.status && p.status != *step.status)
            fail("expected status " + std::to_string(*step.status) + ", got " + std::to_string(p.status));
        std::size_t at = 0;
        for (auto const& wanted : step.fields) {
            while (at < p.fields.size() && p.fields[at] != wanted)
                ++at;
            if (at == p.fields.size()) {
                fail("missing field " + std::to_string(wanted.first) + "=" + wanted.second);
                return;
            }
        }
    }

    // Runs the steps that need no packet, up to the next expectation or pause.
    void runScript(Client& client) {
        auto const now = std::chrono::steady_clock::now();
        while (client.step < m_script.size() && !client.closing) {
            Step const& step = m_script[client.step];
            if (step.kind == Step::Expect || client.pausedUntil > now)
                return;
            if (step.kind == Step::Pause && client.pausedUntil == std::chrono::steady_clock::time_point{}) {
                client.pausedUntil = now + step.pause;
                return;
            }
            client.pausedUntil = {};
            if (step.kind == Step::Send)
                client.out += encode(withSession(client.index, step.packet));
            else if (step.kind == Step::SendRaw)
                client.out += step.raw;
            else if (step.kind == Step::Close) {
                flush(client);
                client.closing = true;
            }
            ++client.step;
        }
        if (client.step >= m_script.size())
            m_scriptDone[client.index] = 1;
    }

    void applyCommands() {
        for (auto& command : m_commands)
            for (auto& client : m_clients)
                if (client->index == command.connection) {
                    client->out += command.bytes;
                    flush(*client);
                    if (command.close)
                        client->closing = true;
                }
        m_commands.clear();
    }

    void deliver(PacketService::Outgoings const& outgoings) {
        for (auto const& [connection, p] : outgoings)
            for (auto& client : m_clients)
                if (client->index == connection && !client->closing)
                    client->out += encode(withSession(connection, p));
    }

    void dropClosed() {
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            if ((*it)->closing) {
                if (m_service)
                    deliver(m_service->onClosed((*it)->index));
                ::close((*it)->fd);
                it = m_clients.erase(it);
            } else {
                ++it;
            }
        }
    }

    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    bool m_running = false;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<Client>> m_clients;  // owned by the server thread, under the mutex
    std::vector<Step> m_script;
    std::shared_ptr<PacketService> m_service;
    std::vector<Command> m_commands;
    std::map<int, std::vector<Packet>> m_received;
    std::map<int, int> m_closedCount;
    std::map<int, int> m_scriptDone;
    std::map<int, bool> m_notReading;
    std::vector<std::string> m_errors;
    int m_accepted = 0;
    bool m_relay = false;
    bool m_echo = false;
    bool m_answerPortChecks = true;
};

}  // namespace kalo_test
