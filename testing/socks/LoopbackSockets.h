#pragma once
// Plain blocking loopback sockets for test peers, every wait bounded.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace loopback {

inline constexpr int s_waitMilliseconds = 5000;

// A listening socket on 127.0.0.1 and a port the system picked; -1 on failure.
inline int listenOnLoopback(unsigned short& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

inline bool waitReadable(int fd, int milliseconds = s_waitMilliseconds)
{
    pollfd entry = {fd, POLLIN, 0};
    return ::poll(&entry, 1, milliseconds) == 1;
}

// The next connection, or -1 when none came within the bound.
inline int acceptOne(int listener)
{
    if (!waitReadable(listener))
        return -1;
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    int on = 1;
    if (fd >= 0)
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// Exactly n bytes, or what came before the peer closed or the bound passed.
inline std::string readExactly(int fd, size_t n)
{
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < n && waitReadable(fd)) {
        ssize_t count = ::recv(fd, buffer, std::min(sizeof buffer, n - bytes.size()), 0);
        if (count <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(count));
    }
    return bytes;
}

inline bool sendAll(int fd, std::string const& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return false;
        sent += static_cast<size_t>(count);
    }
    return true;
}

inline bool connectsWithin(unsigned short port, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 20) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (connected)
            return true;
        ::usleep(20 * 1000);
    }
    return false;
}

}  // namespace loopback
