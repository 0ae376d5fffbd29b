// Linked first into every test program: nothing that a test program starts may outlive it. The
// program adopts what its children leave behind (it is their subreaper, so a server's worker whose
// parent has gone comes to it rather than to init) and, at its exit, once the servers that its tests
// kept for the whole program have been stopped, gives what is still below it a bound to end; each
// process left after that is named and killed, and the program fails.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/Processes.h"

namespace {

using peer_test::ProcessEntry;

// Whether the process ends only with this one: the web engine's zygotes (and the renderers they
// fork) wait on a socket of this process, which closes only when it ends.
bool endsWithThisProcess(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
    std::string const command{std::istreambuf_iterator<char>(file), {}};
    // Its arguments, as the zygote may have rewritten them: one line or one string each.
    std::string const type = "--type=zygote";
    std::size_t const at = command.find(type);
    std::size_t const end = at + type.size();
    return command.find("QtWebEngineProcess") != std::string::npos && at != std::string::npos &&
           (end == command.size() || command[end] == '\0' || command[end] == ' ');
}

// Reaps the children that have ended, and ends those that would end only with this process (whose
// own children then come to this one); the others still running.
std::vector<ProcessEntry> runningChildren()
{
    std::vector<ProcessEntry> running;
    for (bool endedOne = true; endedOne;) {
        endedOne = false;
        running.clear();
        for (ProcessEntry const& process : peer_test::processes()) {
            if (process.parent != ::getpid())
                continue;
            if (process.ended()) {
                ::waitpid(process.pid, nullptr, WNOHANG);
            } else if (endsWithThisProcess(process.pid)) {
                ::kill(process.pid, SIGKILL);
                ::waitpid(process.pid, nullptr, 0);
                endedOne = true;
            } else {
                running.push_back(process);
            }
        }
    }
    return running;
}

// Run at exit, after the destructors of every other static object of the program: this file's
// initialisation comes first, so they are all made after this is registered and destroyed before
// it runs.
void failOnWhatIsLeftRunning()
{
    using namespace std::chrono;
    auto const deadline = steady_clock::now() + seconds(5);
    bool left = false;
    for (std::vector<ProcessEntry> running = runningChildren(); !running.empty(); running = runningChildren()) {
        if (auto const wait = duration_cast<milliseconds>(deadline - steady_clock::now()); wait > milliseconds(0)) {
            peer_test::awaitAnEnd(running, wait);
            continue;
        }
        for (ProcessEntry const& child : running) {
            std::fprintf(stderr, "left running by the test program: process %d (%s)\n", child.pid, child.name.c_str());
            ::kill(child.pid, SIGKILL);
            ::waitpid(child.pid, nullptr, 0);
        }
        left = true;
    }
    if (left) {
        std::fflush(nullptr);
        std::_Exit(1);
    }
}

// Set before anything else of the program runs.
[[maybe_unused]] bool const watching = [] {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::atexit(failOnWhatIsLeftRunning);
    return true;
}();

}  // namespace
