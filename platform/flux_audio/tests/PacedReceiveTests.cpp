// An RTP input fed as a peer sends, one 20-ms packet for every two blocks of an engine worked by
// hand (its arrival clock is the blocks worked): streams that restart their sequence numbers,
// telephone events between voice packets, RTP time that wraps, and what the engine receives
// sent on into a conference.
#include "platform/flux_audio/tests/EngineFixture.h"

#include <map>

#include "platform/flux_audio/Codecs.h"
#include "platform/flux_audio/FluxAudioTesting.h"
#include "platform/flux_audio/Rtp.h"

namespace {

using namespace flux_audio_test;

constexpr uint32_t ssrc = 0x5eed;

class PacedReceive : public EngineTest {
protected:
    PacedReceive()
    {
        flux_audio::testing::set_manual_clock(true);
        set_devices("sink:" + path("b.wav"));
        engine_ = std::make_unique<Engine>(device(prldm_device_output, "sink:" + path("b.wav")));
        flux_audio::testing::set_manual_clock(false);
        leg_.engine = *engine_;
        leg_.make(codec_list({{"PCMU", 8000}, {"telephone-event", 8000}}), 20);
        leg_.start();
    }

    // 20 ms of a 1 kHz tone at the RTP time.
    std::vector<uint8_t> voice(uint16_t sequence, uint32_t timestamp) const
    {
        static const auto coder = flux_audio::make_coder(*flux_audio::find_codec("PCMU", 8000));
        std::vector<int16_t> frame(160);
        for (int i = 0; i < 160; ++i)
            frame[size_t(i)] = int16_t(12000 * std::sin(2 * std::numbers::pi * 1000 * (timestamp + uint32_t(i)) / 8000.0));
        std::vector<uint8_t> payload;
        coder->encode(frame, payload);
        return flux_audio::build_rtp({false, 0, sequence, timestamp, source, {}}, payload);
    }
    // One packet of key 5 begun at the RTP time, as a sender sends it every 20 ms.
    std::vector<uint8_t> digit(uint16_t sequence, uint32_t begun, int duration, bool end) const
    {
        const auto payload = flux_audio::telephone_event_payload({5, end, 10, duration});
        return flux_audio::build_rtp({duration == 160, 101, sequence, begun, source, {}}, payload);
    }
    // The packet arrives, then the 20 ms it holds are worked.
    void paced(const std::vector<uint8_t>& packet)
    {
        const flux_audio_transport_data data{int32_t(packet.size()), packet.data()};
        EXPECT_TRUE(flux_audio_recieved_transport_data(*engine_, leg_.rtp_in, &data, 0));
        ASSERT_TRUE(flux_audio::testing::advance(*engine_, 2));
    }
    // Voice packets from that sequence number and RTP time on.
    void talk(uint16_t& sequence, uint32_t& timestamp, int packets)
    {
        for (int n = 0; n < packets; ++n, timestamp += 160)
            paced(voice(sequence++, timestamp));
    }
    int delay_ms()
    {
        flux_audio_playout_info info{};
        EXPECT_TRUE(flux_audio_get_playout_info(*engine_, &info));
        return info.delay_ms;
    }
    // The levels of the speaker's 20-ms windows so far.
    std::vector<int> played()
    {
        std::vector<int> levels;
        for (const auto& e : engine_->events.of(flux_audio_event_level))
            if (e.words[0] == FLUX_AUDIO_SIDE_RENDER)
                levels.push_back(e.words[2]);
        return levels;
    }
    // The windows from the nth on that played no tone.
    size_t silent_from(size_t from)
    {
        const auto levels = played();
        return size_t(std::count_if(levels.begin() + std::ptrdiff_t(std::min(from, levels.size())), levels.end(), [](int l) { return l <= 2; }));
    }
    // The statistics of the last report sent: {jitter in ms, quality}.
    std::pair<int32_t, int32_t> reported()
    {
        const auto stats = engine_->events.of(flux_audio_event_local_stats);
        EXPECT_FALSE(stats.empty());
        return stats.empty() ? std::pair{-1, -1} : std::pair{stats.back().words[6], stats.back().words[11]};
    }

    uint32_t source = 0x5eed; // a new one starts the receive state afresh
    std::unique_ptr<Engine> engine_;
    Leg leg_;
};

// A stream that starts over elsewhere under the same source plays on at once; one stray packet
// far ahead changes nothing.
TEST_F(PacedReceive, AStreamThatRestartsItsSequencePlaysOnAndAStrayChangesNothing)
{
    const struct {
        const char* name;
        int jump;       // of the sequence numbers, at the event
        bool continues; // the packets after it follow it, or the stream goes on as before it
        uint32_t time_jump;
    } rows[] = {
        {"backward restart by 2000", -2000, true, 0x40000000},
        {"a single stray 5000 ahead", 5000, false, 0},
        {"a forward jump with its successors", 5000, true, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ++source;
        uint16_t sequence = 30000;
        uint32_t timestamp = 0;
        talk(sequence, timestamp, 50);
        const size_t before = played().size();
        ASSERT_EQ(silent_from(before - 20), 0u) << "the tone plays";
        uint16_t after = uint16_t(sequence + row.jump);
        uint32_t at = timestamp + row.time_jump;
        paced(voice(after++, at));
        at += 160;
        timestamp += 160;
        if (row.continues)
            talk(after, at, 100);
        else
            talk(sequence, timestamp, 100);
        EXPECT_LE(silent_from(before), 2u) << "at most two packets' worth unplayed";
        EXPECT_LT(delay_ms(), 60);
    }
}

// A key pressed in the middle of a voice stream: its event packets take their sequence numbers,
// so the buffer neither waits for them nor plays anything in their place.
// The peer's RTCP reports come late, or not at all, while its voice comes: no silence is reported.
// Once nothing comes, the RTCP input reports it after its 5 s, then the RTP input after its 8 s.
TEST_F(PacedReceive, SilenceIsReportedOnlyWhenThePeersVoiceStops)
{
    const auto silences = [&] {
        return count_of(engine_->events.of(flux_audio_event_error), flux_audio_event_error,
                        [](const auto& e) { return e.words[0] == FLUX_AUDIO_ERROR_NO_RTP; });
    };
    uint16_t sequence = 1;
    uint32_t timestamp = 0;
    talk(sequence, timestamp, 600);  // 12 s
    EXPECT_EQ(silences(), 0u) << "the voice came without any report";
    ASSERT_TRUE(flux_audio::testing::advance(*engine_, 480));
    EXPECT_EQ(silences(), 0u);
    ASSERT_TRUE(flux_audio::testing::advance(*engine_, 40));
    EXPECT_EQ(silences(), 1u) << "5 s after the last packet";
    ASSERT_TRUE(flux_audio::testing::advance(*engine_, 300));
    EXPECT_EQ(silences(), 2u) << "8 s after the last voice";
    ASSERT_TRUE(flux_audio::testing::advance(*engine_, 500));
    EXPECT_EQ(silences(), 2u) << "each once";
}

// Two channels in one engine, each an RTP input with its RTCP input: a sender report times the
// playout of its own channel only, and when one peer falls silent its channel reports it (its
// RTCP input 5 s after the last packet, its RTP input after 8 s), while the other's voice comes
// on without reports and raises nothing.
TEST_F(PacedReceive, SilenceIsReportedByTheSilentChannelOnly)
{
    const flux_audio_input_pin_info rtp{FLUX_AUDIO_PIN_RTP_INPUT, 9, 1, 0, 0, 8};
    const flux_audio_input_pin_info rtcp{FLUX_AUDIO_PIN_RTCP_INPUT, 9, 1, 0, 0, 5};
    tag_pin_dummy* const other_rtp = flux_audio_create_transport_input_pin(*engine_, &rtp);
    tag_pin_dummy* const other_rtcp = flux_audio_create_transport_input_pin(*engine_, &rtcp);
    ASSERT_TRUE(flux_audio_pin_start(*engine_, other_rtp));
    ASSERT_TRUE(flux_audio_pin_start(*engine_, other_rtcp));
    const uint32_t first_source = source, other_source = source + 1;
    const auto feed = [&](tag_pin_dummy* pin, const std::vector<uint8_t>& bytes) {
        const flux_audio_transport_data data{int32_t(bytes.size()), bytes.data()};
        EXPECT_TRUE(flux_audio_recieved_transport_data(*engine_, pin, &data, 0));
    };
    const auto report_of = [](uint32_t from) {
        flux_audio::rtcp_report report;
        report.ssrc = from;
        report.sender = flux_audio::sender_info{1, 0, 1, 160};
        return flux_audio::build_rtcp(report);
    };
    const auto silences = [&](tag_pin_dummy* pin) {
        return count_of(engine_->events.of(flux_audio_event_error), flux_audio_event_error, [&](const auto& e) {
            return e.words[0] == FLUX_AUDIO_ERROR_NO_RTP && e.words[1] == flux_audio_pin_word(pin);
        });
    };

    uint16_t sequence = 1;
    uint32_t timestamp = 0;
    for (int n = 0; n < 50; ++n) { // 1 s of both
        source = other_source;
        feed(other_rtp, voice(sequence, timestamp));
        source = first_source;
        talk(sequence, timestamp, 1);
    }
    feed(other_rtcp, report_of(other_source));
    talk(sequence, timestamp, 5);
    flux_audio_playout_info playout{};
    ASSERT_TRUE(flux_audio_get_playout_info(*engine_, &playout));
    EXPECT_EQ(playout.known, 0) << "the other channel's report timed the first one's playout";
    feed(leg_.rtcp_in, report_of(first_source));
    talk(sequence, timestamp, 600); // 12 s of the first alone
    EXPECT_EQ(silences(leg_.rtcp_in), 0u) << "the talking channel";
    EXPECT_EQ(silences(leg_.rtp_in), 0u);
    EXPECT_EQ(silences(other_rtcp), 1u) << "the silent channel";
    EXPECT_EQ(silences(other_rtp), 1u);
}

TEST_F(PacedReceive, ADigitAddsNoDelayAndIsNotConcealed)
{
    uint16_t sequence = 65000; // across the wrap of the sequence numbers
    uint32_t timestamp = 8000;
    talk(sequence, timestamp, 50);
    const int before = delay_ms();
    const size_t digit_from = played().size();
    const uint32_t begun = timestamp;
    for (int n = 1; n <= 8; ++n, timestamp += 160) // 100 ms of the key, then its end three times
        paced(digit(sequence++, begun, std::min(n, 5) * 160, n >= 5));
    talk(sequence, timestamp, 20);
    const size_t silent = silent_from(digit_from);
    talk(sequence, timestamp, 80);
    EXPECT_NEAR(delay_ms(), before, 20) << "before: " << before;
    EXPECT_GE(silent, 7u) << "the digit's time is silence, not repeated voice";
    EXPECT_LE(silent, 9u);
    ASSERT_EQ(engine_->events.of(flux_audio_event_dtmf).size(), 1u);
    EXPECT_EQ(engine_->events.of(flux_audio_event_dtmf)[0].words[2], 5);
}

// The RTP time wraps in about one call of a hundred: the jitter reported and the delay held are
// those of the same stream that does not wrap.
TEST_F(PacedReceive, TheJitterOfAStreamIsTheSameWhetherItsTimeWrapsOrNot)
{
    std::vector<std::pair<int32_t, int32_t>> reports;
    for (const uint32_t first : {0u, uint32_t(-160 * 100)}) {
        SCOPED_TRACE(first);
        ++source;
        uint16_t sequence = 100;
        uint32_t timestamp = first;
        talk(sequence, timestamp, 300); // 6 s: a report at the 5th
        reports.push_back(reported());
        EXPECT_LT(delay_ms(), 60);
    }
    EXPECT_EQ(reports[0], reports[1]);
    EXPECT_EQ(reports[0].second, 0) << "good quality";
}

// Counts the RTP packets of an output by payload type.
struct Sent {
    std::map<int, int> by_type;
    static void count(int code, void* data, void* user)
    {
        auto* event = static_cast<flux_audio_data_event*>(data);
        event->given = event->length;
        if (code == flux_audio_event_rtp_out && event->length > 1)
            ++static_cast<Sent*>(user)->by_type[static_cast<const uint8_t*>(event->data)[1] & 0x7f];
    }
};

// With voice detection on and comfort noise agreed, a silent host sends the conference's other
// members and the sound it plays into the call as voice, and comfort noise only when nothing is
// heard. The tone that this fixture's engine receives is what the host's conference holds.
TEST_F(PacedReceive, VoiceDetectionDecidesOnTheBlockSent)
{
    flux_audio::testing::set_manual_clock(true);
    Engine host;
    flux_audio::testing::set_manual_clock(false);
    Leg leg;
    leg.engine = host;
    leg.make(codec_list({{"PCMU", 8000}, {"CN", 8000}}));
    Sent sent;
    flux_audio_pin_register_cb(host, leg.out, &Sent::count, &sent);
    const flux_audio_vad_info vad{true, 0, 0};
    ASSERT_TRUE(flux_audio_set_vad_info(host, &vad));
    leg.start();
    tag_flux_audio_conference* mix = flux_audio_create_conference();
    for (tag_service_handle member : {tag_service_handle(host), tag_service_handle(*engine_)})
        ASSERT_TRUE(flux_audio_set_conference(member, mix));
    Feeder sound{tone_wav(8000, 1, 16, 4.0, 700)};
    flux_audio_register_callback(host, &Feeder::answer, &sound);
    const flux_audio_local_play_info into_call{FLUX_AUDIO_FORMAT_WAV, 0, 0, 0, 1.0f, true};
    tag_pin_dummy* play = flux_audio_create_local_play_pin(host, &into_call);

    const struct {
        const char* name;
        bool conference, sound;
        int least_voice, most_voice;
    } rows[] = {
        {"conference tone", true, false, 140, 150},
        {"into-call sound", false, true, 140, 150},
        {"nothing", false, false, 0, 0},
    };
    uint16_t sequence = 1;
    uint32_t timestamp = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (tag_service_handle member : {tag_service_handle(host), tag_service_handle(*engine_)})
            ASSERT_TRUE(flux_audio_add_to_conference(member, row.conference, row.conference, row.conference));
        if (row.sound) {
            ASSERT_TRUE(flux_audio_pin_start(host, play));
        }
        ASSERT_TRUE(flux_audio::testing::advance(host, 10)); // what the last row left goes out
        sent.by_type.clear();
        for (int n = 0; n < 150; ++n, timestamp += 160) { // 3 s
            const auto packet = voice(sequence++, timestamp);
            const flux_audio_transport_data data{int32_t(packet.size()), packet.data()};
            EXPECT_TRUE(flux_audio_recieved_transport_data(*engine_, leg_.rtp_in, &data, 0));
            for (int block = 0; block < 2; ++block) {
                ASSERT_TRUE(flux_audio::testing::advance(*engine_, 1));
                ASSERT_TRUE(flux_audio::testing::advance(host, 1));
            }
        }
        EXPECT_GE(sent.by_type[0], row.least_voice);
        EXPECT_LE(sent.by_type[0], row.most_voice);
        if (row.most_voice == 0) {
            EXPECT_GT(sent.by_type[13], 0) << "comfort noise";
        }
        if (row.sound) {
            ASSERT_TRUE(flux_audio_pin_stop(host, play));
        }
    }
    EXPECT_TRUE(flux_audio_release_conference(mix));
}

} // namespace
