#pragma once
// Debian's SOCKS server (danted), started by a test on a loopback port with a configuration
// written for it, and stopped with the test. SOCKS versions 4 and 5 without authentication, or
// version 5 with user name and password, checked against the one account that
// SocksTestUsers.c adds to that process only.

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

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
        m_pid = ::fork();
        if (m_pid == 0) {
            if (authentication == Authentication::Password)
                ::setenv("LD_PRELOAD", preload.c_str(), 1);
            ::execl(s_dantedPath, "danted", "-f", config.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        m_running = m_pid > 0 && loopback::connectsWithin(m_port, 20000);
    }
    ~DantedServer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            for (int waited = 0; ::waitpid(m_pid, &status, WNOHANG) == 0; waited += 20) {
                if (waited >= 5000) {
                    ::kill(m_pid, SIGKILL);
                    ::waitpid(m_pid, &status, 0);
                    break;
                }
                ::usleep(20 * 1000);
            }
        }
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
    pid_t m_pid = -1;
    bool m_running = false;
};

}  // namespace socks_test
