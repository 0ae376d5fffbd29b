// A test's child process starts with the default signal mask and dispositions whatever the test
// process blocks or ignores, and is stopped, or ends, with every process of its group; what a test
// program starts ends with it even when it is killed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>

#include <sys/inotify.h>
#include <sys/syscall.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/ChildProcess.h"
#include "testing/Processes.h"

namespace {

using namespace std::chrono_literals;

// The line of /proc/PID/status that begins with the key, such as "SigBlk:".
std::string statusLine(pid_t pid, std::string const& key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0)
            return line;
    return {};
}

// A shell that starts two workers in its group, says so on the pipe, and then waits for them (or,
// with `leave`, ends at once and leaves them).
class ShellWithWorkers : public ::testing::Test {
protected:
    peer_test::ChildProcess child;
    int ready[2] = {-1, -1};

    void SetUp() override { ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0); }
    void TearDown() override { ::close(ready[0]); }

    // Starts the shell as a server that blocks and ignores the signals a server ends on would.
    void start(bool leave)
    {
        sigset_t quit, before;
        sigemptyset(&quit);
        sigaddset(&quit, SIGINT);
        sigaddset(&quit, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &quit, &before);
        struct sigaction ignore = {}, previous = {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGHUP, &ignore, &previous);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
        std::string const script = std::string("sleep 60 & sleep 60 & echo ready") + (leave ? "" : "; wait");
        bool const started = child.start({"/bin/sh", "-c", script}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::sigaction(SIGHUP, &previous, nullptr);
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        ::close(ready[1]);
        ASSERT_TRUE(started);
        pollfd said{ready[0], POLLIN, 0};
        ASSERT_EQ(::poll(&said, 1, 10000), 1) << "the shell never said it was ready";
    }
};

TEST_F(ShellWithWorkers, StartsWithTheDefaultSignalsAndIsStoppedWithItsWholeGroupAtOnce)
{
    start(false);
    pid_t const group = child.pid();
    EXPECT_EQ(statusLine(group, "SigBlk:"), "SigBlk:\t0000000000000000");
    EXPECT_EQ(statusLine(group, "SigIgn:").find("0000000000000001"), std::string::npos) << "HUP still ignored";
    EXPECT_EQ(peer_test::runningInGroup(group).size(), 3u) << "the shell and its two workers in one group of their own";

    auto const before = std::chrono::steady_clock::now();
    child.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 4s) << "the group ignored TERM and waited for the kill";
    EXPECT_TRUE(peer_test::runningInGroup(group).empty());
}

TEST_F(ShellWithWorkers, WhatALeaderThatEndsLeavesInItsGroupEndsWithIt)
{
    start(true);
    pid_t const group = child.pid();
    EXPECT_EQ(child.wait(10s), 0);
    EXPECT_TRUE(peer_test::runningInGroup(group).empty()) << "the workers outlived their leader";
}

// Whether the folder is gone, or goes within ten seconds.
bool goes(std::string const& folder)
{
    std::filesystem::path const path(folder);
    int const watch = ::inotify_init1(IN_CLOEXEC);
    bool const watched = ::inotify_add_watch(watch, path.parent_path().c_str(), IN_DELETE | IN_ONLYDIR) >= 0;
    auto const deadline = std::chrono::steady_clock::now() + 10s;
    while (watched && std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline) {
        pollfd event{watch, POLLIN, 0};
        if (::poll(&event, 1, 1000) == 1) {
            alignas(inotify_event) char events[4096];
            [[maybe_unused]] auto const read = ::read(watch, events, sizeof events);
        }
    }
    ::close(watch);
    return !std::filesystem::exists(path);
}

// A test program that is killed, crashes or is halted runs no exit check: what it started ends
// with it all the same, the child that leads a group of its own and the grandchild that came to it
// from its parent, and its temporary folder goes with what it wrote there.
TEST(KilledTestProgram, LeavesNothingRunning)
{
    struct Ending {
        char const* how;
        int status;  // -1: by a signal
    };
    for (Ending const ending : {Ending{"kill", -1}, Ending{"abort", -1}, Ending{"exit", 3}}) {
        SCOPED_TRACE(ending.how);
        int output[2], input[2];
        ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        peer_test::ChildProcess program;
        bool const started = program.start({PARLANE_KILLED_TEST_PROGRAM, ending.how}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        ::close(input[0]);
        ASSERT_TRUE(started);

        std::string said;
        pollfd more{output[0], POLLIN, 0};
        for (char next = 0; said.find('\n') == std::string::npos && ::poll(&more, 1, 10000) == 1 &&
                            ::read(output[0], &next, 1) == 1;)
            said += next;
        ::close(output[0]);
        pid_t child = 0, grandchild = 0;
        char folder[4096] = {};
        ASSERT_EQ(std::sscanf(said.c_str(), "%d %d %4095s", &child, &grandchild, folder), 3) << said;
        ASSERT_NE(std::string(folder), std::string(std::filesystem::temp_directory_path())) << "a folder of its own";
        // Opened while the program still waits: the ids name these processes and no later ones.
        int const ends[] = {static_cast<int>(::syscall(SYS_pidfd_open, child, 0)),
                            static_cast<int>(::syscall(SYS_pidfd_open, grandchild, 0))};
        ASSERT_GE(ends[0], 0);
        ASSERT_GE(ends[1], 0);
        ASSERT_EQ(::write(input[1], "\n", 1), 1) << "the program is to end now";
        ::close(input[1]);
        for (int const end : ends) {
            pollfd gone{end, POLLIN, 0};
            EXPECT_EQ(::poll(&gone, 1, 10000), 1) << "a process outlived the test program";
            ::close(end);
        }
        EXPECT_EQ(program.wait(10s), ending.status);
        EXPECT_TRUE(goes(folder)) << folder;
    }
}

}  // namespace
