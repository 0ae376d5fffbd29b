#pragma once
// A child process of a test: started, reaped once it has ended (its exit status kept), and stopped
// when the object goes: after a grace for it to end on its own where one is given, it is asked to
// end (TERM), then killed after a bound. Every wait is bounded.
//
// The child leads a process group of its own and starts with the default signal mask and
// dispositions, whatever this process blocks or ignores: a server that forks workers (kamailio)
// is asked to end as one group, and what is left of the group once its leader has ended is killed,
// so nothing the child started outlives the object.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/Processes.h"

extern char** environ;

namespace peer_test {

// The program's full path when it is installed (looked up on PATH and in the sbin folders).
inline std::string findProgram(std::string const& name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin:/usr/local/sbin";
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t const end = std::min(path.find(':', start), path.size());
        std::filesystem::path const candidate = std::filesystem::path(path.substr(start, end - start)) / name;
        if (!candidate.parent_path().empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

class ChildProcess {
public:
    // What a wait does between two looks at the child, for at most the time it is given.
    using Pause = std::function<void(std::chrono::milliseconds)>;
    static void sleep(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

    ChildProcess() = default;
    ChildProcess(ChildProcess const&) = delete;
    ChildProcess& operator=(ChildProcess const&) = delete;
    ~ChildProcess() { stop(); }

    // Starts the program at the path arguments[0] with the file actions (none: this process's
    // standard files) and the environment, "NAME=value" each (none: this process's).
    bool start(std::vector<std::string> const& arguments, posix_spawn_file_actions_t const* actions = nullptr,
               std::optional<std::vector<std::string>> const& environment = std::nullopt) {
        if (arguments.empty())
            return false;
        std::vector<char*> argv = pointers(arguments);
        std::vector<char*> envp = environment ? pointers(*environment) : std::vector<char*>();
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        if (posix_spawn(&m_pid, argv[0], actions, &attributes, argv.data(), environment ? envp.data() : environ) != 0)
            m_pid = -1;
        posix_spawnattr_destroy(&attributes);
        return m_pid > 0;
    }

    // Whether the child has ended (or never started); one that has ended is reaped here, after
    // what is left of its group has been killed (until it is reaped, its id names no other group).
    bool ended() {
        if (m_pid <= 0)
            return true;
        siginfo_t info{};
        if (::waitid(P_PID, m_pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno != ECHILD)
                return false;
            m_pid = -1;  // reaped elsewhere
            return true;
        }
        if (info.si_pid != m_pid)
            return false;
        ::kill(-m_pid, SIGKILL);
        awaitGroupEnd(m_pid, std::chrono::seconds(5));
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_pid = -1;
        return true;
    }
    // Waits, bounded, for the child to end; its exit status, or -1 (also for an end by a signal).
    int wait(std::chrono::milliseconds bound, Pause const& pause = sleep) {
        auto const deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            if (ended())
                return m_status;
            auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= std::chrono::milliseconds(0))
                return -1;
            pause(std::min(left, std::chrono::milliseconds(10)));
        }
    }
    // Stops the child's group: the grace for the child to end on its own, then TERM, then KILL
    // after five seconds.
    void stop(std::chrono::milliseconds grace = {}, Pause const& pause = sleep) {
        wait(grace, pause);
        if (ended())
            return;
        ::kill(-m_pid, SIGTERM);
        wait(std::chrono::seconds(5), pause);
        if (ended())
            return;
        ::kill(-m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    pid_t pid() const { return m_pid; }

private:
    static std::vector<char*> pointers(std::vector<std::string> const& texts) {
        std::vector<char*> list;
        for (auto const& text : texts)
            list.push_back(const_cast<char*>(text.c_str()));
        list.push_back(nullptr);
        return list;
    }

    pid_t m_pid = -1;
    int m_status = -1;
};

}  // namespace peer_test
