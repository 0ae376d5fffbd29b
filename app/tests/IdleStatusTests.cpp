// The automatic idle status on the manual clock, with an idle reading of that clock since the
// last input the test gives, and once with the platform's own reading.

#include <gtest/gtest.h>

#include "app/Application/PrlIdleStatus.h"
#include "app/tests/ModelFixture.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/PrivateDisplay.h"
#include "platform/session/IdleMonitor.h"

namespace {

// Runs the automatic idle status on a clock that moves only when a test advances it, so that
// checks fall at known seconds. The fake monitor works out idleness from that clock and the time
// of the last input, and counts how often it is asked, which makes the schedule of the checks
// testable too. The fixture signs a user in and starts the checks; the tests then move time with
// idleFor and comeBack and compare the account's status code.
struct ClockIdle : platform::session::IdleMonitor {
    appframe::Duration lastInput = appframe::clockNow();
    int reads = 0;
    double secondsSinceLastInput() override
    {
        ++reads;
        return std::chrono::duration<double>(appframe::clockNow() - lastInput).count();
    }
};

class IdleStatusTest : public ::testing::Test, public ModelFixture {
protected:
    IdleStatusTest()
    {
        me->setIsOnline(true);
        account.setCurrentUser(me);
        prefs.setCurrentUser(me);
        prefs.setShowIdle(true);
        idle.install();
    }
    // The clock runs on until the last input is `minutes` ago.
    void idleFor(double minutes)
    {
        // Counted from the last input and not from now, so successive calls name totals:
        // idleFor(9.9) and then idleFor(10) advance by 594 and then 6 seconds. A total already
        // passed moves nothing. Rounding up to the clock's unit keeps the idle time from ending
        // just short of a threshold.
        auto const idle = std::chrono::duration<double>(minutes * 60) - (appframe::clockNow() - monitor.lastInput);
        if (idle.count() > 0)
            clock.advance(std::chrono::ceil<appframe::Duration>(idle));
    }
    // A key press, then a second.
    void comeBack()
    {
        // The second is needed because the next check notices the return, not the input itself.
        monitor.lastInput = appframe::clockNow();
        clock.advance(std::chrono::seconds(1));
    }
    int statusCode() const { return account.status().statusCode(); }

    // The order of these members matters: the clock must be in place before the monitor takes its
    // first time from it, and the idle status, built on the monitor and the account, comes after
    // both and is destroyed before them.
    appframe::test::ManualClock clock;
    PrlUserPtr me = registry.userWithID(QStringLiteral("me"), 0);
    PrlAppUser account{prefs, registry, true};
    ClockIdle monitor;
    PrlIdleStatus idle{monitor, account, prefs};
};

} // namespace

TEST_F(IdleStatusTest, IdlesAtTheThresholdAndComesBackWithTheFirstInput)
{
    prefs.setIdleTime(10);
    account.modifyStatus(PrlStatus::statusWithCode(PrlStatus::Custom));
    idleFor(9.9);
    EXPECT_EQ(statusCode(), PrlStatus::Custom);
    EXPECT_EQ(idle.idleMinutes(), 9u);
    idleFor(10);
    EXPECT_EQ(statusCode(), PrlStatus::Idle);
    idleFor(30);
    EXPECT_EQ(service.requests.filter(QStringLiteral("status 999")).size(), 1) << "set once while idle";
    comeBack();
    EXPECT_EQ(statusCode(), PrlStatus::Custom);
    EXPECT_FALSE(idle.hasSavedStatus());
}

TEST_F(IdleStatusTest, ThresholdsAndStatusesDecideWhetherTheStatusChanges)
{
    struct Case {
        char const* what;
        qint32 idleTime;
        bool showIdle;
        int status;
        double minutes;
        int whileIdle;
    } const cases[] = {
        {"threshold 0: a minute without input", 0, true, PrlStatus::Available, 1, PrlStatus::Idle},
        {"under a minute is activity", 0, true, PrlStatus::Available, 0.9, PrlStatus::Available},
        {"idleness not shown", 0, false, PrlStatus::Available, 5, PrlStatus::Available},
        {"busy stays busy", 1, true, PrlStatus::Busy, 5, PrlStatus::Busy},
        {"a negative threshold is never reached", -1, true, PrlStatus::Available, 100000, PrlStatus::Available},
    };
    // The rows share one fixture, so comeBack also gives the next row a fresh last input. With
    // threshold 0, 0.9 minutes are 54 seconds, or 0 full minutes, and still do not turn the status
    // idle.
    for (Case const& c : cases) {
        prefs.setIdleTime(c.idleTime);
        prefs.setShowIdle(c.showIdle);
        account.modifyStatus(PrlStatus::statusWithCode(c.status));
        idleFor(c.minutes);
        EXPECT_EQ(statusCode(), c.whileIdle) << c.what;
        comeBack();
        EXPECT_EQ(statusCode(), c.status) << c.what << ": back";
    }
}

TEST_F(IdleStatusTest, ASignOutWhileIdleDropsTheSavedStatus)
{
    prefs.setIdleTime(1);
    idleFor(2);
    ASSERT_EQ(statusCode(), PrlStatus::Idle);
    me->setIsOnline(false);
    service.requests.clear();
    comeBack();
    EXPECT_FALSE(idle.hasSavedStatus());
    EXPECT_TRUE(service.requests.isEmpty()) << "nothing is sent for an account that is not online";
}

TEST_F(IdleStatusTest, RemovedTimerReadsNoMore)
{
    prefs.setIdleTime(1);
    // Removed before the clock has moved, so not even the first check has run and the count stays
    // 0.
    idle.remove();
    idleFor(5);
    EXPECT_EQ(statusCode(), PrlStatus::Available);
    EXPECT_EQ(monitor.reads, 0);
}

TEST_F(IdleStatusTest, ChecksComeOnlyWhenTheirResultCanChange)
{
    prefs.setIdleTime(2);
    // The check at 1 second finds 0 full minutes; the next change is possible at 60 seconds, just
    // past these 59.9.
    idleFor(59.9 / 60);
    EXPECT_EQ(monitor.reads, 1) << "the first check after a second, the next one not before the minute is full";
    idleFor(1.99);
    EXPECT_EQ(monitor.reads, 2) << "one check a minute while the idle minutes grow";
    EXPECT_EQ(statusCode(), PrlStatus::Available);
    idleFor(2);
    EXPECT_EQ(statusCode(), PrlStatus::Idle) << "on time at the threshold";
    EXPECT_EQ(monitor.reads, 3);
    idleFor(2 + 10.0 / 60);
    EXPECT_EQ(monitor.reads, 13) << "once a second while the return would restore a status";
    comeBack();
    EXPECT_EQ(statusCode(), PrlStatus::Available) << "the return shows within a second";
    int const back = monitor.reads;
    // The return was read 1 second after the input, so these 58 end at 59 seconds without input,
    // one short of a full minute.
    clock.advance(std::chrono::seconds(58));
    EXPECT_EQ(monitor.reads, back) << "an active user is not read again before a minute could have passed";
}

TEST_F(IdleStatusTest, AFreshDisplaysReadingIsActivityThatEndsTheIdleStatus)
{
    appframe::test::PrivateDisplay display;
    if (!display.start())
        GTEST_SKIP() << "no Xvfb (Debian package xvfb)";
    std::unique_ptr<platform::session::IdleMonitor> const x11 = platform::session::IdleMonitor::x11(display.name);
    ASSERT_TRUE(x11);
    PrlIdleStatus real{*x11, account, prefs};
    prefs.setIdleTime(1);
    real.userHasBeenIdleFor(120);
    ASSERT_EQ(statusCode(), PrlStatus::Idle);
    // The fixture's own checks stop first, so that the change back can come only from the
    // display's reading.
    idle.remove();
    real.install();
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(statusCode(), PrlStatus::Available) << "the display has just started: input within the minute";
}
