#pragma once
// Debian's coturn as a plain STUN server on a loopback port it picks (UDP and TCP), without
// relaying, authentication or a database; it answers classic binding requests as well as the
// current form. Stopped when the object goes.

#include <string>

#include "testing/LoopbackPeer.h"

namespace peer_test {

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
               m_process.waitForPort(port);
    }

private:
    PeerProcess m_process;
};

}  // namespace peer_test
