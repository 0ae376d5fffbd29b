// A test's child process starts with the default signal mask and dispositions whatever the test
// process blocks or ignores, and is stopped, or ends, with every process of its group.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>

#include <chrono>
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

}  // namespace
