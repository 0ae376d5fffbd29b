#pragma once
// A TCP front on loopback before a SIP proxy that cannot take the SDK's pinhole keep-alive, a
// request line with no Via ("ZARAVORUD sip:... SIP/2.0"), on which kamailio closes the link. The
// service's own proxy takes that line and answers nothing; the front does the same: every
// connection to port() gets one of its own to the target, the front passes every message and
// byte on both ways, and keeps only the keep-alive requests from the proxy.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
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
    // Listens on a loopback port of the system's choice for the proxy on the target port.
    explicit KeepaliveFront(int target) : m_target(target)
    {
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
    struct Link {
        int client = -1, proxy = -1;
        SipStreamSplitter fromClient;
    };

    static sockaddr_in loopback(int port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        return address;
    }
    static bool sendAll(int fd, std::string_view data)
    {
        while (!data.empty()) {
            ssize_t const sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }
    static void close(Link& link)
    {
        for (int fd : {link.client, link.proxy})
            if (fd >= 0)
                ::close(fd);
        link.client = link.proxy = -1;
    }

    void accept()
    {
        Link link;
        link.client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        link.proxy = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in const target = loopback(m_target);
        if (link.client < 0 || link.proxy < 0 ||
            ::connect(link.proxy, reinterpret_cast<sockaddr const*>(&target), sizeof target) != 0) {
            close(link);
            return;
        }
        m_links.push_back(std::move(link));
    }
    // Passes what arrived on one side of the link; false when the link is over.
    static bool pass(Link& link, bool fromClient)
    {
        char buffer[16384];
        ssize_t const got = ::recv(fromClient ? link.client : link.proxy, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        if (!fromClient)
            return sendAll(link.client, std::string_view(buffer, static_cast<std::size_t>(got)));
        link.fromClient.add(buffer, static_cast<std::size_t>(got));
        std::string out;
        bool const sip = link.fromClient.take(out);
        return sendAll(link.proxy, out) && sip;
    }

    void run()
    {
        for (;;) {
            std::vector<pollfd> waits{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            for (Link const& link : m_links) {
                waits.push_back({link.client, POLLIN, 0});
                waits.push_back({link.proxy, POLLIN, 0});
            }
            if (::poll(waits.data(), waits.size(), -1) < 0)
                continue;
            if (waits[0].revents)
                return;
            std::size_t index = 2;
            for (auto link = m_links.begin(); link != m_links.end(); index += 2) {
                bool const over = (waits[index].revents && !pass(*link, true)) ||
                                  (waits[index + 1].revents && !pass(*link, false));
                if (over) {
                    close(*link);
                    link = m_links.erase(link);
                } else {
                    ++link;
                }
            }
            if (waits[1].revents)
                accept();
        }
    }

    int m_target = 0;
    int m_port = 0;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::list<Link> m_links;  // the front thread's
    std::thread m_thread;
};

} // namespace signalling_test
