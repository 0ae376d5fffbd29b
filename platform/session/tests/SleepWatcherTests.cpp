// The sleep watcher against a logind stand-in on a private system bus.

#include <gtest/gtest.h>

#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/PrivateBus.h"
#include "platform/session/SleepWatcher.h"
#include "testing/session/Logind.h"

using namespace platform::session;
using appframe::test::BusKind;
using appframe::test::pumpUntil;
using session_test::Logind;

namespace {

// Counts the watcher's signals. The lambdas capture this object and are connected without a
// context object, so its end does not disconnect them: keep it alive for as long as the watcher
// may emit.
struct Events {
    explicit Events(SleepWatcher& watcher)
    {
        QObject::connect(&watcher, &SleepWatcher::willSleep, [this] { sleeps++; });
        QObject::connect(&watcher, &SleepWatcher::didWake, [this] { wakes++; });
    }
    int sleeps = 0;
    int wakes = 0;
};

class SleepWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp() also keeps the test's body from running.
        if (appframe::test::privateBus(BusKind::System).isEmpty())
            GTEST_SKIP() << "no private system bus (Debian package dbus-daemon)";
    }
};

TEST_F(SleepWatcherTest, HoldsADelayInhibitorUntilTheApplicationIsReady)
{
    Logind logind;
    ASSERT_TRUE(logind.isServing());
    SleepWatcher watcher;
    Events events(watcher);
    ASSERT_TRUE(watcher.isWatching());
    // The inhibitor arrives with an asynchronous reply, so the event loop has to run before it is
    // held.
    ASSERT_TRUE(pumpUntil([&] { return watcher.holdsInhibitor(); }));
    ASSERT_EQ(logind.inhibits.size(), 1);
    EXPECT_EQ(logind.inhibits[0].value(0).toString(), QStringLiteral("sleep"));
    EXPECT_EQ(logind.inhibits[0].value(3).toString(), QStringLiteral("delay"));

    logind.prepareForSleep(true);
    ASSERT_TRUE(pumpUntil([&] { return events.sleeps == 1; }));
    EXPECT_TRUE(logind.inhibitorHeld(0)) << "held while the application gets ready";
    watcher.readyToSleep();
    EXPECT_TRUE(pumpUntil([&] { return !logind.inhibitorHeld(0); }));

    logind.prepareForSleep(false);
    // The wake is reported before the second reply is in, so the wait is for all three: the
    // signal, the second inhibitor given and its arrival in the watcher.
    ASSERT_TRUE(pumpUntil([&] { return events.wakes == 1 && logind.given() == 2 && watcher.holdsInhibitor(); }));
    EXPECT_TRUE(logind.inhibitorHeld(1)) << "a new inhibitor after wake";
    EXPECT_EQ(events.sleeps, 1);
}

TEST_F(SleepWatcherTest, ReleasesTheInhibitorWhenTheBoundPasses)
{
    // Time is moved by hand here, so the bound can be tested to the millisecond without waiting.
    appframe::test::ManualClock clock;
    Logind logind;
    SleepWatcher watcher(std::chrono::seconds(4));
    Events events(watcher);
    ASSERT_TRUE(pumpUntil([&] { return watcher.holdsInhibitor(); }));
    logind.prepareForSleep(true);
    // The bound starts when the signal reaches the watcher, so the clock may move only after that.
    ASSERT_TRUE(pumpUntil([&] { return events.sleeps == 1; }));
    // 3990 ms is just short of the 4 s bound; the 10 ms below make it 4000 and the timer is due.
    clock.advance(std::chrono::milliseconds(3990));
    EXPECT_TRUE(logind.inhibitorHeld(0));
    clock.advance(std::chrono::milliseconds(10));
    EXPECT_TRUE(pumpUntil([&] { return !logind.inhibitorHeld(0); }));
}

TEST_F(SleepWatcherTest, ALogindThatNeverAnswersStillReportsSleep)
{
    Logind logind(false);
    SleepWatcher watcher;
    Events events(watcher);
    ASSERT_TRUE(pumpUntil([&] { return logind.inhibits.size() == 1; }));
    logind.prepareForSleep(true);
    ASSERT_TRUE(pumpUntil([&] { return events.sleeps == 1; }));
    EXPECT_FALSE(watcher.holdsInhibitor());
    watcher.readyToSleep();  // nothing to release
}

TEST_F(SleepWatcherTest, WithoutLogindNothingIsWatched)
{
    SleepWatcher watcher;
    EXPECT_FALSE(watcher.isWatching());
    EXPECT_FALSE(watcher.holdsInhibitor());
}

} // namespace
