#pragma once
// Real programs as test peers on loopback: a temporary directory for their generated files, a
// free port, a child process that is stopped when the test ends, and a certificate authority
// with a server certificate for TLS tests. Every wait is bounded.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/ChildProcess.h"

namespace peer_test {

using namespace std::chrono_literals;

// A fresh directory that is removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "parlane-peer-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    std::filesystem::path const& path() const { return m_path; }
    std::string file(std::string const& name) const { return (m_path / name).string(); }
    void write(std::string const& name, std::string const& content) const {
        std::ofstream(file(name), std::ios::binary) << content;
    }
    // The contents of every file in the folder, one after the other (the logs written there).
    std::string all_text() const {
        std::string all;
        for (auto const& entry : std::filesystem::directory_iterator(m_path)) {
            std::ifstream in(entry.path(), std::ios::binary);
            all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return all;
    }

private:
    std::filesystem::path m_path;
};

// Whether no other test program may draw the port: it is locked, for as long as this process
// lives, in a lock file that every test program shares (one byte for each port, a lock of the open
// file that goes with the process), and not drawn before by this one.
inline bool reservePort(int port) {
    static std::mutex lock;
    static std::set<int> drawn;
    // The folder of the whole run, not the program's own temporary folder.
    char const* const shared = std::getenv("PARLANE_TEST_SHARED_TMPDIR");
    static int const fd = ::open(((shared ? std::filesystem::path(shared) : std::filesystem::temp_directory_path()) /
                                  "parlane-test-ports.lock")
                                     .c_str(),
                                 O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    std::lock_guard<std::mutex> hold(lock);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = port;
    range.l_len = 1;
    if (drawn.count(port) || (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &range) != 0))
        return false;
    drawn.insert(port);
    return true;
}

inline sockaddr_in loopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<unsigned short>(port));
    return address;
}

// Whether a socket of that type (SOCK_STREAM, SOCK_DGRAM) can bind the loopback port now.
inline bool bindsNow(int port, int type) {
    int const fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopbackAddress(port);
    bool const free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// The first of `count` consecutive loopback ports that were free a moment ago (bound over TCP and
// UDP, then released), for a program that is told its port (and takes the next ones on its own).
// Ports are drawn at random below the kernel's ephemeral range (32768 and up), where the listeners
// that tests bind to port 0 never land, and each is reserved for this process, so that no two
// tests running at once are given the same port, however long they take to bind it.
inline int freeLoopbackPorts(int count) {
    static std::atomic<unsigned> draws{0};
    std::seed_seq seed{static_cast<unsigned>(::getpid()), draws++,
                       static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> range(20000, 32000 - count);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        int const first = range(random);
        bool free = true;
        for (int port = first; free && port < first + count; ++port)
            free = bindsNow(port, SOCK_STREAM) && bindsNow(port, SOCK_DGRAM) && reservePort(port);
        if (free)
            return first;
    }
    return 0;
}

inline int freeLoopbackPort() { return freeLoopbackPorts(1); }

// A loopback port that refuses every connection for as long as this lives: its socket is bound
// but never listens, so no other process can take the port meanwhile.
class RefusingPort {
public:
    RefusingPort() : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~RefusingPort() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RefusingPort(RefusingPort const&) = delete;
    RefusingPort& operator=(RefusingPort const&) = delete;
    int port() const { return m_port; } // 0 when no socket could be bound

private:
    int m_fd;
    int m_port = 0;
};

// The bytes as lower-case hexadecimal digits, two for each: how scripts take bytes from tests.
inline std::string hexOf(std::string const& bytes) {
    static char const digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char const c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// Whether something accepts connections on the loopback port.
inline bool portAccepts(int port) {
    int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopbackAddress(port);
    bool const accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return accepted;
}

// The whole text of a file, or nothing.
inline std::string fileText(std::string const& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// The text of a log that a peer writes as things happen, once it holds what is asked or the bound
// has passed: read again each time the file grows.
inline std::string logOnceItHolds(std::string const& path, std::function<bool(std::string const&)> const& holds,
                                  std::chrono::milliseconds bound = 5s) {
    int const watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(watch, path.c_str(), IN_MODIFY);
    auto const deadline = std::chrono::steady_clock::now() + bound;
    std::string text;
    for (;;) {
        text = fileText(path);
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd grown{watch, POLLIN, 0};
        if (holds(text) || left <= 0ms || ::poll(&grown, 1, int(left.count())) <= 0)
            break;
        char events[4096];
        while (::read(watch, events, sizeof events) > 0) {
        }
    }
    ::close(watch);
    return text;
}

// Runs a program to its end (bounded); its exit status, or -1.
inline int runToEnd(std::vector<std::string> const& arguments, std::chrono::seconds bound = 30s);

// A peer program, its input empty and its output (with its errors) in a file or discarded.
class PeerProcess : public ChildProcess {
public:
    // Starts the program with its output sent to the given file (or discarded).
    bool start(std::vector<std::string> const& arguments, std::string const& output = "/dev/null") {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        bool const started = ChildProcess::start(arguments, &actions);
        posix_spawn_file_actions_destroy(&actions);
        return started;
    }
    // Waits, bounded, until the port accepts connections or the process has ended.
    bool waitForPort(int port, std::chrono::milliseconds bound = 30s) {
        auto const deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            if (portAccepts(port))
                return true;
            if (ended())
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // Waits, bounded, until the process has written the port it listens on into the file, or has
    // ended; the port, or 0. A program that binds port 0 itself and tells its port cannot race
    // another test for a port picked beforehand.
    int waitForPortFile(std::string const& path, std::chrono::milliseconds bound = 30s) {
        auto const deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(path);
            int port = 0;
            if (in >> port && port > 0)
                return port;
            if (ended())
                return 0;
            std::this_thread::sleep_for(20ms);
        }
        return 0;
    }
};

inline int runToEnd(std::vector<std::string> const& arguments, std::chrono::seconds bound) {
    PeerProcess process;
    if (!process.start(arguments))
        return -1;
    return process.wait(bound);
}

// A private certificate authority, a server certificate it signed for "localhost" and 127.0.0.1,
// and a self-signed certificate that nobody trusts, made with the openssl program. The authority
// signs further leaves on demand.
struct TestCertificates {
    std::string authority;  // the authority's certificate (PEM), for the trust store
    std::string authorityKey;
    std::string serverCertificate;
    std::string serverKey;
    std::string strangerCertificate;
    std::string strangerKey;

    // The authority's name tells two sets apart in one trust store.
    bool make(TempDir const& dir, std::string const& authorityName = "Parlane Test Authority") {
        std::string const openssl = findProgram("openssl");
        if (openssl.empty())
            return false;
        authority = dir.file("ca.pem");
        authorityKey = dir.file("ca.key");
        strangerCertificate = dir.file("stranger.pem");
        strangerKey = dir.file("stranger.key");
        return runToEnd({openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", authorityKey, "-out", authority,
                         "-days", "2", "-subj", "/CN=" + authorityName}) == 0 &&
               leaf(dir, "server", "localhost", "subjectAltName=DNS:localhost,IP:127.0.0.1", &serverCertificate, &serverKey) &&
               runToEnd({openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", strangerKey, "-out",
                         strangerCertificate, "-days", "2", "-subj", "/CN=localhost", "-addext",
                         "subjectAltName=DNS:localhost"}) == 0;
    }

    // A certificate the authority signs, "<name>.pem" with its key "<name>.key", for the common
    // name with the extensions (lines of an openssl extension file), valid for the days from now
    // (-1: it has expired).
    bool leaf(TempDir const& dir, std::string const& name, std::string const& commonName, std::string const& extensions,
              std::string* certificate, std::string* key, int days = 2) const {
        std::string const openssl = findProgram("openssl");
        std::string const request = dir.file(name + ".csr");
        *certificate = dir.file(name + ".pem");
        *key = dir.file(name + ".key");
        dir.write(name + ".ext", extensions + "\n");
        return !openssl.empty() &&
               runToEnd({openssl, "req", "-newkey", "rsa:2048", "-nodes", "-keyout", *key, "-out", request, "-subj",
                         "/CN=" + commonName}) == 0 &&
               runToEnd({openssl, "x509", "-req", "-in", request, "-CA", authority, "-CAkey", authorityKey, "-CAcreateserial",
                         "-out", *certificate, "-days", std::to_string(days), "-extfile", dir.file(name + ".ext")}) == 0;
    }
};

}  // namespace peer_test
