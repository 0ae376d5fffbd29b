// Linked first into every test and benchmark program: nothing that such a program starts may
// outlive it. The program adopts what its children leave behind (it is their subreaper, so a
// server's worker whose parent has gone comes to it rather than to init) and, at its exit, once the
// servers that it kept for the whole program have been stopped, gives what is still below it a
// bound to end; each process left after that is named and killed, and the program fails.
//
// A program that is killed, crashes or is halted by a sanitizer runs no exit check: for that, a
// guardian forked before anything else runs waits for the program to end, however it ends, and then
// kills every process that the program started (each inherits the run's mark, a variable of the
// environment) with its process group.
//
// What the program and its children leave in the temporary folder goes too: each program is given
// a folder of its own there as TMPDIR (and as the runtime folder when the session sets none, where
// the sound server's client and Qt put theirs), which the guardian removes once the program and
// what it started have ended.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/Processes.h"

namespace {

using peer_test::ProcessEntry;

// The guardian runs on system calls alone: it is forked from a program whose libraries may already
// have started threads that hold locks. It keeps none of the program's files (ctest waits for its
// output pipes to close) and leaves the program's process group (which ctest may kill).
namespace guardian {

pid_t self = 0;  // the guardian's id
pid_t program = 0;
pid_t programGroup = 0;  // never killed whole: it may hold ctest, or the rest of a shell's pipeline
char mark[64] = {};     // "NAME=value": the entry that every process the program starts inherits
long markLength = 0;
char folder[PATH_MAX] = {};  // the program's temporary folder, removed at the end

long call(long number, auto... arguments) { return ::syscall(number, arguments...); }

[[noreturn]] void end()
{
    for (;;)
        call(SYS_exit_group, 0);
}

void pause(long milliseconds)
{
    timespec const time{0, milliseconds * 1000000};
    call(SYS_ppoll, nullptr, 0, &time, nullptr, 0);
}

// Whether the environment that the process started with, "/proc/PID/environ" (each entry ended by
// a NUL), holds the mark.
bool carriesMark(char const* pid)
{
    char path[48] = "/proc/";
    char* at = path + 6;
    for (char const* part : {pid, "/environ"})
        while (*part)
            *at++ = *part++;
    int const file = static_cast<int>(call(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC));
    if (file < 0)
        return false;
    char text[4096];
    long matched = 0;  // how much of the entry being read is the mark so far; -1: it is not
    bool found = false;
    for (long read; !found && (read = call(SYS_read, file, text, sizeof text)) > 0;) {
        for (long at = 0; at < read && !found; ++at) {
            if (text[at] == '\0') {
                found = matched == markLength;
                matched = 0;
            } else {
                matched = matched >= 0 && matched < markLength && text[at] == mark[matched] ? matched + 1 : -1;
            }
        }
    }
    call(SYS_close, file);
    return found;
}

// Kills each process but the guardian that carries the mark, with its process group unless that is
// the program's own; whether there was one.
bool killMarked()
{
    int const folder = static_cast<int>(call(SYS_openat, AT_FDCWD, "/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder < 0)
        return false;
    bool found = false;
    alignas(dirent64) char entries[8192];
    for (long read; (read = call(SYS_getdents64, folder, entries, sizeof entries)) > 0;) {
        for (long at = 0; at < read;) {
            auto const* entry = reinterpret_cast<dirent64 const*>(entries + at);
            at += entry->d_reclen;
            pid_t pid = 0;
            for (char const* digit = entry->d_name; pid >= 0 && *digit; ++digit)
                pid = *digit >= '0' && *digit <= '9' ? pid * 10 + (*digit - '0') : -1;
            if (pid <= 0 || pid == self || !carriesMark(entry->d_name))
                continue;
            found = true;
            if (long const group = call(SYS_getpgid, pid); group > 0 && group != programGroup)
                call(SYS_kill, -group, SIGKILL);
            call(SYS_kill, pid, SIGKILL);
        }
    }
    call(SYS_close, folder);
    return found;
}

// The guardian's life: it waits for the program to end, then kills what it started, in rounds
// (what is killed may have started more meanwhile), bounded.
[[noreturn]] void guard()
{
    self = static_cast<pid_t>(call(SYS_getpid));
    call(SYS_setpgid, 0, 0);
    if (call(SYS_close_range, 0U, ~0U, 0U) != 0)
        for (int file = 0; file < 1024; ++file)
            call(SYS_close, file);
    // Opened before the look at the parent: while the program is still the parent, the id is its.
    int const programEnd = static_cast<int>(call(SYS_pidfd_open, program, 0U));
    if (call(SYS_getppid) == program) {
        if (programEnd < 0)
            end();  // no way to learn of the program's end
        pollfd ended{programEnd, POLLIN, 0};
        while (call(SYS_ppoll, &ended, 1, nullptr, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    for (int round = 0; round < 50 && killMarked(); ++round)
        pause(20);
    if (folder[0]) {
        char const* const arguments[] = {"rm", "-rf", "--", folder, nullptr};
        char const* const environment[] = {nullptr};
        call(SYS_execve, "/bin/rm", arguments, environment);
    }
    end();
}

// Makes the program's temporary folder, in the folder that the run's test programs share, and
// points TMPDIR at it (and XDG_RUNTIME_DIR at a folder in it when that is not set).
void makeFolder()
{
    std::error_code failed;
    std::string shared = std::filesystem::temp_directory_path(failed).string();
    if (failed)
        return;
    ::setenv("PARLANE_TEST_SHARED_TMPDIR", shared.c_str(), 0);  // a test program's own test programs keep it
    std::string pattern = shared + "/prl-XXXXXX";
    if (pattern.size() >= sizeof folder || ::mkdtemp(pattern.data()) == nullptr)
        return;
    pattern.copy(folder, pattern.size());
    ::setenv("TMPDIR", folder, 1);
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        std::string const runtime = pattern + "/runtime";
        if (::mkdir(runtime.c_str(), 0700) == 0)
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
}

// Marks the run, makes its folder and forks the guardian; its id.
pid_t start()
{
    program = ::getpid();
    programGroup = ::getpgid(0);
    // A variable of its own for each run: what a test program runs under another carries both marks.
    char name[64];
    std::snprintf(name, sizeof name, "PARLANE_TEST_RUN_%d_%lld", program,
                  static_cast<long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
    ::setenv(name, "1", 1);
    markLength = std::snprintf(mark, sizeof mark, "%s=1", name);
    makeFolder();
    pid_t const forked = ::fork();
    if (forked == 0)
        guard();
    return forked;
}

}  // namespace guardian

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
            if (process.parent != ::getpid() || process.pid == guardian::self)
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
    guardian::self = guardian::start();
    std::atexit(failOnWhatIsLeftRunning);
    return true;
}();

}  // namespace
