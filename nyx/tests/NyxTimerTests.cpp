#include <gtest/gtest.h>

#include <future>

#include "nyx/Errors/NyxErrorFunctions.h"
#include "nyx/Events/NyxTimer.h"
#include "nyx/Threads/NyxThread.h"
#include "nyx/tests/ManualTimerClock.h"
#include "nyx/tests/RuntimeTestSupport.h"

using namespace runtime_test;

namespace {

char const Due[] = "TimerTest::DueTimer";
char const Settled[] = "TimerTest::SettledTimer";

NyxSharedPtr<NyxObject> nothing(NyxSharedPtr<NyxObject>) { return NyxSharedPtr<NyxObject>(); }

// Timers measured on a manual clock (until a test restores the real one); their events are delivered on a host
// thread that runs the main run loop.
class TimerTest : public RuntimeTest {
protected:
    ManualTimerClock clock;
    NyxSharedPtr<RecordingListener> listener{new RecordingListener};

    void SetUp() override {
        m_host = std::thread([this] {
            auto own = HostRunLoop::current();
            m_hostLoop.set_value(own);
            own->run();
        });
        m_loop = m_hostLoop.get_future().get();
        NyxApplication::proxyRun(m_loop.get());
    }
    void TearDown() override {
        // A check erases the entries of the test's timers, all gone now, so that the alarm thread
        // reads no clock after the test (the process may be ending around it).
        settle();
        NyxApplication::shutdown();
        m_loop->stop();
        m_host.join();
    }

    NyxSharedPtr<NyxTimer> timer(double seconds, int repeats) {
        NyxSharedPtr<NyxTimer> made(new NyxTimer(NyxWeakPtr<NyxEventListener>(listener.get()), Due, repeats));
        made->setIntervalSeconds(seconds);
        return made;
    }
    void advance(unsigned int milliseconds) { clock.advance(std::chrono::milliseconds(milliseconds)); }

    // Returns once the alarm thread has looked at the clock's present and everything it posted has
    // been delivered: a timer due now fires, then a call through the main run loop completes.
    void settle() {
        NyxSharedPtr<RecordingListener> marker(new RecordingListener);
        NyxSharedPtr<NyxTimer> sentinel(new NyxTimer(NyxWeakPtr<NyxEventListener>(marker.get()), Settled, 0));
        sentinel->start();
        ASSERT_TRUE(marker->waitForCount(1));
        ASSERT_TRUE(NyxApplication::syncRunOnRunLoop("main", nothing, NyxSharedPtr<NyxObject>(), nullptr));
    }

private:
    std::promise<std::shared_ptr<HostRunLoop>> m_hostLoop;
    std::shared_ptr<HostRunLoop> m_loop;
    std::thread m_host;
};

}  // namespace

TEST_F(TimerTest, OneShotFiresOnceWhenItsIntervalHasPassed) {
    auto oneShot = timer(0.1, 0);
    oneShot->start();
    advance(99);
    settle();
    EXPECT_EQ(listener->count(), 0u);
    advance(1);
    ASSERT_TRUE(listener->waitForCount(1));
    EXPECT_EQ(listener->deliveries()[0].event->eventCode(), Due);
    EXPECT_EQ(listener->deliveries()[0].event->eventSource().makeStrong().get(), oneShot.get());
    advance(1000);
    settle();
    EXPECT_EQ(listener->count(), 1u);
}

// An interval of 2^31 ticks or more (up to "no real limit") waits as long as a deadline can,
// never wrapping into one that is due at once.
TEST_F(TimerTest, AnIntervalTooLongForTheClockIsClampedNotWrapped) {
    auto const longest = timer(3e6, 0);
    auto const unlimited = timer(4294967295.0, 0);
    longest->start();
    unlimited->start();
    advance(1000);
    settle();
    EXPECT_EQ(listener->count(), 0u);
}

TEST_F(TimerTest, StartingAnArmedTimerRestartsItsCountdown) {
    auto oneShot = timer(0.1, 0);
    oneShot->start();
    advance(50);
    oneShot->start();
    advance(60);
    settle();
    EXPECT_EQ(listener->count(), 0u);
    advance(40);
    ASSERT_TRUE(listener->waitForCount(1));
    settle();
    EXPECT_EQ(listener->count(), 1u);
}

TEST_F(TimerTest, RepeatingTimerFiresEachPeriodUntilStoppedOrReleased) {
    auto repeating = timer(0.05, 1);
    repeating->start();
    for (size_t period = 1; period <= 3; ++period) {
        advance(50);
        ASSERT_TRUE(listener->waitForCount(period));
    }
    EXPECT_TRUE(NyxTimerManager::removeTimer(NyxWeakPtr<NyxTimer>(repeating.get())));
    advance(200);
    settle();
    EXPECT_EQ(listener->count(), 3u);

    repeating->start();
    advance(50);
    ASSERT_TRUE(listener->waitForCount(4));
    settle();           // the run loop has let go of the delivered event's emitter
    repeating.reset();  // the manager holds timers weakly
    advance(200);
    settle();
    EXPECT_EQ(listener->count(), 4u);
}

TEST_F(TimerTest, StoppedTimerNeverFiresAndStoppingAnUnarmedOneChangesNothing) {
    auto oneShot = timer(0.1, 0);
    EXPECT_FALSE(NyxTimerManager::removeTimer(NyxWeakPtr<NyxTimer>(oneShot.get())));
    oneShot->start();
    oneShot->stop();
    advance(500);
    settle();
    EXPECT_EQ(listener->count(), 0u);
    oneShot->start();  // can be armed again
    advance(100);
    EXPECT_TRUE(listener->waitForCount(1));
}

TEST_F(TimerTest, RepeatingTimerWithZeroIntervalFiresAtMostOncePerMillisecond) {
    auto busy = timer(0.0, 1);
    busy->start();
    settle();
    EXPECT_EQ(listener->count(), 0u);
    advance(1);
    ASSERT_TRUE(listener->waitForCount(1));
    settle();
    settle();
    EXPECT_EQ(listener->count(), 1u);  // the clock has not moved: no further period has passed
    advance(1);
    EXPECT_TRUE(listener->waitForCount(2));
}

TEST_F(TimerTest, ListenerMayRestartItsTimerFromProcessEvent) {
    // The alarm thread holds no lock of the event system while the listener runs, so a start from
    // inside processEvent neither deadlocks nor inverts the lock order.
    auto oneShot = timer(0.02, 0);
    listener->onEvent = [timer = oneShot.get()](NyxSharedPtr<NyxEvent> const&) { timer->start(); };
    oneShot->start();
    for (size_t fired = 1; fired <= 3; ++fired) {
        advance(20);
        ASSERT_TRUE(listener->waitForCount(fired));
    }
}

TEST_F(TimerTest, TimerWhoseListenerIsGoneKeepsFiringIntoTheVoid) {
    LogCapture log;
    auto repeating = timer(0.01, 1);
    repeating->start();
    listener.reset();
    advance(10);
    ASSERT_TRUE(log.waitForLine("Dropping event TimerTest::DueTimer"));
}

TEST_F(TimerTest, IntervalKeepsWholeMillisecondsAndFireEventPostsAtOnce) {
    auto oneShot = timer(1.0004, 0);
    EXPECT_EQ(oneShot->intervalSeconds(), 1.0);
    EXPECT_TRUE(oneShot->fireEvent());
    EXPECT_TRUE(listener->waitForCount(1));
}

TEST_F(TimerTest, OnTheRealClockATimerFiresNoEarlierThanItsInterval) {
    clock.restoreRealClock();
    auto oneShot = timer(0.03, 0);
    auto started = std::chrono::steady_clock::now();
    oneShot->start();
    ASSERT_TRUE(listener->waitForCount(1));
    // The interval clock counts whole milliseconds, so the start may fall late in one.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 29ms);
}

namespace {

bool onTheAlarmThread() {
    auto thread = NyxThread::getCurrentThread().makeStrong();
    return thread.get() && thread->name()->utf8View() == "NyxTimerManager";
}

// A manual clock whose waiters block for all the time left, as on the real clock, so the alarm
// thread notices a timer armed while it waits only if it is woken for it. Installed over the
// fixture's clock when made (or later, by another such clock); on leaving, the real clock is put
// back.
class SleepingManualClock final : public orvcl::sys::clock {
public:
    explicit SleepingManualClock(ManualTimerClock& fixtureClock, bool installed = true)
        : m_fixtureClock(fixtureClock) {
        if (installed)
            orvcl::sys::set_interval_clock(this);
    }
    ~SleepingManualClock() override { m_fixtureClock.restoreRealClock(); }

    duration now() const override {
        // The replacement goes in while the alarm thread reads this clock, as a test may do
        // (without the manager's monitor) while that thread checks its timers.
        if (m_replacement.load() && onTheAlarmThread())
            orvcl::sys::set_interval_clock(m_replacement.exchange(nullptr));
        return m_clock.now();
    }
    duration wait_slice(duration remaining) const override { return remaining; }
    void advance(duration step) { m_clock.advance(step); }
    void replaceAtTheAlarmThreadsNextReading(SleepingManualClock& replacement) { m_replacement = &replacement; }

private:
    ManualTimerClock& m_fixtureClock;
    orvcl::sys::manual_clock m_clock;
    mutable std::atomic<SleepingManualClock*> m_replacement{nullptr};
};

// A timer that, as the alarm thread posts its event, arms another timer from that thread.
class ArmingTimer : public NyxTimer {
public:
    ArmingTimer(NyxWeakPtr<NyxEventListener> listener, NyxTimer& armed) : NyxTimer(listener, Due, 0), m_armed(&armed) {}
    char const* eventID() const override {
        if (auto* armed = m_armed.exchange(nullptr))
            armed->start();
        return Due;
    }

private:
    mutable std::atomic<NyxTimer*> m_armed;
};

}  // namespace

TEST_F(TimerTest, TimerDueBeforeTheNextDeadlineWakesTheSleepingAlarmThread) {
    SleepingManualClock sleeping(clock);
    auto late = timer(3600, 0);
    late->start();
    settle();  // the alarm thread now sleeps towards the late deadline
    auto early = timer(0.1, 0);
    early->start();
    sleeping.advance(100ms);
    ASSERT_TRUE(listener->waitForCount(1));
    EXPECT_EQ(listener->deliveries()[0].event->eventSource().makeStrong().get(), early.get());
    settle();
    EXPECT_EQ(listener->count(), 1u);
}

TEST_F(TimerTest, TimerOnAClockInstalledWhileTheAlarmThreadChecksWakesIt) {
    SleepingManualClock first(clock);
    SleepingManualClock second(clock, false);
    second.advance(3600s);  // on it, the late timer is due and the early one falls due after it
    auto late = timer(3600, 0);
    late->start();
    settle();
    first.replaceAtTheAlarmThreadsNextReading(second);
    settle();  // the check that read the first clock ends with the second installed
    auto early = timer(0.1, 0);
    early->start();
    second.advance(100ms);
    EXPECT_TRUE(listener->waitForCount(2));
}

TEST_F(TimerTest, TimerArmedOnTheAlarmThreadWhileItPostsIsNotMissed) {
    SleepingManualClock sleeping(clock);
    auto late = timer(3600, 0);
    late->start();
    settle();
    auto armedWhilePosting = timer(0.1, 0);
    NyxSharedPtr<NyxTimer> arming(new ArmingTimer(NyxWeakPtr<NyxEventListener>(listener.get()), *armedWhilePosting));
    arming->start();
    ASSERT_TRUE(listener->waitForCount(1));
    sleeping.advance(100ms);
    ASSERT_TRUE(listener->waitForCount(2));
    EXPECT_EQ(listener->deliveries()[1].event->eventSource().makeStrong().get(), armedWhilePosting.get());
}

namespace {

// A timer whose event code cannot be had: the alarm thread's check fails on it.
class BrokenTimer : public NyxTimer {
public:
    using NyxTimer::NyxTimer;
    char const* eventID() const override { throw std::runtime_error("no event code"); }
};

NyxTimer* g_startedOnShutDown = nullptr;
std::promise<void> g_shutDownStartedIt;

// The program's answer to a thread ended by an exception may use timers, on that very thread.
void startTimerOnShutDown(int, NyxSharedPtr<NyxString>) {
    if (g_startedOnShutDown) {
        std::exchange(g_startedOnShutDown, nullptr)->start();
        g_shutDownStartedIt.set_value();
    }
}

}  // namespace

TEST_F(TimerTest, TimersStillFireAfterTheAlarmThreadEndedByAForeignException) {
    LogCapture log;
    NyxSharedPtr<NyxTimer> broken(new BrokenTimer(NyxWeakPtr<NyxEventListener>(listener.get()), Due, 0));
    broken->start();
    ASSERT_TRUE(log.waitForLine("NyxTimerManager ended by an exception of another kind"));
    auto oneShot = timer(0.01, 0);
    oneShot->start();  // a new alarm thread takes over
    advance(10);
    EXPECT_TRUE(listener->waitForCount(1));
}

TEST_F(TimerTest, TheEndingAlarmThreadMayStartATimerOnItsWayOut) {
    auto started = timer(0.01, 0);
    g_shutDownStartedIt = std::promise<void>();  // a fresh one for each run of the test
    g_startedOnShutDown = started.get();
    NyxErrorFunctions::onShutdown(startTimerOnShutDown);
    NyxSharedPtr<NyxTimer> broken(new BrokenTimer(NyxWeakPtr<NyxEventListener>(listener.get()), Due, 0));
    broken->start();
    ASSERT_EQ(g_shutDownStartedIt.get_future().wait_for(bound), std::future_status::ready);
    advance(10);
    EXPECT_TRUE(listener->waitForCount(1));
    NyxErrorFunctions::onShutdown(nullptr);
}
