#pragma once
// Debian's coturn as a plain STUN server on a loopback port it picks (UDP and TCP), without
// relaying, authentication or a database; it answers classic binding requests as well as the
// current form. Stopped when the object goes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "testing/LoopbackPeer.h"

namespace peer_test {

// Whether a STUN server answers a binding request over UDP at the address (host order) within
// the bound: one request every 100 ms until an answer comes.
inline bool answersStunOverUdp(std::uint32_t host, int port, std::chrono::milliseconds bound) {
    int const fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(host);
    server.sin_port = htons(static_cast<uint16_t>(port));
    // A binding request with no attributes: type 1, length 0, the magic cookie, a transaction.
    unsigned char const request[20] = {0, 1, 0, 0, 0x21, 0x12, 0xa4, 0x42, 'c', 'o', 't', 'u', 'r', 'n', 'r', 'e', 'a', 'd', 'y', '?'};
    bool answered = false;
    auto const deadline = std::chrono::steady_clock::now() + bound;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        ::sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr const*>(&server), sizeof server);
        pollfd ready{fd, POLLIN, 0};
        unsigned char answer[512];
        answered = ::poll(&ready, 1, 100) > 0 && ::recv(fd, answer, sizeof answer, 0) >= 20;
    }
    ::close(fd);
    return answered;
}

class CoturnServer {
public:
    int port = 0;

    bool start(TempDir const& dir) {
        std::string const turnserver = findProgram("turnserver");
        if (turnserver.empty())
            return false;
        port = freeLoopbackPort();
        return m_process.start({turnserver, "-n", "--listening-ip=127.0.0.1", "--listening-port=" + std::to_string(port),
                                "--stun-only", "--no-cli", "--no-tls", "--no-dtls", "--log-file=stdout", "--simple-log",
                                "--pidfile=" + dir.file("turnserver.pid"), "--db=" + dir.file("turndb")},
                               dir.file("turnserver.out")) &&
               m_process.waitForPort(port) &&
               // coturn opens its UDP listener apart from its TCP one, sometimes later.
               answersStunOverUdp(INADDR_LOOPBACK, port, std::chrono::seconds(10));
    }

private:
    PeerProcess m_process;
};

}  // namespace peer_test
