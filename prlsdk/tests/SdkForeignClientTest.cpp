// Whole calls between alice, an SDK instance of this process, and carol, a SIP client written
// apart from this system (baresip), both signed in at kamailio on loopback. The sign-in's cookie
// check would refuse a plain client, so a route of its own runs first for carol. Carol plays a
// 660 Hz file and keeps what she decodes as a file; alice plays 440 Hz. Carol is driven through
// her console's commands; every wait is bounded.
#include "prlsdk/tests/SoundFixture.h"
#include "prlsdk/tests/WholeCallParty.h"
#include "testing/PipedProcess.h"

namespace {

using namespace sdk_test;

// Carol's REGISTER, known by her user name, is saved before the cookie check. Her calls need no
// route: the relay allocation INVITE is alice's own, which the shared route answers, and carol
// passes over the service's headers that the proxy adds to her INVITE.
const std::string carol_routes = "    if (is_method(\"REGISTER\") && $fU == \"carol\") {\n"
                                 "        fix_nated_register(); save(\"location\"); exit;\n"
                                 "    }\n";

// Who calls and who hangs up, and the release reason that alice sees.
struct ForeignCall {
    const char* name;
    bool alice_calls;
    bool carol_hangs_up;
    int32_t reason;
};

class SdkForeignClient : public Sdk, public ::testing::WithParamInterface<ForeignCall> {
public:
    void SetUp() override
    {
        if (!peer_test::Kamailio::installed())
            GTEST_SKIP() << "kamailio is not installed";
        baresip = peer_test::findProgram("baresip");
        if (baresip.empty())
            GTEST_SKIP() << "baresip is not installed";
        secrets = s_whole_call_secrets;
        ASSERT_TRUE(kamailio.start(settings, carol_routes)) << kamailio.log();
        sounds.devices("tone:440;sink:" + sounds.path("alice.wav"));
        ASSERT_NO_FATAL_FAILURE(alice.start());
        ASSERT_TRUE(alice.next(PRLSDK_CB_STATUS, 2)) << kamailio.log();
        alice.play("tone:440", sounds.path("alice.wav"));
        ASSERT_NO_FATAL_FAILURE(start_carol());
    }
    void TearDown() override
    {
        carol.send("/quit");
        carol.stop();
        alice.stop();
    }

    // Carol's configuration: no sound hardware (the sound library's null device), a WAVE file as
    // her source, what she decodes kept as files, PCMU only, registered over TCP; her console on
    // standard input, with the SIP messages she sends and receives traced on standard output.
    void start_carol()
    {
        std::filesystem::create_directories(home / "heard");
        sound_test::write_file((home / "tone.wav").string(), sound_test::tone_wav(660, 120, 8000));
        std::ofstream(home / "config") << "poll_method epoll\nnet_interface 127.0.0.1\n"
                                          "sip_listen 127.0.0.1:" << peer_test::freeLoopbackPort() << "\n"
                                          "audio_player alsa,null\naudio_alert alsa,null\n"
                                          "audio_source aufile," << (home / "tone.wav").string() << "\n"
                                          "ausrc_srate 8000\nauplay_srate 8000\nausrc_channels 1\nauplay_channels 1\n"
                                          "snd_path " << (home / "heard").string() << "\n"
                                          "module_path /usr/lib/baresip/modules\n"
                                          "module stdio.so\nmodule g711.so\nmodule aufile.so\nmodule alsa.so\n"
                                          "module sndfile.so\nmodule_app account.so\nmodule_app menu.so\n";
        std::ofstream(home / "accounts") << "<sip:carol@127.0.0.1:" << kamailio.port
                                         << ";transport=tcp>;regint=600;audio_codecs=PCMU\n";
        ASSERT_TRUE(carol.start({baresip, "-s", "-f", home.string()}, kamailio.dir.file("carol.errors")));
        ASSERT_TRUE(carol_says("[1 binding]")) << "carol registers";
    }
    // Whether carol prints a line holding the text (passing over others) within the bound.
    ::testing::AssertionResult carol_says(const std::string& text, std::chrono::milliseconds bound = 20s)
    {
        if (carol.line_where([&](const std::string& line) { return line.find(text) != std::string::npos; }, bound))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "carol never said \"" << text << "\"; she said:\n"
                                             << carol.seen() << "kamailio:\n" << kamailio.log();
    }
    // The call, connected on both sides.
    void* connected()
    {
        void* call = nullptr;
        if (GetParam().alice_calls) {
            call = alice.call("carol");
            EXPECT_TRUE(carol_says("Incoming call"));
            carol.send("/accept");
        } else {
            carol.send("/dial sip:alice@127.0.0.1:" + std::to_string(kamailio.port));
            call = alice.arrives();
            EXPECT_NE(call, nullptr) << carol.seen() << kamailio.log();
            if (call != nullptr) {
                prlsdk_process_incoming_call(alice.handle(), call);
                prlsdk_accept_in_call(alice.handle(), call);
            }
        }
        return call != nullptr && alice.connects(call) ? call : nullptr;
    }
    // The pitch of what carol decoded up to the hold (her file ends there), once she has ended.
    double carol_heard() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(home / "heard"))
            if (entry.path().string().ends_with("-dec.wav")) {
                int rate = 0;
                const std::vector<int16_t> samples = sound_test::read_samples(entry.path().string(), rate);
                return rate > 0 ? parlane_test::voice_pitch(samples, rate) : 0;
            }
        return 0;
    }
    // The pitch of alice's last second of the call: after the resume.
    double alice_heard_last() const
    {
        int rate = 0;
        std::vector<int16_t> samples = sound_test::read_samples(sounds.path("alice.wav"), rate);
        if (rate <= 0 || samples.size() < size_t(rate))
            return 0;
        samples.erase(samples.begin(), samples.end() - rate);
        return parlane_test::voice_pitch(samples, rate);
    }

    std::string baresip;
    sound_test::VirtualSounds sounds;
    WholeCallKamailio kamailio;
    std::filesystem::path home = kamailio.dir.path() / "carol";
    Party alice{"alice"};
    peer_test::PipedProcess carol;
};

// PCMU both ways, each hearing the other; alice holds (carol answers the offer as receive-only)
// and resumes; one of them hangs up.
TEST_P(SdkForeignClient, EachHearsTheOtherThroughHoldAndResumeUntilTheHangUp)
{
    void* call = connected();
    ASSERT_NE(call, nullptr) << carol.seen() << kamailio.log();
    alice.talk(2s);
    prlsdk_hold_call(alice.handle(), call);
    EXPECT_TRUE(alice.reaches(call, 7));
    EXPECT_TRUE(carol_says("a=recvonly")) << "carol answers the hold";
    prlsdk_resume_call(alice.handle(), call);
    EXPECT_TRUE(alice.connects(call)) << carol.seen();
    alice.talk(2s);
    // Carol's own file of what she decoded ends at the hold, where her player restarts, so her
    // hearing after the resume is read from what she says: alice's stream goes on as the one she
    // had, neither a new source nor RTP time gone back that she would drop.
    const std::string said = carol.seen();
    EXPECT_EQ(said.find("SSRC changed"), std::string::npos) << said;
    EXPECT_EQ(said.find("discard"), std::string::npos) << said;

    if (GetParam().carol_hangs_up) {
        carol.send("/hangup");
        EXPECT_EQ(alice.ends(call), GetParam().reason);
    } else {
        EXPECT_EQ(alice.hangs_up(call), GetParam().reason);
        EXPECT_TRUE(carol_says("terminated"));
    }
    carol.send("/quit");
    EXPECT_EQ(carol.finish(10s), 0);
    alice.stop();
    EXPECT_NEAR(carol_heard(), 440, 4.4) << "carol hears alice";
    EXPECT_NEAR(alice_heard_last(), 660, 6.6) << "alice hears carol after the resume";
}

void PrintTo(const ForeignCall& call, std::ostream* out)
{
    *out << call.name;
}

INSTANTIATE_TEST_SUITE_P(Calls, SdkForeignClient,
                         ::testing::Values(ForeignCall{"AliceCallsCarolWhoHangsUp", true, true, 4},
                                           ForeignCall{"CarolCallsAliceWhoHangsUp", false, false, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
