#pragma once
// A loopback stand-in for a SOCKS proxy that follows a script of its own: it accepts one client
// and runs the script on it, so that tests can answer with malformed, refused or split replies.
// What the client sent is kept for the test to inspect.

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/socks/LoopbackSockets.h"

namespace socks_test {

class ScriptedSocksServer {
public:
    class Session {
    public:
        explicit Session(int fd, ScriptedSocksServer& server) : m_fd(fd), m_server(server) {}
        // Reads exactly n bytes from the client and keeps them.
        std::string expect(size_t n)
        {
            std::string bytes = loopback::readExactly(m_fd, n);
            m_server.keep(bytes);
            return bytes;
        }
        // Sends the bytes in pieces of the given size, each a separate segment.
        void reply(std::string const& bytes, size_t piece = 0)
        {
            if (!piece)
                piece = bytes.size();
            for (size_t at = 0; at < bytes.size(); at += piece) {
                loopback::sendAll(m_fd, bytes.substr(at, piece));
                if (at + piece < bytes.size())
                    ::usleep(20 * 1000);  // lets the piece reach the client on its own
            }
        }
        int fd() const { return m_fd; }

    private:
        int m_fd;
        ScriptedSocksServer& m_server;
    };
    using Script = std::function<void(Session&)>;

    explicit ScriptedSocksServer(Script script) : m_listener(loopback::listenOnLoopback(m_port))
    {
        m_thread = std::thread([this, script] {
            int client = loopback::acceptOne(m_listener);
            if (client < 0)
                return;
            Session session(client, *this);
            script(session);
            // The client closes first, or the bound passes.
            char byte;
            while (loopback::waitReadable(client, 1000) && ::recv(client, &byte, 1, 0) > 0) {
            }
            ::close(client);
        });
    }
    ~ScriptedSocksServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }

    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::vector<std::string> received()
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    void keep(std::string const& bytes)
    {
        std::lock_guard lock(m_mutex);
        m_received.push_back(bytes);
    }

    unsigned short m_port = 0;
    int m_listener;
    std::mutex m_mutex;
    std::vector<std::string> m_received;
    std::thread m_thread;
};

}  // namespace socks_test
