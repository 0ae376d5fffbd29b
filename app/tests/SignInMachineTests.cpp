// The sign-in state machine against a recording bridge and a network stand-in, its timers on the
// manual clock: the transitions and their notifications, the wait for the network, the end of a
// session by the server, sleep and wake, the address test and the automatic sign-in.

#include <gtest/gtest.h>

#include "app/Network/PrlNetworkStatusHelper.h"
#include "app/tests/ModelFixture.h"
#include "kalo/Core/KALOErrors.h"
#include "nyx/tests/ManualTimerClock.h"
#include "platform/appframe/RunLoop.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/session/SleepWatcher.h"
#include "testing/session/Logind.h"

namespace {

// Writes down what the helper asks for, in order, as short strings the tests compare whole. It
// answers a logon only with acceptsLogon and reports no outcome by itself, so a test plays the
// service by calling loginSucceeded, loginFailed or logoffSucceded on the helper.
struct RecordingSignIn : PrlSignInService {
    bool acceptsLogon = true;
    bool logoffInTime = true;
    std::function<void()> duringLogoff;  // while the synchronous logoff waits
    QStringList calls;
    bool logonUser(PrlUserPtr const& user) override
    {
        calls << "logon " + user->userID();
        return acceptsLogon;
    }
    void logoff(bool goMobile) override { calls << QStringLiteral("logoff %1").arg(goMobile); }
    bool synchronousLogoffWithTimeout(double seconds, bool) override
    {
        // The default number format drops trailing zeros, so a timeout of 4.0 is recorded as "sync
        // logoff 4".
        calls << QStringLiteral("sync logoff %1").arg(seconds);
        // Runs after the call is recorded and before the answer is given, which lets a test report
        // the logoff to the helper from inside the wait.
        if (duringLogoff)
            duringLogoff();
        return logoffInTime;
    }
    void closeAndCleanup() override { calls << "close"; }
};

class SignInMachineTest : public ::testing::Test, public ModelFixture {
public:
    SignInMachineTest()
    {
        // Registered with an empty name, so the prefix test does the sorting. "PrlNetwork" is ten
        // characters long, hence mid(10): "PrlNetworkLoginFailed" is kept as "LoginFailed".
        appframe::NotificationCenter::defaultCenter().addObserver(this, {}, {}, [this](appframe::Notification const& n) {
            if (n.name.startsWith("PrlNetwork"))
                notes << n.name.mid(10);
        });
    }
    ~SignInMachineTest() override
    {
        // The observer's lambda holds this, so it has to go before the fixture does. The helper
        // follows while the manual clock is still in place, and the real clock comes back last.
        appframe::NotificationCenter::defaultCenter().removeObserver(this);
        helper.reset();
        clock.restoreRealClock();
    }
    // Moves the clock on and fires what came due; a microsecond more covers the delays' single
    // precision.
    void advance(double seconds)
    {
        // Stored in single precision, 0.3 is about 0.300000012, so a clock moved on by exactly 0.3
        // would stop just short of the timer. The extra microsecond covers that and is far below
        // the 0.01 second steps the tests use.
        clock.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds + 1e-6)));
        appframe::RunLoop::fireDueTimers();
    }
    // Hands over the notifications so far and empties the list, so the next check sees only what
    // was posted since.
    QStringList take() { return std::exchange(notes, {}); }
    // Signed in as alice.
    void connect()
    {
        // Needs network and acceptsLogon both true, otherwise the login does not reach the
        // connecting state. What signing in posted and called is dropped, so a test starts from a
        // clean record.
        helper->loginWithUser(alice);
        helper->loginSucceeded();
        take();
        bridge.calls.clear();
    }

    // Declared ahead of the helper, so it exists before the helper can start a timer.
    ManualTimerClock clock;
    RecordingSignIn bridge;
    // The helper's lambda reads this through the fixture at the time of asking, so a test can flip
    // it without building a new helper.
    bool network = true;
    PrlAppUser account{prefs, registry, false};
    PrlAppUser last{prefs, registry, false};
    // Declared after the bridge and the accounts passed to it, since members are built in order of
    // declaration.
    std::unique_ptr<PrlNetworkStatusHelper> helper =
        std::make_unique<PrlNetworkStatusHelper>(bridge, prefs, account, last, [this] { return network; });
    PrlUserPtr alice = registry.userWithID("alice", 0);
    QStringList notes;
};

} // namespace

TEST_F(SignInMachineTest, TransitionsPostTheirNotifications)
{
    struct Case {
        char const* name;
        std::function<void(SignInMachineTest&)> from;  // brings the machine to its state
        std::function<void(PrlNetworkStatusHelper&)> event;
        // Plain numbers of the connection state: 0 disconnected, 1 connecting, 2 connected, 3
        // logoff asked for but not yet reported, 4 waiting for the network.
        int state;
        QStringList posted;
        QStringList calls;
    };
    // The bridge accepts the logon but reports nothing, so the machine stays in state 1.
    auto const connecting = [](SignInMachineTest& t) { t.helper->loginWithUser(t.alice); };
    auto const connected = [](SignInMachineTest& t) { t.connect(); };
    auto const idle = [](SignInMachineTest&) {};
    // Not one of the final errors, so a connected session that ends with it is signed in again.
    NyxError const other(KALO_NetworkFailure);
    // Several rows give one event in two states. logoffFailed starts a new attempt from a live
    // session but not from an attempt still connecting, which keeps a failing login from repeating
    // itself. loginFailed outside an attempt changes and posts nothing. A login over a live
    // session closes that session first, so LogoffCompleted precedes LoginAttemptStarted.
    std::vector<Case> const cases = {
        {"a login", idle, [&](auto& h) { h.loginWithUser(alice); }, 1, {"LoginAttemptStarted"}, {"logon alice"}},
        {"no user", idle, [](auto& h) { h.loginWithUser(nullptr); }, 0, {}, {}},
        {"success", connecting, [](auto& h) { h.loginSucceeded(); }, 2, {"LoginSucceeded"}, {}},
        {"failure", connecting, [](auto& h) { h.loginFailed(NyxError(KALO_InvalidLoginCredentials)); }, 0,
         {"LoginFailed", "LogoffCompleted"}, {}},
        {"failure out of turn", connected, [](auto& h) { h.loginFailed(NyxError()); }, 2, {}, {}},
        {"login while connected", connected, [&](auto& h) { h.loginWithUser(alice); }, 1,
         {"LogoffCompleted", "LoginAttemptStarted"}, {"close", "logon alice"}},
        {"logoff", connected, [](auto& h) { h.logoff(); }, 3, {"LogoffStarted"}, {"logoff 0"}},
        {"logoff while disconnected", idle, [](auto& h) { h.logoff(); }, 0, {}, {}},
        {"mobile phone", connected, [](auto& h) { h.loginWithMobilePhone(); }, 3, {"LogoffStarted"}, {"logoff 0"}},
        {"cancel while connected", connected, [](auto& h) { h.cancelLogin(); }, 0, {"LoginCancelled", "LogoffCompleted"},
         {"close"}},
        {"cancel while disconnected", idle, [](auto& h) { h.cancelLogin(); }, 0, {"LoginCancelled", "LogoffCompleted"}, {}},
        {"logoff reported", connected, [](auto& h) { h.logoffSucceded(); }, 0, {"LogoffSucceeded", "LogoffCompleted"}, {}},
        {"server ends the session", connected, [&](auto& h) { h.logoffFailed(other, "gone"); }, 1,
         {"LogoffFailed", "LogoffCompleted", "LoginAttemptStarted"}, {"logon alice"}},
        {"an attempt ends with an error", connecting, [&](auto& h) { h.logoffFailed(other, "gone"); }, 0,
         {"LogoffFailed", "LogoffCompleted"}, {}},
    };
    for (Case const& c : cases) {
        // A new helper for each row, so no state or timer carries over from the row before. The
        // bridge is shared, which is why its calls are cleared below.
        helper = std::make_unique<PrlNetworkStatusHelper>(bridge, prefs, account, last, [this] { return network; });
        c.from(*this);
        // Drops what bringing the machine to its state produced; the expectations cover the event
        // alone.
        take();
        bridge.calls.clear();
        c.event(*helper);
        EXPECT_EQ(helper->connectionState(), c.state) << c.name;
        EXPECT_EQ(take(), c.posted) << c.name;
        EXPECT_EQ(bridge.calls, c.calls) << c.name;
    }
}

TEST_F(SignInMachineTest, ALogonThatCannotStartFailsWithAnEmptyError)
{
    // The network is up but the service refuses to start, so the failure comes from within
    // loginWithUser and no LoginAttemptStarted is posted.
    bridge.acceptsLogon = false;
    QVariantMap info;
    // The address of info serves as the observer's key, apart from the fixture's own. It is
    // removed again as soon as the login returns, because the lambda writes to this local
    // variable.
    appframe::NotificationCenter::defaultCenter().addObserver(&info, kPrlNetworkLoginFailed, {},
                                                              [&](appframe::Notification const& n) { info = n.userInfo; });
    helper->authenticationFailed(NyxError(KALO_InvalidLoginCredentials));  // an earlier attempt's, cleared
    helper->loginWithUser(alice);
    appframe::NotificationCenter::defaultCenter().removeObserver(&info);
    EXPECT_EQ(take(), (QStringList{"LoginFailed", "LogoffCompleted"}));
    // Checked first because value() on a missing entry returns a default NyxError, which would
    // equal the empty error expected next.
    ASSERT_TRUE(info.value("Error").canConvert<NyxError>());
    EXPECT_EQ(info.value("Error").value<NyxError>(), NyxError());
    EXPECT_EQ(info.value("AuthError").value<NyxError>(), NyxError());
    EXPECT_EQ(helper->user(), alice) << "the account stays for a later attempt";
}

TEST_F(SignInMachineTest, WithoutNetworkItChecksAfterPointThreeOnePointTwoAndTwoPointSevenSeconds)
{
    network = false;
    helper->loginWithUser(alice);
    EXPECT_EQ(helper->connectionState(), PrlNetworkStatusHelper::WaitingForNetwork);
    EXPECT_EQ(take(), QStringList{"LoginAttemptStarted"});
    // Each round stops 0.01 seconds short of the check, then steps onto it. A notification wrongly
    // posted by a check would turn up in the next take(), either in the following round or after
    // the loop.
    for (double const step : {0.3, 1.2}) {
        advance(step - 0.01);
        EXPECT_TRUE(take().isEmpty()) << step;
        advance(0.01);
        EXPECT_EQ(helper->connectionState(), PrlNetworkStatusHelper::WaitingForNetwork) << step;
    }
    advance(2.69);
    EXPECT_TRUE(take().isEmpty()) << "not before 2.7 seconds";
    advance(0.01);
    EXPECT_EQ(take(), (QStringList{"ConnectionFailed", "LogoffCompleted"}));
    EXPECT_EQ(helper->connectionState(), PrlNetworkStatusHelper::Disconnected);
    EXPECT_TRUE(bridge.calls.isEmpty());

    // The account stays: an address change with the network back signs it in.
    network = true;
    helper->ipAddressListDidChange();
    EXPECT_EQ(bridge.calls, QStringList{"logon alice"});
    EXPECT_EQ(helper->connectionState(), PrlNetworkStatusHelper::Connecting);
}

TEST_F(SignInMachineTest, TheNetworkComingBackDuringTheWaitSignsInAtOnce)
{
    network = false;
    helper->loginWithUser(alice);
    network = true;
    helper->ipAddressListDidChange();
    EXPECT_EQ(bridge.calls, QStringList{"logon alice"});
    // Five seconds go past the whole schedule of 4.2 seconds, so a check left over from the wait
    // would show as a second logon.
    advance(5);
    EXPECT_EQ(bridge.calls, QStringList{"logon alice"}) << "no timer is left";
}

TEST_F(SignInMachineTest, ASessionEndedByTheServerReconnectsUnlessTheErrorIsFinal)
{
    // One helper serves all the errors: each round ends disconnected with the account dropped, and
    // connect() sets alice again.
    for (char const* final : {KALO_HiddenAliasOnlyLoginError, KALO_HiddenAliasWithORVIDLoginError, KALO_InvalidLoginCredentials,
                              KALO_UserAccountIsLocked, KALO_LoginAtOtherPlace, KALO_ParlaneSystemBusy}) {
        connect();
        helper->logoffFailed(NyxError(final), QString());
        EXPECT_EQ(take(), (QStringList{"LogoffFailed", "LogoffCompleted"})) << final;
        EXPECT_TRUE(bridge.calls.isEmpty()) << final;
        // With the account gone there is nobody for a later address change or wake to sign in.
        EXPECT_EQ(helper->user(), nullptr) << final;
    }
    connect();
    // Switched off after connect(), which needs the network. The error is not final, so the
    // account is kept although no logon can be tried now.
    network = false;
    helper->logoffFailed(NyxError(KALO_ServerClosedConnection), QString());
    EXPECT_TRUE(bridge.calls.isEmpty()) << "no network: the watch resumes it";
    EXPECT_EQ(helper->user(), alice);
}

TEST_F(SignInMachineTest, SleepSignsOffForFourSecondsAndWakeSignsInAgainAfterThree)
{
    platform::session::SleepWatcher watcher;
    helper->watchSleep(watcher);
    connect();
    emit watcher.willSleep();
    EXPECT_EQ(bridge.calls, QStringList{"sync logoff 4"});
    // duringLogoff is empty here, so the service's report is given by hand after the synchronous
    // call has returned.
    helper->logoffSucceded();
    take();
    bridge.calls.clear();
    emit watcher.didWake();
    advance(2.99);
    EXPECT_TRUE(bridge.calls.isEmpty());
    advance(0.01);
    EXPECT_EQ(bridge.calls, QStringList{"logon alice"});
    // Covers the wake and the three seconds after it together: the attempt is announced once, not
    // again when the logon goes out.
    EXPECT_EQ(take(), QStringList{"LoginAttemptStarted"});
}

// Sleep and wake as the login manager announces them on the system bus: the watcher's delay
// inhibitor is held through the logoff before sleep and let go once it has ended; wake waits for
// the network again only where no attempt or session is under way.
TEST_F(SignInMachineTest, SleepAndWakeFromTheLoginManager)
{
    if (appframe::test::privateBus(appframe::test::BusKind::System).isEmpty())
        GTEST_SKIP() << "no private system bus (Debian package dbus-daemon)";
    session_test::Logind logind;
    ASSERT_TRUE(logind.isServing());
    platform::session::SleepWatcher watcher;
    // The inhibitor is obtained over the bus, so it arrives some time after the watcher is built.
    // The first row needs it in place before sleep is announced.
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return watcher.holdsInhibitor(); }));
    struct Case {
        char const* name;
        std::function<void(SignInMachineTest&)> from;
        bool logoffInTime;
        QStringList atSleep;  // the bridge's calls and the notifications
        QStringList posted;
        int asleep;  // the state while asleep
        bool signsInAfterWake;
    };
    auto const connected = [](SignInMachineTest& t) { t.connect(); };
    // In the waiting row the network is back before sleep, yet nothing may be signed in until
    // three seconds after wake; the 0.3 second check set before sleep must therefore no longer
    // count. The cancelled login still signs in after wake, since cancelling keeps the account.
    // The connecting row is left alone by both sleep and wake.
    std::vector<Case> const cases = {
        {"connected", connected, true, {"sync logoff 4"}, {"LogoffStarted", "LogoffSucceeded", "LogoffCompleted"}, 0, true},
        {"connected, logoff out of time", connected, false, {"sync logoff 4", "close"}, {"LogoffStarted", "LogoffCompleted"},
         0, true},
        {"disconnected", [](SignInMachineTest& t) { t.helper->loginWithUser(t.alice), t.helper->cancelLogin(); }, true, {},
         {}, 0, true},
        {"waiting for the network",
         [](SignInMachineTest& t) { t.network = false, t.helper->loginWithUser(t.alice), t.network = true; }, true, {}, {}, 4,
         true},
        {"connecting", [](SignInMachineTest& t) { t.helper->loginWithUser(t.alice); }, true, {}, {}, 1, false},
    };
    for (Case const& c : cases) {
        helper = std::make_unique<PrlNetworkStatusHelper>(bridge, prefs, account, last, [this] { return network; });
        helper->watchSleep(watcher);
        c.from(*this);
        take();
        bridge.calls.clear();
        // Index of the newest inhibitor handed out. In the first row one has been given, so this
        // is 0, and the one taken after wake brings the count to 2, which is inhibitor + 2.
        std::size_t const inhibitor = logind.given() - 1;
        bool heldThroughLogoff = false;
        bridge.logoffInTime = c.logoffInTime;
        bridge.duringLogoff = [&] {
            heldThroughLogoff = logind.inhibitorHeld(inhibitor);
            // In the row out of time no report arrives, so the helper closes the connection itself
            // and LogoffSucceeded is missing from the notifications.
            if (c.logoffInTime)
                helper->logoffSucceded();  // the service's report, within the wait
        };
        logind.prepareForSleep(true);
        EXPECT_TRUE(appframe::test::pumpUntil([&] { return !logind.inhibitorHeld(inhibitor); })) << c.name;
        EXPECT_EQ(bridge.calls, c.atSleep) << c.name;
        EXPECT_EQ(take(), c.posted) << c.name;
        // Rows without a session to sign off make no bridge call, so the flag stays false there.
        EXPECT_EQ(heldThroughLogoff, !c.atSleep.isEmpty()) << c.name;
        EXPECT_EQ(helper->connectionState(), c.asleep) << c.name;

        bridge.calls.clear();
        logind.prepareForSleep(false);
        // Waits for a fresh inhibitor, not the released one. The next row relies on it being held.
        ASSERT_TRUE(appframe::test::pumpUntil([&] { return logind.given() == inhibitor + 2 && watcher.holdsInhibitor(); }))
            << c.name;
        advance(2.99);
        EXPECT_TRUE(bridge.calls.isEmpty()) << c.name;
        EXPECT_EQ(helper->connectionState(), c.signsInAfterWake ? PrlNetworkStatusHelper::WaitingForNetwork : c.asleep)
            << c.name;
        advance(0.01);
        EXPECT_EQ(bridge.calls, c.signsInAfterWake ? QStringList{"logon alice"} : QStringList{}) << c.name;
        // The function refers to locals of this round, so it is emptied before they go out of
        // scope.
        bridge.duringLogoff = {};
    }
}

TEST_F(SignInMachineTest, ALogoffOutOfTimeClosesAndEndsTheSession)
{
    connect();
    bridge.logoffInTime = false;
    // The helper reaches the disconnected state before this call returns, without waiting further
    // for a report from the service.
    helper->logoffWithTimeout(4.0);
    EXPECT_EQ(bridge.calls, (QStringList{"sync logoff 4", "close"}));
    EXPECT_EQ(take(), (QStringList{"LogoffStarted", "LogoffCompleted"}));
    EXPECT_EQ(helper->connectionState(), PrlNetworkStatusHelper::Disconnected);
}

TEST_F(SignInMachineTest, WakeLeavesALiveSessionAlone)
{
    connect();
    helper->onSystemWake();
    // Well past the three seconds after which a wake would otherwise sign in.
    advance(10);
    EXPECT_EQ(helper->connectionState(), PrlNetworkStatusHelper::Connected);
    EXPECT_TRUE(bridge.calls.isEmpty());
}

TEST_F(SignInMachineTest, AutomaticSignInNeedsATokenForTheAccountAndNoShift)
{
    prefs.setAutoConnectUser(alice);
    EXPECT_FALSE(helper->loginAutomatically(false)) << "no token";
    // A token is kept together with its owner. The automatic sign-in compares that owner with the
    // account in the preferences, so the next call with alice replaces what bob's left behind.
    helper->setToken("t", registry.userWithID("bob", 0));
    EXPECT_FALSE(helper->loginAutomatically(false)) << "bob's token serves only bob";
    helper->setToken("t", alice);
    EXPECT_FALSE(helper->loginAutomatically(true)) << "Shift held";
    // A refusal is silent: the caller learns of it from the return value alone.
    EXPECT_TRUE(take().isEmpty());
    EXPECT_TRUE(helper->loginAutomatically(false));
    EXPECT_EQ(bridge.calls, QStringList{"logon alice"});
}

TEST_F(SignInMachineTest, OnlyRoutedOrVPNAddressChangesCount)
{
    using platform::netstatus::NetworkInterface;
    // The default route runs through eth0, so changes on that interface are the ones that can
    // affect the connection.
    platform::netstatus::NetworkState routed;
    routed.defaultRouteInterface = "eth0";
    routed.defaultGateway = "10.0.0.1";
    struct Case {
        NetworkInterface changed;
        bool matters;
    };
    for (auto const& [changed, matters] : std::vector<Case>{
             {{"eth0", "ether", false, {"10.0.0.5"}}, true},
             {{"eth0", "ether", false, {"169.254.3.4"}}, false},
             {{"eth0", "ether", false, {}}, false},
             {{"wlan0", "ether", false, {"10.1.0.5"}}, false},
             {{"tun0", "tun", true, {"10.8.0.2"}}, true},
         })
        EXPECT_EQ(PrlNetworkStatusHelper::addressChangeMatters({changed}, routed), matters) << changed.name << " "
                                                                                             << changed.addresses.size();
    EXPECT_FALSE(PrlNetworkStatusHelper::addressChangeMatters({}, routed));
}
