#pragma once
// The signalling server's side of one connection, scripted by a test or a fuzz target on
// 127.0.0.1 (or a loopback address and port given): it reads whole SIP messages from the service
// and writes what it is given. Every wait is bounded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <string>

namespace signalling_test {

// The value of the first header line of that name in a message as written, or empty.
inline std::string header(const std::string& message, const std::string& name)
{
    const std::string field = "\r\n" + name + ": ";
    const size_t start = message.find(field);
    if (start == std::string::npos)
        return {};
    const size_t from = start + field.size();
    return message.substr(from, message.find("\r\n", from) - from);
}

// One accepted connection of the signalling server's side.
class ScriptedPeer {
public:
    // On 127.0.0.1 and a port of its own, or on the loopback address and port given.
    explicit ScriptedPeer(in_addr_t host = INADDR_LOOPBACK, uint16_t chosen = 0)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(host);
        address.sin_port = htons(chosen);
        socklen_t size = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~ScriptedPeer()
    {
        close();
        ::close(listener_);
    }

    // Within the bound (milliseconds; -1 for none).
    bool accept(int bound_ms = 10000)
    {
        pollfd ready{listener_, POLLIN, 0};
        if (::poll(&ready, 1, bound_ms) != 1)
            return false;
        sockaddr_in client{};
        socklen_t size = sizeof client;
        fd_ = ::accept(listener_, reinterpret_cast<sockaddr*>(&client), &size);
        client_port = ntohs(client.sin_port);
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return fd_ >= 0;
    }
    // Keeps the receive buffer small, so that a large write fills the socket at once.
    void shrinkReceiveBuffer()
    {
        const int size = 4096;
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }

    // The next SIP message (header block and Content-Length body), or the raw line text of the
    // keep-alive; empty when nothing complete arrives within the bound (milliseconds; -1 for none)
    // or the link ends.
    std::string next(int bound_ms = 10000)
    {
        for (;;) {
            const size_t end = buffer_.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t length = 0;
                const size_t field = buffer_.find("\r\nContent-Length:");
                if (field != std::string::npos && field < end)
                    length = std::stoul(buffer_.substr(field + 17));
                if (buffer_.size() >= end + 4 + length) {
                    std::string message = buffer_.substr(0, end + 4 + length);
                    buffer_.erase(0, end + 4 + length);
                    return message;
                }
            }
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, bound_ms) != 1)
                return {};
            char chunk[65536];
            const ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
            if (count <= 0)
                return {};
            buffer_.append(chunk, static_cast<size_t>(count));
        }
    }

    void send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Closes with a reset rather than an orderly end of stream.
    void reset()
    {
        const linger abort{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        close();
    }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // An answer to a request as the registrar writes it.
    static std::string answer(const std::string& request, const std::string& status, const std::string& extra = {})
    {
        std::string headers;
        std::istringstream lines(request);
        for (std::string line; std::getline(lines, line) && line != "\r";) {
            for (const char* name : {"Via:", "From:", "To:", "Call-ID:", "CSeq:"})
                if (line.rfind(name, 0) == 0)
                    headers += line + "\n";
        }
        return "SIP/2.0 " + status + "\r\n" + headers + extra + "Content-Length: 0\r\n\r\n";
    }

    int port = 0;
    // The port of the accepted connection's other end: the service's side of its link.
    int client_port = 0;

private:
    int listener_ = -1;
    int fd_ = -1;
    std::string buffer_;
};

} // namespace signalling_test
