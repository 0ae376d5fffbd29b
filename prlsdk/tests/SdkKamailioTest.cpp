// The SDK signing in at kamailio on loopback through the signalling and registration services:
// the script challenges the first REGISTER and on the second checks the cookie entry's exact
// value and the user-agent block's six items in order, answering with the keep-alive entry. A
// wrong cookie is refused and the relogin that follows succeeds; a restarted kamailio is found
// again after the lost link. After each sign-in the NAT type is found against Debian's classic
// STUN server on two loopback addresses, and kept when a later server never answers. With the
// test as the server: an incoming call that cannot be set up is declined, and an outgoing call
// placed through the C interface is reported state by state to its end.
#include "testing/prlsdk/SdkFixture.h"
#include "prlsdk/tests/SignallingFixture.h"
#include "prlsdk/tests/p2p_stun_responder.h"

#include "prldm/callstat/callstat.h"

#include <map>
#include <mutex>

namespace {

using namespace sdk_test;
using signalling_test::Kamailio;

// A host that answers every challenge with the cookies it holds at that moment.
struct AnsweringHost {
    static void record(void* call, int32_t code, void* payload, void* user)
    {
        auto& self = *static_cast<AnsweringHost*>(user);
        if (code == 2) {
            std::lock_guard hold(self.lock);
            ++self.challenges;
            const std::string first = self.first, crumb = self.crumbs.empty() ? "" : self.crumbs.front();
            if (self.crumbs.size() > 1)
                self.crumbs.erase(self.crumbs.begin());
            self.sdk->get_queue().post(ev::api::challenge_reply(first, self.second, crumb,
                                                                "O=" + first + "; T=" + self.second, 2));
        }
        self.events.push(copy_callback(call, code, payload));
    }
    std::mutex lock;
    prlsdk::service* sdk = nullptr;
    std::string first = "cookie-O-5521", second = "cookie-T-7734";
    std::vector<std::string> crumbs{"crumb-9187"}; // one for each challenge; the last stays
    int challenges = 0;
    HostEvents events;
};

class SdkKamailio : public Sdk {
public:
    void SetUp() override
    {
        if (!Kamailio::installed())
            GTEST_SKIP() << "kamailio is not installed";
        port = peer_test::freeLoopbackPort();
        settings.set("CsUserSipDomain", std::string("127.0.0.1"));
        settings.set("CsServerPortStr", std::to_string(port));
        settings.set("LoginPinholeDuration", 100);
        settings.set("CsReloginTimeCap", 1); // a refused login is tried again within 501 ms
        secrets = {answering.first, answering.second, "crumb-9187"};
        startKamailio();
    }
    void startKamailio()
    {
        kamailio = std::make_unique<Kamailio>();
        const std::string cookie = "O=" + answering.first + "; T=" + answering.second + "; AT=2; CRUMB=crumb-9187";
        ASSERT_TRUE(kamailio->start({port}, peer_test::cookie_checking_route(cookie, "parlane-test")))
            << kamailio->log();
    }
    void startSdk(int priority = 1)
    {
        create.info.thread_priority = priority;
        sdk = std::make_unique<prlsdk::service>(create.info);
        answering.sdk = sdk.get();
        ev::api::register_callback request(&AnsweringHost::record, &answering);
        sdk->get_queue().post(request, orvcl::smx::priority::high);
        ASSERT_TRUE(request.completion->wait(*sdk, 10000));
        sdk->start();
    }
    // The next host callback of that code and status, passing over others.
    bool reported(int32_t code, int32_t status, std::chrono::milliseconds bound = 20s)
    {
        return run_until(
            [&] {
                while (auto seen = answering.events.next(0ms))
                    if (seen->code == code && seen->status == status)
                        return true;
                return false;
            },
            bound);
    }
    void TearDown() override
    {
        if (sdk)
            sdk->stop();
        sdk.reset();
    }

    int port = 0;
    AnsweringHost answering;
    std::unique_ptr<Kamailio> kamailio;
};

TEST_F(SdkKamailio, SignsInWithTheCookieEntryAndTheUserAgentBlock)
{
    startSdk();
    EXPECT_TRUE(reported(1, 1));
    EXPECT_TRUE(reported(3, 0)) << kamailio->log();
    EXPECT_TRUE(reported(1, 2)) << kamailio->log();
    std::lock_guard hold(answering.lock);
    EXPECT_EQ(answering.challenges, 1);
}

TEST_F(SdkKamailio, AWrongCookieIsRefusedAndTheReloginSignsIn)
{
    answering.crumbs = {"crumb-wrong", "crumb-9187"};
    startSdk();
    EXPECT_TRUE(reported(1, 2)) << kamailio->log();
    std::lock_guard hold(answering.lock);
    EXPECT_EQ(answering.challenges, 2) << "the refused login was followed by a new one";
}

TEST_F(SdkKamailio, ARestartedServerIsFoundAgainAfterTheLostLink)
{
    startSdk();
    ASSERT_TRUE(reported(1, 2)) << kamailio->log();
    kamailio.reset();
    startKamailio();
    EXPECT_TRUE(reported(1, 2, 60s)) << kamailio->log();
    std::lock_guard hold(answering.lock);
    EXPECT_EQ(answering.challenges, 2);
}

// The SDK runs on the test's thread here, so that the test reads and changes its system.
TEST_F(SdkKamailio, FindsTheNatTypeAfterSignInAndKeepsItWhenTheServerIsSilent)
{
    peer_test::TempDir dir;
    p2p_test::Stund stund;
    if (!stund.start(dir))
        GTEST_SKIP() << "stund (stun-server) is not installed or did not start";
    settings.set("CsStunServer", "127.0.0.1:" + std::to_string(stund.port));
    startSdk(0);
    prlsdk::system& sdk_system = sdk->get_system();
    EXPECT_EQ(sdk_system.nat_type(), PNT_Blocked) << "before any detection";
    ASSERT_TRUE(reported(1, 2)) << kamailio->log();
    ASSERT_TRUE(run_until([&] { return !sdk_system.has_nat_detector(); }, 30s));
    EXPECT_EQ(sdk_system.nat_type(), PNT_None);
    const std::string mapped = sdk_system.mapped_address();
    EXPECT_EQ(mapped.rfind("127.0.0.1:", 0), 0u) << mapped;
    std::string host_text, all;
    callstat_getstats(sdk_system.stats_handle(), host_text, all);
    EXPECT_NE(host_text.find("&7=0&"), std::string::npos) << host_text;
    EXPECT_NE(host_text.find("&9=" + mapped + "&"), std::string::npos) << host_text;

    // The sign-in after a lost link asks a server that never answers.
    sdk_system.get_settings().stun_server = "127.0.0.1:" + std::to_string(peer_test::freeLoopbackPort());
    kamailio.reset();
    startKamailio();
    ASSERT_TRUE(reported(1, 2, 60s)) << kamailio->log();
    ASSERT_TRUE(sdk_system.has_nat_detector());
    ASSERT_TRUE(run_until([&] { return !sdk_system.has_nat_detector(); }, 60s));
    EXPECT_EQ(sdk_system.nat_type(), PNT_None);
    EXPECT_EQ(sdk_system.mapped_address(), mapped);
}

} // namespace

namespace {

using namespace sdk_test;
using signalling_test::ScriptedPeer;

// The test plays the signalling server: it accepts the SDK's registration and sends it a call.
class SdkIncoming : public Sdk {
public:
    void SetUp() override
    {
        settings.set("CsUserSipDomain", std::string("127.0.0.1"));
        settings.set("CsServerPortStr", std::to_string(server.port));
        settings.set("LoginPinholeDuration", 100);
    }
    ScriptedPeer server;
};

TEST_F(SdkIncoming, ACallThatCannotBeSetUpIsDeclinedAndItsTokenNotLogged)
{
    secrets.push_back("relay-token-6613");
    make(1);
    sdk->get_system().set_incoming_factory([](std::shared_ptr<prlsdk::in::service_create_info>) -> std::shared_ptr<prlsdk::in::service> {
        throw std::runtime_error("no call service");
    });
    sdk->start();
    ASSERT_TRUE(server.accept());
    const std::string registration = server.next();
    server.send(ScriptedPeer::answer(registration, "200 OK"));
    ASSERT_TRUE(next_of(1, 10s));
    const std::string sdp = "v=0\r\no=carol 1 1 IN IP4 127.0.0.2\r\ns=-\r\nc=IN IP4 127.0.0.2\r\nt=0 0\r\n"
                            "m=audio 4000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
    server.send("INVITE sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bKcarol1\r\n"
                "From: \"Carol\" <sip:carol@127.0.0.1>;tag=carol1\r\nTo: <sip:alice@127.0.0.1>\r\n"
                "Call-ID: incoming-1\r\nCSeq: 1 INVITE\r\nMax-Forwards: 70\r\n"
                "Orv-Token: relay-token-6613\r\n"
                "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp);
    std::string answer;
    for (int i = 0; i < 10 && answer.rfind("SIP/2.0 4", 0) != 0; ++i)
        answer = server.next();
    EXPECT_EQ(answer.rfind("SIP/2.0 415", 0), 0u) << "the caller hears the refusal at once: " << answer;
}

} // namespace

namespace {

using namespace sdk_test;
using signalling_test::ScriptedPeer;

// The answer to a request with the callee's tag and, when given, a body of that type.
std::string reply(const std::string& request, const std::string& status, const std::string& extra = {},
                  const std::string& type = {}, const std::string& body = {})
{
    std::string headers;
    std::istringstream lines(request);
    for (std::string line; std::getline(lines, line) && line != "\r";) {
        if (line.rfind("To:", 0) == 0 && line.find("tag=") == std::string::npos)
            line = line.substr(0, line.size() - 1) + ";tag=bob-1\r";
        for (const char* name : {"Via:", "From:", "To:", "Call-ID:", "CSeq:"})
            if (line.rfind(name, 0) == 0)
                headers += line + "\n";
    }
    if (!type.empty())
        headers += "Content-Type: " + type + "\r\n";
    return "SIP/2.0 " + status + "\r\n" + headers + extra + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

std::string method_of(const std::string& message)
{
    return message.substr(0, message.find(' '));
}

// The test plays the signalling server and the callee: the SDK's call through the C interface
// asks for its relay token, is placed, rings, is answered, held, resumed and hung up, reported to
// the host state by state with the media of state 6 and the release record of state 10.
class SdkOutgoing : public Sdk {
public:
    void SetUp() override
    {
        settings.set("CsUserSipDomain", std::string("127.0.0.1"));
        settings.set("CsServerPortStr", std::to_string(server.port));
        settings.set("LoginPinholeDuration", 100);
    }
    tag_service_handle* handle() { return reinterpret_cast<tag_service_handle*>(sdk->handle()); }
    void sign_in()
    {
        make(1);
        sdk->start();
        ASSERT_TRUE(server.accept());
        server.send(ScriptedPeer::answer(request("REGISTER"), "200 OK"));
        ASSERT_TRUE(next_of(1, 10s));
    }
    // The next request of that method, passing over the others.
    std::string request(const std::string& method)
    {
        for (int i = 0; i < 20; ++i) {
            const std::string message = server.next();
            if (message.empty())
                return {};
            if (method_of(message) == method)
                return message;
        }
        return {};
    }
    // The callee answers the offer with its one audio line in that mode and takes the ACK.
    void answer(const std::string& offer, const char* mode)
    {
        ASSERT_FALSE(offer.empty());
        const std::string sdp = "v=0\r\no=bob 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                                "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=" +
                                std::string(mode) + "\r\n";
        server.send(reply(offer, "200 OK", contact, "application/sdp", sdp));
        ASSERT_FALSE(request("ACK").empty());
    }
    // A call to the user through the C interface: its relay token, then its ringing and answer,
    // reported up to state 5.
    void* place(const std::string& callee)
    {
        tag_prlsdk_call_create_info info{};
        info.call_type = 1;
        info.callee = orvcl::pod::view(callee);
        void* call = prlsdk_create_call(handle(), &info);
        EXPECT_NE(call, nullptr);
        prlsdk_make_call(handle(), call);
        const std::string allocation = request("INVITE");
        EXPECT_NE(allocation.find("Orv-Need-Token: Yes"), std::string::npos) << allocation;
        server.send(reply(allocation, "401 Unauthorized", {}, "application/orvane+xml",
                          "<tokens><token>relay-token-1</token></tokens>"));
        const std::string invite = request("INVITE");
        server.send(reply(invite, "180 Ringing", contact));
        answer(invite, "sendrecv");
        EXPECT_EQ(own_states_until(call, 5), (std::vector<int32_t>{1, 2, 4, 5}));
        return call;
    }
    // The host's acknowledgement of a call in state 5 connects it.
    void connect(void* call)
    {
        prlsdk_connect_ack(handle(), call, 1);
        EXPECT_EQ(own_states_until(call, 6), (std::vector<int32_t>{6}));
    }
    // The call states reported until that call reaches the state, each call's in its order.
    std::map<void*, std::vector<int32_t>> states_until(void* call, int32_t last)
    {
        std::map<void*, std::vector<int32_t>> states;
        while (auto seen = next_of(PRLSDK_CB_CALL_STATE)) {
            states[seen->call].push_back(seen->status);
            records.push_back(*seen);
            if (seen->call == call && seen->status == last)
                break;
        }
        return states;
    }
    std::vector<int32_t> own_states_until(void* call, int32_t last) { return states_until(call, last)[call]; }

    ScriptedPeer server;
    const std::string contact = "Contact: <sip:bob@127.0.0.1:" + std::to_string(server.port) + ";transport=tcp>\r\n";
    std::vector<HostSeen> records;
};

TEST_F(SdkOutgoing, ACallIsReportedStateByStateFromPlacementToItsEnd)
{
    ASSERT_NO_FATAL_FAILURE(sign_in());
    const auto placed = std::chrono::steady_clock::now(); // the call connects later
    void* call = place("bob");
    connect(call);
    ASSERT_TRUE(records.back().media);
    EXPECT_EQ(records.back().media->audio_mode, PRLSDK_MEDIA_MODE_SENDRECV);
    EXPECT_EQ(records.back().media->video_mode, -1);

    prlsdk_hold_call(handle(), call);
    const std::string hold = request("INVITE");
    EXPECT_NE(hold.find("a=sendonly"), std::string::npos) << hold;
    answer(hold, "recvonly");
    EXPECT_EQ(own_states_until(call, 7), (std::vector<int32_t>{7}));
    prlsdk_resume_call(handle(), call);
    answer(request("INVITE"), "sendrecv");
    EXPECT_EQ(own_states_until(call, 5), (std::vector<int32_t>{5}));
    connect(call);

    prlsdk_release_call(handle(), call);
    const std::string bye = request("BYE");
    ASSERT_FALSE(bye.empty());
    server.send(reply(bye, "200 OK"));
    EXPECT_EQ(own_states_until(call, 11), (std::vector<int32_t>{10, 11}));
    const auto passed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - placed);
    const HostSeen& released = records[records.size() - 2];
    ASSERT_EQ(released.words.size(), 4u);
    EXPECT_EQ(released.words[0], 3) << "hung up here";
    EXPECT_EQ(released.words[1], 0);
    EXPECT_EQ(released.words[2], 0);
    EXPECT_GE(released.words[3], 0) << "seconds connected";
    EXPECT_LE(released.words[3], passed.count() + 1) << "seconds connected, at most those since the placing";
    EXPECT_TRUE(released.text_null);
    prlsdk_destroy_call(handle(), call);
    EXPECT_TRUE(system_until([](prlsdk::system& system) { return system.get_sessions().empty(); }));
}

// Two calls: acknowledging the second puts the first on hold, and the second is acknowledged by
// the SDK itself once the first is held.
TEST_F(SdkOutgoing, AcknowledgingASecondCallHoldsTheFirstThenConnectsTheSecond)
{
    ASSERT_NO_FATAL_FAILURE(sign_in());
    void* first = place("bob");
    connect(first);
    void* second = place("carol");

    prlsdk_connect_ack(handle(), second, 1);
    const std::string hold = request("INVITE");
    EXPECT_NE(hold.find("a=sendonly"), std::string::npos) << "the first call is held: " << hold;
    answer(hold, "recvonly");
    std::map<void*, std::vector<int32_t>> states = states_until(second, 6);
    EXPECT_EQ(states[first], (std::vector<int32_t>{7}));
    EXPECT_EQ(states[second], (std::vector<int32_t>{6})) << "acknowledged without a new host request";

    for (void* call : {first, second}) {
        prlsdk_release_call(handle(), call);
        server.send(reply(request("BYE"), "200 OK"));
        EXPECT_EQ(own_states_until(call, 11), (std::vector<int32_t>{10, 11}));
        prlsdk_destroy_call(handle(), call);
    }
    EXPECT_TRUE(system_until([](prlsdk::system& system) { return system.get_sessions().empty(); }));
}

} // namespace
