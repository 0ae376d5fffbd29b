/*
 * Checks timers, event timers, the interval clock, sleeping, duration text and the CPU usage
 * monitor. Most timing tests replace real time with a manual clock, so a period passes only when
 * the test advances it. Because callbacks and sleepers run on other threads, such a test typically
 * waits until the clock has been read, advances it, and then waits for the effect. Those waits are
 * bounded in real time, so a missing call fails the test and does not hang it. State that a
 * callback uses is declared before its timer and therefore outlives it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <future>
#include <stdexcept>
#include <thread>

#include "orvcl/sf/event_timer.h"
#include "orvcl/smx/event_queue.h"
#include "orvcl/sys/clock.h"
#include "orvcl/sys/time.h"
#include "orvcl/sys/timer.h"
#include "orvcl/tests/TestSupport.h"

using namespace orvcl::sys;
using namespace std::chrono_literals;
using orvcl_test::read_since;
using orvcl_test::ready;

namespace {

// Waits (bounded, on real time) until the counter reaches the value.
bool reaches(const std::atomic<int>& counter, int value)
{
    const auto deadline = std::chrono::steady_clock::now() + orvcl_test::bound;
    // The test is for at least the value, so a repeating timer that has already run past it still
    // counts as having reached it.
    while (counter.load() < value) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

struct tick {
    static constexpr int id = 2;
    static constexpr const char* name = "tick";
};

} // namespace

TEST(Timer, NextPeriodStartsWhenTheCallbackReturns)
{
    scoped_manual_clock clock;
    struct context {
        scoped_manual_clock* clock;
        std::uint32_t starts[2] = {};
        std::atomic<int> returned{0};
    } ctx{&clock};
    // Counted from the start of the clock, the first call begins at 100 and moves the time to 130.
    // The next period runs from there to 230, so the two starts lie 130 apart: 100 of period plus
    // 30 of callback.
    timer t(100, [](void* arg) {
        auto* c = static_cast<context*>(arg);
        const int n = c->returned.load();
        // The bound keeps a further call from writing past the two recorded starts.
        if (n < 2)
            c->starts[n] = interval_now();
        c->clock->advance(30ms); // the callback's own running time
        // Counted last, so a test that sees the new value knows that the start is stored and the
        // clock already moved.
        ++c->returned;
    }, &ctx, true);
    ASSERT_TRUE(read_since(clock, 0));
    clock.advance(100ms);
    ASSERT_TRUE(reaches(ctx.returned, 1));
    ASSERT_TRUE(read_since(clock, clock.readings())); // the next period has begun
    clock.advance(100ms);
    ASSERT_TRUE(reaches(ctx.returned, 2));
    EXPECT_EQ(130u, ctx.starts[1] - ctx.starts[0]);
}

// The clock moves before the timer's thread has started: the period still counts from the
// construction, so the timer is due at once.
TEST(Timer, FirstPeriodCountsFromConstruction)
{
    scoped_manual_clock clock;
    std::atomic<int> calls{0};
    timer t(100, [](void* arg) { ++*static_cast<std::atomic<int>*>(arg); }, &calls, false);
    clock.advance(100ms);
    EXPECT_TRUE(reaches(calls, 1));
}

TEST(Timer, NegativePeriodNeverFires)
{
    scoped_manual_clock clock;
    std::atomic<int> calls{0};
    {
        timer t(-1, [](void* arg) { ++*static_cast<std::atomic<int>*>(arg); }, &calls, true);
        // The block ends right after this, and destroying the timer there means that no call can
        // still arrive when the counter is read.
        clock.advance(24h);
    }
    EXPECT_EQ(0, calls.load());
}

TEST(Timer, ExceptionOfTheCallbackIsLoggedAndARepeatingTimerGoesOn)
{
    orvcl_test::CapturedLog log;
    std::atomic<int> calls{0};
    {
        timer t(1, [](void* arg) {
            ++*static_cast<std::atomic<int>*>(arg);
            throw std::runtime_error("boom");
        }, &calls, true);
        // The count goes up before the throw, so a second call proves that the first exception was
        // handled and did not end the timer.
        ASSERT_TRUE(reaches(calls, 2));
    }
    EXPECT_TRUE(log.contains("timer callback failed: boom"));
}

// Every timer shares one calling thread: a callback may destroy its own timer, and destroying a
// timer from elsewhere waits for its running call.
TEST(Timer, CallbacksMayDestroyTimersAndDestroyingWaitsForARunningCall)
{
    // The call waits until the timer is held, which it may fall due before.
    struct own {
        std::unique_ptr<timer> self;
        std::promise<void> held, done;
    } ended;
    ended.self = std::make_unique<timer>(0, [](void* arg) {
        auto* o = static_cast<own*>(arg);
        // The timer is due at once and may call before make_unique has returned; without this
        // wait, self could still be empty or in the middle of its assignment.
        o->held.get_future().wait();
        // The timer repeats, so destroying it must also stop later calls: a second one would ask
        // the same promise for its future again, which throws.
        o->self.reset();
        o->done.set_value();
    }, &ended, true);
    ended.held.set_value();
    ASSERT_EQ(ended.done.get_future().wait_for(orvcl_test::bound), std::future_status::ready);

    // The call outlasts the destroying thread's start: it holds for 50 ms of real time.
    struct blocking {
        std::promise<void> entered;
        std::atomic<bool> finished{false};
    } call;
    auto running = std::make_unique<timer>(0, [](void* arg) {
        auto* b = static_cast<blocking*>(arg);
        b->entered.set_value();
        std::promise<void> never;
        // Nothing sets this promise, so the wait is a plain delay of 50 ms.
        never.get_future().wait_for(50ms);
        b->finished = true;
    }, &call, false);
    // Destruction must begin only once the call is running; otherwise the timer could be destroyed
    // before it fired and finished would stay false.
    ASSERT_EQ(call.entered.get_future().wait_for(orvcl_test::bound), std::future_status::ready);
    auto destroyed = std::async(std::launch::async, [&] {
        running.reset();
        return call.finished.load();
    });
    EXPECT_TRUE(destroyed.get()) << "the destructor returned before the running call";
}

TEST(EventTimer, RepeatingPostsOncePerPeriod)
{
    scoped_manual_clock clock;
    orvcl::smx::event_queue queue;
    // Pops up to the expected number of events and returns how many came within the bound. It
    // stops at that number, so a surplus event stays queued and is caught by a later check or by
    // the final is_empty.
    auto queued = [&](int expected) {
        const auto deadline = std::chrono::steady_clock::now() + orvcl_test::bound;
        int count = 0;
        while (count < expected && std::chrono::steady_clock::now() < deadline) {
            if (queue.pop())
                ++count;
            else
                std::this_thread::yield();
        }
        return count;
    };
    orvcl::sf::event_timer<tick> timer(queue, tick{}, 1000, true);
    for (int period = 0; period < 3; ++period) {
        // A period that began only after the advance would not be due, and the wait for its event
        // would run into the bound.
        ASSERT_TRUE(read_since(clock, clock.readings()));
        clock.advance(1000ms);
        ASSERT_EQ(1, queued(1)) << "period " << period;
    }
    EXPECT_TRUE(queue.is_empty());
}

TEST(Time, IntervalNowFollowsTheIntervalClockAcrossTheWrap)
{
    scoped_manual_clock clock;
    const std::uint32_t start = interval_now();
    clock.advance(1s);
    EXPECT_EQ(std::uint32_t(ticks_per_second()), interval_now() - start);

    // Moves the clock to exactly the largest 32-bit value, so that the next step has to wrap.
    clock.advance(std::chrono::milliseconds(0xFFFFFFFFu - interval_now()));
    const std::uint32_t before_wrap = interval_now();
    EXPECT_EQ(0xFFFFFFFFu, before_wrap);
    clock.advance(1s);
    EXPECT_LT(interval_now(), before_wrap);
    // One second past 0xFFFFFFFF the counter reads 999, and unsigned subtraction still gives 1000.
    // Elapsed time must therefore be taken as a difference, not by comparing two readings.
    EXPECT_EQ(1000u, interval_now() - before_wrap);
}

TEST(Time, SleepLastsItsTimeOnTheIntervalClock)
{
    scoped_manual_clock clock;
    // Neither call may wait: nobody advances the clock here, so a wait would hang the test.
    sleep(0);
    sleep(-5);
    auto slept = std::async(std::launch::async, [] { sleep(250); });
    // An advance made before the sleeper has taken its start would not count toward the 250 ms.
    ASSERT_TRUE(read_since(clock, 0));
    clock.advance(249ms);
    EXPECT_EQ(std::future_status::timeout, slept.wait_for(20ms));
    clock.advance(1ms);
    EXPECT_TRUE(ready(slept));
}

// Hours are not wrapped into days, so 360000 seconds give 100 hours. For a negative duration each
// field carries its own sign: -3661 is -1 hour, -1 minute and -1 second.
TEST(Time, FormatDuration)
{
    const struct {
        std::int32_t seconds;
        const char* text;
    } cases[] = {
        {0, "00:00:00"}, {59, "00:00:59"}, {3661, "01:01:01"}, {360000, "100:00:00"}, {-3661, "-1:-1:-1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, (utc_time{c.seconds}.format_duration())) << c.seconds;
}

TEST(CpuUsage, PercentBusySinceTheLastReading)
{
    orvcl_test::TempDir dir;
    const std::string path = dir.path() + "/stat";
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next reading.
    auto write = [&](const char* text) { std::ofstream(path, std::ios::trunc) << text; };

    cpu_usage_monitor monitor(path);
    EXPECT_EQ(0, monitor.get_usage()) << "no file";
    write("cpu  100 0 100 700 100 0 0 0 0 0\ncpu0 1 2 3 4\n");
    EXPECT_EQ(20, monitor.get_usage()) << "since boot: 200 of 1000 ticks busy";
    // Against the previous reading the total grows from 1000 to 1200 and the fourth and fifth
    // counters, which count as not busy, from 800 to 900: 100 of 200 ticks were busy.
    write("cpu  150 0 150 800 100 0 0 0 0 0\n");
    EXPECT_EQ(50, monitor.get_usage());
    EXPECT_EQ(0, monitor.get_usage()) << "no time passed";
    write("intr 12 13\n");
    EXPECT_EQ(0, monitor.get_usage()) << "not a counters file";

    // Reads the machine's own counters, whose load is unknown, so just the range can be checked.
    cpu_usage_monitor real;
    const int usage = real.get_usage();
    EXPECT_GE(usage, 0);
    EXPECT_LE(usage, 100);
}
