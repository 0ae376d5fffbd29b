// The SDK signing in at kamailio on loopback through the signalling and registration services:
// the script challenges the first REGISTER and on the second checks the cookie entry's exact
// value and the user-agent block's six items in order, answering with the keep-alive entry. A
// wrong cookie is refused and the relogin that follows succeeds; a restarted kamailio is found
// again after the lost link. After each sign-in the NAT type is found against Debian's classic
// STUN server on two loopback addresses, and kept when a later server never answers.
#include "prlsdk/tests/SdkFixture.h"
#include "prlsdk/tests/SignallingFixture.h"
#include "prlsdk/tests/p2p_stun_responder.h"

#include "prldm/callstat/callstat.h"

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
