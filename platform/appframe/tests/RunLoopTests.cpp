#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/appframe/MainThread.h"
#include "platform/appframe/RunLoop.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/hostrunloop/HostRunLoop.h"

using namespace appframe;

class TimerTest : public ::testing::Test {
protected:
    test::ManualClock clock;
    std::vector<Duration> firings;
    Duration start = clockNow();
    Timer::Action record()
    {
        return [this](Timer&) { firings.push_back(clockNow() - start); };
    }
};

TEST_F(TimerTest, OneShotFiresOnceAtItsDate)
{
    auto const timer = Timer::scheduled(1500ms, false, record());
    clock.advance(1499ms);
    EXPECT_TRUE(firings.empty());
    clock.advance(1ms);
    clock.advance(10s);
    EXPECT_EQ(firings, std::vector<Duration>{1500ms});
    EXPECT_FALSE(timer->isValid());
}

TEST_F(TimerTest, RepeatingTimerKeepsItsRhythmAndSkipsMissedDates)
{
    auto const timer = Timer::scheduled(1s, true, record());
    clock.advance(3s);
    EXPECT_EQ(firings, (std::vector<Duration>{1s, 2s, 3s}));

    // A date missed by 1.5 s: one late firing, then the next date of the rhythm after now.
    firings.clear();
    timer->setFireDate(clockNow() - 1500ms);
    RunLoop::fireDueTimers();
    EXPECT_EQ(firings, std::vector<Duration>{3s});
    EXPECT_EQ(timer->fireDate() - start, 3500ms);
    timer->invalidate();
    clock.advance(10s);
    EXPECT_EQ(firings.size(), 1u);
}

// The action keeps running after it invalidated its own timer: what it captured (here a
// string, which puts the closure on the heap) stays alive until it returns.
TEST_F(TimerTest, ATimerMayInvalidateItselfOrOthersWhileFiring)
{
    std::shared_ptr<Timer> other;
    std::vector<std::string> fired;
    std::string const label = "a label too long for any small-string buffer";
    auto const self = Timer::scheduled(1s, true, [&, label](Timer& t) {
        t.invalidate();
        other->invalidate();
        fired.push_back(label);
    });
    other = Timer::scheduled(1s, true, [&](Timer&) { fired.push_back("other"); });
    clock.advance(5s);
    EXPECT_EQ(fired, std::vector<std::string>{label});
    EXPECT_FALSE(self->isValid());
}

TEST_F(TimerTest, DelayedPerformsCancelByTargetAndSelector)
{
    int const controller = 0, other = 0;
    QStringList ran;
    performAfterDelay(&controller, QStringLiteral("shouldClose:"), 500ms, [&] { ran << "close"; });
    performAfterDelay(&controller, QStringLiteral("fade:"), 500ms, [&] { ran << "fade"; });
    performAfterDelay(&other, QStringLiteral("fade:"), 500ms, [&] { ran << "other fade"; });

    // A poke restarts the delay: cancel the previous request and ask again.
    clock.advance(400ms);
    cancelPreviousPerformRequests(&controller, QStringLiteral("fade:"));
    performAfterDelay(&controller, QStringLiteral("fade:"), 500ms, [&] { ran << "fade again"; });
    clock.advance(100ms);
    EXPECT_EQ(ran, (QStringList{"close", "other fade"}));
    clock.advance(400ms);
    EXPECT_EQ(ran, (QStringList{"close", "other fade", "fade again"}));

    performAfterDelay(&controller, QStringLiteral("a:"), 1s, [&] { ran << "a"; });
    performAfterDelay(&controller, QStringLiteral("b:"), 1s, [&] { ran << "b"; });
    cancelPreviousPerformRequests(&controller);
    clock.advance(2s);
    EXPECT_EQ(ran.size(), 3);
}

TEST_F(TimerTest, RunOnceReturnsWhenSomethingWasHandledOrAtTheDeadline)
{
    Duration const deadline = clockNow() + 4s;
    bool fired = false;
    auto const timer = Timer::scheduled(0ms, false, [&](Timer&) { fired = true; });
    EXPECT_TRUE(RunLoop::runOnce(deadline));
    EXPECT_TRUE(fired);

    int handed = 0;
    std::thread([&] { performOnMainThread([&] { handed = 1; }); }).join();
    EXPECT_TRUE(RunLoop::runOnce(deadline));
    EXPECT_EQ(handed, 1);

    clock.advance(4s);
    EXPECT_FALSE(RunLoop::runOnce(deadline));  // nothing to do and the deadline has come
}

TEST(RunLoop, WorkersHandOverToTheMainThreadAndMayWait)
{
    std::atomic<bool> ranOnMain{false};
    int result = 0;
    std::thread worker([&] {
        performOnMainThread(
            [&] {
                ranOnMain = isMainThread();
                result = 7;
            },
            true);
        EXPECT_EQ(result, 7);  // waited until done
    });
    ASSERT_TRUE(test::pumpUntil([&] { return result == 7; }));
    worker.join();
    EXPECT_TRUE(ranOnMain);
    std::thread([] { EXPECT_FALSE(isMainThread()); }).join();
}

TEST(RunLoop, TheHostRunLoopIsDispatchedByQtsEventLoop)
{
    RunLoop::attachHostRunLoop();
    RunLoop::attachHostRunLoop();  // once only
    std::atomic<int> performs{0};
    auto const source = std::make_shared<HostRunLoopSource>([&] { performs += isMainThread() ? 1 : 100; });
    ASSERT_TRUE(HostRunLoop::current()->addSource(source));
    std::thread([&] { source->signal(); }).join();
    EXPECT_TRUE(test::pumpUntil([&] { return performs.load() == 1; }));
    source->invalidate();
}
