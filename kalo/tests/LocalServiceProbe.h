#pragma once
// A listening port that stands in for a service of this host which a hostile peer would have the
// client reach: it never accepts, and tells how many connections arrived at it.

#include <netinet/in.h>
#include <sys/socket.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace probe_test {

class LocalServiceProbe {
public:
    // On 127.0.0.1, or on every address of the host.
    explicit LocalServiceProbe(bool everyAddress = false) : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(everyAddress ? INADDR_ANY : INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(m_fd, 16) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        ::fcntl(m_fd, F_SETFL, O_NONBLOCK);
    }
    ~LocalServiceProbe()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LocalServiceProbe(LocalServiceProbe const&) = delete;
    LocalServiceProbe& operator=(LocalServiceProbe const&) = delete;

    int port() const { return m_port; }  // 0 when no port could be had
    // The connections that arrived so far; the kernel completes them without an accept.
    int connections()
    {
        for (int fd; (fd = ::accept(m_fd, nullptr, nullptr)) >= 0;) {
            ::close(fd);
            ++m_connections;
        }
        return m_connections;
    }

private:
    int m_fd;
    int m_port = 0;
    int m_connections = 0;
};

}  // namespace probe_test
