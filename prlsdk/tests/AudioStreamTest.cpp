// Two calls' audio streams, caller and callee, in one process over real media network services
// on loopback, on the engine's virtual devices: a tone from each side's microphone is heard at
// the other's speaker, DTMF keys arrive as events, media restarts while packets flow, and the
// local description carries the telephone-event parameters.
#include "prlsdk/prlsdk/audio_stream.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/flux_audio/FluxAudioTesting.h"
#include "prlsdk/p2p/P2PCEConfig.h"
#include "prlsdk/tests/StreamTestSupport.h"
#include "prlsdk/tests/TonePairFixture.h"
#include "prlsdk/tests/p2p_channel_test_support.h"
#include "testing/prlsdk/rm_network_test_support.h"
#include "testing/LoopbackPeer.h"
#include "testing/StunServer.h"

namespace {

using namespace prlsdk;
using namespace std::chrono_literals;
using prlsdk_test::QueueReader;
using prlsdk_test::connected;
using prlsdk_test::discover;
using prlsdk_test::offer_of;
using namespace sound_test;
namespace rmnet = prlsdk::fsm::event::rmnet;
namespace fluxch = prlsdk::fsm::event::fluxch;

class HeardStream;

class AudioLoopback : public TonePairTest {
protected:
    // A side's allocation: its microphone is the virtual source named, its speaker is its sink.
    stream_allocation_info side(bool caller, const std::string& microphone, const std::string& sink)
    {
        auto media = std::make_shared<audio_media_info>(PRLSDK_MEDIA_MODE_SENDRECV);
        media->capture.push_back({device_kind_named, microphone + "\t1"});
        media->render.push_back({device_kind_named, "sink:" + sink + "\t1"});
        stream_allocation_info info = prlsdk_test::allocation(caller, PRLSDK_MEDIA_MODE_SENDRECV, media);
        info.stun_port = static_cast<uint16_t>(stun_.port);
        info.sdk_settings = &settings_;
        return info;
    }

    // Waits until the speaker has reported sound `count` times.
    static bool hears(QueueReader& reader, int count)
    {
        for (int i = 0; i < count; ++i)
            if (!reader.next<fluxch::audio_signal_level>([](const fluxch::audio_signal_level& e) { return e.side == 1 && e.level > 0; }, 10s))
                return false;
        return true;
    }
    // A tone's power summed over quarter seconds: the phase of what a sink kept jumps where the
    // receiver conceals or skips, so one transform over all of it would cancel itself out.
    static double power(const std::vector<int16_t>& samples, int hz, int rate)
    {
        const size_t window = size_t(rate) / 4;
        double sum = 0;
        for (size_t at = 0; at + window <= samples.size(); at += window)
            sum += goertzel({samples.begin() + long(at), samples.begin() + long(at + window)}, hz, rate);
        return sum;
    }

    // Two streams, connected both ways.
    void connect_pair()
    {
        caller = std::make_unique<audio_stream>(caller_queue_, side(true, "tone:440", caller_sink), 1);
        callee = std::make_unique<audio_stream>(callee_queue_, side(false, "tone:880", callee_sink), 1);
        connect(*caller, caller_reader_, *callee, callee_reader_);
    }
    static void connect(audio_stream& caller, QueueReader& caller_reader, audio_stream& callee, QueueReader& callee_reader)
    {
        ASSERT_TRUE(prlsdk_test::meet(caller, caller_reader, callee, callee_reader));
    }

    // The caller talks to a callee that notes what reaches it, and is heard.
    void talk_to_heard(HeardStream*& heard);

    settings settings_;
    orvcl::smx::event_queue caller_queue_, callee_queue_;
    QueueReader caller_reader_{caller_queue_}, callee_reader_{callee_queue_};
    std::unique_ptr<audio_stream> caller, callee;
};

TEST_F(AudioLoopback, EachSideHearsTheOthersToneAndItsKeys)
{
    connect_pair();
    const auto ours = caller->get_local_connection_info();
    std::string fmtp;
    EXPECT_TRUE(ours.extensions.get(fmtp, "fmtp", ""));
    EXPECT_EQ(fmtp, "101 0-15");
    ASSERT_FALSE(callee->snd_codecs.codecs.empty()) << "the callee chose at discovery";
    EXPECT_TRUE(caller->snd_codecs.codecs.empty()) << "the caller chooses when media starts";

    caller->start_media();
    callee->start_media();
    ASSERT_FALSE(caller->snd_codecs.codecs.empty());
    EXPECT_EQ(caller->snd_codecs.codecs[0]->get_plname(), "speex");
    ASSERT_TRUE(hears(callee_reader_, 8));
    ASSERT_TRUE(hears(caller_reader_, 8));
    for (int key = 0; key <= 11; ++key) {
        // The engine takes a key once the one before has ended.
        const auto until = std::chrono::steady_clock::now() + 5s;
        bool sent = false;
        while (!(sent = caller->send_dtmf(key)) && std::chrono::steady_clock::now() < until)
            caller_queue_.wake_up().wait(10);
        ASSERT_TRUE(sent) << key;
        EXPECT_TRUE(callee_reader_.next<fluxch::dtmf>([&](const fluxch::dtmf& e) { return e.key == key; }, 5s)) << key;
    }
    caller.reset();
    callee.reset();
    EXPECT_EQ(pitch(callee_sink), 440);
    EXPECT_EQ(pitch(caller_sink), 880);
}

// The call through a relay that loses 5 % of the datagrams each way, after a fixed pattern: both
// tones still come through, and the receiving side's reports count the packets lost.
TEST_F(AudioLoopback, BothTonesComeThroughFivePercentLossAndTheReportsCountIt)
{
    parlane_test::CallRelay relay;
    caller = std::make_unique<audio_stream>(caller_queue_, side(true, "tone:440", caller_sink), 1);
    callee = std::make_unique<audio_stream>(callee_queue_, side(false, "tone:880", callee_sink), 1);
    ASSERT_TRUE(prlsdk_test::meet(*caller, caller_reader_, *callee, callee_reader_, &relay));
    relay.set({.loss_percent = 5});
    caller->start_media();
    callee->start_media();
    ASSERT_TRUE(hears(callee_reader_, 8));
    ASSERT_TRUE(hears(caller_reader_, 8));
    for (auto [stream, reader] : {std::pair{callee.get(), &callee_reader_}, std::pair{caller.get(), &caller_reader_}}) {
        const auto report = reader->next<fluxch::audio_rtcp_local>(
            [&](const fluxch::audio_rtcp_local& e) { return e.stream == stream && e.stats.lost > 0; }, 15s);
        ASSERT_TRUE(report) << "a report of the loss";
        EXPECT_GT(report->stats.packets_received, uint32_t(report->stats.lost) * 5) << "about one in twenty lost";
    }
    EXPECT_GT(relay.dropped(), 0u);
    caller.reset();
    callee.reset();
    EXPECT_EQ(pitch(callee_sink), 440);
    EXPECT_EQ(pitch(caller_sink), 880);
}

// A stream is built with its network alone: the engine channel comes with its discovery, made
// while the network gathers, or before it when the call asks for it (a stream that waits for its
// relay token); either way the discovery chooses the callee's send codecs on it.
TEST_F(AudioLoopback, TheEngineChannelComesWithTheDiscoveryOrWhenAskedFor)
{
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "asked for" : "with the discovery");
        caller = std::make_unique<audio_stream>(caller_queue_, side(true, "tone:440", caller_sink), 1);
        callee = std::make_unique<audio_stream>(callee_queue_, side(false, "tone:880", callee_sink), 1);
        EXPECT_FALSE(callee->channel);
        if (asked) {
            callee->make_engine_channel();
            EXPECT_TRUE(callee->channel);
        }
        connect(*caller, caller_reader_, *callee, callee_reader_);
        ASSERT_TRUE(callee->channel);
        EXPECT_FALSE(callee->snd_codecs.codecs.empty());
        EXPECT_FALSE(callee->rcv_codecs.codecs.empty());
        caller.reset();
        callee.reset();
    }
}

TEST_F(AudioLoopback, ASecondStartWhilePacketsFlowKeepsTheSoundComing)
{
    connect_pair();
    caller->start_media();
    callee->start_media();
    ASSERT_TRUE(hears(callee_reader_, 3));
    callee->start_media();
    EXPECT_NE(callee->rtp_slot.load(), nullptr);
    EXPECT_EQ(callee->rtp_slot.load(), callee->rtp_in->pin) << "the new pin is in its slot";
    EXPECT_TRUE(hears(callee_reader_, 5)) << "packets reach the new input";
    callee->stop_media();
    EXPECT_EQ(callee->rtp_slot.load(), nullptr);
    EXPECT_EQ(callee->rtcp_slot.load(), nullptr);
    EXPECT_FALSE(callee->channel);
}

// The disconnect tone ends in play_disconnect_done once: at its end, at the engine's error over
// a file it cannot play, and at once for a file that does not open.
TEST_F(AudioLoopback, TheDisconnectToneAlwaysEndsInItsEvent)
{
    settings_.sounds_folder = dir_;
    const std::pair<const char*, std::string> files[] = {
        {"disconnect.wav", tone_wav(440, 0.2)},
        {"lies.wav", "RIFF this is no sound at all, only words"},
        {"missing.wav", ""},
    };
    for (const auto& [name, bytes] : files) {
        if (!bytes.empty())
            write_file(path(name), bytes);
        settings_.disconnect_file = name;
        orvcl::smx::event_queue queue;
        QueueReader reader(queue);
        audio_stream stream(queue, side(true, "tone:440", caller_sink), 1);
        stream.play_disconnect();
        EXPECT_TRUE(reader.next<fsm::event::play_disconnect_done>(std::chrono::milliseconds(10s))) << name;
        stream.stop_disconnect();
        EXPECT_FALSE(reader.holds<fsm::event::play_disconnect_done>()) << name << ": once";
    }
}

TEST_F(AudioLoopback, RingBackPlaysLocallyOrStartsEarlyMedia)
{
    write_file(path("ringback.wav"), tone_wav(880, 0.1));
    caller = std::make_unique<audio_stream>(caller_queue_, side(true, "tone:440", caller_sink), 1);
    caller->play_ringback(media_connection_list(), path("ringback.wav"));
    EXPECT_TRUE(caller->ringback_player);
    EXPECT_FALSE(caller->media_started);
    ASSERT_TRUE(caller->render);
    EXPECT_TRUE(caller->render->started);
    EXPECT_EQ(flux_audio::testing::live_pins(caller->channel->handle), 3u) << "capture, render and the ring-back's sound";
    caller->stop_play_ringback();
    EXPECT_FALSE(caller->ringback_player);
    EXPECT_FALSE(caller->channel) << "the whole audio path stops";
    caller.reset();

    connect_pair();
    callee->start_media();
    caller->play_ringback(offer_of(*callee), path("ringback.wav"));
    EXPECT_TRUE(caller->media_started) << "early media";
    EXPECT_FALSE(caller->ringback_player);
    EXPECT_TRUE(hears(callee_reader_, 3));
}

TEST_F(AudioLoopback, MuteFlagsOutliveAStopAndAnInactiveCallMakesNoPins)
{
    connect_pair();
    callee->microphone_muted = callee->speaker_muted = true;
    callee->start_media();
    callee->stop_media();
    EXPECT_TRUE(callee->microphone_muted && callee->speaker_muted);

    callee->connection_mode = rm_network_conn_inactive;
    callee->start_media();
    EXPECT_TRUE(callee->channel);
    EXPECT_FALSE(callee->rtp_in);
    EXPECT_FALSE(callee->transport_out);
    EXPECT_EQ(callee->rtp_slot.load(), nullptr);
    EXPECT_FALSE(callee->capture && callee->capture->started);
    EXPECT_FALSE(callee->render && callee->render->started);
}

// A stream that notes the RTP headers reaching it, with their arrival times, and counts the RTCP
// BYEs.
class HeardStream : public audio_stream {
public:
    using audio_stream::audio_stream;
    ~HeardStream() override { destroy(); } // no packet reaches the notes once they go
    struct header {
        uint32_t ssrc;
        uint16_t sequence;
        uint32_t timestamp;
        std::chrono::steady_clock::time_point at;
    };
    void on_read_rtp_data(unsigned long length, char* data) override
    {
        const auto* b = reinterpret_cast<const uint8_t*>(data);
        if (length >= 12 && b[0] >> 6 == 2) {
            std::lock_guard hold(lock_);
            headers_.push_back({uint32_t(b[8]) << 24 | uint32_t(b[9]) << 16 | uint32_t(b[10]) << 8 | b[11],
                                uint16_t(b[2] << 8 | b[3]),
                                uint32_t(b[4]) << 24 | uint32_t(b[5]) << 16 | uint32_t(b[6]) << 8 | b[7],
                                std::chrono::steady_clock::now()});
        }
        audio_stream::on_read_rtp_data(length, data);
    }
    void on_read_rtcp_data(unsigned long length, char* data) override
    {
        // The packets of the compound, each by its length word.
        const auto* b = reinterpret_cast<const uint8_t*>(data);
        for (unsigned long at = 0; at + 4 <= length; at += 4 * (static_cast<unsigned long>(b[at + 2] << 8 | b[at + 3]) + 1)) {
            if (b[at + 1] == 203) {
                std::lock_guard hold(lock_);
                ++byes_;
                said_bye_.notify_all();
            }
        }
        audio_stream::on_read_rtcp_data(length, data);
    }
    std::vector<header> headers()
    {
        std::lock_guard hold(lock_);
        return headers_;
    }
    // Waits (bounded) for that many BYEs; the number seen.
    int byes(int wanted = 0)
    {
        std::unique_lock hold(lock_);
        said_bye_.wait_for(hold, 10s, [&] { return byes_ >= wanted; });
        return byes_;
    }

private:
    std::mutex lock_;
    std::condition_variable said_bye_;
    std::vector<header> headers_;
    int byes_ = 0;
};

void AudioLoopback::talk_to_heard(HeardStream*& heard)
{
    caller = std::make_unique<audio_stream>(caller_queue_, side(true, "tone:440", caller_sink), 1);
    heard = new HeardStream(callee_queue_, side(false, "tone:880", callee_sink), 1);
    callee.reset(heard);
    connect(*caller, caller_reader_, *callee, callee_reader_);
    caller->start_media();
    callee->start_media();
    ASSERT_TRUE(hears(callee_reader_, 3));
}

// The caller's media stops (a hold) and starts again (the resume): the callee gets one RTP stream
// throughout, its sequence running on and its RTP time advanced by the pause, so that a receiver
// keeping its jitter state through the hold takes the packets after it.
TEST_F(AudioLoopback, AStopAndRestartCarryTheSendStreamOnThroughThePause)
{
    HeardStream* heard = nullptr;
    ASSERT_NO_FATAL_FAILURE(talk_to_heard(heard));
    caller->stop_media();
    // The pause: the callee's own microphone reports, until a quarter second has passed.
    for (const auto stopped = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - stopped < 250ms;)
        ASSERT_TRUE(callee_reader_.next<fluxch::audio_signal_level>([](const fluxch::audio_signal_level& e) { return e.side == 0; }, 10s));
    caller->start_media();
    ASSERT_TRUE(hears(callee_reader_, 3));
    caller->stop_media();

    const auto headers = heard->headers();
    ASSERT_GT(headers.size(), 10u);
    size_t pause = 1;
    for (size_t i = 1; i < headers.size(); ++i) {
        ASSERT_EQ(headers[i].ssrc, headers[0].ssrc) << "packet " << i;
        const auto step = uint16_t(headers[i].sequence - headers[i - 1].sequence);
        ASSERT_TRUE(step >= 1 && step <= 3) << "packet " << i << " steps " << step;
        if (headers[i].at - headers[i - 1].at > headers[pause].at - headers[pause - 1].at)
            pause = i;
    }
    const double paused_ms = std::chrono::duration<double, std::milli>(headers[pause].at - headers[pause - 1].at).count();
    const double rtp_ms = int32_t(headers[pause].timestamp - headers[pause - 1].timestamp) / 8.0;
    EXPECT_GT(paused_ms, 200) << "the pause is seen";
    EXPECT_NEAR(rtp_ms, paused_ms, 80) << "the RTP time runs on through the pause";
}

// A hold stops the media and says no goodbye: the stream resumes under the same SSRC. The end of
// the call says it once.
TEST_F(AudioLoopback, TheEndOfTheCallSendsOneRtcpByeAndAHoldNone)
{
    HeardStream* heard = nullptr;
    ASSERT_NO_FATAL_FAILURE(talk_to_heard(heard));
    caller->stop_media();
    caller->start_media();
    ASSERT_TRUE(hears(callee_reader_, 3));
    EXPECT_EQ(heard->byes(), 0) << "none at the hold";
    caller.reset();
    EXPECT_EQ(heard->byes(1), 1) << "one at the end";
}

// Packets keep arriving on another thread while media stops and starts again: each is handed to
// a pin in its slot or dropped, never to a pin being released.
TEST_F(AudioLoopback, APacketStormDuringStopAndRestart)
{
    connect_pair();
    callee->start_media();
    std::atomic<bool> storming = true;
    std::atomic<int> sent = 0;
    std::thread storm([&] {
        std::string packet(172, '\0');
        packet[0] = char(0x80);
        while (storming) {
            callee->on_read_rtp_data(packet.size(), packet.data());
            callee->on_read_rtcp_data(packet.size(), packet.data());
            ++sent;
        }
    });
    for (int round = 0; round < 5; ++round) {
        const int before = sent;
        while (sent < before + 200)
            std::this_thread::yield();
        callee->stop_media();
        callee->start_media();
        callee->start_media();
    }
    storming = false;
    storm.join();
    EXPECT_EQ(callee->rtp_slot.load(), callee->rtp_in->pin);
    EXPECT_EQ(callee->rtcp_slot.load(), callee->rtcp_in->pin);
    caller->start_media();
    EXPECT_TRUE(hears(callee_reader_, 3)) << "the last inputs take the caller's packets";
}

// Three calls mixed on this side: each far end hears the other two far ends' tones, and not its
// own coming back.
TEST_F(AudioLoopback, AConferenceOfThreeCallsMixesTheOthersForEach)
{
    const int tones[] = {300, 500, 700};
    const std::string quiet = path("quiet.wav");
    write_file(quiet, tone_wav(0, 0.02)); // silence
    std::string devices = "file:" + quiet;
    for (int i = 0; i < 3; ++i)
        devices += ";tone:" + std::to_string(tones[i]) + ";sink:" + path("host" + std::to_string(i) + ".wav") + ";sink:" +
                   path("far" + std::to_string(i) + ".wav");
    set_devices(devices, std::nullopt);
    // The test hears the mix, not the voice processing: a steady tone is noise to the suppressor,
    // and the canceller would take the far end's voice back out of a digitally silent microphone.
    settings_.echo_cancellation = false;
    settings_.noise_suppression = false;
    settings_.vad_enabled = false;

    struct call {
        orvcl::smx::event_queue host_queue, far_queue;
        QueueReader host_reader{host_queue}, far_reader{far_queue};
        std::unique_ptr<audio_stream> host, far;
    };
    std::array<call, 3> calls;
    const auto mix = std::make_shared<flux::audio::conference>();
    for (int i = 0; i < 3; ++i) {
        auto& c = calls[size_t(i)];
        const std::string n = std::to_string(i);
        c.host = std::make_unique<audio_stream>(c.host_queue, side(true, "file:" + quiet, path("host" + n + ".wav")), 1, mix);
        c.far = std::make_unique<audio_stream>(c.far_queue, side(false, "tone:" + std::to_string(tones[i]), path("far" + n + ".wav")), 1);
        connect(*c.host, c.host_reader, *c.far, c.far_reader);
        if (HasFatalFailure())
            return;
    }
    for (auto& c : calls) {
        c.host->start_media();
        c.far->start_media();
    }
    for (auto& c : calls)
        ASSERT_TRUE(hears(c.far_reader, 20)) << "the mix reaches every far end";
    for (auto& c : calls) {
        c.far.reset();
        c.host.reset();
    }
    for (int i = 0; i < 3; ++i) {
        int rate = 0;
        std::vector<int16_t> heard;
        for (const auto& r : loud_runs(read_samples(path("far" + std::to_string(i) + ".wav"), rate), rate))
            heard.insert(heard.end(), r.samples.begin(), r.samples.end());
        ASSERT_GE(heard.size(), size_t(rate) / 2) << i;
        const double own = power(heard, tones[i], rate);
        for (int other = 0; other < 3; ++other)
            if (other != i) {
                EXPECT_GT(power(heard, tones[other], rate), 4 * own) << i << " hears " << tones[other];
            }
    }
}

} // namespace
