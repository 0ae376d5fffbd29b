#pragma once
// The far end of a peer link, played by a test: a TCP connection to a port of this host, the
// loopback service's packet codec, and bounded waits that turn the main run loop meanwhile.

#include "nyx/tests/NetworkTestSupport.h"
#include "testing/kalo/KaloLoopbackServer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace kalo_test {

class KaloScriptedPeer {
public:
    // Connects to the port on the address (dotted text).
    KaloScriptedPeer(unsigned short port, char const* address = "127.0.0.1")
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &to.sin_addr);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~KaloScriptedPeer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    KaloScriptedPeer(KaloScriptedPeer const&) = delete;
    KaloScriptedPeer& operator=(KaloScriptedPeer const&) = delete;

    bool connected() const { return m_connected; }
    bool send(Packet const& p) { return sendRaw(encode(p)); }
    bool sendRaw(std::string const& bytes)
    {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // The next packet, or nothing when none came within the bound or the link closed.
    std::optional<Packet> next()
    {
        std::optional<Packet> got;
        net_test::pumpUntil([&] {
            drain();
            got = m_decoder.next();
            return got.has_value() || m_closed;
        });
        return got;
    }
    // The next packet of the service, skipping others (pings among them).
    std::optional<Packet> nextOf(std::uint16_t service, std::optional<std::string> command = {})
    {
        for (int skipped = 0; skipped < 64; ++skipped) {
            std::optional<Packet> p = next();
            if (!p || (p->service == service && (!command || p->value(13) == command)))
                return p;
        }
        return std::nullopt;
    }
    // The packets that have arrived so far, without waiting.
    std::vector<Packet> ready()
    {
        drain();
        std::vector<Packet> out;
        while (std::optional<Packet> p = m_decoder.next())
            out.push_back(std::move(*p));
        return out;
    }
    // Whether the other end closed the connection within the bound.
    bool closedByPeer()
    {
        net_test::pumpUntil([&] {
            drain();
            return m_closed;
        });
        return m_closed;
    }

    // Whether the other end closed the connection within the time given.
    bool closedWithin(std::chrono::milliseconds limit)
    {
        net_test::pumpUntil(
            [&] {
                drain();
                return m_closed;
            },
            limit);
        return m_closed;
    }

    // A control packet of the link's handshake: service 77, application "PEERTOPEER".
    static Packet command(std::string const& from, std::string const& to, int command, std::int32_t status = 0)
    {
        return packet(77, status).field(4, from).field(5, to).field(241, "0").field(49, "PEERTOPEER")
            .field(13, std::to_string(command));
    }

private:
    void drain()
    {
        char buffer[4096];
        for (;;) {
            ssize_t const n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                m_decoder.feed(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                m_closed = true;
            return;
        }
    }

    int m_fd = -1;
    bool m_connected = false;
    bool m_closed = false;
    Decoder m_decoder;
};

}  // namespace kalo_test
