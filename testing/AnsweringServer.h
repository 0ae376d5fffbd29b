#pragma once
// A plain TCP server on a loopback port it picks, in this process: each connection is answered,
// once its request head has arrived, with the bytes set for the next answer, then closed. For
// targets and tests that script what a peer's server sends, one connection at a time.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>

namespace peer_test {

class AnsweringServer {
public:
    AnsweringServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(m_listener, 4) == 0 &&
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~AnsweringServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    AnsweringServer(AnsweringServer const&) = delete;
    AnsweringServer& operator=(AnsweringServer const&) = delete;

    void setAnswer(std::string bytes)
    {
        std::lock_guard<std::mutex> const hold(m_lock);
        m_answer = std::move(bytes);
    }

    int port = 0;

private:
    void serve()
    {
        for (;;) {
            int const peer = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
                return;
            answer(peer);
            ::close(peer);
        }
    }
    // Every wait is bounded: a client that sends no head is answered after two seconds all the same.
    void answer(int peer)
    {
        std::string head;
        char chunk[4096];
        pollfd ready{peer, POLLIN, 0};
        while (head.find("\r\n\r\n") == std::string::npos && ::poll(&ready, 1, 2000) == 1) {
            ssize_t const count = ::recv(peer, chunk, sizeof chunk, 0);
            if (count <= 0)
                break;
            head.append(chunk, static_cast<std::size_t>(count));
        }
        std::string bytes;
        {
            std::lock_guard<std::mutex> const hold(m_lock);
            bytes = m_answer;
        }
        for (std::size_t sent = 0; sent < bytes.size();) {
            ssize_t const count = ::send(peer, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (count <= 0)
                break;
            sent += static_cast<std::size_t>(count);
        }
        ::shutdown(peer, SHUT_WR);
    }

    int m_listener = -1;
    std::mutex m_lock;
    std::string m_answer;
    std::thread m_thread;
};

}  // namespace peer_test
