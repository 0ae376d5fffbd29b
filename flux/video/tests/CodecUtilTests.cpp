/*
 * Checks the helpers that convert codec records between pipeline and engine, override them from
 * settings, choose smaller pictures and log bytes as hex, and the statistics and lip-sync calls
 * that work on an engine channel. The lip-sync and statistics tests make an engine of their own
 * through Channel and arm a failure with FailNext just before the call it should hit. They then
 * read both the result and the captured log, since some failures show in the log alone.
 */
#include <gtest/gtest.h>

#include "flux/video/deza_video_stats.h"
#include "flux/video/deza_video_util.h"
#include "flux/video/tests/PipelineFixture.h"

using namespace flux_test;
using namespace flux_video::util;
using vidbase::testing::FailNext;

namespace {

// An engine of the test's own with one channel.
class Channel {
public:
    Channel() : engine_(GetOrvCoreVideoEngine()), channel_(engine_->CreateChannel(-1)) {}
    ~Channel() { DeleteOrvCoreVideoEngine(engine_); }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    IOrvCoreVideo::Engine& engine() { return *engine_; }
    int id() const { return channel_; }

private:
    IOrvCoreVideo::Engine* engine_;
    int channel_;
};

// The baseline of the settings test. Its values differ from what recognised settings give, such as
// 128 against 500 for bitRate, so an override can be told from a field left alone.
IOrvCoreVideo::CodecInst engine_codec()
{
    IOrvCoreVideo::CodecInst codec{};
    codec.plType = 96;
    std::strcpy(codec.plName, "H263");
    codec.bitRate = 128;
    codec.maxBitRate = 1000;
    codec.frameRate = 15;
    codec.width = 352;
    codec.height = 288;
    codec.quality = 1;
    codec.codecSpecific = -1;
    return codec;
}

} // namespace

using CodecUtil = PipelineTest;

TEST_F(CodecUtil, ConversionsBoundTextsAndCarryParametersBySize)
{
    flux_video_codec_info in{};
    in.pltype = -7;
    // Forty letters are more than the engine's 32-byte name field takes: 31 are kept and the last
    // byte ends the text.
    std::memset(in.plname, 'n', 40);
    in.bitRate = 300;
    in.frameRate = 200;
    in.width = 1920;
    in.configParameterSize = 5;
    std::memcpy(in.configParameters, "ab\0cdXYZ", 8);
    IOrvCoreVideo::CodecInst engine;
    // The filling exposes bytes the conversion leaves unwritten: the three zeros expected after
    // the five parameter bytes have to be written, not found there.
    std::memset(&engine, 0x77, sizeof engine);
    fluxcodec_to_gipscodec(in, engine);
    EXPECT_EQ(std::string(31, 'n'), engine.plName);
    EXPECT_EQ(-7, engine.plType);
    EXPECT_EQ(200, engine.frameRate);
    EXPECT_EQ(1920, engine.width);
    EXPECT_EQ(0, std::memcmp(engine.configParameters, "ab\0cd\0\0\0", 8)); // by size: past the zero byte, no further
    flux_video_codec_info back;
    std::memset(&back, 0x77, sizeof back);
    gipscodec_to_fluxcodec(engine, back);
    EXPECT_EQ(std::string(31, 'n'), back.plname);
    EXPECT_EQ(0, std::memcmp(back.configParameters, "ab\0cd\0", 6));
    EXPECT_EQ(300, back.bitRate);
    EXPECT_TRUE(log.contains("pltype=-7, name=[nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn], bitRate=300"));
    EXPECT_TRUE(log.contains("pltype=-7, plname=[nnnn"));

    in.configParameterSize = -1; // nothing is carried, the size passes as its byte
    fluxcodec_to_gipscodec(in, engine);
    EXPECT_EQ(255, engine.configParameterSize);
    EXPECT_EQ(0, engine.configParameters[0]);
    std::memset(engine.plName, 'e', sizeof engine.plName); // a full name field without a terminator
    gipscodec_to_fluxcodec(engine, back);
    // All 32 letters survive because the pipeline's field is longer; the conversion has to stop at
    // the end of the engine's field and add the terminator itself.
    EXPECT_EQ(std::string(32, 'e'), back.plname);
    EXPECT_EQ(-1, back.configParameterSize);
}

TEST_F(CodecUtil, SettingsOverrideOnlyWhatTheyRecognise)
{
    struct Case {
        const char* key;
        const char* text; // null: the integer below
        int number;
        int IOrvCoreVideo::CodecInst::*field32;
        int expected32;
    };
    const IOrvCoreVideo::CodecInst plain = engine_codec();
    // Makes the setting first, then applies it to a fresh baseline record, so changes to the
    // record do not add up. The setting itself is not undone here.
    auto applied = [](auto setting) {
        setting();
        IOrvCoreVideo::CodecInst codec = engine_codec();
        apply_codec_settings(codec);
        return codec;
    };
    auto text = [&](const char* key, const char* value) {
        return applied([&] { set(key, value); });
    };
    auto number = [&](const char* key, int value) {
        return applied([&] { set(key, value); });
    };
    EXPECT_EQ(plain.bitRate, applied([] {}).bitRate); // no settings at all
    EXPECT_EQ(500, text("FluxVideoBandwidth", "High").bitRate);
    EXPECT_EQ(2000, text("FluxVideoBandwidth", "low").maxBitRate);
    // The trailing space makes the text unknown: it is not trimmed, and the bit rate stays 128.
    EXPECT_EQ(plain.bitRate, text("FluxVideoBandwidth", "medium ").bitRate);
    text("FluxVideoBandwidth", "");

    EXPECT_EQ(176, text("FluxVideoResolution", "qcif").width);
    const auto wide = text("FluxVideoResolution", "wide vga");
    EXPECT_EQ(800, wide.width);
    EXPECT_EQ(480, wide.height);
    EXPECT_EQ(plain.width, text("FluxVideoResolution", "huge").width);
    text("FluxVideoResolution", "");

    // Both ends belong to the range: 5 and 30 are taken, while 4 and 31 leave the baseline's 15.
    for (const auto& [value, rate] : {std::pair{4, 15}, {5, 5}, {30, 30}, {31, 15}})
        EXPECT_EQ(rate, number("FluxVideoFrameRate", value).frameRate) << value;
    EXPECT_EQ(3, text("FluxVideoQuality", "talking_head").quality);
    EXPECT_EQ(plain.quality, text("FluxVideoQuality", "cinema").quality);
    for (const auto& [value, mode] : {std::pair{3, -1}, {4, 4}, {0, 0}, {-1, -1}})
        EXPECT_EQ(mode, number("FluxVideoCodecSpecific", value).codecSpecific) << value;
}

// Being larger than the next step is not enough: 800x480 goes down to VGA, yet 720x480 has no
// lower size although it is wider than 640.
TEST_F(CodecUtil, SizesStepDownThroughHdVgaAndQvga)
{
    const struct {
        unsigned short width, height;
        const char* lower; // null: none
        unsigned short to_width, to_height;
    } cases[] = {{1920, 1080, "HD", 960, 720}, {1280, 720, "HD", 960, 720}, {960, 720, "VGA", 640, 480},
                 {800, 480, "VGA", 640, 480},   {352, 288, "QVGA", 320, 240}, {320, 240, nullptr, 0, 0},
                 {128, 96, nullptr, 0, 0},      {720, 480, nullptr, 0, 0}};
    for (const auto& c : cases) {
        // The seeded values show that a refusal leaves the output as it was: for 320x240 the width
        // still reads 1 and the height 2.
        resolution_info out{"untouched", 1, 2};
        EXPECT_EQ(c.lower != nullptr, find_lower_resolution(out, c.width, c.height)) << c.width << "x" << c.height;
        EXPECT_EQ(c.lower ? c.lower : "untouched", out.name);
        EXPECT_EQ(c.lower ? c.to_width : 1, out.width);
        EXPECT_EQ(c.lower ? c.to_height : 2, out.height);
    }
}

// The name has to match whole and in its case: a longer name, a prefix and lower case leave the
// quality at 0.
TEST_F(CodecUtil, TheEngineProfileAppliesToVizoAlone)
{
    for (const char* name : {"VIZO", "VIZOX", "vizo", "VIZ"}) {
        flux_video_codec_info codec{};
        std::strcpy(codec.plname, name);
        codec.width = 176;
        apply_engine_profile(codec, machine_limits{});
        EXPECT_EQ(std::string(name) == "VIZO" ? 2 : 0, codec.quality) << name;
    }
}

// The fourth argument of log_hex limits the bytes shown, while the line still gives the full
// count: 600 bytes limited to 300 print as 600 digits after "600:".
TEST_F(CodecUtil, HexLinesAreCutAndCountedPerCaller)
{
    unsigned char bytes[600];
    for (int i = 0; i < 600; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    int counter = 0;
    log_hex(1, bytes, 5, 20, counter, "rtp");
    EXPECT_TRUE(log.contains(" [I] ") && log.contains("rtp[ch=1]5:0001020304\n"));
    log_hex(2, bytes, 600, 300, counter, "big");
    const std::string all = log.text();
    const auto start = all.find("big[ch=2]600:");
    ASSERT_NE(std::string::npos, start);
    EXPECT_EQ(600u, all.find('\n', start) - start - std::strlen("big[ch=2]600:"));
    EXPECT_EQ(2, counter);
    // At 500 the counter stands still and the line is logged under [Z] instead of [I].
    counter = 500;
    log_hex(3, bytes, 2, 10, counter, "late");
    EXPECT_EQ(500, counter);
    EXPECT_TRUE(log.contains(" [Z] ") && log.contains("late[ch=3]2:0001"));
    // The array holds 600 bytes while 900 are announced, so this call relies on the cap: reading
    // stops after 450, inside the array.
    log_hex(4, bytes, 900, 900, counter, "most"); // at most 450 bytes show
    const std::string after = log.text();
    const auto most = after.find("most[ch=4]900:");
    EXPECT_EQ(900u, after.find('\n', most) - most - std::strlen("most[ch=4]900:"));
}

TEST_F(CodecUtil, StatisticsKeepTheirValuesWhenTheEngineRefuses)
{
    Channel channel;
    ASSERT_GE(channel.id(), 0);
    flux_video::stats::deza stats({&channel.engine(), channel.id()});
    // The engine's next RTCPStat call fails with error 12; the update still answers true and the
    // failure shows in the log alone.
    FailNext("RTCPStat", 12);
    EXPECT_TRUE(stats.update_local_rtcp());
    EXPECT_TRUE(log.contains("RTCPStat failed ch=" + std::to_string(channel.id()) + ", error=12"));
    EXPECT_TRUE(stats.update_remote_rtcp());
    EXPECT_TRUE(stats.update_send_codec());
    EXPECT_TRUE(stats.update_recv_codec());
    EXPECT_TRUE(stats.update_frame_stats());
    EXPECT_TRUE(stats.report_stats());
    EXPECT_TRUE(log.contains("update_remote_rtcp] enter"));

    deza pair(channel.engine(), channel.id());
    flux_video_stats record;
    // The filling tells written fields from untouched ones: the refused send codec keeps its 0x33
    // bytes, cum_lost is written as 0, and reserved is left alone.
    std::memset(&record, 0x33, sizeof record);
    FailNext("GetSendCodec", 12);
    EXPECT_TRUE(pair.get_stats(record));
    EXPECT_TRUE(log.contains("GetSendCodec failed ch="));
    EXPECT_EQ(0x33, static_cast<unsigned char>(record.send_codec.plname[0]));
    EXPECT_EQ(0u, record.cum_lost);
    EXPECT_EQ(0x33333333u, record.reserved);
}

TEST_F(CodecUtil, LipSyncLinksTheChannelsOrReportsTheRefusal)
{
    Channel channel;
    deza pair(channel.engine(), channel.id());
    flux_audio_eng_info audio{};
    audio.audio_ch = 4;
    EXPECT_TRUE(pair.set_audio_info(audio));
    // Unlike the statistics, a refusal here reaches the caller as false. Linking involves both
    // SetAudioChannel and SetVoiceEngine, and the failure of either is enough.
    FailNext("SetAudioChannel", 12);
    EXPECT_FALSE(pair.set_audio_info(audio));
    EXPECT_TRUE(log.contains("SetAudioChannel failed ch=" + std::to_string(channel.id()) + ", error=12"));
    FailNext("SetVoiceEngine", 12);
    EXPECT_FALSE(pair.set_audio_info(audio));
    EXPECT_TRUE(log.contains("SetVoiceEngine failed"));
}
