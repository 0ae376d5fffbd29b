#pragma once
// A loopback TCP server that sends back whatever each client sends, on a thread of its own.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testing/socks/LoopbackSockets.h"

namespace socks_test {

class EchoServer {
public:
    EchoServer() : m_listener(loopback::listenOnLoopback(m_port))
    {
        m_thread = std::thread([this] {
            std::vector<std::thread> clients;
            while (!m_stopping) {
                if (!loopback::waitReadable(m_listener, 100))
                    continue;
                int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    break;
                clients.emplace_back([this, client] {
                    char buffer[4096];
                    while (!m_stopping) {
                        if (!loopback::waitReadable(client, 100))
                            continue;
                        ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
                        if (count <= 0 || !loopback::sendAll(client, std::string(buffer, static_cast<size_t>(count))))
                            break;
                    }
                    ::close(client);
                });
            }
            for (auto& client : clients)
                client.join();
        });
    }
    ~EchoServer()
    {
        m_stopping = true;
        m_thread.join();
        ::close(m_listener);
    }

    unsigned short port() const { return m_port; }
    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    unsigned short m_port = 0;
    int m_listener;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

}  // namespace socks_test
