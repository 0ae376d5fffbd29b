#pragma once
// A TCP front on loopback before a SIP proxy that cannot take the SDK's pinhole keep-alive, a
// request line with no Via ("ZARAVORUD sip:... SIP/2.0"), on which kamailio closes the link. The
// service's own proxy takes that line and answers nothing; the front does the same: every
// connection to port() gets one of its own to the target, the front passes every message and
// byte on both ways, and keeps only the keep-alive requests from the proxy. One thread serves
// every link without blocking: each way of a link holds a bounded share for a slow reader, and
// a link whose reader leaves it full too long is closed, so one client cannot hold up the rest.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <list>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace signalling_test {

// A client's stream cut into SIP messages (head to the blank line, then Content-Length bytes).
class SipStreamSplitter {
public:
    static constexpr std::size_t maxHead = 64 * 1024;
    static constexpr std::size_t maxBody = 1024 * 1024;

    void add(char const* data, std::size_t size) { m_buffer.append(data, size); }

    // Appends to out what is to pass on of the messages complete so far, keep-alive requests
    // taken out (the blank lines between messages pass). False once the stream is not SIP.
    bool take(std::string& out)
    {
        for (;;) {
            std::size_t const text = m_buffer.find_first_not_of("\r\n");
            out.append(m_buffer, 0, std::min(text, m_buffer.size()));
            m_buffer.erase(0, text);
            std::size_t const blank = m_buffer.find("\r\n\r\n");
            if (blank == std::string::npos)
                return m_buffer.size() <= maxHead;
            std::size_t length = 0;
            if (!contentLength(std::string_view(m_buffer).substr(0, blank + 2), length))
                return false;
            std::size_t const size = blank + 4 + length;
            if (m_buffer.size() < size)
                return true;
            if (m_buffer.rfind("ZARAVORUD ", 0) != 0)
                out.append(m_buffer, 0, size);
            m_buffer.erase(0, size);
        }
    }

private:
    // The head's Content-Length (or compact "l"); none is 0. False when it is not a bounded number.
    static bool contentLength(std::string_view head, std::size_t& length)
    {
        for (std::size_t start = head.find("\r\n"); start != std::string_view::npos && start + 2 < head.size();) {
            std::size_t const end = head.find("\r\n", start + 2);
            std::string_view const line = head.substr(start + 2, end - start - 2);
            start = end;
            std::size_t const colon = line.find(':');
            std::string name(line.substr(0, colon));
            while (!name.empty() && name.back() == ' ')
                name.pop_back();
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (colon == std::string_view::npos || (name != "content-length" && name != "l"))
                continue;
            std::string const value(line.substr(colon + 1));
            char* stop = nullptr;
            unsigned long const number = std::strtoul(value.c_str(), &stop, 10);
            if (stop == value.c_str() || value.find('-') != std::string::npos || number > maxBody)
                return false;
            length = number;
            return true;
        }
        length = 0;
        return true;
    }

    std::string m_buffer;
};

class KeepaliveFront {
public:
    // What each way of a link holds for a slow reader.
    static constexpr std::size_t maxPending = 256 * 1024;

    // Listens on a loopback port of the system's choice for the proxy on the target port; a link
    // with a way that stays full for `stall` is closed.
    explicit KeepaliveFront(int target, std::chrono::milliseconds stall = std::chrono::seconds(10))
        : m_target(target), m_stall(stall)
    {
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_listener < 0 || ::pipe2(m_wake, O_CLOEXEC) != 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~KeepaliveFront()
    {
        if (m_thread.joinable()) {
            char const stop = 0;
            [[maybe_unused]] auto const written = ::write(m_wake[1], &stop, 1);
            m_thread.join();
        }
        for (Link& link : m_links)
            close(link);
        for (int fd : {m_listener, m_wake[0], m_wake[1]})
            if (fd >= 0)
                ::close(fd);
    }
    KeepaliveFront(KeepaliveFront const&) = delete;
    KeepaliveFront& operator=(KeepaliveFront const&) = delete;

    // The port clients connect to; 0 when the front could not listen.
    int port() const { return m_port; }

private:
    using Clock = std::chrono::steady_clock;

    // One way of a link: what was read from one side and waits to be written to the other.
    struct Way {
        std::string pending;
        bool ended = false;            // its side has ended its stream
        Clock::time_point fullSince{}; // when `pending` filled up; none while it has room

        bool full() const { return pending.size() >= maxPending; }
        // Marks when the way filled up; true once it has stayed full for that long.
        bool stalled(Clock::time_point now, std::chrono::milliseconds stall)
        {
            if (!full())
                fullSince = {};
            else if (fullSince == Clock::time_point{})
                fullSince = now;
            return full() && now - fullSince >= stall;
        }
    };
    struct Link {
        int client = -1, proxy = -1;
        bool connecting = true; // the link to the proxy is not up yet
        SipStreamSplitter fromClient;
        Way up, down; // client to proxy, proxy to client

        // Done: an ended stream passed on whole, or a reader that stalls.
        bool over(Clock::time_point now, std::chrono::milliseconds limit)
        {
            bool const stall = up.stalled(now, limit) || down.stalled(now, limit);
            return stall || (up.ended && up.pending.empty()) || (down.ended && down.pending.empty());
        }
    };

    static sockaddr_in loopback(int port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        return address;
    }
    static void close(Link& link)
    {
        for (int fd : {link.client, link.proxy})
            if (fd >= 0)
                ::close(fd);
        link.client = link.proxy = -1;
    }
    static bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

    void accept()
    {
        Link link;
        link.client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        link.proxy = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in const target = loopback(m_target);
        if (link.client < 0 || link.proxy < 0 ||
            (::connect(link.proxy, reinterpret_cast<sockaddr const*>(&target), sizeof target) != 0 &&
             errno != EINPROGRESS)) {
            close(link);
            return;
        }
        m_links.push_back(std::move(link));
    }

    // Reads what arrived from one side into its way; false when the link is over (a failed
    // socket, or a client stream that is not SIP).
    static bool read(Link& link, bool fromClient)
    {
        Way& way = fromClient ? link.up : link.down;
        char buffer[16384];
        ssize_t const got = ::recv(fromClient ? link.client : link.proxy, buffer, sizeof buffer, 0);
        if (got <= 0) {
            way.ended = got == 0;
            return got == 0 || wouldBlock();
        }
        if (!fromClient) {
            way.pending.append(buffer, static_cast<std::size_t>(got));
            return true;
        }
        link.fromClient.add(buffer, static_cast<std::size_t>(got));
        return link.fromClient.take(way.pending);
    }
    // Writes what the side takes of the way to it; false when its socket failed.
    static bool write(int fd, Way& way)
    {
        ssize_t const sent = ::send(fd, way.pending.data(), way.pending.size(), MSG_NOSIGNAL);
        if (sent < 0)
            return wouldBlock();
        way.pending.erase(0, static_cast<std::size_t>(sent));
        return true;
    }

    // A side's poll entry: read while the way it feeds has room, written while the way to it holds
    // bytes; left out (a negative descriptor) while it has nothing to wait for.
    static pollfd wants(int fd, Way const& from, Way const& to)
    {
        short const events = static_cast<short>((from.ended || from.full() ? 0 : POLLIN) | (to.pending.empty() ? 0 : POLLOUT));
        return {events != 0 ? fd : -1, events, 0};
    }
    // Handles what poll found on a link's two sides; false when the link is over.
    static bool serve(Link& link, pollfd const& client, pollfd const& proxy)
    {
        short const readable = POLLIN | POLLHUP | POLLERR;
        if (link.connecting) {
            if (proxy.revents) {
                int error = 0;
                socklen_t size = sizeof error;
                if (::getsockopt(link.proxy, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
                    return false;
                link.connecting = false;
            }
        } else {
            if ((proxy.revents & readable) && !read(link, false))
                return false;
            if ((proxy.revents & POLLOUT) && !write(link.proxy, link.up))
                return false;
        }
        if ((client.revents & readable) && !read(link, true))
            return false;
        return !(client.revents & POLLOUT) || write(link.client, link.down);
    }

    // How long poll may wait: until the first full way's stall runs out, or for ever.
    int stallWait(Clock::time_point now) const
    {
        long long wait = -1;
        for (Link const& link : m_links)
            for (Way const* way : {&link.up, &link.down})
                if (way->full()) {
                    auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(way->fullSince + m_stall - now);
                    long long const ms = std::max<long long>(1, left.count());
                    wait = wait < 0 ? ms : std::min(wait, ms);
                }
        return static_cast<int>(wait);
    }

    void run()
    {
        for (;;) {
            std::vector<pollfd> waits{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            for (Link const& link : m_links) {
                waits.push_back(wants(link.client, link.up, link.down));
                // While the link to the proxy comes up, the end of its connect is all there is to wait for.
                waits.push_back(link.connecting ? pollfd{link.proxy, POLLOUT, 0} : wants(link.proxy, link.down, link.up));
            }
            if (::poll(waits.data(), waits.size(), stallWait(Clock::now())) < 0 && errno != EINTR)
                return;
            if (waits[0].revents)
                return;
            Clock::time_point const now = Clock::now();
            std::size_t index = 2;
            for (auto link = m_links.begin(); link != m_links.end(); index += 2) {
                if (serve(*link, waits[index], waits[index + 1]) && !link->over(now, m_stall)) {
                    ++link;
                    continue;
                }
                close(*link);
                link = m_links.erase(link);
            }
            if (waits[1].revents)
                accept();
        }
    }

    int m_target = 0;
    std::chrono::milliseconds m_stall;
    int m_port = 0;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::list<Link> m_links;  // the front thread's
    std::thread m_thread;
};

} // namespace signalling_test
