#pragma once
// Debian's SOCKS server (danted), started by a test on a loopback port with a configuration
// written for it, and stopped with the test. SOCKS versions 4 and 5 without authentication, or
// version 5 with user name and password, checked against the one account that
// SocksTestUsers.c adds to that process only.

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "testing/LoopbackPeer.h"
#include "testing/socks/LoopbackSockets.h"

namespace socks_test {

inline constexpr char s_testUser[] = "parlane-socks";
inline constexpr char s_testPassword[] = "s3cret-Pa55";
inline constexpr char s_dantedPath[] = "/usr/sbin/danted";

class DantedServer {
public:
    enum class Authentication { None, Password };

    // `preload`: the library with the test account, for password authentication.
    DantedServer(Authentication authentication, std::string const& preload)
    {
        char pattern[] = "/tmp/parlane-danted-XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        m_directory = pattern;
        m_port = static_cast<unsigned short>(peer_test::freeLoopbackPort());
        std::string config = m_directory + "/danted.conf";
        std::ofstream(config) << "logoutput: " << m_directory << "/danted.log\n"
                              << "internal: 127.0.0.1 port = " << m_port << "\n"
                              << "external: 127.0.0.1\n"
                              << "clientmethod: none\n"
                              << "socksmethod: " << (authentication == Authentication::None ? "none" : "username")
                              << "\n"
                              << (::geteuid() == 0 ? "user.privileged: root\nuser.unprivileged: nobody\n" : "")
                              << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                              << "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 command: connect }\n";
        std::optional<std::vector<std::string>> environment;
        if (authentication == Authentication::Password) {
            environment.emplace();
            for (char** entry = environ; *entry != nullptr; ++entry)
                if (std::string(*entry).rfind("LD_PRELOAD=", 0) != 0)
                    environment->emplace_back(*entry);
            environment->push_back("LD_PRELOAD=" + preload);
        }
        m_running = m_server.start({s_dantedPath, "-f", config}, nullptr, environment) &&
                    loopback::connectsWithin(m_port, 20000);
    }
    ~DantedServer()
    {
        m_server.stop();
        if (!m_directory.empty())
            std::system(("rm -rf '" + m_directory + "'").c_str());
    }
    DantedServer(DantedServer const&) = delete;
    DantedServer& operator=(DantedServer const&) = delete;

    static bool installed() { return ::access(s_dantedPath, X_OK) == 0; }
    bool running() const { return m_running; }
    unsigned short port() const { return m_port; }
    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    std::string m_directory;
    unsigned short m_port = 0;
    peer_test::ChildProcess m_server;
    bool m_running = false;
};

}  // namespace socks_test
