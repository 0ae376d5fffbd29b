// Whole calls between two SDK instances of this process, alice and bob, each with its own host,
// signed in at kamailio on loopback: the first REGISTER is challenged and the host's cookies are
// checked on the second, the relay allocation INVITE is answered with tokens and the calls are
// proxied to the connection each user registered from, by the service-emulating script or by
// kamailio's standard record-routing configuration; either way every 2xx must reach its ACK and
// every BYE its callee. coturn answers STUN, the scripted relay allocates and forwards, and each
// party's camera is a test pattern of its own seed. Every wait is bounded.
#include "platform/flux_audio/testing/EchoPath.h"
#include "prlsdk/prlsdk/video_stream.h"
#include "testing/prlsdk/KamailioRegistrar.h"
#include "testing/prlsdk/WholeCallParty.h"
#include "testing/prlsdk/SoundFixture.h"
#include "testing/prlsdk/rm_network_test_support.h"
#include "testing/RelayServer.h"
#include "testing/StunServer.h"
#include "testing/VirtualCameras.h"

#include <functional>

namespace {

using namespace sdk_test;

// What a party's external renderer is handed: the PSNR of each 4:2:0 frame against the pattern of
// the peer's seed, -1 for a frame without a stamp or of another size. On the pipeline's thread.
struct Pictures {
    explicit Pictures(int seed) : seed(seed) {}
    static void frame(prlsdk_video_render_cb_code code, void* data, void* user)
    {
        auto& self = *static_cast<Pictures*>(user);
        if (code == PRLSDK_VIDEO_RENDER_FRAME_SIZE) {
            const auto* size = static_cast<const int32_t*>(data);
            self.width = size[0];
            self.height = size[1];
            return;
        }
        const auto& picture = *static_cast<const prlsdk::video_frame_data*>(data);
        const int width = self.width, height = self.height;
        self.psnr.push(picture.length == width * height * 3 / 2
                           ? parlane_test::PatternPsnr(picture.data, width, height, self.seed).value_or(-1)
                           : -1);
    }
    // Whether that many frames in a row reach the PSNR within the bound.
    bool in_a_row(int frames, double least, std::chrono::milliseconds bound)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (int row = 0; row < frames;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const std::optional<double> next = psnr.next(std::max(left, 0ms));
            if (!next)
                return false;
            row = *next >= least ? row + 1 : 0;
        }
        return true;
    }

    const int seed;
    std::atomic<int> width{0}, height{0};
    parlane_test::Recorder<double> psnr;
};

// Whole calls through either proxy (the test's parameter).
class SdkWholeCallBase : public Sdk {
public:
    virtual Proxy proxy() const = 0;
    virtual std::string virtual_devices() const
    {
        return "tone:440;tone:660;sink:" + sounds.path("alice.wav") + ";sink:" + sounds.path("bob.wav");
    }

    void SetUp() override
    {
        if (!peer_test::Kamailio::installed())
            GTEST_SKIP() << "kamailio is not installed";
        if (!stun.start(kamailio.dir))
            GTEST_SKIP() << "coturn (turnserver) is not installed or did not start";
        settings.set("CsStunServer", "127.0.0.1:" + std::to_string(stun.port));
        ASSERT_TRUE(relay_udp[1]) << "no two adjacent free UDP ports";
        relay.allocatedPort(relay_udp[0]->port());
        settings.set("CsTurnServer", std::string("127.0.0.1"));
        settings.set("CsTurnPortStr", std::to_string(relay.port()));
        secrets = s_whole_call_secrets;
        ASSERT_TRUE(kamailio.start(settings, {}, proxy())) << kamailio.log();

        sounds.devices(virtual_devices());
        for (Party* party : {&alice, &bob}) {
            ASSERT_NO_FATAL_FAILURE(party->start());
            ASSERT_TRUE(party->next(PRLSDK_CB_STATUS, 2)) << kamailio.log();
        }
    }
    void TearDown() override
    {
        bob.stop();
        alice.stop();
        // Every 2xx to an INVITE reached its callee's ACK, every BYE its callee.
        if (!IsSkipped()) {
            EXPECT_EQ(kamailio.dialog_faults(), "") << kamailio.log();
        }
    }
    // Bob's handle of the call that reaches him.
    void* arrives()
    {
        void* to = bob.arrives();
        EXPECT_NE(to, nullptr) << kamailio.log();
        return to;
    }
    // Each side acknowledges the connected call.
    void connect(void* from, void* to)
    {
        ASSERT_TRUE(alice.connects(from));
        ASSERT_TRUE(bob.connects(to));
    }
    // Alice calls bob, who answers at once; both connect.
    void answered(void*& from, void*& to)
    {
        from = alice.call("bob");
        to = arrives();
        ASSERT_NE(to, nullptr);
        prlsdk_process_incoming_call(bob.handle(), to);
        prlsdk_accept_in_call(bob.handle(), to);
        ASSERT_NO_FATAL_FAILURE(connect(from, to));
    }

    // The call goes on for that long; the parties' events pass meanwhile.
    void talk(std::chrono::milliseconds length)
    {
        for (Party* party : {&alice, &bob})
            party->talk(length / 2);
    }
    // What the party's sink kept, once its call has ended.
    std::vector<int16_t> kept(const std::string& sink, int& rate) const
    {
        return sound_test::read_samples(sounds.path(sink), rate);
    }

    // The party's default camera is the pattern of that seed, and its default renderer hands the
    // pictures to the host's frame function.
    void show(Party& party, int seed, Pictures& pictures)
    {
        tag_prlsdk_media_device_info_list capture{}, render{};
        const std::string camera = camera_name(seed);
        capture.count = render.count = 1;
        capture.devices[0] = {3, orvcl::pod::view(camera), {}};
        render.devices[0].kind = 4;
        render.devices[0].render.kind = 0;
        render.devices[0].render.u.external = {0, &Pictures::frame, &pictures};
        prlsdk_set_default_devices(party.handle(), PRLSDK_MEDIA_TYPE_VIDEO, &capture, &render);
    }
    // The id of the camera, which is the name the SDK knows it by.
    static std::string camera_name(int seed) { return "pattern:640x480@30,seed=" + std::to_string(seed); }

    sound_test::VirtualSounds sounds;
    rm_network_test::ScopedNetworkSettings network{{"127.0.0.1"}};
    static constexpr int alice_seed = 40, bob_seed = 170;
    parlane_test::VirtualCameras cameras{camera_name(alice_seed) + ";" + camera_name(bob_seed)};
    WholeCallKamailio kamailio;
    peer_test::CoturnServer stun;
    // The media relay: allocations and sessions over TCP, the relayed datagrams on two UDP ports.
    relay_test::RelayServer relay{true};
    std::array<std::unique_ptr<relay_test::RelayServer>, 2> relay_udp = relay_test::adjacentUdpServers();
    Party alice{"alice"}, bob{"bob"};
};

class SdkWholeCall : public SdkWholeCallBase, public testing::WithParamInterface<Proxy> {
public:
    Proxy proxy() const override { return GetParam(); }
};

// Alice calls bob, who has it ring and answers; both connect. Each holds and resumes in turn,
// the one who resumed acknowledging the connection it reports (its streams start only then);
// keys then go both ways, alice sends a text and hangs up.
TEST_P(SdkWholeCall, BobAnswersEachHoldsAndResumesKeysGoBothWaysAliceTextsAndHangsUp)
{
    void* from = alice.call("bob");
    void* to = arrives();
    ASSERT_NE(to, nullptr);
    prlsdk_process_incoming_call(bob.handle(), to);
    EXPECT_TRUE(alice.reaches(from, 4)) << "bob's phone rings";
    prlsdk_accept_in_call(bob.handle(), to);
    ASSERT_NO_FATAL_FAILURE(connect(from, to));

    const struct {
        std::string name;
        Party& party;
        void* call;
        Party& peer;
    } sides[] = {{"alice", alice, from, bob}, {"bob", bob, to, alice}};
    for (const auto& side : sides) {
        SCOPED_TRACE(side.name);
        prlsdk_hold_call(side.party.handle(), side.call);
        EXPECT_TRUE(side.party.reaches(side.call, 7));
        EXPECT_TRUE(side.peer.next_word(PRLSDK_CB_CALL_INFO, 1)) << "the peer holds";
        prlsdk_resume_call(side.party.handle(), side.call);
        EXPECT_TRUE(side.peer.next_word(PRLSDK_CB_CALL_INFO, 2)) << "the peer resumes";
        EXPECT_TRUE(side.party.connects(side.call));
    }

    // The audio engine sends one key at a time, for about 190 ms, and refuses a key meanwhile:
    // a key that the peer has not heard within 300 ms is pressed again, at most three times.
    for (const auto& side : sides)
        for (const int32_t key : {1, 2, int32_t(PRLSDK_DTMF_POUND)}) {
            SCOPED_TRACE(side.name + " sends " + std::to_string(key));
            std::optional<HostSeen> heard;
            for (int press = 0; press < 3 && !heard; ++press) {
                prlsdk_send_dtmf(side.party.handle(), side.call, static_cast<prlsdk_dtmf_key>(key));
                heard = side.peer.next_where(
                    [](const HostSeen& seen) { return seen.code == PRLSDK_CB_AUDIO_EVENT && seen.words[0] == 4; }, 300ms);
            }
            ASSERT_TRUE(heard);
            EXPECT_EQ(heard->words, (std::vector<int32_t>{4, key}));
        }

    // Every number comes back with its result, 0 and the largest too.
    for (const uint32_t number : {7u, 0u, UINT32_MAX}) {
        SCOPED_TRACE(number);
        const std::string text = "hello bob " + std::to_string(number);
        tag_prlsdk_text_message message{orvcl::pod::view(text), number};
        prlsdk_send_text_message(alice.handle(), from, &message);
        const std::optional<HostSeen> received = bob.next(PRLSDK_CB_TEXT_MESSAGE);
        ASSERT_TRUE(received);
        EXPECT_EQ(received->text, text);
        const std::optional<HostSeen> sent = alice.next(PRLSDK_CB_TEXT_RESULT);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->words, (std::vector<int32_t>{1, static_cast<int32_t>(number)}))
            << "delivered, with the host's number";
    }

    EXPECT_EQ(alice.hangs_up(from), 3) << "alice hung up";
    EXPECT_EQ(bob.ends(to), 4) << "the peer hung up";
}

// Either side calls and either side hangs up: the other end hears of it at once, through either
// proxy.
TEST_P(SdkWholeCall, EitherSideCallsAndEitherSideHangsUp)
{
    const struct {
        bool alice_calls, caller_hangs_up;
    } rows[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.alice_calls ? "alice" : "bob") + " calls, the " +
                     (row.caller_hangs_up ? "caller" : "callee") + " hangs up");
        Party& caller = row.alice_calls ? alice : bob;
        Party& callee = row.alice_calls ? bob : alice;
        void* from = caller.call(row.alice_calls ? "bob" : "alice");
        void* to = callee.arrives();
        ASSERT_NE(to, nullptr) << kamailio.log();
        prlsdk_process_incoming_call(callee.handle(), to);
        prlsdk_accept_in_call(callee.handle(), to);
        ASSERT_TRUE(caller.connects(from)) << kamailio.log();
        ASSERT_TRUE(callee.connects(to)) << kamailio.log();
        Party& ender = row.caller_hangs_up ? caller : callee;
        Party& other = row.caller_hangs_up ? callee : caller;
        void* ending = row.caller_hangs_up ? from : to;
        void* ended = row.caller_hangs_up ? to : from;
        EXPECT_EQ(ender.hangs_up(ending), 3);
        const auto hung_up = std::chrono::steady_clock::now();
        EXPECT_EQ(other.ends(ended), 4) << "the peer hung up";
        EXPECT_LT(std::chrono::steady_clock::now() - hung_up, parlane_test::scaled(1s)) << "the peer's end is heard at once";
    }
}

// The start of the first 50 ms window in which the tone is louder than the other, in seconds;
// -1 when it is never heard.
double first_heard(const std::vector<int16_t>& samples, int rate, double hz, double other)
{
    const size_t window = size_t(rate) / 20;
    for (size_t at = 0; at + window <= samples.size(); at += window) {
        const std::vector<int16_t> part(samples.begin() + long(at), samples.begin() + long(at + window));
        const double power = sound_test::goertzel(part, hz, rate);
        if (power > 1e9 && power > 4 * sound_test::goertzel(part, other, rate))
            return double(at) / rate;
    }
    return -1;
}

// Alice plays 440 Hz and bob 660 Hz: each hears the other. A sink keeps what it heard as a file
// when its stream closes, and the hold closes the streams: bob's file of the talk before the
// hold is there within a second of it, and the file of the talk after the resume hears alice
// within a second of the resume (seconds stretched by the sanitizers' slowdown).
TEST_P(SdkWholeCall, EachHearsTheOthersToneAndTheHoldSilencesAlices)
{
    using clock = std::chrono::steady_clock;
    const auto seconds = [](clock::duration span) { return std::chrono::duration<double>(span).count(); };
    alice.play("tone:440", sounds.path("alice.wav"));
    bob.play("tone:660", sounds.path("bob.wav"));
    void* from = nullptr;
    void* to = nullptr;
    ASSERT_NO_FATAL_FAILURE(answered(from, to));
    talk(2s);

    sound_test::ClosedFiles closed(sounds.path(""));
    const auto held = clock::now();
    prlsdk_hold_call(alice.handle(), from);
    ASSERT_TRUE(alice.reaches(from, 7));
    ASSERT_TRUE(bob.next_word(PRLSDK_CB_CALL_INFO, 1));
    ASSERT_TRUE(closed.closes("bob.wav", std::chrono::duration_cast<std::chrono::milliseconds>(held + parlane_test::scaled(1s) - clock::now())))
        << "bob still hears alice a second after the hold";
    int rate = 0;
    const std::vector<int16_t> before_hold = kept("bob.wav", rate);
    ASSERT_GT(rate, 0);
    EXPECT_NEAR(parlane_test::voice_pitch(before_hold, rate), 440, 4.4) << "bob heard alice before the hold";
    EXPECT_FALSE(bob.next_word(PRLSDK_CB_CALL_INFO, 2, 1s)) << "no resume while held";

    const auto resumed = clock::now();
    prlsdk_resume_call(alice.handle(), from);
    ASSERT_TRUE(bob.next_word(PRLSDK_CB_CALL_INFO, 2));
    ASSERT_TRUE(alice.connects(from));
    talk(3s); // longer than the talk before the hold, whose file bob's sink must not have kept

    alice.hangs_up(from);
    bob.ends(to);
    alice.stop();
    bob.stop();
    ASSERT_TRUE(closed.closes("bob.wav", 5s)) << "bob's sink closes with the call";
    const auto ended = clock::now();

    // The file of bob's stream after the resume closed before `ended`: it opened at most its
    // length earlier, and alice's tone came that much later.
    const std::vector<int16_t> at_bob = kept("bob.wav", rate);
    ASSERT_GT(rate, 0);
    EXPECT_NEAR(parlane_test::voice_pitch(at_bob, rate), 440, 4.4) << "bob hears alice after the resume";
    const double heard = first_heard(at_bob, rate, 440, 660);
    ASSERT_GE(heard, 0);
    const double opened = seconds(ended - resumed) - double(at_bob.size()) / rate;
    EXPECT_LT(opened + heard, seconds(parlane_test::scaled(1s))) << "seconds from the resume to alice's tone, at most";
    const std::vector<int16_t> at_alice = kept("alice.wav", rate);
    ASSERT_GT(rate, 0);
    EXPECT_NEAR(parlane_test::voice_pitch(at_alice, rate), 660, 6.6) << "alice hears bob";
}

// A call in a room: alice's speaker's sound comes back into her microphone 200 ms later and 6 dB
// down (the longest and loudest of the echo paths that the canceller's own tests run), and both
// talk in speech-like bursts.
class SdkWholeCallInARoom : public SdkWholeCall {
public:
    std::string virtual_devices() const override
    {
        return "file:" + sounds.path("bob-voice.wav") + ";" + alice_microphone() + ";room:alice;sink:" + sounds.path("bob.wav");
    }
    std::string alice_microphone() const { return "room:alice,200,6," + sounds.path("alice-voice.wav"); }

    // Twelve seconds at 16 kHz, speech-like bursts from one second to another and silence around.
    static std::vector<int16_t> voice(unsigned seed, double from, double to)
    {
        std::vector<int16_t> samples(size_t(12 * 16000), 0);
        flux_audio_testing::speech_like(seed).fill(std::span(samples).subspan(size_t(from * 16000), size_t((to - from) * 16000)));
        return samples;
    }
    // The mean power of the samples from one second to another.
    static double power(const std::vector<int16_t>& samples, double from, double to)
    {
        const auto part = std::span(samples).subspan(size_t(from * 16000), size_t((to - from) * 16000));
        return flux_audio_testing::energy(part) / double(part.size());
    }
};

// Bob talks for the first seven seconds, alice from the fourth to the twelfth. Before alice
// talks, what bob hears of himself, alice's room sending his voice back, stays below -30 dB of
// what he says (the canceller takes 24 dB or more off the echo: without it bob would hear himself
// at about -9 dB). While both talk, bob hears alice within 3 dB of how he hears her alone later
// (the voice path's own gain, the codec's and the playback volume's, is the same for both).
TEST_P(SdkWholeCallInARoom, TheFarEndDoesNotHearItselfAndHearsTheNearTalker)
{
    const auto bob_voice = voice(11, 0, 7), alice_voice = voice(23, 4, 12);
    sound_test::write_file(sounds.path("bob-voice.wav"), sound_test::wav_data(bob_voice, 16000));
    sound_test::write_file(sounds.path("alice-voice.wav"), sound_test::wav_data(alice_voice, 16000));
    alice.use(alice_microphone(), "room:alice");
    bob.play("file:" + sounds.path("bob-voice.wav"), sounds.path("bob.wav"));
    void* from = nullptr;
    void* to = nullptr;
    ASSERT_NO_FATAL_FAILURE(answered(from, to));
    talk(11s);
    alice.hangs_up(from);
    bob.ends(to);
    alice.stop();
    bob.stop();

    int rate = 0;
    const std::vector<int16_t> at_bob = kept("bob.wav", rate);
    ASSERT_EQ(rate, 16000);
    ASSERT_GE(at_bob.size(), size_t(10.5 * rate));
    // The windows leave half a second for the streams' starts and the way through.
    const auto heard_db = [&](const std::vector<int16_t>& said, double from, double to) {
        return 10 * std::log10(power(at_bob, from, to) / power(said, from, to));
    };
    const double returned_db = heard_db(bob_voice, 2, 3.5);
    const double near_db = heard_db(alice_voice, 4.5, 6.5) - heard_db(alice_voice, 8, 10.5);
    std::printf("[ figures ] bob's own voice back at %.1f dB; alice while both talk %+.1f dB\n", returned_db, near_db);
    EXPECT_LE(returned_db, -30.0);
    EXPECT_LE(std::abs(near_db), 3.0);
}

INSTANTIATE_TEST_SUITE_P(Proxies, SdkWholeCallInARoom, testing::Values(Proxy::service, Proxy::standard),
                         [](const testing::TestParamInfo<Proxy>& info) { return proxy_name(info.param); });

// Calls that are never answered end on alice's side with the reason of their refusal.
TEST_P(SdkWholeCall, AnUnansweredCallEndsWithTheReasonOfItsRefusal)
{
    const struct {
        const char* name;
        const char* callee;
        std::function<void(Party&, void*)> refuse; // bob's answer to the call that reached him, if any
        int32_t reason;
    } rows[] = {
        {"declined", "bob", [](Party& bob, void* to) { prlsdk_decline_in_call(bob.handle(), to); }, 5},
        {"busy", "bob",
         [](Party& bob, void* to) {
             bob.sdk->get_queue().post(ev::session_api_call_t(static_cast<prlsdk::session_base*>(to),
                                                              ev::api::decline_incoming(0)));
         },
         17},
        {"unknown user", "nobody", nullptr, 6},
        {"no answer", "bob-away", [](Party&, void*) {}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        void* from = alice.call(row.callee);
        if (row.refuse) {
            void* to = arrives();
            ASSERT_NE(to, nullptr);
            prlsdk_process_incoming_call(bob.handle(), to);
            row.refuse(bob, to);
            bob.ends(to);
        }
        EXPECT_EQ(alice.ends(from), row.reason);
    }
}

// The media path of a call: the peers' own addresses, or the relay only ("CsForceRelay"; the
// scripted relay allocates and forwards, coturn answers STUN as before).
enum class MediaPath { direct, relay };

class SdkWholeVideoCall : public SdkWholeCallBase, public testing::WithParamInterface<std::tuple<Proxy, MediaPath>> {
public:
    Proxy proxy() const override { return std::get<Proxy>(GetParam()); }
    MediaPath path() const { return std::get<MediaPath>(GetParam()); }
    void SetUp() override
    {
        if (path() == MediaPath::relay)
            settings.set("CsForceRelay", 1);
        SdkWholeCallBase::SetUp();
    }

    // The party's snapshot of the remote picture: the peer's pattern; then freed.
    void snapshot(Party& party, void* call, int seed)
    {
        prlsdk_video_get_snapshot(party.handle(), call, 0);
        const std::optional<HostSeen> shot = party.next(PRLSDK_CB_SNAPSHOT);
        ASSERT_TRUE(shot);
        EXPECT_EQ(shot->call, call);
        ASSERT_EQ(shot->words.size(), 4u);
        const int width = shot->words[1], height = shot->words[2];
        ASSERT_EQ(width, 640);
        ASSERT_EQ(height, 480);
        ASSERT_EQ(shot->words[3], width * height * 3 / 2);
        ASSERT_NE(shot->pixels, nullptr);
        const std::optional<double> psnr =
            parlane_test::PatternPsnr(static_cast<const unsigned char*>(shot->pixels), width, height, seed);
        ASSERT_TRUE(psnr) << "a snapshot without the pattern's stamp";
        EXPECT_GE(*psnr, 30);
        const tag_prlsdk_video_snapshot record{shot->words[0], {width, height}, const_cast<void*>(shot->pixels),
                                               uint32_t(shot->words[3])};
        prlsdk_video_free_snapshot(party.handle(), call, &record);
    }

    // The datagrams and reads that the relay forwarded.
    int relayed()
    {
        return relay.forwarded() + relay_udp[0]->forwarded() + relay_udp[1]->forwarded();
    }

    Pictures at_alice{bob_seed}, at_bob{alice_seed};
};

// Alice calls bob with sound and pictures; each side's renderer shows the other's pattern, a
// snapshot of the remote picture on each side is the other's pattern too, and each hears the
// other's tone.
TEST_P(SdkWholeVideoCall, EachSeesTheOthersPatternAndASnapshotOfItAndHearsTheOthersTone)
{
    alice.play("tone:440", sounds.path("alice.wav"));
    bob.play("tone:660", sounds.path("bob.wav"));
    show(alice, alice_seed, at_alice);
    show(bob, bob_seed, at_bob);
    void* from = alice.call("bob", true);
    const std::optional<HostSeen> told = bob.next(PRLSDK_CB_INCOMING_CALL);
    ASSERT_TRUE(told) << kamailio.log();
    ASSERT_TRUE(told->media);
    EXPECT_EQ(told->media->video_mode, PRLSDK_MEDIA_MODE_SENDRECV) << "pictures offered";
    void* to = told->call;
    prlsdk_process_incoming_call(bob.handle(), to);
    prlsdk_accept_in_call(bob.handle(), to);
    ASSERT_NO_FATAL_FAILURE(connect(from, to));

    // A loaded machine may take seconds before the first key frame is through.
    EXPECT_TRUE(at_alice.in_a_row(10, 30, 20s)) << "alice sees bob's pattern";
    EXPECT_TRUE(at_bob.in_a_row(10, 30, 20s)) << "bob sees alice's pattern";
    snapshot(alice, from, bob_seed);
    snapshot(bob, to, alice_seed);
    if (path() == MediaPath::relay)
        EXPECT_GE(relayed(), 20) << "the ten pictures each way went through the relay";
    else
        EXPECT_LT(relayed(), 20) << "the pictures went straight to the peer"; // the checks may use the relay first

    talk(2s);
    sound_test::ClosedFiles closed(sounds.path(""));
    alice.hangs_up(from);
    bob.ends(to);
    // A sink keeps what it heard when its stream closes, with the call.
    for (const auto& [sink, heard] : {std::pair{"alice.wav", 660.0}, std::pair{"bob.wav", 440.0}}) {
        ASSERT_TRUE(closed.closes(sink, 5s)) << sink;
        int rate = 0;
        const std::vector<int16_t> samples = kept(sink, rate);
        ASSERT_GT(rate, 0) << sink;
        EXPECT_NEAR(parlane_test::voice_pitch(samples, rate), heard, heard / 100) << sink;
    }
}

INSTANTIATE_TEST_SUITE_P(Proxies, SdkWholeCall, testing::Values(Proxy::service, Proxy::standard),
                         [](const testing::TestParamInfo<Proxy>& proxy) { return proxy_name(proxy.param); });

INSTANTIATE_TEST_SUITE_P(Paths, SdkWholeVideoCall,
                         testing::Combine(testing::Values(Proxy::service, Proxy::standard),
                                          testing::Values(MediaPath::direct, MediaPath::relay)),
                         [](const testing::TestParamInfo<std::tuple<Proxy, MediaPath>>& call) {
                             return std::string(proxy_name(std::get<Proxy>(call.param))) +
                                    (std::get<MediaPath>(call.param) == MediaPath::direct ? "Direct" : "Relay");
                         });

} // namespace
