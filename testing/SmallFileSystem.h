#pragma once
// A file system of a few KiB for a test, that can be filled and made read-only: a tmpfs mounted
// in a mount namespace of its own by a forked child, which holds it while the object lives. The
// test reaches it through the child's root (/proc/<child>/root/...), so this process, threads and
// all, keeps its own mounts, and the mount goes with the child. A namespace cannot be entered
// by a multithreaded process, hence the child; it only makes system calls after the fork, and
// ends with this process at the latest.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace parlane_test {

class SmallFileSystem {
public:
    explicit SmallFileSystem(std::size_t bytes = 16 * 1024)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "parlane-small-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            m_refusal = "no mount point could be made: " + std::string(std::strerror(errno));
            return;
        }
        m_mountPoint = pattern;
        std::string const options = "size=" + std::to_string(bytes) + ",mode=0755";
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
            m_refusal = "no pipe for the mount's holder";
            return;
        }
        pid_t const parent = ::getpid();
        m_child = ::fork();
        if (m_child == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            hold(parent, m_mountPoint.c_str(), options.c_str(), toChild[0], fromChild[1]);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        m_commands = toChild[1];
        m_replies = fromChild[0];
        if (m_child < 0) {
            m_refusal = "the mount's holder could not be started";
            return;
        }
        if (int const error = reply(); error != 0)
            m_refusal = "a tmpfs may not be mounted here: " + std::string(std::strerror(error));
    }
    ~SmallFileSystem()
    {
        if (m_commands >= 0)
            ::close(m_commands);
        if (m_replies >= 0)
            ::close(m_replies);
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        if (!m_mountPoint.empty())
            ::rmdir(m_mountPoint.c_str());
    }
    SmallFileSystem(SmallFileSystem const&) = delete;
    SmallFileSystem& operator=(SmallFileSystem const&) = delete;

    // Why the file system is not there; empty when it is.
    std::string const& refusal() const { return m_refusal; }
    bool mounted() const { return m_refusal.empty(); }
    // The file system's root as this process reaches it.
    std::string root() const { return "/proc/" + std::to_string(m_child) + "/root" + m_mountPoint; }

    // Takes all the free room with a file of its own ("filler" in the root); the next write of any
    // size fails for want of room. False when the file system could not be filled.
    bool fill() const
    {
        int const fd = ::open((root() + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        std::vector<char> const block(4096, 'f');
        for (std::size_t size = block.size(); size > 0; size /= 2)
            while (::write(fd, block.data(), size) == ssize_t(size)) {
            }
        bool const full = errno == ENOSPC;
        ::close(fd);
        return full;
    }
    // Frees the room fill took.
    bool empty() const { return ::unlink((root() + "/filler").c_str()) == 0; }
    // Mounts the file system again read-only, or writable; false when it could not be.
    bool setReadOnly(bool readOnly) { return command(readOnly ? 'r' : 'w') == 0; }

private:
    // The child: mounts the file system, answers each command with 0 or an errno, and ends when
    // the test closes its pipe or this process ends.
    [[noreturn]] static void hold(pid_t parent, char const* mountPoint, char const* options, int commands, int replies)
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(0);
        auto const answer = [replies](bool done) {
            char const error = char(done ? 0 : errno);
            return ::write(replies, &error, 1) == 1;
        };
        bool const mounted = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                             ::mount("parlane-test", mountPoint, "tmpfs", MS_NOSUID | MS_NODEV, options) == 0;
        if (!answer(mounted) || !mounted)
            ::_exit(1);
        for (char command; ::read(commands, &command, 1) == 1;) {
            unsigned long const flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (command == 'r' ? MS_RDONLY : 0);
            if (!answer(::mount(nullptr, mountPoint, nullptr, flags, options) == 0))
                ::_exit(1);
        }
        ::_exit(0);
    }

    int command(char what)
    {
        if (!mounted() || ::write(m_commands, &what, 1) != 1)
            return EPIPE;
        return reply();
    }
    // The child's answer: 0, an errno, or ETIMEDOUT when it gives none within a bound.
    int reply()
    {
        pollfd ready{m_replies, POLLIN, 0};
        char error = 0;
        if (::poll(&ready, 1, 10'000) != 1 || ::read(m_replies, &error, 1) != 1)
            return ETIMEDOUT;
        return error;
    }

    std::string m_mountPoint;
    std::string m_refusal;
    pid_t m_child = -1;
    int m_commands = -1;
    int m_replies = -1;
};

} // namespace parlane_test
