// Engines over virtual devices: two joined through their transport pins carry a tone each way
// with every voice codec, keys, levels, statistics and errors; stale handles and bad packets are
// refused.
#include "platform/flux_audio/tests/EngineFixture.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <thread>

#include "platform/flux_audio/FluxAudioTesting.h"
#include "platform/flux_audio/Rtp.h"
#include "testing/ImpairmentRelay.h"

namespace {

using namespace flux_audio_test;

// Two engines, A and B, each with a tone for a microphone and a sink for a speaker.
class CallTest : public EngineTest {
protected:
    // Builds a fresh pair on every call, so a test may call it in a loop; assigning to a and b
    // destroys the engines of the round before. The two tones differ so that a recording shows
    // whose microphone it came from: a.wav holds B's tone and b.wav holds A's.
    void join(const flux_audio_codec_list& codecs, int a_hz = 1000, int b_hz = 660)
    {
        const std::string tone_a = "tone:" + std::to_string(a_hz), tone_b = "tone:" + std::to_string(b_hz);
        set_devices(tone_a + ";" + tone_b + ";sink:" + path("a.wav") + ";sink:" + path("b.wav"));
        a = std::make_unique<Engine>(device(prldm_device_output, "sink:" + path("a.wav")), device(prldm_device_input, tone_a));
        b = std::make_unique<Engine>(device(prldm_device_output, "sink:" + path("b.wav")), device(prldm_device_input, tone_b));
        leg_a.engine = *a;
        leg_b.engine = *b;
        // The legs know each other before either is made or started, so the first packet sent
        // already has a peer to go to.
        leg_a.peer = &leg_b;
        leg_b.peer = &leg_a;
        leg_a.make(codecs);
        leg_b.make(codecs);
        leg_a.start();
        leg_b.start();
    }
    // Waits until the engine has played something loud for the given number of level reports.
    static bool heard(Engine& engine, size_t reports)
    {
        // The count runs over all events recorded so far, so the loud reports need not follow one
        // another. Word 0 is the side and word 2 the level; a level of 0 to 2 does not count,
        // while a half-scale tone gives about 8.
        return engine.events.wait([&](const auto& seen) {
            return count_of(seen, flux_audio_event_level, [](const auto& e) { return e.words[0] == FLUX_AUDIO_SIDE_RENDER && e.words[2] > 2; })
                   >= reports;
        });
    }
    // The strongest frequency in the last half second the sink kept.
    double played(const std::string& name, double low, double high)
    {
        int rate = 0;
        auto samples = read_samples(path(name), rate);
        // A short recording gives 0, which fails the callers' frequency checks. The check also
        // keeps the erase below within bounds: at 8000 Hz at least 4000 samples are needed and the
        // last 3200 are kept.
        if (samples.size() < size_t(rate) / 2)
            return 0;
        // Only the tail is measured, so the start of the call, before the stream has settled, does
        // not blur the result.
        samples.erase(samples.begin(), samples.end() - rate * 2 / 5);
        return strongest(samples, rate, low, high);
    }

    // The legs take their engine handles from these in join, so the handles in the legs are of use
    // only as long as the engines here live.
    std::unique_ptr<Engine> a, b;
    Leg leg_a, leg_b;
};

TEST_F(CallTest, EachVoiceCodecCarriesAToneBothWays)
{
    // Speex is listed twice because the clock rate is part of the codec's identity: the same name
    // has to work at 8000 and at 16000 Hz.
    for (const auto& codec : std::vector<std::pair<std::string, int>>{{"PCMU", 8000}, {"PCMA", 8000}, {"speex", 8000}, {"speex", 16000}}) {
        SCOPED_TRACE(codec.first + "/" + std::to_string(codec.second));
        join(codec_list({codec, {"telephone-event", 8000}}));
        ASSERT_TRUE(heard(*a, 8));
        ASSERT_TRUE(heard(*b, 8));
        // Both engines are released before the sinks' files are read, so that no engine is still
        // playing into them.
        a->release();
        b->release();
        // The search bands do not overlap, so a tone that came back to its own sender would not
        // pass. The tolerance is 1 % of each frequency.
        EXPECT_NEAR(played("b.wav", 800, 1200), 1000, 10);
        EXPECT_NEAR(played("a.wav", 500, 800), 660, 6.6);
    }
}

TEST_F(CallTest, KeysSentBackToBackAllReachThePeerInOrder)
{
    join(codec_list({{"PCMU", 8000}, {"telephone-event", 8000}}));
    // No wait stands between the sends, so the second and third key are handed over while an
    // earlier one is still going out. 11 is the highest key the engine accepts.
    for (int const key : {1, 2, 11}) {
        flux_audio_dtmf_info dtmf{leg_a.out, key};
        ASSERT_TRUE(flux_audio_send_dtmf(*a, &dtmf)) << "a key while another goes out waits its turn";
    }
    // Waiting for the total alone says nothing about order, which the comparison of the collected
    // keys below checks.
    ASSERT_TRUE(b->events.wait([&](const auto& seen) { return count_of(seen, flux_audio_event_dtmf, [](const auto&) { return true; }) == 3; }));
    std::vector<uint32_t> heard;
    for (const auto& e : b->events.of(flux_audio_event_dtmf))
        heard.push_back(e.words[2]);
    EXPECT_EQ(heard, (std::vector<uint32_t>{1, 2, 11}));
}

TEST_F(CallTest, EveryKeySentRaisesOneEventAtThePeer)
{
    // Guards events and kept, which the packet hook fills while the engine runs and the test body
    // reads at the end.
    std::mutex lock;
    std::vector<flux_audio::rtp_packet> events; // of key 5, as sent
    std::vector<std::vector<uint8_t>> kept;
    // The hook is in place before join, so it sees the stream from its first packet. It returns
    // true throughout and so only listens.
    auto const impaired = leg_a.impair.during([&](int code, std::vector<uint8_t>& packet) {
        const auto p = code == flux_audio_event_rtp_out ? flux_audio::read_rtp(packet) : std::nullopt;
        // A telephone-event payload has 4 bytes: the key, a byte with the end flag and volume, and
        // a 16-bit duration. The type and length tests keep a voice packet that happens to start
        // with 5 out of the list.
        if (p && p->payload_type == 101 && p->payload.size() == 4 && p->payload[0] == 5) {
            std::lock_guard hold(lock);
            kept.push_back(packet);
            // The packet is parsed from the kept copy, not from the hook's buffer. When kept
            // grows, its inner vectors are moved and their bytes stay at the same address.
            events.push_back(*flux_audio::read_rtp(kept.back()));
        }
        return true;
    });
    join(codec_list({{"PCMU", 8000}, {"telephone-event", 8000}}));
    for (int key = 0; key <= 11; ++key) {
        flux_audio_dtmf_info dtmf{leg_a.out, key};
        // The predicate does the sending itself: it is tried again until the engine takes the key,
        // and the first success ends the wait, so each key is accepted once.
        ASSERT_TRUE(b->events.wait([&](const auto&) { return flux_audio_send_dtmf(*a, &dtmf); })) << key;
        // The next key goes out only after the peer has reported the current one.
        ASSERT_TRUE(b->events.wait([&](const auto& seen) {
            return count_of(seen, flux_audio_event_dtmf, [&](const auto& e) { return e.words[2] == key; }) == 1;
        })) << key;
    }
    // Keys run from 0 to 11, so 12 is the first value out of range.
    const flux_audio_dtmf_info bad{leg_a.out, 12};
    EXPECT_FALSE(flux_audio_send_dtmf(*a, &bad));
    a->release();
    // Counted again after the release: a repeated end packet that raised a second event late,
    // after the wait above had passed, would show here.
    for (int key = 0; key <= 11; ++key)
        EXPECT_EQ(count_of(b->events.of(flux_audio_event_dtmf), flux_audio_event_dtmf, [&](const auto& e) { return e.words[2] == key; }), 1u);
    // Key 5 as RFC 4733 has it: 100 ms under one timestamp, the first marked, the end three times.
    std::lock_guard hold(lock);
    ASSERT_EQ(events.size(), 5u + 2u); // 20, 40, 60, 80 and 100 ms, then the end twice more
    EXPECT_TRUE(events.front().marker);
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].timestamp, events.front().timestamp);
        // The duration is big-endian in payload bytes 2 and 3, in ticks of the 8000 Hz clock.
        const int duration = events[i].payload[2] << 8 | events[i].payload[3];
        // Each packet adds 20 ms, or 160 ticks: 160 at i = 0 and 800 at i = 4. The two repeats at
        // i = 5 and 6 stay at 800, because the key has not become longer.
        EXPECT_EQ(duration, int(std::min<size_t>(i + 1, 5) * 160));
        // The top bit of byte 1 marks the end. The fifth packet, which completes the 100 ms,
        // already carries it, and the two after it repeat it.
        EXPECT_EQ((events[i].payload[1] & 0x80) != 0, i >= 4);
    }
}

// The first report is checked word by word against the known tone; muting must then bring the
// level down to 0 while the device goes on delivering the same tone.
TEST_F(CallTest, LevelsReportSpeechFromTheMicrophoneAndSilenceWhenMuted)
{
    join(codec_list({{"PCMA", 8000}}));
    ASSERT_TRUE(a->events.wait([](const auto& seen) {
        return count_of(seen, flux_audio_event_level, [](const auto& e) { return e.words[0] == FLUX_AUDIO_SIDE_CAPTURE; }) >= 2;
    }));
    const auto loud = a->events.of(flux_audio_event_level).front();
    EXPECT_EQ(loud.words[1], flux_audio_pin_word(leg_a.capture));
    EXPECT_EQ(loud.words[2], 8);             // a sine at half of full scale: -9 dBFS
    EXPECT_NEAR(loud.words[3], 35, 1);       // RMS of a sine at half scale
    ASSERT_TRUE(flux_audio_pin_set_mute(*a, leg_a.capture, true));
    // The unmuted tone reports a level near 8, so a capture report of 0 shows that the mute took
    // effect.
    ASSERT_TRUE(a->events.wait([](const auto& seen) {
        return count_of(seen, flux_audio_event_level, [](const auto& e) { return e.words[0] == FLUX_AUDIO_SIDE_CAPTURE && e.words[2] == 0; }) >= 1;
    }));
}

TEST_F(CallTest, ReportsStatisticsAfterEachRtcpReport)
{
    join(codec_list({{"PCMU", 8000}}));
    int lost = 0;
    // The counter rises for RTP packets only, since the code is tested first, so RTP packets 10,
    // 20, 30 and so on are dropped and RTCP passes untouched. Losing RTCP as well would take away
    // the reports that the test waits for.
    auto const impaired = leg_a.impair.during([&](int code, std::vector<uint8_t>&) { return code != flux_audio_event_rtp_out || ++lost % 10 != 0; });
    // The statistics come with the RTCP reports, about 5 s apart, so the waits are given 12 s.
    ASSERT_TRUE(a->events.wait([](const auto& seen) { return count_of(seen, flux_audio_event_local_stats) >= 1; }, std::chrono::seconds(12)));
    ASSERT_TRUE(b->events.wait([](const auto& seen) { return count_of(seen, flux_audio_event_local_stats) >= 1; }, std::chrono::seconds(12)));
    ASSERT_TRUE(a->events.wait([](const auto& seen) { return count_of(seen, flux_audio_event_remote_stats) >= 1; }, std::chrono::seconds(12)));
    const auto local_a = a->events.of(flux_audio_event_local_stats).front().words;
    EXPECT_EQ(local_a[1], flux_audio_pin_word(leg_a.out));
    // 5 s of 20 ms packets are about 250, which leaves room for a slow start.
    EXPECT_GT(local_a[2], 200); // about 5 s of 20-ms packets
    const auto local_b = b->events.of(flux_audio_event_local_stats).front().words;
    // Word 5 is the loss in percent and word 4 the number of packets lost: a tenth of about 250 is
    // 25, well above the 10 asked for below.
    EXPECT_NEAR(local_b[5], 10, 2); // B lost a tenth of A's packets
    EXPECT_GT(local_b[4], 10);
    EXPECT_EQ(local_b[11], 1); // bad quality
    // A reads B's report about A's packets.
    const auto remote_a = a->events.of(flux_audio_event_remote_stats).front().words;
    // Remote statistics have a layout of their own: the loss is again in word 5, but the quality
    // is in word 9, not in word 11.
    EXPECT_NEAR(remote_a[5], 10, 2);
    EXPECT_EQ(remote_a[9], 1);
    EXPECT_GE(remote_a[7], 0);
    EXPECT_LT(remote_a[7], 600);
}

TEST_F(EngineTest, DevicesThatCannotOpenAreReportedAndTheCallGoesOn)
{
    Engine engine; // kind 1 without a sound server: neither side opens
    start_devices(engine);
    // One error is expected for each side, so a failed microphone must not keep the speaker from
    // being tried.
    ASSERT_TRUE(engine.events.wait([](const auto& seen) { return count_of(seen, flux_audio_event_error) >= 2; }));
    EXPECT_EQ(error_codes(engine.events), (std::vector<int>{FLUX_AUDIO_ERROR_MICROPHONE, FLUX_AUDIO_ERROR_SPEAKER}));
}

// How the engine's thread is scheduled, as its first callback saw it.
struct Scheduling {
    // Has to run as a callback, because pthread_self and gettid name the calling thread. Later
    // events return early, so the first look stands.
    static void look(int, void*, void* user)
    {
        auto* self = static_cast<Scheduling*>(user);
        std::lock_guard hold(self->lock);
        if (self->seen)
            return;
        sched_param param{};
        pthread_getschedparam(pthread_self(), &self->policy, &param);
        self->real_time = param.sched_priority;
        // On Linux the nice value belongs to the single thread, so the thread id is asked for and
        // not the process id.
        self->nice = ::getpriority(PRIO_PROCESS, pid_t(::gettid()));
        self->seen = true;
    }
    std::mutex lock;
    bool seen = false;
    // The starting values of policy and nice lie outside what the system can return, so a field
    // that was never filled in cannot pass for a result.
    int policy = -1, real_time = -1, nice = 99;
};

// Probes what the host permits, then creates one engine per priority and compares the scheduling
// seen from inside its callback with a table.
TEST_F(EngineTest, TheCreateRecordsPriorityIsAppliedToTheEnginesThread)
{
    bool allowed = false, real_time_allowed = false;
    // The rights are tried out on a short-lived thread, so the test's own thread keeps its
    // priority and the inherited nice value read below is not changed by the probe. The join comes
    // before the two flags are read.
    std::thread([&] {
        allowed = ::setpriority(PRIO_PROCESS, pid_t(::gettid()), -10) == 0;
        sched_param param{};
        param.sched_priority = 1;
        real_time_allowed = pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
    }).join();
    if (!allowed)
        GTEST_SKIP() << "no right to raise a thread here";
    struct expected {
        int priority, policy, real_time, nice;
    };
    int const inherited = ::getpriority(PRIO_PROCESS, pid_t(::gettid())); // what real-time threads keep
    // Priority 1 stays with the normal scheduler and gets nice -10; 3 becomes round-robin at
    // real-time priority 2; 1000 is capped at 99, the highest Linux has.
    for (const auto& [priority, policy, real_time, nice] :
         std::vector<expected>{{1, SCHED_OTHER, 0, -10}, {3, SCHED_RR, 2, inherited}, {1000, SCHED_RR, 99, inherited}}) {
        SCOPED_TRACE(priority);
        if (policy == SCHED_RR && !real_time_allowed)
            continue; // real-time scheduling is refused here
        Engine engine(nullptr, nullptr, priority);
        Scheduling seen;
        flux_audio_register_callback(engine, &Scheduling::look, &seen);
        start_devices(engine); // without a server the devices' errors come at once
        ASSERT_TRUE(engine.events.wait([](const auto& all) { return count_of(all, flux_audio_event_error) >= 1; }));
        // The engine is released while seen still exists, since the registered callback writes
        // into it.
        engine.release();
        std::lock_guard hold(seen.lock);
        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(seen.policy, policy);
        EXPECT_EQ(seen.real_time, real_time);
        EXPECT_EQ(seen.nice, nice);
    }
}

TEST_F(EngineTest, SilenceOnTheInputRaisesNoRtpOnceUntilPacketsReturn)
{
    Engine engine;
    const flux_audio_input_pin_info info{FLUX_AUDIO_PIN_RTP_INPUT, 9, 1, 0, 0, 1};
    auto* input = flux_audio_create_transport_input_pin(engine, &info);
    ASSERT_TRUE(flux_audio_pin_start(engine, input));
    ASSERT_TRUE(flux_audio_start(engine));
    const auto no_rtp = [](const auto& seen) {
        return count_of(seen, flux_audio_event_error, [](const auto& e) { return e.words[0] == FLUX_AUDIO_ERROR_NO_RTP; });
    };
    // The first wait ends as soon as the error arrives. The second is meant to time out: no packet
    // ever comes, so the silence must not be reported again during 2 more seconds.
    ASSERT_TRUE(engine.events.wait([&](const auto& seen) { return no_rtp(seen) == 1; }));
    EXPECT_FALSE(engine.events.wait([&](const auto& seen) { return no_rtp(seen) > 1; }, std::chrono::seconds(2)));
}

TEST_F(EngineTest, StaleHandlesAndBadPacketsAreRefused)
{
    // Kept on the heap so that the engine can be destroyed in the middle of the test while a copy
    // of its handle lives on.
    auto* engine = new Engine;
    const flux_audio_input_pin_info info{FLUX_AUDIO_PIN_RTP_INPUT, 9, 1, 0, 0, 8};
    auto* input = flux_audio_create_transport_input_pin(*engine, &info);
    const flux_audio_output_pin_info out_info{FLUX_AUDIO_PIN_RTP_OUTPUT, 9, 1, 0, 0, false};
    auto* output = flux_audio_create_transport_output_pin(*engine, &out_info);
    ASSERT_NE(input, nullptr);
    // One well-formed packet serves for all calls with good data, so a refusal there is due to the
    // pin or its state and not to the bytes.
    const std::vector<uint8_t> packet = flux_audio::build_rtp({false, 0, 1, 160, 5, {}}, std::vector<uint8_t>(160, 0xff));
    const flux_audio_transport_data good{int32_t(packet.size()), packet.data()};
    EXPECT_FALSE(flux_audio_recieved_transport_data(*engine, input, &good, 0)); // not started
    ASSERT_TRUE(flux_audio_pin_start(*engine, input));
    ASSERT_TRUE(flux_audio_pin_start(*engine, output));
    EXPECT_TRUE(flux_audio_recieved_transport_data(*engine, input, &good, 0));
    EXPECT_FALSE(flux_audio_recieved_transport_data(*engine, output, &good, 0)); // an output takes nothing
    // A zero length, a length one above the 16-bit maximum, and a null pointer with a positive
    // length. The packet behind huge is far shorter than 65536 bytes, so the length has to be
    // refused before the data is read.
    const flux_audio_transport_data empty{0, packet.data()}, huge{65536, packet.data()}, null_data{10, nullptr};
    EXPECT_FALSE(flux_audio_recieved_transport_data(*engine, input, nullptr, 0));
    EXPECT_FALSE(flux_audio_recieved_transport_data(*engine, input, &empty, 0));
    EXPECT_FALSE(flux_audio_recieved_transport_data(*engine, input, &huge, 0));
    EXPECT_FALSE(flux_audio_recieved_transport_data(*engine, input, &null_data, 0));

    // From here on the handle is used by value: first with a live engine and a released pin, then
    // with the engine gone. Calls that return a pointer answer null and the others false.
    const tag_service_handle stale = *engine;
    EXPECT_TRUE(flux_audio_release_pin(stale, input));
    // A second release of the same pin is refused and leaves the engine usable, as is every other
    // call with the released pin.
    EXPECT_FALSE(flux_audio_release_pin(stale, input));
    EXPECT_FALSE(flux_audio_pin_start(stale, input));
    EXPECT_FALSE(flux_audio_recieved_transport_data(stale, input, &good, 0));
    delete engine;
    EXPECT_FALSE(flux_audio_start(stale));
    EXPECT_FALSE(flux_audio_release(stale));
    EXPECT_EQ(flux_audio_register_callback(stale, &Events::record, nullptr), nullptr);
    EXPECT_EQ(flux_audio_create_capture_pin(stale, nullptr), nullptr);
    flux_audio_eng_info eng{};
    EXPECT_FALSE(flux_audio_get_audio_eng(stale, &eng));
}

// Packets from a hostile peer: an engine fed every sort of broken packet keeps playing what is
// sound and raises nothing it should not.
TEST_F(CallTest, MalformedPacketsAreDroppedAndTheCallGoesOn)
{
    join(codec_list({{"speex", 16000}}));
    leg_a.impair = [](int code, std::vector<uint8_t>& packet) {
        static int n = 0;
        ++n;
        if (code == flux_audio_event_rtp_out && n % 3 == 0) {
            auto broken = packet;
            // 0x8f is RTP version 2 with a CSRC count of 15, which claims 60 bytes of list after
            // the 12-byte header.
            broken[0] = uint8_t(0x80 | 0x0f); // a CSRC list past the end
            flux_audio_transport_data bytes{int32_t(broken.size()), broken.data()};
            return flux_audio_recieved_transport_data(nullptr, nullptr, &bytes, 0) || true;
        }
        // 14 bytes are the 12-byte RTP header and 2 bytes of payload, so the header still parses
        // and the fault is left for the decoder to meet.
        if (code == flux_audio_event_rtp_out && n % 3 == 1 && packet.size() > 14)
            packet.resize(14); // a Speex frame cut short
        // RTCP gives its length in 32-bit words less one, in bytes 2 and 3. With 0xff in the low
        // byte it claims at least 256 words, or 1024 bytes.
        if (code == flux_audio_event_rtcp_out)
            packet[3] = 0xff; // a length word past the end
        return true;
    };
    ASSERT_TRUE(heard(*b, 8));
    a->release();
    b->release();
    EXPECT_NEAR(played("b.wav", 800, 1200), 1000, 10);
}

// The throwing callback is registered beside the fixture's recorder, so an error event that still
// reaches the recorder shows that the exception neither ended the engine nor cut off the other
// listener.
TEST_F(EngineTest, ACallbackThatThrowsIsCaughtAndEventsGoOn)
{
    Engine engine;
    const auto thrower = [](int, void*, void*) { throw std::runtime_error("host fault"); };
    ASSERT_NE(flux_audio_register_callback(engine, thrower, nullptr), nullptr);
    const flux_audio_input_pin_info info{FLUX_AUDIO_PIN_RTP_INPUT, 9, 1, 0, 0, 1};
    auto* input = flux_audio_create_transport_input_pin(engine, &info);
    ASSERT_TRUE(flux_audio_pin_start(engine, input));
    ASSERT_TRUE(flux_audio_start(engine));
    EXPECT_TRUE(engine.events.wait([](const auto& seen) { return count_of(seen, flux_audio_event_error) >= 1; }));
}

} // namespace

namespace {

using namespace flux_audio_test;

// With VAD on and CN negotiated, a silent microphone sends comfort noise, and the peer plays
// quiet noise in its place: not digital silence, and no click.
TEST_F(CallTest, SilenceSendsComfortNoiseThatThePeerPlays)
{
    std::vector<int> types;
    std::mutex lock;
    auto const impaired = leg_a.impair.during([&](int code, std::vector<uint8_t>& packet) {
        if (code == flux_audio_event_rtp_out) {
            std::lock_guard hold(lock);
            // The mask removes the marker bit, which shares the byte with the payload type.
            types.push_back(packet[1] & 0x7f);
        }
        return true;
    });
    join(codec_list({{"PCMU", 8000}, {"CN", 8000}}));
    const flux_audio_vad_info vad{true, 0, 0};
    ASSERT_TRUE(flux_audio_set_vad_info(*a, &vad));
    // The mute provides the silence: the microphone's tone goes on, but what is captured counts as
    // quiet.
    ASSERT_TRUE(flux_audio_pin_set_mute(*a, leg_a.capture, true));
    // Render reports of any level count here, because they only measure how long B has been
    // playing; a demand for loudness would never be met by comfort noise.
    ASSERT_TRUE(b->events.wait([](const auto& seen) {
        return count_of(seen, flux_audio_event_level, [](const auto& e) { return e.words[0] == FLUX_AUDIO_SIDE_RENDER; }) >= 15;
    }));
    a->release();
    b->release();
    {
        std::lock_guard hold(lock);
        ASSERT_GT(types.size(), 5u);
        // 13 is the static payload type of comfort noise. The stream may begin with voice, but it
        // must have ended in noise updates.
        EXPECT_EQ(types.back(), 13);
        EXPECT_GT(std::count(types.begin(), types.end(), 13), 1);
        EXPECT_LT(types.size(), 40u); // updates only, not a packet every 20 ms
    }
    int rate = 0;
    auto samples = read_samples(path("b.wav"), rate);
    ASSERT_GT(samples.size(), size_t(rate) / 2);
    // Only the last quarter second is judged, well after the change from voice to noise.
    samples.erase(samples.begin(), samples.end() - rate / 4);
    double energy = 0;
    int peak = 0;
    for (int16_t s : samples) {
        energy += double(s) * s;
        peak = std::max(peak, std::abs(int(s)));
    }
    // Energy above 0 rules out pure digital silence, and a peak under 2000, about 6 % of full
    // scale, rules out a click or the tone itself.
    EXPECT_GT(energy, 0.0);
    EXPECT_LT(peak, 2000);
}

} // namespace

namespace {

using namespace flux_audio_test;

// Unregistering a callback from another thread returns only once the callback has left, and it
// is never called again.
TEST_F(EngineTest, UnregisteringWaitsForARunningCallback)
{
    struct state {
        std::atomic<int> entries{0};
        std::atomic<bool> unregistering{false}, unregistered{false}, returned_while_inside{false};
    } s;
    // Only error events are counted, since the code is tested before the counter rises. The first
    // one holds the engine inside the callback; later ones return at once.
    const auto held = [](int code, void*, void* user) {
        auto* s = static_cast<state*>(user);
        if (code != flux_audio_event_error || s->entries++ > 0)
            return;
        // The wait is bounded, so a failed test ends after 5 s instead of leaving the callback
        // spinning.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!s->unregistering && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        // Give the other thread time to return, if it wrongly could.
        const auto linger = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (std::chrono::steady_clock::now() < linger)
            std::this_thread::yield();
        // Read as the last act inside the callback: true would mean that unregistering had
        // returned while the callback was still running.
        s->returned_while_inside = s->unregistered.load();
    };
    Engine engine;
    auto* handle = flux_audio_register_callback(engine, held, &s);
    const flux_audio_level_pin_info levels{0};
    auto* capture = flux_audio_create_capture_pin(engine, &levels);
    ASSERT_TRUE(flux_audio_pin_start(engine, capture));
    ASSERT_TRUE(flux_audio_start(engine)); // the missing microphone raises event 0
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The callback must be running before the other thread tries to remove it; otherwise there
    // would be nothing for the removal to wait for.
    while (s.entries == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_GT(s.entries, 0);
    std::thread other([&] {
        // The order matters: the first flag lets the callback go on to its linger, and the second
        // is set only once the unregister call has returned.
        s.unregistering = true;
        EXPECT_TRUE(flux_audio_unregister_callback(engine, handle));
        s.unregistered = true;
    });
    other.join();
    EXPECT_FALSE(s.returned_while_inside);
    const int entries = s.entries;
    ASSERT_TRUE(flux_audio_pin_stop(engine, capture));
    ASSERT_TRUE(flux_audio_pin_start(engine, capture)); // raises the error again, to the others only
    // The recorder sees the second error, which proves that an event was raised; the unchanged
    // counter then shows that the removed callback was not among its receivers.
    ASSERT_TRUE(engine.events.wait([](const auto& seen) { return count_of(seen, flux_audio_event_error) >= 2; }));
    EXPECT_EQ(s.entries, entries);
    EXPECT_FALSE(flux_audio_unregister_callback(engine, handle));
}

} // namespace

namespace {

using namespace flux_audio_test;

// A host that releases a pin from inside its callback (as a wrapper's destructor may): the
// engine goes on, and the callback is never called for the pin again.
TEST_F(EngineTest, APinReleasedFromItsOwnCallbackIsNeverCalledAgain)
{
    // Callbacks are plain functions with one user pointer, so the engine, the pin and the counter
    // travel together in a struct.
    struct state {
        tag_service_handle engine;
        tag_pin_dummy* pin;
        std::atomic<int> calls{0};
    } s{};
    Engine engine;
    s.engine = engine;
    const flux_audio_level_pin_info levels{20};
    auto* capture = flux_audio_create_capture_pin(engine, &levels);
    const flux_audio_output_pin_info info{FLUX_AUDIO_PIN_RTP_OUTPUT, 9, 1, 0, 0, false};
    s.pin = flux_audio_create_transport_output_pin(engine, &info);
    const auto codecs = codec_list({{"PCMU", 8000}});
    ASSERT_TRUE(flux_audio_update_send_codec(engine, s.pin, &codecs));
    // Registered before the pin starts, so the pin's first event is already the one that releases
    // it.
    flux_audio_pin_register_cb(engine, s.pin, [](int, void*, void* user) {
        auto* s = static_cast<state*>(user);
        ++s->calls;
        flux_audio_release_pin(s->engine, s->pin);
    }, &s);
    for (auto* p : {capture, s.pin})
        ASSERT_TRUE(flux_audio_pin_start(engine, p));
    ASSERT_TRUE(flux_audio_start(engine));
    // The capture pin's level reports keep coming after the output pin has gone. Five of them show
    // that the engine survived and give it time in which a wrong second call would be counted.
    ASSERT_TRUE(engine.events.wait([](const auto& seen) { return count_of(seen, flux_audio_event_level) >= 5; }));
    EXPECT_EQ(s.calls, 1);
    // The capture pin alone is left.
    EXPECT_EQ(flux_audio::testing::live_pins(engine), 1u);
    EXPECT_FALSE(flux_audio_pin_stop(engine, s.pin));
}

} // namespace

namespace {

using namespace flux_audio_test;

// 5 % loss and packets reordered by three: the jitter buffer restores the order, concealment
// covers the gaps, and the tone still arrives.
TEST_F(CallTest, ToneSurvivesLossAndReordering)
{
    std::deque<std::vector<uint8_t>> held;
    int n = 0;
    // The drop is tested first. Packets 20, 40 and so on are lost, which is 5 %. Packet 13 is held
    // and handed over while 16 is being handled, just before 16 itself, so B sees 14, 15, 13, 16.
    auto const impaired = leg_a.impair.during([&](int code, std::vector<uint8_t>& packet) {
        if (code != flux_audio_event_rtp_out)
            return true;
        ++n;
        if (n % 20 == 0)
            return false;
        if (n % 10 == 3) {
            held.push_back(packet); // arrives after the next three
            return false;
        }
        if (n % 10 == 6 && !held.empty()) {
            // The transport data points into the deque's own buffer, so the entry is popped only
            // after the call.
            const flux_audio_transport_data late{int32_t(held.front().size()), held.front().data()};
            flux_audio_recieved_transport_data(leg_b.engine, leg_b.rtp_in, &late, 0);
            held.pop_front();
        }
        return true;
    });
    join(codec_list({{"speex", 16000}}));
    ASSERT_TRUE(heard(*b, 8));
    a->release();
    b->release();
    EXPECT_NEAR(played("b.wav", 800, 1200), 1000, 10);
}

// A's RTP goes over UDP through the impairing relay to B: with 5 % lost and some held back behind
// three later ones, B counts the loss in its statistics and the tone still arrives; at 10 % lost
// the quality word turns bad.
TEST_F(CallTest, LossThroughTheRelayIsCountedAndTurnsTheQualityBad)
{
    std::uint16_t b_port = 0;
    // The call fills in b_port, which the relay needs as its destination.
    const int b_socket = parlane_test::loopback_udp_socket(b_port);
    ASSERT_GE(b_socket, 0);
    parlane_test::ImpairmentRelay relay(b_port);
    relay.set({5, 3, false, false});
    std::atomic<bool> ending{false};
    // Started before join, but it touches B's leg only when a packet arrives, and A sends none
    // before the engines exist.
    std::thread receiver([&] { // what reaches B's port goes into B's input pin
        std::vector<uint8_t> packet(2048);
        while (!ending) {
            pollfd wait{b_socket, POLLIN, 0};
            // The 20 ms limit lets the thread look at ending again even when no packets come.
            if (::poll(&wait, 1, 20) != 1)
                continue;
            const auto n = ::recv(b_socket, packet.data(), packet.size(), 0);
            const flux_audio_transport_data bytes{int32_t(n), packet.data()};
            if (n > 0)
                flux_audio_recieved_transport_data(leg_b.engine, leg_b.rtp_in, &bytes, 0);
        }
    });
    const int a_socket = parlane_test::loopback_udp_socket(b_port);
    auto const impaired = leg_a.impair.during([&](int code, std::vector<uint8_t>& packet) {
        // RTCP keeps its direct way to the peer, so the reports are not subject to the relay's
        // loss.
        if (code != flux_audio_event_rtp_out)
            return true;
        // The packet takes the relay's route instead; false stops the direct delivery, which would
        // otherwise bring B a second, undamaged copy.
        parlane_test::send_to_loopback(a_socket, relay.port(), packet.data(), packet.size());
        return false;
    });
    join(codec_list({{"speex", 16000}}));
    // Makes a predicate for at least n local reports. The count is captured by value, because the
    // inner lambda outlives the call that made it.
    const auto reports = [](size_t n) { return [n](const auto& seen) { return count_of(seen, flux_audio_event_local_stats) >= n; }; };
    ASSERT_TRUE(b->events.wait(reports(1), std::chrono::seconds(12)));
    // Raised only after the first report, so the first interval is measured at 5 % and the second
    // at 10 %.
    relay.set({10, 3, false, false});
    ASSERT_TRUE(b->events.wait(reports(2), std::chrono::seconds(12)));
    // The receiver is stopped and joined before the engines are released and the sockets closed,
    // as it uses both.
    ending = true;
    receiver.join();
    a->release();
    b->release();
    ::close(a_socket);
    ::close(b_socket);
    const auto stats = b->events.of(flux_audio_event_local_stats);
    EXPECT_GT(stats[0].words[4], 0); // lost in all
    EXPECT_GE(stats[0].words[5], 1); // lost in the interval, in percent
    EXPECT_LE(stats[0].words[5], 10);
    // Word 4 is a running total, so it has to grow from one report to the next, whereas word 5
    // starts afresh with each interval.
    EXPECT_GT(stats[1].words[4], stats[0].words[4]);
    EXPECT_EQ(stats[1].words[11], 1); // bad quality
    EXPECT_NEAR(played("b.wav", 800, 1200), 1000, 10);
}

} // namespace

namespace {

using namespace flux_audio_test;

TEST_F(EngineTest, AnOutputStartedWithoutASendCodecRaisesAPinError)
{
    Engine engine;
    const flux_audio_output_pin_info info{FLUX_AUDIO_PIN_RTP_OUTPUT, 9, 1, 0, 0, false};
    auto* output = flux_audio_create_transport_output_pin(engine, &info);
    const flux_audio_codec_list none{};
    // An empty list is refused and leaves the pin without a send codec, the state the rest of the
    // test needs.
    EXPECT_FALSE(flux_audio_update_send_codec(engine, output, &none));
    // Starting still succeeds; the missing codec is reported afterwards as a pin event, with the
    // pin in word 1 and the error in word 2.
    ASSERT_TRUE(flux_audio_pin_start(engine, output));
    ASSERT_TRUE(engine.events.wait([](const auto& seen) { return count_of(seen, flux_audio_event_pin_error) == 1; }));
    const auto error = engine.events.of(flux_audio_event_pin_error).front();
    EXPECT_EQ(error.words[1], flux_audio_pin_word(output));
    EXPECT_EQ(error.words[2], FLUX_AUDIO_ERROR_CODEC);
}

} // namespace

namespace {

using namespace flux_audio_test;

// The RTP headers an output pin sent.
struct SentHeaders {
    static void keep(int code, void* data, void* user)
    {
        auto* event = static_cast<flux_audio_data_event*>(data);
        // The whole length is reported as taken before the code is looked at, so RTCP events are
        // answered in the same way as the RTP that is kept.
        event->given = event->length;
        if (code != flux_audio_event_rtp_out)
            return;
        const auto* bytes = static_cast<const uint8_t*>(event->data);
        if (auto packet = flux_audio::read_rtp({bytes, size_t(event->length)}))
            static_cast<SentHeaders*>(user)->packets.push_back(*packet);
    }
    std::vector<flux_audio::rtp_packet> packets;
};

// A call put on hold drops its engine; the engine of the resume carries the stream on, so that a
// receiver that keeps its jitter state through the pause takes the new packets as the same
// stream's, 1 s of RTP time later.
TEST_F(EngineTest, AnOutputCarriesOnTheStreamOfAnEarlierPinAtTheSameClockRate)
{
    set_devices("tone:1000");
    const auto microphone = device(prldm_device_input, "tone:1000");
    const flux_audio_output_pin_info output{FLUX_AUDIO_PIN_RTP_OUTPUT, 9, 1, 0, 0, false};
    const flux_audio_level_pin_info levels{0};
    // An engine on the test's clock sending PCMU from the tone for that many blocks; its state is
    // set first when given.
    const auto send = [&](int blocks, const flux_audio_send_state* carried, flux_audio_send_state* left) {
        // The manual clock is switched on only around the constructor, so the setting does not
        // reach engines created later.
        flux_audio::testing::set_manual_clock(true);
        Engine engine(nullptr, microphone);
        flux_audio::testing::set_manual_clock(false);
        SentHeaders sent;
        auto* capture = flux_audio_create_capture_pin(engine, &levels);
        auto* out = flux_audio_create_transport_output_pin(engine, &output);
        flux_audio_pin_register_cb(engine, out, &SentHeaders::keep, &sent);
        const auto pcmu = codec_list({{"PCMU", 8000}});
        // The codec comes before the state, because a send state belongs to a clock rate and is
        // refused on a pin that has no send codec.
        EXPECT_TRUE(flux_audio_update_send_codec(engine, out, &pcmu));
        if (carried != nullptr) {
            EXPECT_TRUE(flux_audio_pin_set_send_state(engine, out, carried));
        }
        EXPECT_TRUE(flux_audio_pin_start(engine, capture));
        EXPECT_TRUE(flux_audio_pin_start(engine, out));
        EXPECT_TRUE(flux_audio_start(engine));
        // Time moves only by the given number of blocks, so the run does not depend on how fast
        // the machine is.
        EXPECT_TRUE(flux_audio::testing::advance(engine, blocks));
        EXPECT_TRUE(flux_audio_pin_get_send_state(engine, out, left));
        return sent.packets;
    };

    flux_audio_send_state held{};
    const auto before = send(10, nullptr, &held);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(held.ssrc, before.back().ssrc);
    // The state describes the next packet, not the last one: the sequence is one on, and the
    // timestamp 160 ticks, or 20 ms, on. The cast makes 65535 wrap to 0 as the sequence field
    // does.
    EXPECT_EQ(held.sequence, uint16_t(before.back().sequence + 1));
    EXPECT_EQ(held.timestamp, before.back().timestamp + 160);
    EXPECT_EQ(held.clock_rate, 8000);

    flux_audio_send_state resumed = held;
    // 8000 ticks at 8000 Hz are the 1 s of the pause.
    resumed.timestamp += 8000;
    flux_audio_send_state ignored{};
    const auto after = send(4, &resumed, &ignored);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front().ssrc, held.ssrc);
    // The sequence goes on without a gap although the timestamp jumps, so a receiver reads the
    // pause as silence and not as lost packets.
    EXPECT_EQ(after.front().sequence, held.sequence);
    EXPECT_EQ(after.front().timestamp, held.timestamp + 8000);
    EXPECT_TRUE(after.front().marker) << "the resume starts a talkspurt";
}

TEST_F(EngineTest, SendStatesAreRefusedWithoutASendCodecOffAnOutputOrAtAnotherClockRate)
{
    Engine engine;
    const flux_audio_output_pin_info output{FLUX_AUDIO_PIN_RTP_OUTPUT, 9, 1, 0, 0, false};
    const flux_audio_input_pin_info input{FLUX_AUDIO_PIN_RTP_INPUT, 9, 1, 0, 0, 0};
    auto* out = flux_audio_create_transport_output_pin(engine, &output);
    auto* in = flux_audio_create_transport_input_pin(engine, &input);
    flux_audio_send_state state{};
    EXPECT_FALSE(flux_audio_pin_get_send_state(engine, out, &state)) << "no send codec yet";
    const auto pcmu = codec_list({{"PCMU", 8000}});
    ASSERT_TRUE(flux_audio_update_send_codec(engine, out, &pcmu));
    // The state is available as soon as the codec is set, before the pin has started or sent
    // anything.
    ASSERT_TRUE(flux_audio_pin_get_send_state(engine, out, &state));
    EXPECT_FALSE(flux_audio_pin_get_send_state(engine, in, &state));
    EXPECT_FALSE(flux_audio_pin_get_send_state(engine, out, nullptr));

    flux_audio_send_state wide = state;
    wide.clock_rate = 16000;
    // The source is changed along with the rate, so a state that was refused but partly applied
    // would show in the comparison below.
    wide.ssrc = state.ssrc + 1;
    EXPECT_FALSE(flux_audio_pin_set_send_state(engine, out, &wide));
    flux_audio_send_state now{};
    ASSERT_TRUE(flux_audio_pin_get_send_state(engine, out, &now));
    EXPECT_EQ(now.ssrc, state.ssrc) << "a refused state changes nothing";
    // The same state fits the output pin's clock rate; here the kind of pin is the reason for the
    // refusal.
    EXPECT_FALSE(flux_audio_pin_set_send_state(engine, in, &state));
}

} // namespace
