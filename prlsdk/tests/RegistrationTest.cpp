// The registration service over a real signalling service: its C interface, the machine's paths
// (login, challenge, port rotation, refresh, keep-alive, logout, stop, failures) against scripted
// registrars on loopback, and the keep-alive values read from the server. Timers run on the
// manual clock, moved by a ticker only while a test waits for one.
#include "prlsdk/st_reg/st_reg.h"
#include "orvcl/sys/system_info.h"
#include "prlsdk/st_reg/st_reg_service.h"
#include "prlsdk/st_reg/st_reg_system.h"
#include "testing/prlsdk/CallServiceSupport.h"
#include "testing/prlsdk/OnMachine.h"
#include "prlsdk/tests/SignallingFixture.h"
#include "testing/StunServer.h"

#include "platform/resip/SipMessage.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

namespace {

using namespace signalling_test;
using call_service_test::ClockTicker;

struct RegSeen {
    int code = 0;
    int32_t reason = 0;      // codes 2 and 4
    int32_t retry_after = 0; // code 2
    std::string text;        // code 3: the challenge; code 1: the local address
    uint16_t port = 0;       // code 1
    std::string headers;     // code 1
    // Code 7: the service, the call, the caller and the session timer's half interval.
    tag_service_handle* service = nullptr;
    void* call = nullptr;
    std::string remote_user, media_address;
    uint32_t interval = 0;
};

struct RegCodes : call_service_test::Recorder<RegSeen> {
    static void record(int code, void* data, void* user)
    {
        RegSeen seen;
        seen.code = code;
        if (code == ST_REG_REGISTERED) {
            const auto& info = *static_cast<tag_st_reg_registered_info*>(data);
            seen.text = orvcl::pod::copy(info.local_address);
            seen.port = info.port;
            for (int32_t i = 0; i < info.custom.headers.count; ++i)
                seen.headers += orvcl::pod::copy(info.custom.headers.items[i].name) + "=" +
                                orvcl::pod::copy(info.custom.headers.items[i].value) + ";";
        } else if (code == ST_REG_REGISTER_FAILED) {
            seen.reason = static_cast<tag_st_reg_fail_info*>(data)->reason;
            seen.retry_after = static_cast<tag_st_reg_fail_info*>(data)->retry_after;
        } else if (code == ST_REG_CHALLENGE) {
            seen.text = orvcl::pod::copy(*static_cast<tag_pod_string*>(data));
        } else if (code == ST_REG_NETWORK_FAILED) {
            seen.reason = *static_cast<tag_st_reg_network_fail_reason*>(data);
        } else if (code == ST_REG_INCOMING_SESSION) {
            const auto& info = *static_cast<tag_st_reg_incoming_session_info*>(data);
            seen.service = info.service;
            seen.call = info.call;
            seen.remote_user = orvcl::pod::copy(info.params.remote_user);
            seen.media_address = orvcl::pod::copy(info.params.media.address);
            seen.interval = info.refresh_interval;
        }
        static_cast<RegCodes*>(user)->push(seen);
    }
};

std::string ports_text(const std::vector<int>& ports)
{
    std::string text;
    for (int port : ports)
        text += (text.empty() ? "" : ",") + std::to_string(port);
    return text;
}

std::string header(const std::string& message, const char* name)
{
    const auto parsed = resip::SipMessage::parse(message);
    return parsed ? parsed->value(name).value_or("") : "";
}

// A registration service on the signalling service of the base fixture.
template <class Base>
class RegistrationOn : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        domain = "127.0.0.1";
        info.server_domain = pod(domain);
        // A learned interval, so that no pinhole detection starts unless a test asks for one.
        settings.set("LoginPinholeDuration", 100);
    }
    void TearDown() override
    {
        if (reg != nullptr) {
            EXPECT_TRUE(st_reg_stop(reg));
            EXPECT_TRUE(st_reg_unregister_callback(reg, registration));
            st_reg_release(reg);
        }
        Base::TearDown();
    }

    void startService(const std::vector<int>& ports)
    {
        this->create();
        startRegistration(ports);
    }
    // On the signalling service that the base fixture created.
    void startRegistration(const std::vector<int>& ports)
    {
        settings.set("CsServerPortStr", ports_text(ports));
        reg_info = {1, 1, 0, handle, 0, reinterpret_cast<tag_service_handle*>(callstat)};
        reg = st_reg_create(&reg_info);
        ASSERT_NE(reg, nullptr);
        registration = st_reg_register_callback(reg, &RegCodes::record, &reg_codes);
        ASSERT_NE(registration, nullptr);
        st_reg_start(reg);
    }
    void loginUser()
    {
        login_user = "alice";
        login_data = {pod(login_user), pod(login_user), pod(password), {}};
        st_reg_login(reg, &login_data);
    }
    // Accepts the link, answers its REGISTER and returns it.
    std::string answerRegister(ScriptedPeer& peer, const std::string& status, const std::string& extra = {})
    {
        EXPECT_TRUE(peer.accept());
        const std::string request = peer.next();
        peer.send(ScriptedPeer::answer(request, status, extra));
        return request;
    }
    std::optional<RegSeen> registered(ScriptedPeer& peer, const std::string& extra = {})
    {
        answerRegister(peer, "200 OK", extra);
        auto seen = reg_codes.next();
        EXPECT_TRUE(seen);
        if (seen) {
            EXPECT_EQ(seen->code, ST_REG_REGISTERED);
        }
        return seen;
    }
    // Signs in through the peer, then logs out: the un-registration that the service sends.
    std::string loggedOut(ScriptedPeer& peer)
    {
        startService({peer.port});
        loginUser();
        EXPECT_TRUE(registered(peer));
        st_reg_logout(reg);
        const std::string unregister = peer.next();
        EXPECT_EQ(header(unregister, "Expires"), "0");
        return unregister;
    }

    call_service_test::ScratchSettings settings;
    orvcl::sys::scoped_manual_clock clock;
    tag_st_reg_create_info reg_info{};
    tag_service_handle* reg = nullptr;
    tag_service_callback_handle* registration = nullptr;
    RegCodes reg_codes;
    std::string login_user;
    tag_st_reg_login_data login_data{};
    using Base::callstat;
    using Base::domain;
    using Base::handle;
    using Base::info;
};

using Registration = RegistrationOn<Signalling>;

TEST_F(Registration, CInterface)
{
    int32_t version[2] = {};
    EXPECT_TRUE(st_reg_get_version(version));
    EXPECT_EQ(version[0], 1);
    EXPECT_EQ(version[1], 0);
    startService({5060});
    const struct {
        const char* name;
        tag_st_reg_create_info info;
    } refused[] = {{"version 2", {1, 2, 0, handle, 0, nullptr}},
                   {"a second service on one signalling service", {1, 1, 3, handle, 0, nullptr}}};
    for (const auto& c : refused)
        EXPECT_EQ(st_reg_create(&c.info), nullptr) << c.name;
    EXPECT_TRUE(st_reg_release(nullptr));
    EXPECT_FALSE(st_reg_stop(nullptr));
    EXPECT_EQ(st_reg_register_callback(nullptr, &RegCodes::record, nullptr), nullptr);
    st_reg_login(nullptr, nullptr); // refused with a line
    // Started, never logged in: the stop returns; a second stop returns too.
    EXPECT_TRUE(st_reg_stop(reg));
}

TEST_F(Registration, LoginRefreshKeepAliveAndLogout)
{
    ScriptedPeer peer;
    startService({4, peer.port, 5});
    settings.set("CsServerPrefPort", peer.port);
    loginUser();
    auto ok = registered(peer, "Orv-Ping-Expires: 120\r\nOrv-Keepalive: min=30, max=900\r\nOrv-Keepalive-Expires: 45\r\n");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->port, peer.port);
    EXPECT_EQ(ok->text, "127.0.0.1");
    EXPECT_NE(ok->headers.find("Orv-Ping-Expires=120;"), std::string::npos) << ok->headers;
    EXPECT_EQ(settings.number("CsServerPrefPort"), peer.port);

    std::string keepalive, refresh;
    {
        // The stored interval (100 s, within 30..900) gives the keep-alive line; the refresh INFO
        // follows Orv-Ping-Expires (120 s). The clock stops at each deadline in turn: timers run
        // on threads of their own, and one far behind could see both due at once.
        ClockTicker ticker(clock, 1s, 100s);
        keepalive = peer.next();
    }
    {
        ClockTicker ticker(clock, 1s, 20s);
        refresh = peer.next();
    }
    EXPECT_EQ(keepalive, "ZARAVORUD sip:alice@127.0.0.1:" + std::to_string(peer.port) +
                             ";transport=tcp SIP/2.0\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(refresh.rfind("INFO ", 0), 0u) << refresh;

    st_reg_logout(reg);
    const std::string unregister = peer.next();
    EXPECT_EQ(header(unregister, "Expires"), "0");
    peer.send(ScriptedPeer::answer(unregister, "200 OK"));
    auto out = reg_codes.next();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->code, ST_REG_LOGGED_OUT);
}

struct LearnedInterval {
    const char* name;
    int stored;            // "LoginPinholeDuration"
    const char* keepalive; // the server's bounds
    const char* ping;      // the refresh interval
    bool keepalive_first;  // the keep-alive line comes before the refresh
    std::chrono::seconds first_due; // when the first of the two is due
    friend void PrintTo(const LearnedInterval& c, std::ostream* out) { *out << c.name; }
};

class RegistrationLearnedInterval : public Registration, public testing::WithParamInterface<LearnedInterval> {};

// The learned interval is held within the server's bounds: which of the keep-alive and the
// refresh goes out first shows on which side of the refresh interval it fell.
TEST_P(RegistrationLearnedInterval, IsBoundedByTheServersLimits)
{
    const LearnedInterval& c = GetParam();
    settings.set("LoginPinholeDuration", c.stored);
    ScriptedPeer peer;
    startService({peer.port});
    loginUser();
    ASSERT_TRUE(registered(peer, std::string("Orv-Keepalive: ") + c.keepalive + "\r\nOrv-Ping-Expires: " + c.ping + "\r\n"));
    std::string first;
    {
        // The clock stops where the first is due, so that the other cannot be due as well.
        ClockTicker ticker(clock, 1s, c.first_due);
        first = peer.next();
    }
    EXPECT_EQ(first.rfind("ZARAVORUD ", 0) == 0, c.keepalive_first) << first;
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, RegistrationLearnedInterval,
    testing::Values(LearnedInterval{"above_the_maximum", 1000, "min=60, max=300", "600", true, 300s},
                    LearnedInterval{"below_the_minimum", 30, "min=400, max=600", "200", false, 200s},
                    LearnedInterval{"within", 500, "min=60, max=600", "300", false, 300s}),
    [](const testing::TestParamInfo<LearnedInterval>& info) { return std::string(info.param.name); });

TEST_F(Registration, ChallengeAnswerThenASilentServerEndsTheLogin)
{
    ScriptedPeer first, second;
    startService({first.port, second.port});
    loginUser();
    ASSERT_TRUE(first.accept());
    const std::string request = first.next();
    first.send(ScriptedPeer::answer(request, "401 Unauthorized",
                                    "WWW-Authenticate: Digest realm=\"parlane.test\", nonce=\"abc123\", algorithm=MD5\r\n"));
    auto challenge = reg_codes.next();
    ASSERT_TRUE(challenge);
    ASSERT_EQ(challenge->code, ST_REG_CHALLENGE);
    EXPECT_EQ(challenge->text, "\"abc123\"");

    st_reg_challenge_response(reg, nullptr);
    EXPECT_NE(first.next().find("Authorization: Digest"), std::string::npos);
    std::optional<RegSeen> failure;
    {
        ClockTicker ticker(clock, 1s, 60s); // the authorized REGISTER gets no answer
        failure = reg_codes.next();
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, ST_REG_REGISTER_FAILED);
    EXPECT_EQ(failure->reason, ST_REG_FAIL_NO_ANSWER) << "after a challenge no other port is tried";
}

struct Refusal {
    const char* name;
    const char* status; // null: no answer
    const char* extra;
    size_t attempts; // ports tried of three
    int32_t reason;
    int32_t retry_after;
    friend void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }
};

class RegistrationRefusal : public Registration, public testing::WithParamInterface<Refusal> {};

TEST_P(RegistrationRefusal, RotatesPortsWhileTheFailureAllows)
{
    const Refusal& c = GetParam();
    ScriptedPeer peers[3];
    startService({peers[0].port, peers[1].port, peers[2].port});
    loginUser();
    std::optional<RegSeen> failure;
    {
        std::optional<ClockTicker> ticker;
        if (c.status == nullptr)
            ticker.emplace(clock, 1s, 100s);
        for (size_t i = 0; i < c.attempts; ++i) {
            ASSERT_TRUE(peers[i].accept()) << "attempt " << i;
            const std::string request = peers[i].next();
            if (c.status != nullptr)
                peers[i].send(ScriptedPeer::answer(request, c.status, c.extra));
        }
        failure = reg_codes.next();
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, ST_REG_REGISTER_FAILED);
    EXPECT_EQ(failure->reason, c.reason);
    EXPECT_EQ(failure->retry_after, c.retry_after);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RegistrationRefusal,
    testing::Values(Refusal{"unavailable", "503 Service Unavailable", "", 3, ST_REG_FAIL_UNAVAILABLE, 0},
                    Refusal{"request_timeout", "408 Request Timeout", "", 3, ST_REG_FAIL_TIMEOUT, 0},
                    Refusal{"other", "500 Server Error", "", 3, ST_REG_FAIL_OTHER, 0},
                    Refusal{"silence", nullptr, "", 3, ST_REG_FAIL_NO_ANSWER, 0},
                    Refusal{"forbidden", "403 Forbidden", "", 1, ST_REG_FAIL_FORBIDDEN, 0},
                    Refusal{"no_challenge", "401 Unauthorized", "", 1, ST_REG_FAIL_UNAUTHORIZED, 0},
                    Refusal{"retry_after", "503 Service Unavailable", "Retry-After: 120\r\n", 1, ST_REG_FAIL_UNAVAILABLE, 120},
                    Refusal{"retry_after_bounded", "486 Busy Here", "Retry-After: 4000000000\r\n", 1,
                            ST_REG_FAIL_UNAVAILABLE, 86400}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

struct Expiry {
    const char* name;
    int login_keepalive;
    const char* ping_expires; // the first 200's Orv-Ping-Expires
    const char* first;        // Expires of the first REGISTER
    const char* second;       // of the REGISTER of the next login
    friend void PrintTo(const Expiry& c, std::ostream* out) { *out << c.name; }
};

class RegistrationExpiry : public Registration, public testing::WithParamInterface<Expiry> {};

TEST_P(RegistrationExpiry, OnlyTheUnregistrationCarriesExpiresZero)
{
    const Expiry& c = GetParam();
    settings.set("LoginKeepAlive", c.login_keepalive);
    ScriptedPeer peer;
    startService({peer.port});
    loginUser();
    ASSERT_TRUE(peer.accept());
    const std::string first = peer.next();
    EXPECT_EQ(header(first, "Expires"), c.first);
    peer.send(ScriptedPeer::answer(first, "200 OK", std::string("Orv-Ping-Expires: ") + c.ping_expires + "\r\n"));
    ASSERT_TRUE(reg_codes.next());
    st_reg_logout(reg);
    const std::string unregister = peer.next();
    EXPECT_EQ(header(unregister, "Expires"), "0");
    peer.send(ScriptedPeer::answer(unregister, "200 OK"));
    ASSERT_TRUE(reg_codes.next());

    loginUser();
    ASSERT_TRUE(peer.accept());
    EXPECT_EQ(header(peer.next(), "Expires"), c.second);
}

INSTANTIATE_TEST_SUITE_P(Values, RegistrationExpiry,
                         testing::Values(Expiry{"taken", 600, "120", "600", "120"},
                                         Expiry{"zero_ping", 3600, "0", "3600", "3600"},
                                         Expiry{"not_a_number", 3600, "soon", "3600", "3600"},
                                         Expiry{"huge_ping", 3600, "99999999999", "3600", "3600"},
                                         Expiry{"negative_keepalive", -5, "120", "3600", "120"},
                                         Expiry{"keepalive_above_range", 20000, "10000", "3600", "10000"}),
                         [](const testing::TestParamInfo<Expiry>& info) { return std::string(info.param.name); });

TEST_F(Registration, LogoutUnansweredWithinHalfASecondIsUnconfirmed)
{
    ScriptedPeer peer;
    const std::string unregister = loggedOut(peer);
    std::optional<RegSeen> out;
    {
        ClockTicker ticker(clock, 100ms, 10s);
        out = reg_codes.next();
    }
    ASSERT_TRUE(out);
    EXPECT_EQ(out->code, ST_REG_LOGOUT_UNCONFIRMED);
    peer.send(ScriptedPeer::answer(unregister, "200 OK")); // too late: changes nothing
    loginUser();
    EXPECT_TRUE(registered(peer)) << "logged out: a new login registers again";
}

// Posts the stop at the front of the queue, as st_reg_stop does, after that many more trips of a
// probe through the back of the queue.
void stop_after(orvcl::smx::event_queue& queue, int trips)
{
    if (trips == 0)
        queue.post(st_reg::fsm::event::stop{}, orvcl::smx::priority::high);
    else
        OnMachine::post(queue, [&queue, trips] { stop_after(queue, trips - 1); });
}

struct StopStep {
    const char* name;
    int trips; // of the probe behind the timeout, before the stop
    friend void PrintTo(const StopStep& c, std::ostream* out) { *out << c.name; }
};

// Runs the body on the machine's thread once the machine has taken every event queued before and
// every event that those posted in turn.
void when_settled(orvcl::smx::event_queue& queue, std::function<void()> body)
{
    OnMachine::post(queue, [&queue, body = std::move(body)] {
        if (queue.is_exiting())
            return; // dropped as the service goes
        if (queue.is_empty())
            body();
        else
            when_settled(queue, body);
    });
}

class RegistrationStopInLogoutCleanup : public Registration, public testing::WithParamInterface<StopStep> {};

// When the un-registration goes unanswered, its timeout cleanup reports its end to the machine in
// two steps; a stop that comes before, between or after them ends the machine.
TEST_P(RegistrationStopInLogoutCleanup, EndsTheMachine)
{
    ScriptedPeer peer;
    loggedOut(peer); // the un-registration is left unanswered
    auto* service = orvcl::sf::service::from_handle<st_reg::service>(reinterpret_cast<tag_service_handle>(reg));
    ASSERT_NE(service, nullptr);
    orvcl::smx::event_queue& queue = service->get_queue();
    const int trips = GetParam().trips;
    OnMachine::post(queue, [&queue, trips] {
        queue.post(st_reg::fsm::event::ev_unregister_timeout{}); // as the un-registration's timer would
        stop_after(queue, trips);
    });
    const auto ended = std::make_shared<std::promise<bool>>();
    when_settled(queue, [ended, &final = service->get_system().final_event()] { ended->set_value(final.wait(0)); });
    auto verdict = ended->get_future();
    ASSERT_EQ(verdict.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(verdict.get()) << "the stop reached the end";
}

INSTANTIATE_TEST_SUITE_P(Steps, RegistrationStopInLogoutCleanup,
                         testing::Values(StopStep{"BeforeTheFirstReport", 1}, StopStep{"BetweenTheReports", 2},
                                         StopStep{"AfterTheCleanup", 3}),
                         [](const testing::TestParamInfo<StopStep>& info) { return std::string(info.param.name); });

TEST_F(Registration, StopWhileRegisteredSendsNothing)
{
    ScriptedPeer peer;
    startService({peer.port});
    loginUser();
    ASSERT_TRUE(registered(peer));
    EXPECT_TRUE(st_reg_stop(reg));
    EXPECT_EQ(peer.next(), "") << "no un-registration, the link closed";
}

class RegistrationIncoming : public Registration,
                             public testing::WithParamInterface<std::pair<const char*, uint32_t>> {};

// The session timer's half interval is handed on, bounded to one day.
TEST_P(RegistrationIncoming, CallWhileRegisteredIsAnnounced)
{
    ScriptedPeer peer;
    startService({peer.port});
    loginUser();
    ASSERT_TRUE(registered(peer));
    const std::string sdp = "v=0\r\no=carol 1 1 IN IP4 127.0.0.2\r\ns=-\r\nc=IN IP4 127.0.0.2\r\nt=0 0\r\n"
                            "m=audio 4000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
    peer.send("INVITE sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bKcarol1\r\n"
              "From: \"Carol\" <sip:carol@127.0.0.1>;tag=carol1\r\nTo: <sip:alice@127.0.0.1>\r\n"
              "Call-ID: incoming-1\r\nCSeq: 1 INVITE\r\nMax-Forwards: 70\r\nSession-Expires: " + std::string(GetParam().first) +
              "\r\n"
              "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp);
    auto call = reg_codes.next();
    ASSERT_TRUE(call);
    ASSERT_EQ(call->code, ST_REG_INCOMING_SESSION);
    EXPECT_EQ(call->service, reg);
    EXPECT_NE(call->call, nullptr);
    EXPECT_EQ(call->remote_user, "carol");
    EXPECT_EQ(call->media_address, "127.0.0.2");
    EXPECT_EQ(call->interval, GetParam().second);
    st_reg_logout(reg); // still registered: the logout sends the un-registration
    std::string unregister;
    do
        unregister = peer.next();
    while (!unregister.empty() && unregister.rfind("REGISTER ", 0) != 0);
    EXPECT_EQ(header(unregister, "Expires"), "0");
}

INSTANTIATE_TEST_SUITE_P(SessionExpires, RegistrationIncoming,
                         testing::Values(std::pair<const char*, uint32_t>{"1800", 900},
                                         std::pair<const char*, uint32_t>{"400000", 86400}));

TEST_F(Registration, LinkLostWhileRegisteredForgetsTheLearnedInterval)
{
    ScriptedPeer peer;
    startService({peer.port});
    loginUser();
    ASSERT_TRUE(registered(peer));
    peer.close();
    auto failure = reg_codes.next();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, ST_REG_NETWORK_FAILED);
    EXPECT_EQ(failure->reason, 0);
    EXPECT_FALSE(settings.number("LoginPinholeDuration"));
    st_reg_logout(reg);
    auto out = reg_codes.next();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->code, ST_REG_LOGGED_OUT);
}

TEST_F(Registration, NoServerDomainReportsTheDomainFailure)
{
    domain.clear();
    info.server_domain = pod(domain);
    startService({5060});
    loginUser();
    auto failure = reg_codes.next();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, ST_REG_REGISTER_FAILED);
    EXPECT_EQ(failure->reason, ST_REG_FAIL_DOMAIN);
    EXPECT_EQ(failure->retry_after, 0);
}

TEST(RegistrationValues, UserCapabilitiesDescribeTheMachine)
{
    orvcl::sys::machine_readings machine{2400, 0, 0};
    orvcl::sys::set_machine_readings(&machine);
    std::string capabilities;
    st_reg::get_user_capabilities(capabilities);
    orvcl::sys::set_machine_readings(nullptr);
    EXPECT_NE(capabilities.find("; cpu-speed=2400; pstn-call-enable=true; ip-call-enable=true"), std::string::npos)
        << capabilities;
    EXPECT_EQ(capabilities.rfind("intl=", 0), 0u) << capabilities;
}

TEST(RegistrationValues, KeepAliveHeadersAreReadWithBounds)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        st_reg::tag_ev_register_ok_info expected;
    };
    const Case cases[] = {
        {{}, {3600, 30, 60, 600, 270}},
        {{{"Orv-Keepalive", "min=30, max=900"}}, {3600, 30, 30, 900, 270}},
        {{{"Orv-Keepalive", "min=900 max=30"}}, {3600, 30, 60, 600, 270}},
        {{{"Orv-Keepalive", "min = 1234567, max=2000000"}}, {3600, 30, 86400, 86400, 270}},
        {{{"Orv-Keepalive", "max=900"}}, {3600, 30, 60, 600, 270}},
        {{{"Orv-Keepalive", "min=30"}}, {3600, 30, 60, 600, 270}},
        {{{"orv-keepalive", "min=30, max=900"}}, {3600, 30, 60, 600, 270}},
        {{{"Orv-Ping-Expires", "0"}, {"Orv-PingInCall-Expires", "x"}}, {0, 0, 60, 600, 270}},
        {{{"Orv-Ping-Expires", "120"}, {"Orv-Ping-Expires", "240"}}, {240, 30, 60, 600, 270}},
        {{{"Orv-Keepalive-Expires", "4294967297"}, {"Orv-PingInCall-Expires", "99999999999999999999999"}},
         {3600, 86400, 60, 600, 86400}},
    };
    for (const Case& c : cases) {
        std::vector<tag_orvane_extension_data> items;
        for (const auto& [name, value] : c.headers)
            items.push_back({pod(name), pod(value)});
        const tag_orvane_custom_data custom{{0, nullptr}, {static_cast<int32_t>(items.size()), items.data()}};
        st_reg::tag_ev_register_ok_info out;
        EXPECT_EQ(st_reg::st_reg_extract_custom_register_ok_params(custom, out), static_cast<int>(items.size()));
        const std::string label = c.headers.empty() ? "none" : c.headers[0].first + ": " + c.headers[0].second;
        EXPECT_EQ(out.ping_expires, c.expected.ping_expires) << label;
        EXPECT_EQ(out.ping_in_call_expires, c.expected.ping_in_call_expires) << label;
        EXPECT_EQ(out.keepalive_min, c.expected.keepalive_min) << label;
        EXPECT_EQ(out.keepalive_max, c.expected.keepalive_max) << label;
        EXPECT_EQ(out.keepalive_expires, c.expected.keepalive_expires) << label;
    }
    for (const auto& [seconds, expiry] : std::vector<std::pair<int64_t, uint32_t>>{
             {0, 3600}, {-5, 3600}, {59, 3600}, {60, 60}, {10000, 10000}, {10001, 3600}, {int64_t{1} << 40, 3600}})
        EXPECT_EQ(st_reg::registration_expiry(seconds), expiry) << seconds;
}

} // namespace

namespace {

struct SippCase {
    const char* name;
    const char* scenario;
    std::vector<int> codes; // the registration codes in order
    int32_t reason;         // of a code 2
    int32_t retry_after;
    friend void PrintTo(const SippCase& c, std::ostream* out) { *out << c.name; }
};

class SippRegistration : public RegistrationOn<SippRegistrar>, public testing::WithParamInterface<SippCase> {};

// SIPp as the registrar: a challenge answered and the Orv- headers of the 200 handed on, then the
// logout; a 403; a 503 with Retry-After; and silence, which the login time ends.
TEST_P(SippRegistration, LoginAgainstARealRegistrar)
{
    const SippCase& c = GetParam();
    startSipp(c.scenario);
    startRegistration({port});
    loginUser();
    for (int expected : c.codes) {
        std::optional<RegSeen> seen;
        {
            // Only silence needs the login time to pass: moving the clock while a real registrar
            // answers could end the login before its answer arrives.
            ClockTicker ticker(clock, 1s, c.reason == ST_REG_FAIL_NO_ANSWER ? 60s : 0s);
            seen = reg_codes.next();
        }
        ASSERT_TRUE(seen) << sippErrors();
        ASSERT_EQ(seen->code, expected) << sippErrors();
        if (seen->code == ST_REG_CHALLENGE) {
            EXPECT_EQ(seen->text, "\"5b4d1c2e\"");
            st_reg_challenge_response(reg, nullptr);
        } else if (seen->code == ST_REG_REGISTERED) {
            EXPECT_EQ(seen->headers, "Orv-Session-Info=sid=42;");
            st_reg_logout(reg);
        } else if (seen->code == ST_REG_REGISTER_FAILED) {
            EXPECT_EQ(seen->reason, c.reason);
            EXPECT_EQ(seen->retry_after, c.retry_after);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, SippRegistration,
    testing::Values(SippCase{"challenge", "registrar_orv.xml", {ST_REG_CHALLENGE, ST_REG_REGISTERED, ST_REG_LOGGED_OUT}, 0, 0},
                    SippCase{"forbidden", "registrar_403.xml", {ST_REG_REGISTER_FAILED}, ST_REG_FAIL_FORBIDDEN, 0},
                    SippCase{"retry_after", "registrar_503.xml", {ST_REG_REGISTER_FAILED}, ST_REG_FAIL_UNAVAILABLE, 30},
                    SippCase{"silence", "registrar_silent.xml", {ST_REG_REGISTER_FAILED}, ST_REG_FAIL_NO_ANSWER, 0}),
    [](const testing::TestParamInfo<SippCase>& info) { return std::string(info.param.name); });

// Kamailio on two ports: the first refuses with 480, so the login moves to the second, which
// challenges, checks the digest answer against the password and saves the binding; the logout
// removes it.
class KamailioRegistration : public Registration {
protected:
    void SetUp() override
    {
        Registration::SetUp();
        if (!Kamailio::installed())
            GTEST_SKIP() << "kamailio is not installed";
        busy = peer_test::freeLoopbackPort();
        do
            open = peer_test::freeLoopbackPort();
        while (open == busy);
        ASSERT_TRUE(kamailio.start(
            {busy, open},
            "    if (!is_method(\"REGISTER\")) { sl_send_reply(\"405\", \"Not Allowed\"); exit; }\n"
            "    if ($Rp == " + std::to_string(busy) + ") { sl_send_reply(\"480\", \"Temporarily Unavailable\"); exit; }\n"
            "    if ($hdr(Expires) == \"0\") { save(\"location\"); exit; }\n"
            "    if (!pv_www_authenticate(\"$td\", \"" + password + "\", \"0\")) { www_challenge(\"$td\", \"0\"); exit; }\n"
            "    if ($au != \"alice\") { sl_send_reply(\"403\", \"Forbidden\"); exit; }\n"
            "    save(\"location\");\n"))
            << kamailio.log();
    }
    std::string log() const { return kamailio.log(); }

    Kamailio kamailio;
    int busy = 0, open = 0;
};

TEST_F(KamailioRegistration, LoginMovesToTheNextPortThenLogsOut)
{
    startService({busy, open});
    settings.set("CsServerPrefPort", busy);
    loginUser();
    auto challenge = reg_codes.next();
    ASSERT_TRUE(challenge) << log();
    ASSERT_EQ(challenge->code, ST_REG_CHALLENGE) << log();
    st_reg_challenge_response(reg, nullptr);
    auto ok = reg_codes.next();
    ASSERT_TRUE(ok) << log();
    ASSERT_EQ(ok->code, ST_REG_REGISTERED) << log();
    EXPECT_EQ(ok->port, open);
    EXPECT_EQ(settings.number("CsServerPrefPort"), open) << "the next login tries the working port first";
    st_reg_logout(reg);
    auto out = reg_codes.next();
    ASSERT_TRUE(out) << log();
    EXPECT_EQ(out->code, ST_REG_LOGGED_OUT) << log();
}

} // namespace

namespace {

// coturn answers the classic binding request that the pinhole test sends over UDP only (over TCP
// it takes the current form alone): this relay carries the test's TCP connection to coturn's UDP
// port and the answers back.
class TcpToUdpRelay {
public:
    explicit TcpToUdpRelay(int udp_port)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
        udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        address.sin_port = htons(static_cast<uint16_t>(udp_port));
        ::connect(udp_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        thread_ = std::thread([this] { run(); });
    }
    ~TcpToUdpRelay()
    {
        stop_ = true;
        thread_.join();
        for (int fd : {listener_, udp_, tcp_})
            if (fd >= 0)
                ::close(fd);
    }

    uint16_t port = 0;

    // True when no connection waits to be accepted, every request has reached coturn and been
    // answered, and the client has read every answer. A request left unanswered for ten seconds
    // counts as lost.
    bool quiet() const
    {
        std::lock_guard lock(mutex_);
        if (tcp_ < 0) {
            pollfd connecting{listener_, POLLIN, 0};
            return ::poll(&connecting, 1, 0) == 0;
        }
        int pending = 0;
        if (::ioctl(tcp_, FIONREAD, &pending) != 0 || pending > 0)
            return false;
        if (in_flight_ > 0)
            return std::chrono::steady_clock::now() - std::chrono::seconds(10) >= last_request_;
        const std::optional<uint32_t> unread = clientUnread();
        if (unread)
            return *unread == 0;
        return std::chrono::steady_clock::now() - std::chrono::milliseconds(50) >= last_answer_;
    }

private:
    // The bytes of our answers that the client has not yet read, from the receive queue of its end
    // of the connection as the kernel's socket diagnostics report it (so that no descriptor of the
    // client's thread is touched); 0 once that end is closed, nothing where the diagnostics are
    // not available.
    std::optional<uint32_t> clientUnread() const
    {
        struct {
            nlmsghdr header;
            inet_diag_req_v2 request;
        } query{};
        query.header.nlmsg_len = sizeof query;
        query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        query.header.nlmsg_flags = NLM_F_REQUEST;
        query.request.sdiag_family = AF_INET;
        query.request.sdiag_protocol = IPPROTO_TCP;
        query.request.idiag_states = ~0u;
        query.request.id.idiag_sport = client_.sin_port;
        query.request.id.idiag_src[0] = client_.sin_addr.s_addr;
        query.request.id.idiag_dport = relay_.sin_port;
        query.request.id.idiag_dst[0] = relay_.sin_addr.s_addr;
        query.request.id.idiag_cookie[0] = query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
        const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        alignas(nlmsghdr) char answer[1024];
        const ssize_t n = fd < 0 || ::send(fd, &query, sizeof query, 0) != sizeof query
                              ? -1
                              : ::recv(fd, answer, sizeof answer, 0);
        if (fd >= 0)
            ::close(fd);
        const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
        if (n < static_cast<ssize_t>(sizeof(nlmsghdr)) || !NLMSG_OK(header, static_cast<unsigned>(n)))
            return std::nullopt;
        if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY)
            return reinterpret_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_rqueue;
        if (header->nlmsg_type == NLMSG_ERROR && reinterpret_cast<const nlmsgerr*>(NLMSG_DATA(header))->error == -ENOENT)
            return 0u;
        return std::nullopt;
    }

    void accept()
    {
        const int fd = ::accept(listener_, nullptr, nullptr);
        sockaddr_in client{}, relay{};
        socklen_t size = sizeof client;
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&client), &size);
        size = sizeof relay;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&relay), &size);
        std::lock_guard lock(mutex_);
        tcp_ = fd;
        client_ = client;
        relay_ = relay;
    }

    void run()
    {
        char buffer[2048];
        while (!stop_) {
            pollfd ready[2] = {{tcp_ >= 0 ? tcp_ : listener_, POLLIN, 0}, {udp_, POLLIN, 0}};
            if (::poll(ready, 2, 20) <= 0)
                continue;
            if (ready[0].revents != 0 && tcp_ < 0) {
                accept();
                continue;
            }
            std::lock_guard lock(mutex_);
            if (ready[0].revents != 0) {
                const ssize_t n = ::recv(tcp_, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                ++in_flight_;
                last_request_ = std::chrono::steady_clock::now();
                ::send(udp_, buffer, static_cast<size_t>(n), 0);
            }
            if (ready[1].revents != 0) {
                const ssize_t n = ::recv(udp_, buffer, sizeof buffer, 0);
                if (n > 0)
                    ::send(tcp_, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
                last_answer_ = std::chrono::steady_clock::now();
                if (in_flight_ > 0)
                    --in_flight_;
            }
        }
    }

    mutable std::mutex mutex_;
    int listener_ = -1, udp_ = -1, tcp_ = -1;
    sockaddr_in client_{}, relay_{}; // the two ends of the accepted connection
    std::atomic<bool> stop_{false};
    int in_flight_ = 0;
    std::chrono::steady_clock::time_point last_request_{}, last_answer_{};
    std::thread thread_;
};

// The first registration measures the pinhole against coturn (on the signalling server's port
// number), keeps the result and uses it; the keep-alive runs every 60 s meanwhile.
TEST_F(Registration, PinholeDetectedAgainstCoturnIsKeptAndUsed)
{
    peer_test::TempDir dir;
    peer_test::CoturnServer coturn;
    if (!coturn.start(dir))
        GTEST_SKIP() << "coturn is not installed or did not start";
    // The registrar on 127.0.0.2 at the relay's port number, tried again while another program
    // holds that port there.
    std::unique_ptr<TcpToUdpRelay> relay_on_one;
    std::unique_ptr<ScriptedPeer> peer_on_two;
    for (int attempt = 0; attempt < 50 && !(peer_on_two && peer_on_two->port == relay_on_one->port); ++attempt) {
        relay_on_one = std::make_unique<TcpToUdpRelay>(coturn.port);
        peer_on_two = std::make_unique<ScriptedPeer>(INADDR_LOOPBACK + 1, relay_on_one->port);
    }
    TcpToUdpRelay& relay = *relay_on_one;
    ScriptedPeer& peer = *peer_on_two;
    ASSERT_EQ(peer.port, relay.port) << "no port free on both loopback addresses";
    orvcl::sys::settings("CallService").DeleteValue("LoginPinholeDuration");
    settings.set("CsPinholeServer", std::string("127.0.0.1"));
    domain = "127.0.0.2";
    info.server_domain = pod(domain);
    startService({relay.port});
    loginUser();
    ASSERT_TRUE(registered(peer, "Orv-Keepalive: min=60, max=180\r\n"));
    ClockTicker ticker(clock, 1s, 3600s, [&] { return relay.quiet(); });
    std::optional<int> learned;
    for (int line = 0; line < 60 && !learned; ++line) {
        const std::string keepalive = peer.next();
        ASSERT_EQ(keepalive.rfind("ZARAVORUD sip:alice@127.0.0.2:", 0), 0u) << keepalive;
        learned = settings.number("LoginPinholeDuration");
    }
    EXPECT_EQ(learned, 180) << "every rest up to the server's maximum held";
}

} // namespace
