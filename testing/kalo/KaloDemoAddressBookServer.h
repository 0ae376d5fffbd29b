#pragma once
// The demo's address book served over plain HTTP on a loopback port of its own, as the login port
// serves it: a GET of "/orvab/us" answers the book, a POST its changes. The port is held from the
// start; it refuses connections until accept() and again after refuse(), so that a test can take
// the server away and bring it back at the same address. One connection at a time, each answered
// and closed; every wait is bounded.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "testing/kalo/KaloDemoAddressBook.h"

namespace kalo_test {

class KaloDemoAddressBookServer {
public:
    explicit KaloDemoAddressBookServer(KaloDemoAddressBook& book) : m_book(book) { bindPort(); }
    ~KaloDemoAddressBookServer()
    {
        refuse();
        if (m_socket >= 0)
            ::close(m_socket);
    }
    KaloDemoAddressBookServer(KaloDemoAddressBookServer const&) = delete;
    KaloDemoAddressBookServer& operator=(KaloDemoAddressBookServer const&) = delete;

    int port() const { return m_port; }
    std::string host() const { return "127.0.0.1:" + std::to_string(m_port); }

    void accept()
    {
        if (m_serving.joinable() || m_socket < 0 || ::listen(m_socket, 16) != 0)
            return;
        m_stopping = false;
        m_serving = std::thread([this] { serve(); });
    }
    // Closes the listening socket and holds the port again without listening.
    void refuse()
    {
        if (!m_serving.joinable())
            return;
        m_stopping = true;
        m_serving.join();
        ::close(m_socket);
        bindPort();
    }

private:
    void bindPort()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<unsigned short>(m_port));
        socklen_t length = sizeof address;
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(m_socket);
            m_socket = -1;
            return;
        }
        m_port = ntohs(address.sin_port);
    }

    void serve()
    {
        while (!m_stopping) {
            pollfd waiting{m_socket, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            int const peer = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
                continue;
            answer(peer);
            ::close(peer);
        }
    }

    void answer(int peer)
    {
        std::string data;
        std::size_t headEnd = std::string::npos;
        std::size_t length = 0;
        char chunk[8192];
        for (;;) {
            if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
                std::size_t const at = lowered(data.substr(0, headEnd)).find("content-length:");
                length = at == std::string::npos ? 0 : std::stoul(data.substr(at + 15));
            }
            if (headEnd != std::string::npos && data.size() >= headEnd + 4 + length)
                break;
            pollfd ready{peer, POLLIN, 0};
            ssize_t const count = ::poll(&ready, 1, 5000) == 1 ? ::recv(peer, chunk, sizeof chunk, 0) : -1;
            if (count <= 0)
                return;
            data.append(chunk, static_cast<std::size_t>(count));
        }
        bool const post = data.starts_with("POST ");
        std::string const body = post ? m_book.change(data.substr(headEnd + 4, length)) : m_book.book();
        std::string const reply = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body;
        for (std::size_t sent = 0; sent < reply.size();) {
            ssize_t const count = ::send(peer, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (count <= 0)
                return;
            sent += static_cast<std::size_t>(count);
        }
    }

    static std::string lowered(std::string text)
    {
        for (char& c : text)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    KaloDemoAddressBook& m_book;
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_serving;
};

} // namespace kalo_test
