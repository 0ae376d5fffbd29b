#pragma once
// A child process of a test: started, reaped once it has ended (its exit status kept), and stopped
// when the object goes: after a grace for it to end on its own where one is given, it is asked to
// end (TERM), then killed after a bound. Every wait is bounded.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
        if (posix_spawn(&m_pid, argv[0], actions, nullptr, argv.data(), environment ? envp.data() : environ) != 0)
            m_pid = -1;
        return m_pid > 0;
    }

    // Whether the child has ended (or never started); one that has ended is reaped here.
    bool ended() {
        if (m_pid <= 0)
            return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
            return false;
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
    // Stops the child: the grace for it to end on its own, then TERM, then KILL after five seconds.
    void stop(std::chrono::milliseconds grace = {}, Pause const& pause = sleep) {
        wait(grace, pause);
        if (ended())
            return;
        ::kill(m_pid, SIGTERM);
        wait(std::chrono::seconds(5), pause);
        if (ended())
            return;
        ::kill(m_pid, SIGKILL);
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
