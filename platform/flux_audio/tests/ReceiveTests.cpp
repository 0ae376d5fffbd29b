// What an RTP input does with the streams it is given: a change of payload type raises event 16,
// a new SSRC starts the receive state afresh, even with lower sequence numbers, and the audio it
// plays is told in its sender's time once a sender report maps it.
#include "platform/flux_audio/tests/EngineFixture.h"

#include "platform/flux_audio/Codecs.h"
#include "platform/flux_audio/FluxAudioTesting.h"
#include "platform/flux_audio/Rtp.h"

namespace {

using namespace flux_audio_test;

// 400 ms of a 1 kHz tone as 20-ms packets of the codec, from the source and sequence given.
std::vector<std::vector<uint8_t>> burst(const char* codec, int type, uint32_t ssrc, uint16_t first)
{
    auto coder = flux_audio::make_coder(*flux_audio::find_codec(codec, 8000));
    std::vector<std::vector<uint8_t>> packets;
    for (int n = 0; n < 20; ++n) {
        std::vector<int16_t> frame(160);
        for (int i = 0; i < 160; ++i)
            frame[size_t(i)] = int16_t(12000 * std::sin(2 * std::numbers::pi * 1000 * (n * 160 + i) / 8000.0));
        std::vector<uint8_t> payload;
        coder->encode(frame, payload);
        packets.push_back(flux_audio::build_rtp({n == 0, type, uint16_t(first + n), uint32_t(n * 160), ssrc, {}}, payload));
    }
    return packets;
}

TEST_F(EngineTest, ANewSourceRestartsTheReceiveStateAndANewTypeRaisesACodecChange)
{
    set_devices("sink:" + path("b.wav"));
    Engine b(device(prldm_device_output, "sink:" + path("b.wav")));
    Leg leg;
    leg.engine = b;
    leg.make(codec_list({{"PCMU", 8000}, {"PCMA", 8000}}), 50);
    leg.start();
    const auto send = [&](const std::vector<std::vector<uint8_t>>& packets) {
        for (const auto& p : packets) {
            const flux_audio_transport_data bytes{int32_t(p.size()), p.data()};
            EXPECT_TRUE(flux_audio_recieved_transport_data(b, leg.rtp_in, &bytes, 0));
        }
    };
    const auto rendered = [](int level_above, int level_at_most) {
        return [=](const Events::event& e) {
            return e.words[0] == FLUX_AUDIO_SIDE_RENDER && e.words[2] > level_above && e.words[2] <= level_at_most;
        };
    };
    const auto loud = rendered(2, 9), quiet = rendered(-1, 0);

    send(burst("PCMU", 0, 1, 30000));
    ASSERT_TRUE(b.events.wait([&](const auto& seen) { return count_of(seen, flux_audio_event_level, loud) >= 3; }));
    ASSERT_TRUE(b.events.wait([&](const auto& seen) { return count_of(seen, flux_audio_event_level, quiet) >= 2; }));
    const size_t loud_before = count_of(b.events.of(flux_audio_event_level), flux_audio_event_level, loud);

    send(burst("PCMA", 8, 2, 10)); // a new source, far below the old one's sequence numbers
    ASSERT_TRUE(b.events.wait([&](const auto& seen) { return count_of(seen, flux_audio_event_level, loud) >= loud_before + 3; }));
    const auto changes = b.events.of(flux_audio_event_codec_change);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].words[1], flux_audio_pin_word(leg.rtp_in));
    EXPECT_EQ(changes[0].words[2], 8);
}

// Blocks worked on the test's thread: what was played is known exactly when it is asked.
TEST_F(EngineTest, ThePlayoutIsTheSendersTimeOfTheAudioPlayedOnceASenderReportMapsIt)
{
    flux_audio::testing::set_manual_clock(true);
    set_devices("sink:" + path("b.wav"));
    Engine b(device(prldm_device_output, "sink:" + path("b.wav")));
    flux_audio::testing::set_manual_clock(false);
    Leg leg;
    leg.engine = b;
    leg.make(codec_list({{"PCMU", 8000}}), 50);
    leg.start();
    const auto feed = [&](tag_pin_dummy* pin, const std::vector<uint8_t>& bytes) {
        const flux_audio_transport_data data{int32_t(bytes.size()), bytes.data()};
        EXPECT_TRUE(flux_audio_recieved_transport_data(b, pin, &data, 0));
    };
    const auto playout = [&] {
        flux_audio_playout_info info{};
        EXPECT_TRUE(flux_audio_get_playout_info(b, &info));
        return info;
    };
    constexpr uint32_t report_ntp = 0x12340000;      // a whole second
    constexpr double units_per_ms = 65536.0 / 1000;  // of the NTP time's middle 32 bits
    const auto ms_after_report = [&](const flux_audio_playout_info& info) {
        return double(int32_t(info.sender_ntp - report_ntp)) / units_per_ms;
    };

    const auto packets = burst("PCMU", 0, 7, 100); // 400 ms from RTP time 0
    for (size_t n = 0; n < 10; ++n)
        feed(leg.rtp_in, packets[n]);
    ASSERT_TRUE(flux_audio::testing::advance(b, 1)); // the block of RTP time 0 plays
    EXPECT_EQ(playout().known, 0) << "no sender report yet";

    // The report puts RTP time 160 (20 ms) at the NTP time; four blocks on, what plays is 40 ms
    // of RTP time past 0, 20 ms past the report.
    flux_audio::rtcp_report report;
    report.ssrc = 7;
    report.sender = flux_audio::sender_info{report_ntp, 160, 10, 1600};
    feed(leg.rtcp_in, flux_audio::build_rtcp(report));
    ASSERT_TRUE(flux_audio::testing::advance(b, 4));
    const auto first = playout();
    ASSERT_EQ(first.known, 1);
    EXPECT_NEAR(ms_after_report(first), 20.0, 3.0);
    EXPECT_NEAR(first.delay_ms, 150, 20) << "200 ms received, 50 played";

    ASSERT_TRUE(flux_audio::testing::advance(b, 5));
    EXPECT_NEAR(ms_after_report(playout()), 70.0, 3.0);

    flux_audio_playout_info info{};
    EXPECT_FALSE(flux_audio_get_playout_info(reinterpret_cast<tag_service_handle>(uintptr_t(1) << 40), &info));
}

} // namespace
