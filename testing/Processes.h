#pragma once
// The processes of this machine as /proc lists them: id, name, state, parent and process group.
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/types.h>

namespace peer_test {

struct ProcessEntry {
    pid_t pid = 0;
    std::string name;
    char state = 0;  // 'Z' and 'X': ended, not yet reaped
    pid_t parent = 0;
    pid_t group = 0;

    bool ended() const { return state == 'Z' || state == 'X'; }
};

// Every process, from "/proc/PID/stat": "pid (name) state ppid pgrp ...", the name possibly
// holding spaces and parentheses.
inline std::vector<ProcessEntry> processes()
{
    std::vector<ProcessEntry> found;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::string const id = entry.path().filename();
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream file(entry.path() / "stat");
        std::string stat;
        std::getline(file, stat);
        std::size_t const open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        ProcessEntry process;
        process.pid = static_cast<pid_t>(std::stol(id));
        process.name = stat.substr(open + 1, close - open - 1);
        std::istringstream rest(stat.substr(close + 1));
        if (rest >> process.state >> process.parent >> process.group)
            found.push_back(process);
    }
    return found;
}

// The processes of the group that have not ended.
inline std::vector<ProcessEntry> runningInGroup(pid_t group)
{
    std::vector<ProcessEntry> running;
    for (ProcessEntry const& process : processes())
        if (process.group == group && !process.ended())
            running.push_back(process);
    return running;
}

// Waits at most the bound for one of the processes to end (through a descriptor of each: no look
// at the clock in between).
inline void awaitAnEnd(std::vector<ProcessEntry> const& running, std::chrono::milliseconds bound)
{
    std::vector<pollfd> ends;
    for (ProcessEntry const& process : running)
        if (int const descriptor = static_cast<int>(::syscall(SYS_pidfd_open, process.pid, 0)); descriptor >= 0)
            ends.push_back({descriptor, POLLIN, 0});
    if (ends.size() == running.size())  // else one has ended meanwhile
        ::poll(ends.data(), ends.size(), static_cast<int>(bound.count()));
    for (pollfd const& end : ends)
        ::close(end.fd);
}

// Whether every process of the group ends within the bound.
inline bool awaitGroupEnd(pid_t group, std::chrono::milliseconds bound)
{
    auto const deadline = std::chrono::steady_clock::now() + bound;
    for (std::vector<ProcessEntry> running = runningInGroup(group); !running.empty(); running = runningInGroup(group)) {
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0))
            return false;
        awaitAnEnd(running, left);
    }
    return true;
}

}  // namespace peer_test
