#include "platform/serialworker/SerialWorker.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using platform::SerialWorker;

namespace {

// Holds the worker before each task until released.
class Gate {
public:
    void pass()
    {
        std::unique_lock lock(m_mutex);
        ++m_arrived;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    bool reached()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_arrived > 0; });
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_arrived = 0;
    bool m_open = false;
};

// What the tasks did, written by the worker and read once it is idle.
struct Record {
    std::vector<std::string> done;
    std::vector<std::thread::id> threads;
    SerialWorker::Task task(std::string name)
    {
        return [this, name] {
            done.push_back(name);
            threads.push_back(std::this_thread::get_id());
        };
    }
};

}  // namespace

// The tasks run in the order given, one thread for all and none of them on the caller's, also
// those given while the first is held.
TEST(SerialWorker, RunsTasksInTheOrderGivenOnAThreadOfItsOwn)
{
    Record record;
    Gate gate;
    SerialWorker worker;
    worker.setHook([&] { gate.pass(); });
    std::vector<std::string> given;
    for (int n = 0; n < 200; ++n) {
        given.push_back(std::to_string(n));
        worker.post(record.task(given.back()));
    }
    EXPECT_TRUE(gate.reached());
    gate.open();
    worker.waitForIdle();
    EXPECT_EQ(record.done, given);
    ASSERT_EQ(record.threads.size(), given.size());
    EXPECT_NE(record.threads[0], std::this_thread::get_id());
    EXPECT_EQ(std::count(record.threads.begin(), record.threads.end(), record.threads[0]), long(given.size()));
}

// The idle wait returns only once the task running has ended and what it held is let go, and at
// once where nothing was given.
TEST(SerialWorker, TheIdleWaitOutlastsTheRunningTaskAndWhatItHolds)
{
    SerialWorker worker;
    worker.waitForIdle();

    Gate gate;
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> const watched = held;
    bool ended = false;
    worker.post([&, held = std::move(held)] {
        gate.pass();
        ended = true;
    });
    bool const running = gate.reached();
    std::thread opener([&] { gate.open(); });
    worker.waitForIdle();
    opener.join();
    ASSERT_TRUE(running);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(watched.expired()) << "the task's captures outlived the wait";
}

// The hook runs on the worker before each task, and a keyed task that still waits (its hook
// running among that) stands for the ones given after it; once it has started, the next is queued.
TEST(SerialWorker, AWaitingKeyedTaskStandsForTheSameKeyGivenAgain)
{
    Record record;
    Gate gate;
    SerialWorker worker;
    worker.setHook([&] {
        record.done.push_back("hook");
        if (record.done.size() == 1) {
            gate.pass();
            worker.postUnlessWaiting("a", record.task("a given in its hook"));
        }
    });
    worker.postUnlessWaiting("a", [&] {
        record.done.push_back("a");
        worker.postUnlessWaiting("a", record.task("a given as it runs"));
    });
    EXPECT_TRUE(gate.reached());
    worker.postUnlessWaiting("b", record.task("b"));
    worker.postUnlessWaiting("a", record.task("a again"));
    worker.post(record.task("unkeyed"));
    worker.postUnlessWaiting("b", record.task("b again"));
    gate.open();
    worker.waitForIdle();
    std::vector<std::string> const expected = {"hook", "a", "hook", "b", "hook", "unkeyed", "hook", "a given as it runs"};
    EXPECT_EQ(record.done, expected);
}

// The worker's end runs what waits before the thread ends.
TEST(SerialWorker, ItsEndRunsWhatWaits)
{
    Record record;
    Gate gate;
    std::thread opener;
    {
        SerialWorker worker;
        worker.setHook([&] { gate.pass(); });
        for (char const* name : {"1", "2", "3"})
            worker.post(record.task(name));
        opener = std::thread([&] {
            if (gate.reached())
                gate.open();
        });
    }
    opener.join();
    EXPECT_EQ(record.done, (std::vector<std::string>{"1", "2", "3"}));
}

// A worker that lives to the process's end runs what waits as the process exits.
TEST(SerialWorker, WhatWaitsAtExitRunsBeforeTheProcessEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static std::atomic<bool> exiting{false};
            static SerialWorker worker;
            worker.setHook([] { exiting.wait(false); });
            for (int n = 0; n < 50; ++n)
                worker.post([n] { std::fprintf(stderr, "<%d>", n); });
            // Registered after the worker's end, so run before it.
            std::atexit([] {
                exiting = true;
                exiting.notify_all();
            });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "<0><1><2>.*<48><49>$");
}

// After fork, the child's first task starts a thread of the child's; the tasks that waited in the
// parent, keyed or not, are the parent's alone, and the child's idle wait does not wait for them.
TEST(SerialWorker, AChildAfterForkRunsItsOwnTasksAndNotTheParents)
{
    Gate gate;
    SerialWorker worker;
    worker.setHook([&] { gate.pass(); });
    bool parentsRan = false;
    worker.postUnlessWaiting("a", [&] { parentsRan = true; });
    worker.post([&] { parentsRan = true; });
    EXPECT_TRUE(gate.reached());

    pid_t const child = ::fork();
    if (child == 0) {
        ::alarm(30);  // a wait that hangs ends the child
        worker.setHook({});
        worker.waitForIdle();
        bool childsRan = false;
        worker.postUnlessWaiting("a", [&] { childsRan = true; });
        worker.waitForIdle();
        ::_exit(childsRan && !parentsRan ? 0 : 1);
    }
    int status = 0;
    bool const reaped = child > 0 && ::waitpid(child, &status, 0) == child;
    gate.open();
    worker.waitForIdle();
    EXPECT_TRUE(parentsRan);
    ASSERT_TRUE(reaped);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Children forked while a parent thread keeps giving tasks and the worker runs them each start a
// worker of their own and run a task of theirs to its end. The forks wait until the worker has
// run a task of the giver's: only then is it busy.
TEST(SerialWorker, ChildrenForkedWhileTheWorkerIsBusyRunTheirTasks)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator may be held by a parent thread at the fork, and it is not freed in the child";
#endif
    SerialWorker worker;
    std::atomic<bool> giving{true};
    std::atomic<int> ran{0};
    std::mutex mutex;
    std::condition_variable running;
    auto const run = [&] {
        if (ran++ == 0) {
            std::lock_guard lock(mutex);
            running.notify_all();
        }
    };
    std::thread giver([&] {
        for (int n = 0; giving; ++n) {
            worker.post(run);
            worker.postUnlessWaiting(n % 2 ? "a" : "b", run);
            if (n % 64 == 0)
                worker.waitForIdle();
        }
    });
    bool busy = false;
    {
        std::unique_lock lock(mutex);
        busy = running.wait_for(lock, std::chrono::seconds(30), [&] { return ran > 0; });
    }
    if (!busy) {
        giving = false;
        giver.join();
        FAIL() << "the worker ran no task of the giver's";
    }

    std::vector<pid_t> children;
    for (int n = 0; n < 40; ++n) {
        pid_t const child = ::fork();
        if (child == 0) {
            ::alarm(30);  // a task that hangs ends the child
            bool childsRan = false;
            worker.postUnlessWaiting("a", [&] { childsRan = true; });
            worker.waitForIdle();
            ::_exit(childsRan ? 0 : 1);
        }
        children.push_back(child);
    }
    giving = false;
    giver.join();
    worker.waitForIdle();
    EXPECT_GT(ran, 0);
    for (pid_t const child : children) {
        int status = 0;
        ASSERT_TRUE(child > 0 && ::waitpid(child, &status, 0) == child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << child << " status " << status;
    }
}
