// The SDK's top machine with the registration service's reports played by the test: sign-in with
// the challenge, refusals and lost links with the back-off on the manual clock, a proxy that
// waits for an outgoing call, the refused challenge answer, stop in every state, and the
// shutdown of calls.
#include "testing/prlsdk/SdkFixture.h"

#include <atomic>

namespace {

using namespace sdk_test;
using prlsdk::fsm::event::streg::authenticating;
using prlsdk::fsm::event::streg::login_failed;
using prlsdk::fsm::event::streg::login_ok;
using prlsdk::fsm::event::streg::logout_ok;
using prlsdk::fsm::event::streg::network_error;

// Builds the service's success report. The port is a parameter because the sign-in test passes 80
// and then looks for it in the bandwidth settings, where the default 5060 would prove less.
login_ok signed_in(uint16_t port = 5060)
{
    login_ok event;
    event.local_address = "127.0.0.1";
    event.server_port = port;
    return event;
}

// The result only points into the string and owns nothing. A string made from a literal in the
// call lives until the end of that full statement, so use the result there and don't keep it in a
// variable.
tag_pod_string pod(const std::string& text) { return {static_cast<uint32_t>(text.size()), text.data()}; }

// Drives the machine from both ends: post() feeds it the service's reports as events, next_of()
// takes what the host was told by its code, and time passes for the back-off only when a test
// advances the clock.
class TopMachine : public Sdk {
public:
    // The SDK's timer threads read the manual clock: the SDK goes before it.
    ~TopMachine() override { end_sdk(); }

    // Returns once the host has seen code 1 with status 1, so a test's first event is posted to a
    // machine that has already begun its sign-in.
    void start()
    {
        make_scripted();
        sdk->start();
        const auto started = next_of(1);
        ASSERT_TRUE(started);
        EXPECT_EQ(started->status, 1);
    }
    uint32_t attempts() { return sdk->get_system().login_attempts(); }
    // Whether the next login starts once the clock has moved on by that much: waited for as long as
    // a slow machine may take, where it must start; where it must not, a short look is enough.
    bool login_after(long long ms) { return advanced_and_logged_in(ms, 10s); }
    bool no_login_after(long long ms) { return !advanced_and_logged_in(ms, 30ms); }
    // The count is read before the clock moves, so a login that starts during the advance is
    // noticed too. Advances add up: a check for no login uses up part of the delay that the next
    // check measures.
    bool advanced_and_logged_in(long long ms, std::chrono::milliseconds wait)
    {
        const uint32_t before = attempts();
        clock.advance(std::chrono::milliseconds(ms));
        return run_until([&] { return attempts() != before; }, wait);
    }
    // The back-off after a refusal: the login follows after at least 500 ms and at most the bound.
    void expect_relogin_within(long long bound_ms)
    {
        post(logout_ok());
        // The machine must have handled the logout before the clock moves, because the delay
        // counts from there; time advanced earlier would not count towards it.
        settle();
        EXPECT_TRUE(no_login_after(499)) << "every delay is at least 500 ms";
        // The 499 ms above are already spent, so the total comes to exactly the bound: for 60500,
        // 499 + 60001.
        EXPECT_TRUE(login_after(bound_ms - 499));
    }

    // As a member of the derived class, the clock is destroyed before the base's destructor runs,
    // which is why the destructor above ends the SDK explicitly.
    orvcl::sys::scoped_manual_clock clock;
};

TEST_F(TopMachine, SignsInThroughTheChallengeAndKeepsTheLoginPort)
{
    start();
    post(authenticating(pod("\"nonce-1\"")));
    const auto challenge = next_of(2);
    ASSERT_TRUE(challenge);
    EXPECT_EQ(challenge->text, "\"nonce-1\"");
    secrets = {"cookie-one-31", "cookie-two-47", "crumb-hash-59"};
    post(ev::api::challenge_reply("cookie-one-31", "cookie-two-47", "crumb-hash-59",
                                  "O=cookie-one-31; T=cookie-two-47", 2));
    post(signed_in(80));
    const auto result = next_of(3);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 0);
    const auto logged_in = next_of(1);
    ASSERT_TRUE(logged_in);
    EXPECT_EQ(logged_in->status, 2);
    EXPECT_EQ(sdk->get_system().get_settings().bw_port, 80) << "the bandwidth test follows the login's port";
    // The first login counts as one, since the refusal test reads 2 after a single relogin; 0 here
    // means that success clears the count.
    EXPECT_EQ(attempts(), 0u);
    EXPECT_EQ(sdk->get_system().local_address(), "127.0.0.1");
}

TEST_F(TopMachine, AccountInformationAndTheNatTypeCountOnlyWhenSignedIn)
{
    start();
    post(ev::stacct::account_info("<billing>early</billing>"));
    post(ev::nat_type_detected(PNT_FullCone, "192.0.2.1:4000"));
    // Both events must have been handled before the type is read, or an unchanged value would
    // prove nothing.
    settle();
    EXPECT_EQ(sdk->get_system().nat_type(), PNT_Blocked) << "before the login the result is dropped";
    post(signed_in());
    post(ev::stacct::account_info("<billing>12.50</billing>"));
    post(ev::nat_type_detected(PNT_FullCone, "192.0.2.1:4000"));
    // This takes the first code 11 the host was sent. Had the information from before the login
    // been passed on, its text would turn up here instead of 12.50.
    const auto info = next_of(11);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->text, "<billing>12.50</billing>") << "the early information was dropped";
    EXPECT_EQ(sdk->get_system().nat_type(), PNT_FullCone);
    EXPECT_EQ(sdk->get_system().mapped_address(), "192.0.2.1:4000");
    post(ev::nat_type_detection_error());
    settle();
    EXPECT_EQ(sdk->get_system().nat_type(), PNT_FullCone) << "a failed detection keeps the type";
}

TEST_F(TopMachine, AnEmptyChallengeReachesTheHostWithoutText)
{
    start();
    post(authenticating(pod("")));
    const auto challenge = next_of(2);
    ASSERT_TRUE(challenge);
    EXPECT_TRUE(challenge->text_null);
}

TEST_F(TopMachine, RefusalsBackOffAndTheSecondIsReported)
{
    start();
    post(login_failed(ST_REG_FAIL_FORBIDDEN));
    settle();
    expect_relogin_within(60500);
    EXPECT_EQ(attempts(), 2u);
    post(login_failed(ST_REG_FAIL_FORBIDDEN));
    const auto failed = next_of(3);
    ASSERT_TRUE(failed) << "the second failed attempt in a row is reported";
    EXPECT_EQ(failed->status, 1);
    // The bound grows with the second refusal in a row, from 60500 to 90500 ms, while the lower
    // limit of 500 ms stays the same.
    expect_relogin_within(90500);
    // Only the second failure was reported.
    while (auto seen = host.next(0ms))
        EXPECT_NE(seen->code, 3);
}

TEST_F(TopMachine, NetworkErrorsInEachSignInStateLeadToRelogin)
{
    // The state before the error, reached from the start request.
    const std::vector<std::function<void(TopMachine&)>> preludes{
        [](TopMachine&) {},
        [](TopMachine& t) { t.post(authenticating(pod("n"))); },
        [](TopMachine& t) {
            t.post(authenticating(pod("n")));
            t.post(ev::api::challenge_reply("a", "b", "c", "O=a; T=b", 2));
        },
    };
    // Each row gets an SDK of its own, but the manual clock is shared and keeps its advanced time;
    // the checks hold because they measure from the current moment.
    for (std::size_t row = 0; row < preludes.size(); ++row) {
        SCOPED_TRACE(row);
        start();
        preludes[row](*this);
        post(network_error(1));
        settle();
        expect_relogin_within(60500);
        sdk->stop();
        sdk.reset();
    }
}

TEST_F(TopMachine, ALostLinkWhileSignedInSignsInAgainAfterTenMilliseconds)
{
    start();
    post(signed_in());
    ASSERT_TRUE(next_of(1));
    post(network_error(2));
    post(logout_ok());
    settle();
    // 9 ms and then 1 ms more make the ten exactly. A refusal would have kept the machine waiting
    // for at least 500 ms.
    EXPECT_TRUE(no_login_after(9));
    EXPECT_TRUE(login_after(1));
}

TEST_F(TopMachine, WithAProxyTheBackOffWaitsForAnOutgoingCall)
{
    // The proxy has to be filled in before start(), which makes the SDK.
    create.info.proxy_kind = 3;
    create.text(create.info.proxy_host, "127.0.0.1");
    create.info.proxy_port = 3128;
    create.text(create.info.proxy_user, "proxy-user");
    create.text(create.info.proxy_password, "proxy-secret-9");
    secrets.push_back("proxy-secret-9");
    start();
    post(login_failed(ST_REG_FAIL_UNAVAILABLE));
    post(logout_ok());
    settle();
    // 700000 ms is far beyond the longest bound used for refusals, 90500 ms, so a back-off of that
    // kind would have run out by now.
    EXPECT_TRUE(no_login_after(700000)) << "no timer is armed";
    // The request alone sets off the second login: the clock isn't advanced again, and no session
    // is passed.
    post(ev::api::initiate_outgoing_session(nullptr));
    EXPECT_TRUE(run_until([&] { return attempts() == 2; }));
    sdk->stop();
    sdk.reset();
    EXPECT_NE(logs().find("*** the relogin timeout=[-1]"), std::string::npos);
}

TEST_F(TopMachine, WithoutARegistrationServiceTheSignInFailsAndTheStopStillEnds)
{
    make(0);
    // This must come before start(), so that the very first sign-in finds no service. The failure
    // is then reported at once, unlike a refusal by the service, where the first one stays silent.
    sdk->get_system().delete_st_reg(); // as when the start could not make it
    sdk->start();
    const auto started = next_of(1);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->status, 1);
    const auto failed = next_of(3);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 1);
    sdk->stop();
    EXPECT_TRUE(sdk->get_system().finished());
}

TEST_F(TopMachine, AChallengeAnswerThatWouldBreakTheHeaderIsRefused)
{
    // Each row spoils one field and leaves the others plain: a line break with a second header, a
    // semicolon, a zero byte, a trailing newline, and a line break after the whole cookie text.
    // The zero byte needs the explicit length 6, as a string built from the bare literal would end
    // at "cr".
    const std::vector<ev::api::challenge_reply> answers{
        {"first\r\nOrv-Evil: 1", "second", "crumb", "O=a; T=b", 2},
        {"first", "sec;ond", "crumb", "O=a; T=b", 2},
        {"first", "second", std::string("cr\0umb", 6), "O=a; T=b", 2},
        {"first", "second", "crumb\n", "O=a; T=b", 2},
        {"first", "second", "crumb", "O=a; T=b\r\n", 2},
    };
    for (const auto& answer : answers) {
        start();
        post(authenticating(pod("n")));
        // The answer is posted only after the host has been told of the challenge, so it meets a
        // machine that is waiting for it.
        ASSERT_TRUE(next_of(2));
        post(answer);
        // No report from the service is posted after the answer, so this failure comes from the
        // SDK's own check, and already on the first attempt.
        const auto refused = next_of(3);
        ASSERT_TRUE(refused) << answer.first_cookie << answer.crumb;
        EXPECT_EQ(refused->status, 1);
        sdk->stop();
        sdk.reset();
    }
}

// The state reached by each prelude; stop must end the machine from every one.
TEST_F(TopMachine, StopEndsTheMachineFromEveryState)
{
    // The rows call sdk->start() themselves instead of the fixture's start(), because the first
    // one must stop a machine that was never started. The later rows extend the same path by one
    // event at a time.
    const std::vector<std::pair<const char*, std::function<void(TopMachine&)>>> states{
        {"start", [](TopMachine&) {}},
        {"login", [](TopMachine& t) { t.sdk->start(); }},
        {"challenge_reply", [](TopMachine& t) { t.sdk->start(); t.post(authenticating(pod("n"))); }},
        {"authenticate",
         [](TopMachine& t) {
             t.sdk->start();
             t.post(authenticating(pod("n")));
             t.post(ev::api::challenge_reply("a", "b", "c", "O=a; T=b", 2));
         }},
        {"idle", [](TopMachine& t) { t.sdk->start(); t.post(signed_in()); }},
        {"relogin", [](TopMachine& t) { t.sdk->start(); t.post(login_failed(0)); }},
        {"relogin_timeout",
         [](TopMachine& t) {
             t.sdk->start();
             t.post(login_failed(0));
             t.post(logout_ok());
         }},
    };
    for (const auto& [name, reach] : states) {
        SCOPED_TRACE(name);
        make_scripted();
        reach(*this);
        settle();
        sdk->stop();
        // The wait is zero: the statistics must already be with the host when stop() returns.
        const auto stats = next_of(10, 0ms);
        ASSERT_TRUE(stats) << "the stop reaches the final state and sends the SDK's statistics";
        EXPECT_NE(stats->text.find("1=parlane-test&"), std::string::npos) << stats->text;
        EXPECT_EQ(stats->text.find("501="), std::string::npos) << "ids of 500 and above stay inside";
        sdk->stop(); // a second stop returns at once
        sdk.reset();
        // Empties the host's record, so that the next row can't take this row's statistics for its
        // own.
        while (host.next(0ms)) {
        }
    }
    EXPECT_NE(logs().find(">> transition [event::api::stop] -> [state::shutdown]"), std::string::npos);
}

// A call as the session table holds it: its stop is counted.
class FakeCall : public prlsdk::session_base {
public:
    // The counter is held by reference and must outlive the call. It is atomic so that a stop may
    // arrive on another thread than the test's.
    explicit FakeCall(std::atomic<int>& stops) : stops_(stops) {}
    int get_type() const override { return prlsdk::session_outgoing; }
    // Hands out the call's own queue, so the test can read what the SDK forwards to it.
    orvcl::smx::event_queue* get_service_queue() override { return &queue; }
    void* get_system_pointer() const override { return nullptr; }
    bool is_pstn_session() const override { return false; }
    void start_session() override {}
    // Only counts; the call doesn't take itself out of the session table, so the empty table at
    // the end of the test is the SDK's doing.
    void stop_session() override { ++stops_; }
    orvcl::smx::event_queue queue;

private:
    std::atomic<int>& stops_;
};

TEST_F(TopMachine, ShutdownStopsEveryCallAndEndsWhenTheLastHasStopped)
{
    std::atomic<int> stops{0};
    make_scripted();
    auto first = std::make_shared<FakeCall>(stops);
    auto second = std::make_shared<FakeCall>(stops);
    // Both calls are in the table before the sign-in starts, so the login report has to be passed
    // on to calls that were already waiting.
    sdk->get_system().add_session(first);
    sdk->get_system().add_session(second);
    sdk->start();
    post(signed_in());
    ASSERT_TRUE(next_of(1));
    // Calls made before the login learn of it.
    bool exiting = false;
    const auto told = first->queue.next(exiting);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->id(), login_ok::id);
    sdk->stop(); // the clock does not move: the calls' stops end the shutdown
    // Exactly one stop for each of the two calls; stopping either of them twice would give 3 or
    // more.
    EXPECT_EQ(stops.load(), 2);
    EXPECT_TRUE(sdk->get_system().get_sessions().empty());
}

} // namespace
