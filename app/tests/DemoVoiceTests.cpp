// The demo's voice service (kamailio and echo's callee) with an SDK caller of this process signed
// in there with the demo's cookies: echo and the test call number answer and play back what they
// hear half a second later, a hang-up ends both ends, echo in a call is busy for a second one,
// and a callee that no one is gets "not found" at once. Every wait is bounded by the call's events.
#include "testing/kalo/KaloDemoVoice.h"
#include "testing/prlsdk/SoundFixture.h"
#include "testing/prlsdk/WholeCallParty.h"

namespace {

using namespace sdk_test;

class DemoVoice : public Sdk, public ::testing::WithParamInterface<char const*> {
public:
    void SetUp() override
    {
        if (!peer_test::Kamailio::installed())
            GTEST_SKIP() << "kamailio is not installed";
        secrets = {s_cookie_o, s_cookie_t, s_crumb};
        ASSERT_TRUE(voice.start(folder.path().string(), s_cookie_o, s_cookie_t, s_crumb,
                                [this](char const* key, auto const& value) { settings.set(key, value); }));
        // The caller's own devices beside the callee's room.
        sounds.devices("room:echo;room:echo,500,0;tone:440;sink:" + sounds.path("caller.wav"));
        ASSERT_NO_FATAL_FAILURE(caller.start());
        ASSERT_TRUE(caller.next(PRLSDK_CB_STATUS, 2)) << voice.proxyLog();
        caller.play("tone:440", sounds.path("caller.wav"));
    }

    sound_test::VirtualSounds sounds;
    peer_test::TempDir folder;
    kalo_test::KaloDemoVoice voice;
    Party caller{"demo"};
};

// The call connects, the caller hears its own tone come back after the callee's delay, and its
// hang-up reaches the callee (the BYE answered 200).
TEST_P(DemoVoice, TheCalleeAnswersAndPlaysBackWhatItHears)
{
    void* const call = caller.call(GetParam());
    ASSERT_TRUE(caller.connects(call)) << voice.proxyLog();
    caller.talk(2s);
    EXPECT_EQ(caller.hangs_up(call), 3) << "the caller hung up";
    EXPECT_TRUE(voice.proxyLogs("passes reply 200 BYE")) << voice.proxyLog();
    EXPECT_EQ(voice.callsAnswered(), 1);
    caller.stop();  // the sink keeps what it heard as a file once its stream closes

    int rate = 0;
    std::vector<int16_t> const heard = sound_test::read_samples(sounds.path("caller.wav"), rate);
    std::vector<sound_test::run> const runs = sound_test::loud_runs(heard, rate);
    ASSERT_FALSE(runs.empty()) << "the caller heard nothing";
    EXPECT_NEAR(sound_test::pitch(sounds.path("caller.wav")), 440, 4.4) << "the caller hears its own tone";
    EXPECT_GE(runs.front().start_ms, kalo_test::demoEchoMilliseconds * 0.8) << "the echo comes after the callee's delay";
}

INSTANTIATE_TEST_SUITE_P(Callees, DemoVoice, ::testing::Values("echo", "+14085550100"),
                         [](::testing::TestParamInfo<char const*> const& callee) {
                             return std::string(callee.param[0] == '+' ? "TestCallNumber" : "Echo");
                         });

class DemoVoiceNobody : public DemoVoice {};

// No one registered under the name: the proxy answers 404 and the caller's call ends as the
// destination unknown, within the first seconds.
TEST_F(DemoVoiceNobody, ACalleeNoOneIsIsNotFoundAtOnce)
{
    auto const placed = std::chrono::steady_clock::now();
    void* const call = caller.call("nobody");
    EXPECT_EQ(caller.ends(call), 6) << "the destination is unknown\n" << voice.proxyLog();
    EXPECT_LT(std::chrono::steady_clock::now() - placed, 5s);
}

class DemoVoiceInACall : public DemoVoice {};

// While in a call, echo refuses the test call at once as a busy phone does (486): the caller's
// second call ends busy within the first seconds, and the call with echo goes on past the time
// after which an input without packets is reported, with no media error on either call.
TEST_F(DemoVoiceInACall, ASecondCallIsRefusedBusyAtOnceAndTheFirstGoesOnUntouched)
{
    void* const first = caller.call("echo");
    ASSERT_TRUE(caller.connects(first)) << voice.proxyLog();
    auto const placed = std::chrono::steady_clock::now();
    void* const second = caller.call(std::string("+") + kalo_test::demoTestCallNumber);
    EXPECT_EQ(caller.ends(second), 17) << "busy\n" << voice.proxyLog();
    EXPECT_LT(std::chrono::steady_clock::now() - placed, 5s);
    EXPECT_TRUE(voice.proxyLogs("passes reply 486 INVITE")) << voice.proxyLog();
    caller.talk(10s);
    for (HostSeen const& seen : caller.seen_all)
        EXPECT_FALSE(seen.code == PRLSDK_CB_CALL_INFO && !seen.words.empty() && seen.words[0] == 10)
            << "a remote audio error on the " << (seen.call == first ? "first" : "second") << " call";
    EXPECT_EQ(caller.hangs_up(first), 3) << "the first call was still on";
    EXPECT_EQ(voice.callsAnswered(), 1);
}

} // namespace
