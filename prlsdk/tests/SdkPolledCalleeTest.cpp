// A whole call from alice, an SDK instance of this process, to bob, a separate strict C99 host
// program on the SDK's polled event loop, through kamailio on loopback (the service-emulating
// script or the standard record-routing configuration). Bob reports every event
// it fetches as a line; every wait on him and on alice is bounded.
#include "testing/prlsdk/SoundFixture.h"
#include "testing/prlsdk/WholeCallParty.h"
#include "testing/PipedProcess.h"

namespace {

using namespace sdk_test;

class SdkPolledCallee : public Sdk, public ::testing::WithParamInterface<Proxy> {
public:
    void SetUp() override
    {
        if (!peer_test::Kamailio::installed())
            GTEST_SKIP() << "kamailio is not installed";
        secrets = s_whole_call_secrets;
        ASSERT_TRUE(kamailio.start(settings, {}, GetParam())) << kamailio.log();
        sounds.devices("tone:440;tone:660;sink:" + sounds.path("alice.wav") + ";sink:" + sounds.path("bob.wav"));
        ASSERT_NO_FATAL_FAILURE(alice.start());
        ASSERT_TRUE(alice.next(PRLSDK_CB_STATUS, 2)) << kamailio.log();
        alice.play("tone:440", sounds.path("alice.wav"));
        ASSERT_TRUE(settings.on_disk()) << "bob reads the proxy's address from there";
        ASSERT_TRUE(bob.start({PRLSDK_C_CALLEE, "bob", s_cookie_o, s_cookie_t, s_crumb, "tone:660", sounds.path("bob.wav")},
                              kamailio.dir.file("bob.errors")));
        ASSERT_TRUE(says("1 1")) << "bob's login starts";
        ASSERT_TRUE(says("2")) << "bob is challenged";
        ASSERT_TRUE(says("1 2")) << "bob is signed in";
    }
    void TearDown() override
    {
        // Bob quits at the end of his input, every check of his held.
        if (!IsSkipped()) {
            EXPECT_EQ(bob.finish(20s), 0) << bob.seen();
        }
        bob.stop();
        alice.stop();
        if (!IsSkipped()) {
            EXPECT_EQ(kamailio.dialog_faults(), "") << kamailio.log();
        }
    }

    // Whether bob reports that line (passing over others) within the bound.
    ::testing::AssertionResult says(const std::string& wanted, std::chrono::milliseconds bound = 20s)
    {
        if (bob.line_where([&](const std::string& line) { return line == wanted; }, bound))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "bob never said \"" << wanted << "\"; he said:\n"
                                             << bob.seen() << "his errors:\n" << peer_test::fileText(kamailio.dir.file("bob.errors"))
                                             << "the SDK log (alice's and his):\n" << logs()
                                             << "kamailio:\n" << kamailio.log();
    }
    // The pitch that the sink's file kept, once its stream has closed.
    double heard(const std::string& sink) const
    {
        int rate = 0;
        const std::vector<int16_t> samples = sound_test::read_samples(sounds.path(sink), rate);
        return rate > 0 ? parlane_test::voice_pitch(samples, rate) : 0;
    }

    sound_test::VirtualSounds sounds;
    WholeCallKamailio kamailio;
    Party alice{"alice"};
    peer_test::PipedProcess bob;
};

// Bob answers alice's call on his polled loop; both connect, and each hears the other. Alice
// holds and resumes, sends keys and a text, and hangs up; bob destroys the call and quits.
TEST_P(SdkPolledCallee, BobAnswersOnThePolledLoopAndEachHearsTheOther)
{
    void* call = alice.call("bob");
    ASSERT_TRUE(bob.line_starting("7 1 ", 20s)) << "the call reaches bob\n" << bob.seen() << kamailio.log();
    ASSERT_TRUE(alice.connects(call));
    ASSERT_TRUE(says("5 6")) << "bob acknowledged the connect";
    alice.talk(2s);

    prlsdk_hold_call(alice.handle(), call);
    EXPECT_TRUE(alice.reaches(call, 7));
    EXPECT_TRUE(says("6 1")) << "the peer holds";
    prlsdk_resume_call(alice.handle(), call);
    EXPECT_TRUE(says("6 2")) << "the peer resumes";
    ASSERT_TRUE(alice.connects(call));

    // The audio engine sends one key at a time, for about 190 ms, and refuses a key meanwhile: a
    // key that bob has not heard within 300 ms is pressed again, at most three times.
    for (const int32_t key : {1, 2, int32_t(PRLSDK_DTMF_POUND)}) {
        std::optional<std::string> heard;
        for (int press = 0; press < 3 && !heard; ++press) {
            prlsdk_send_dtmf(alice.handle(), call, key);
            heard = bob.line_starting("4 4 ", 300ms);
        }
        ASSERT_TRUE(heard) << "key " << key << "\n" << bob.seen();
        EXPECT_EQ(*heard, "4 4 " + std::to_string(key));
    }
    const std::string text = "hello bob";
    tag_prlsdk_text_message message{orvcl::pod::view(text), 7};
    prlsdk_send_text_message(alice.handle(), call, &message);
    EXPECT_TRUE(says("20 " + text));
    const std::optional<HostSeen> sent = alice.next(PRLSDK_CB_TEXT_RESULT);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->words, (std::vector<int32_t>{1, 7})) << "delivered, with the host's number";
    alice.talk(2s);

    EXPECT_EQ(alice.hangs_up(call), 3) << "alice hung up";
    EXPECT_TRUE(says("5 10 4")) << "the peer hung up";
    EXPECT_TRUE(says("5 11"));
    EXPECT_TRUE(says("destroyed"));
    EXPECT_TRUE(bob.send("quit"));
    EXPECT_TRUE(says("callee: ok"));
    EXPECT_EQ(bob.finish(10s), 0);
    alice.stop();

    // Each sink keeps what it heard as a file when its stream closes: the talk after the resume.
    EXPECT_NEAR(heard("bob.wav"), 440, 4.4) << "bob hears alice";
    EXPECT_NEAR(heard("alice.wav"), 660, 6.6) << "alice hears bob";
}

// Told to hang up, bob releases the call: his reason is his own hang-up, alice's the peer's.
TEST_P(SdkPolledCallee, BobHangsUpWhenToldAndAliceSeesThePeersRelease)
{
    void* call = alice.call("bob");
    ASSERT_TRUE(bob.line_starting("7 1 ", 20s)) << bob.seen() << kamailio.log();
    ASSERT_TRUE(alice.connects(call));
    ASSERT_TRUE(says("5 6"));
    EXPECT_TRUE(bob.send("hangup"));
    EXPECT_TRUE(says("5 10 3")) << "bob hung up";
    EXPECT_EQ(alice.ends(call), 4) << "the peer hung up";
    EXPECT_TRUE(says("destroyed"));
}

INSTANTIATE_TEST_SUITE_P(Proxies, SdkPolledCallee, ::testing::Values(Proxy::service, Proxy::standard),
                         [](const ::testing::TestParamInfo<Proxy>& proxy) { return proxy_name(proxy.param); });

} // namespace
