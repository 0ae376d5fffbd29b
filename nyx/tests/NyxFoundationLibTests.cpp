/*
 * Exercises start-up and shut-down of the foundation library, its unload list, its leak checker,
 * threads that cannot start and the pseudo-random source. Nearly every test hands a block to
 * EXPECT_EXIT, which runs it in a child process and compares its exit code with 0. Inside the
 * block, require ends the child with code 2 at the first condition that fails; the leak checker
 * tests match the child's standard error instead. Unload functions note their calls in a journal
 * that belongs to the child, so it is empty when a block begins.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "nyx/Common/NyxFoundationLib.h"
#include "nyx/Common/NyxInitializers.h"
#include "nyx/Common/NyxLeakCheck.h"
#include "nyx/Common/NyxPseudoRandom.h"
#include "nyx/Events/NyxTimer.h"
#include "nyx/tests/RuntimeTestSupport.h"

using namespace runtime_test;
using ::testing::ExitedWithCode;

namespace {

// Each test runs its statement in a fresh process: the foundation starts and stops once per
// process, and the unload list is process-wide.
class StartUpTest : public ::testing::Test {
protected:
    // In the "threadsafe" style the child starts the test binary again and runs just this test up
    // to its EXPECT_EXIT, instead of going on from a fork. Threads and state left by earlier tests
    // therefore don't reach the block.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Built on the first call and filled in call order, so comparing the whole vector checks the order
// of the unload functions as well as their number.
std::vector<int>& unloadJournal() {
    static std::vector<int> journal;
    return journal;
}
// An entry holds both the function and its argument: the tens tell which function ran, the units
// the join value. unloadA(1) leaves 11 and unloadB(0) leaves 20.
void unloadA(int join) { unloadJournal().push_back(10 + join); }
void unloadB(int join) { unloadJournal().push_back(20 + join); }

char const Beat[] = "StartUpTest::BeatTimer";

// Exits with 0 only when the condition holds, so that the parent sees the child's verdict.
void require(bool condition) {
    // _Exit skips exit handlers and static destructors, so a failed condition ends the child at
    // once, even with other threads still running.
    if (!condition)
        std::_Exit(2);
}

}  // namespace

// The foundation's own nyxDestroy sits at index 0, unloadA at 1 and unloadB at 2, as the repeated
// unloadA adds no entry. Walking back from the end with join 1 gives 21, then 11. Waiting for
// three beats of a one-millisecond timer proves that timer thread and main run loop are both
// running before they are stopped.
TEST_F(StartUpTest, ShutDownRunsLaterLibrariesNewestFirstThenTheFoundationInReverse) {
    EXPECT_EXIT(
        {
            NyxFoundationLib::nyxInit();
            NyxFoundationLib::nyxInit();  // a second start registers nothing more
            NyxInitializers::addAtUnLoadFunction(unloadA);
            NyxInitializers::addAtUnLoadFunction(unloadB);
            NyxInitializers::addAtUnLoadFunction(unloadA);  // already there
            require(NyxInitializers::findAtUnLoadFunction(NyxFoundationLib::nyxDestroy) == 0);
            require(NyxInitializers::findAtUnLoadFunction(unloadB) == 2);

            // The event system and the timer thread are live and busy when the foundation stops:
            // the timer manager must be gone before the run loops are.
            long long worker = NyxApplication::newRunLoop("worker");
            require(worker > 0);
            NyxSharedPtr<RecordingListener> listener(new RecordingListener);
            NyxSharedPtr<NyxTimer> beat(new NyxTimer(NyxWeakPtr<NyxEventListener>(listener.get()), Beat, 1));
            beat->setIntervalSeconds(0.001);
            beat->start();
            NyxApplication::spinMainRunLoopThread();
            require(listener->waitForCount(3));
            NyxApplication::shutdown();

            NyxFoundationLib::nyxDestroy(1);
            require(unloadJournal() == (std::vector<int>{21, 11}));
            require(NyxInitializers::findAtUnLoadFunction(NyxFoundationLib::nyxDestroy) < 0);
            require(NyxAtLoad::unloading() == 0);
            NyxFoundationLib::nyxDestroy(1);  // a second shut-down runs nothing
            require(unloadJournal().size() == 2);
            std::exit(0);
        },
        ExitedWithCode(0), "");
}

// Removing a registered function also calls it, here with 0, which leaves 20. Adding unloadB again
// makes it the newest entry, so the final run leaves 21 and then 11. Removing unloadA after that
// run finds no entry and must not call it.
TEST_F(StartUpTest, RunUnLoadFunctionsCallsEachOnceNewestFirstWithOne) {
    EXPECT_EXIT(
        {
            NyxInitializers::addAtUnLoadFunction(unloadA);
            NyxInitializers::addAtUnLoadFunction(unloadB);
            NyxInitializers::removeAtUnLoadFunction(unloadB, 0);
            NyxInitializers::addAtUnLoadFunction(unloadB);
            NyxAtLoad::runUnLoadFunctions();
            require(unloadJournal() == (std::vector<int>{20, 21, 11}));
            require(NyxInitializers::findAtUnLoadFunction(unloadA) < 0);
            NyxInitializers::removeAtUnLoadFunction(unloadA, 0);  // not registered: nothing
            require(unloadJournal().size() == 3);
            std::exit(0);
        },
        ExitedWithCode(0), "");
}

// The variable is removed before nyxInternalInit, so a value inherited from the shell can't switch
// the check on. The object outlives nyxInternalDestroy, which has to stay quiet about it, and
// deleting it afterwards must not print anything either.
TEST_F(StartUpTest, LeakCheckIsSilentUnlessAskedFor) {
    EXPECT_EXIT(
        {
            unsetenv("NyxLeakCheck");
            NyxLeakCheck::nyxInternalInit();
            auto* unwatched = new NyxObject;
            NyxLeakCheck::nyxInternalDestroy(1);
            delete unwatched;
            std::exit(0);
        },
        ExitedWithCode(0), ::testing::IsEmpty());
}

// Two objects are created and one is deleted while the other lives, hence 2 allocated, 1 released,
// at most 2 at once and 1 leaked. The leaked one is deleted only after the report has counted it.
// A depth of 0 set by the variable leaves out both the frames and the hint about the variable.
TEST_F(StartUpTest, LeakCheckReportsTheObjectsStillAlive) {
    EXPECT_EXIT(
        {
            setenv("NyxLeakCheck", "1", 1);
            setenv("NyxLeakCheckMaxFrames", "0", 1);
            NyxLeakCheck::nyxInternalInit();
            auto* leaked = new NyxObject;
            delete new NyxObject;
            NyxLeakCheck::nyxInternalDestroy(1);
            delete leaked;
            std::exit(0);
        },
        ExitedWithCode(0),
        ::testing::AllOf(::testing::HasSubstr("| Backtrace depth: 0\n"),
                         ::testing::HasSubstr("| 2 objects allocated / 1 released.\n"),
                         ::testing::HasSubstr("| 2 maximum simultaneously allocated objects.\n"),
                         ::testing::HasSubstr("| 1 objects LeaKeD:\n  0: 0x"),
                         ::testing::Not(::testing::HasSubstr("override with env var")),
                         ::testing::Not(::testing::HasSubstr("#01"))));
}

TEST_F(StartUpTest, LeakCheckWithDefaultDepthShowsBacktracesOrNoLeaks) {
    EXPECT_EXIT(
        {
            setenv("NyxLeakCheck", "1", 1);
            unsetenv("NyxLeakCheckMaxFrames");
            NyxLeakCheck::nyxInternalInit();
            delete new NyxObject;
            NyxLeakCheck::nyxInternalDestroy(1);
            std::exit(0);
        },
        ExitedWithCode(0),
        ::testing::AllOf(
            ::testing::HasSubstr("| Backtrace depth: 10 (override with env var 'NyxLeakCheckMaxFrames')\n"),
            ::testing::HasSubstr("| 1 objects allocated / 1 released.\n"), ::testing::HasSubstr("| no leaks.\n")));
    // A second child is needed because the first has ended without a leak. Only the frame number
    // is matched, since the text of a frame depends on the build.
    EXPECT_EXIT(
        {
            setenv("NyxLeakCheck", "1", 1);
            unsetenv("NyxLeakCheckMaxFrames");
            NyxLeakCheck::nyxInternalInit();
            auto* leaked = new NyxObject;
            NyxLeakCheck::nyxInternalDestroy(1);
            delete leaked;
            std::exit(0);
        },
        ExitedWithCode(0), ::testing::HasSubstr("#01 "));
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Caps the address space just above what the process uses, so that no new thread gets a stack.
void refuseNewThreads() {
    // Stays 0 when the file can't be opened or parsed. The final require then ends the child with
    // 2, so the test can't go on without a cap.
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        // The first field of statm is the total virtual size of the process, counted in pages.
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    // Leaves 4 MiB of room: 50000 pages of 4096 bytes give 204800000 + 4194304 = 208994304. Small
    // allocations still fit, while a thread stack larger than the room, commonly 8 MiB on Linux,
    // does not.
    rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (4u << 20);
    rlimit cap{limit, limit};
    require(pages > 0 && setrlimit(RLIMIT_AS, &cap) == 0);
}
#endif

// The foundation starts before the cap is set, so that its own start isn't refused. A refused
// thread reports through the error argument and does not count as started; a refused run loop
// gives -1 and leaves the number of loops at 1.
TEST_F(StartUpTest, ThreadsThatCannotStartAreReported) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need address space of their own";
#else
    EXPECT_EXIT(
        {
            NyxFoundationLib::nyxInit();
            refuseNewThreads();
            NyxSharedPtr<NyxThread> thread(new NyxThread("refused"));
            NyxError error;
            thread->start(1, error);
            require(error == NyxError(NyxCommonErrors::FND_threadInsufficientResources));
            require(!thread->hasStarted());
            require(NyxApplication::newRunLoop("refused") == -1);
            require(NyxApplication::numberOfRunloops() == 1);
            std::exit(0);
        },
        ExitedWithCode(0), "");
#endif
}

// The first call gets any seeding done. After that, a further seeding inside NyxPseudoRandom::rand
// would replace the 7 and the numbers would differ.
TEST(PseudoRandom, SeedsOnlyOnce) {
    NyxPseudoRandom::rand();
    std::srand(7);
    int expected = std::rand();
    // Drawing the expected number used up the first value of the sequence, so the same seed is set
    // again to return to its start.
    std::srand(7);
    EXPECT_EQ(NyxPseudoRandom::rand(), expected);
}

namespace {

// Gives 0 when the status file can't be read. A caller that waits for the count to fall below an
// earlier one then fails, as 0 is never less than 0.
size_t threadCount() {
    size_t count = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        // sscanf returns 1 only for the line that begins with "Threads:"; on other lines it stores
        // nothing, so count keeps its 0.
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "Threads: %zu", &count) == 1)
                break;
        std::fclose(status);
    }
    return count;
}

}  // namespace

// The timer is not due for 60 seconds, so it is the shut-down that has to wake the alarm thread.
// With 0 the call does not wait for that thread, so the test polls: if 2 threads were counted
// before, the loop ends once 1 is read, or at the deadline, and require then decides.
TEST_F(StartUpTest, ShutDownThatDoesNotWaitForTheAlarmThreadLeavesItNothingFreedToTouch) {
    EXPECT_EXIT(
        {
            NyxFoundationLib::nyxInit();
            NyxSharedPtr<NyxTimer> distant(new NyxTimer(NyxWeakPtr<NyxEventListener>(), Beat, 0));
            distant->setIntervalSeconds(60);
            distant->start();  // the alarm thread now waits for it
            size_t const withAlarmThread = threadCount();
            NyxTimerManager::nyxInternalDestroy(0);
            // The alarm thread wakes and ends on its own; the sanitizer build catches what it
            // touches on the way out.
            auto deadline = std::chrono::steady_clock::now() + bound;
            while (threadCount() >= withAlarmThread && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            require(threadCount() < withAlarmThread);
            std::_Exit(0);  // the thread was left unjoined on purpose: no exit report of it
        },
        ExitedWithCode(0), "");
}
