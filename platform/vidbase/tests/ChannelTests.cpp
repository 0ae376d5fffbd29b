/*
 * Drives the engine through its public interface alone: channel ids, the codec list, send and
 * receive codecs, restarting a camera, and planned faults. Calls answer 0 or a new id on success
 * and -1 on failure, and a test then asks GetLastError() for the reason before it makes another
 * call. The fixture gives each test an engine of its own, so ids start at 0 again. Planned faults
 * are set without naming an engine, which is why the fixture clears them when a test ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/vidbase/IOrvCoreVideo.h"
#include "platform/vidbase/VidbaseTesting.h"
#include "testing/VirtualCameras.h"

using IOrvCoreVideo::CodecInst;

namespace {

struct EngineDeleter {
    void operator()(IOrvCoreVideo::Engine* engine) const { DeleteOrvCoreVideoEngine(engine); }
};

class Channels : public ::testing::Test {
protected:
    // The body of a destructor runs before the members go, so the faults are cleared while the
    // engine still exists. A fault that its test never used up would otherwise be left for the
    // next test.
    ~Channels() override { vidbase::testing::ClearFaults(); }

    std::unique_ptr<IOrvCoreVideo::Engine, EngineDeleter> engine{GetOrvCoreVideoEngine()};
};

// Gives a codec with name, payload type and width set and the rest zero, height and bit rate
// included. The name has to fit plName together with its terminator, as strcpy checks nothing.
CodecInst codec_named(const char* name, std::int8_t type, int width)
{
    CodecInst codec;
    std::memset(&codec, 0, sizeof codec);
    std::strcpy(codec.plName, name);
    codec.plType = type;
    codec.width = std::uint16_t(width);
    return codec;
}

// Writes the alarms one after another into a single string, so one comparison checks kinds, values
// and order. There is no lock: the test reads the string on the thread that raised the alarms.
class Alarms final : public IOrvCoreVideo::Callback {
public:
    void PerformanceAlarm(int value) override { seen += "performance " + std::to_string(value) + ";"; }
    void BrightnessAlarm(int value) override { seen += "brightness " + std::to_string(value) + ";"; }
    void LocalFrameRate(int rate) override { seen += "rate " + std::to_string(rate) + ";"; }
    void NoPictureAlarm(bool none) override { seen += none ? "no picture;" : "picture back;"; }
    std::string seen;
};

} // namespace

TEST_F(Channels, IdsAreHandedOutAndTakenBack)
{
    EXPECT_EQ(0, engine->CreateChannel(5));
    // The argument does not shape the id: 5 and -1 get the next numbers, 0 and 1.
    EXPECT_EQ(1, engine->CreateChannel(-1));
    EXPECT_EQ(0, engine->DeleteChannel(0));
    EXPECT_EQ(-1, engine->DeleteChannel(0));
    EXPECT_EQ(IOrvCoreVideo::kInvalidArgument, engine->GetLastError());
    EXPECT_EQ(2, engine->CreateChannel(5)) << "ids are not reused";
    CodecInst codec;
    EXPECT_EQ(-1, engine->GetSendCodec(0, codec)) << "a deleted channel";
    IOrvCoreVideo::RTCPStatistics rtcp;
    // The fill makes sure that the zeros checked below were written by the engine and were not
    // there before.
    std::memset(&rtcp, 0x55, sizeof rtcp);
    EXPECT_EQ(0, engine->RTCPStat(1, rtcp));
    EXPECT_EQ(0u, rtcp.cumulativeLost);
    EXPECT_EQ(0, rtcp.packetsReceived);
    IOrvCoreVideo::FrameStatistics frames;
    std::memset(&frames, 0x55, sizeof frames);
    EXPECT_EQ(0, engine->GetFrameStatistics(1, frames));
    EXPECT_EQ(0u, frames.errorDecodeFrames);
    // Id 9 was never handed out; the calls below use it in the same way.
    EXPECT_EQ(-1, engine->RTCPStat(9, rtcp));
    EXPECT_EQ(0, engine->SetVoiceEngine(nullptr));
    EXPECT_EQ(0, engine->SetAudioChannel(1, 3));
    EXPECT_EQ(-1, engine->SetAudioChannel(9, 3));
    EXPECT_EQ(0, engine->SetChannelCallback(1, nullptr));
    EXPECT_EQ(-1, engine->SetChannelCallback(9, nullptr));
}

TEST_F(Channels, CodecListWithDefaults)
{
    const struct {
        int type;
        const char* name;
        int width, height, frame_rate, config_size;
    } expected[] = {
        {123, "VIZO", 640, 480, 30, 0}, {126, "H264", 640, 480, 30, 3}, {34, "H263", 352, 288, 15, 0},
        {130, "I420", 640, 480, 30, 0},
    };
    ASSERT_EQ(4, engine->NumberOfCodecs());
    for (short i = 0; i < 4; ++i) {
        CodecInst codec;
        ASSERT_EQ(0, engine->GetCodec(i, codec)) << i;
        // 130 does not fit a signed byte, where it reads as -126. The cast turns that back into
        // 130.
        EXPECT_EQ(expected[i].type, std::uint8_t(codec.plType));
        EXPECT_STREQ(expected[i].name, codec.plName);
        EXPECT_EQ(expected[i].width, codec.width);
        EXPECT_EQ(expected[i].height, codec.height);
        EXPECT_EQ(expected[i].frame_rate, codec.frameRate);
        EXPECT_EQ(expected[i].config_size, codec.configParameterSize);
    }
    CodecInst h264;
    engine->GetCodec(1, h264);
    EXPECT_EQ(0x42, h264.configParameters[0]) << "constrained baseline";
    EXPECT_EQ(0xe0, h264.configParameters[1]);
    CodecInst codec;
    // The valid indexes are 0 to 3, so these are the nearest ones outside on either side.
    EXPECT_EQ(-1, engine->GetCodec(4, codec));
    EXPECT_EQ(-1, engine->GetCodec(-1, codec));
}

TEST_F(Channels, SendAndReceiveCodecs)
{
    const int channel = engine->CreateChannel(0);
    CodecInst codec;
    ASSERT_EQ(0, engine->GetSendCodec(short(channel), codec));
    EXPECT_STREQ("VIZO", codec.plName) << "the first codec until one is set";

    ASSERT_EQ(0, engine->SetSendCodec(channel, codec_named("h264", 126, 320), 0)) << "names match in any case";
    ASSERT_EQ(0, engine->GetSendCodec(short(channel), codec));
    EXPECT_EQ(320, codec.width);
    EXPECT_EQ(-1, engine->SetSendCodec(channel, codec_named("VP8", 100, 320), 0));
    EXPECT_EQ(IOrvCoreVideo::kInvalidArgument, engine->GetLastError());
    // Every byte of the name becomes 'H', which leaves no terminator. The engine must refuse such
    // a name rather than read on past the field.
    CodecInst unterminated = codec_named("", 126, 320);
    std::memset(unterminated.plName, 'H', sizeof unterminated.plName);
    EXPECT_EQ(-1, engine->SetSendCodec(channel, unterminated, 0));
    // 321 is odd; 4098 is even, so it is refused for its size. The height is 0 here as it was with
    // the accepted 320, so the width alone decides.
    for (int width : {321, 4098})
        EXPECT_EQ(-1, engine->SetSendCodec(channel, codec_named("H264", 126, width), 0)) << width;
    ASSERT_EQ(0, engine->GetSendCodec(short(channel), codec));
    EXPECT_EQ(320, codec.width) << "a refused codec leaves the one set";

    ASSERT_EQ(0, engine->SetReceiveCodec(channel, codec_named("H263", 34, 176)));
    // Receive codecs are kept by payload type: a second one for 34 takes the place of the first,
    // and the width read back is 128, not 176.
    ASSERT_EQ(0, engine->SetReceiveCodec(channel, codec_named("H263", 34, 128))) << "replaces the entry of 34";
    ASSERT_EQ(0, engine->GetReceiveCodec(channel, codec));
    EXPECT_EQ(34, codec.plType);
    EXPECT_EQ(128, codec.width);
    EXPECT_EQ(-1, engine->SetReceiveCodec(7, codec_named("H263", 34, 128)));
}

TEST_F(Channels, StartOpensTheChosenCameraAgain)
{
    parlane_test::VirtualCameras cameras("pattern:160x120@30;file:/nowhere/clip.y4m");
    EXPECT_EQ(0, engine->Start()) << "no camera chosen";
    // The id is passed with its length, 18 characters here and 22 for the clip below.
    ASSERT_EQ(0, engine->SetCaptureDevice("pattern:160x120@30", 18));
    EXPECT_EQ(0, engine->Stop());
    EXPECT_EQ(0, engine->Start());
    EXPECT_EQ(0, engine->Start()) << "already capturing";

    EXPECT_EQ(-1, engine->SetCaptureDevice("file:/nowhere/clip.y4m", 22));
    EXPECT_EQ(IOrvCoreVideo::kCameraOpenFailed, engine->GetLastError());
    // The failed choice still counts as the chosen camera: Start() tries the clip again and fails,
    // and does not go back to the pattern camera that worked before.
    EXPECT_EQ(-1, engine->Start());
    EXPECT_EQ(12105, engine->GetLastError());
}

TEST_F(Channels, FaultPlanFailsTheNextCallOnce)
{
    // Faults are planned by the name of the call, and both wait side by side: the two
    // CreateChannel() calls below use up the first and leave the one for SetCallback().
    vidbase::testing::FailNext("CreateChannel", 12);
    vidbase::testing::FailNext("SetCallback", 7);
    EXPECT_EQ(-1, engine->CreateChannel(0));
    EXPECT_EQ(12, engine->GetLastError());
    EXPECT_EQ(0, engine->CreateChannel(0));
    // A call that succeeds also resets the last error, so the 12 is gone.
    EXPECT_EQ(0, engine->GetLastError());
    Alarms alarms;
    EXPECT_EQ(-1, engine->SetCallback(&alarms));
    EXPECT_EQ(7, engine->GetLastError());
    // The refused SetCallback() must not have kept the pointer, or this alarm would show up in the
    // string.
    vidbase::testing::RaiseAlarm(*engine, vidbase::testing::Alarm::brightness, 1);
    EXPECT_EQ("", alarms.seen) << "no callback registered";
    ASSERT_EQ(0, engine->SetCallback(&alarms));
    using vidbase::testing::Alarm;
    vidbase::testing::RaiseAlarm(*engine, Alarm::performance, 80);
    vidbase::testing::RaiseAlarm(*engine, Alarm::brightness, 2);
    vidbase::testing::RaiseAlarm(*engine, Alarm::local_frame_rate, 15);
    vidbase::testing::RaiseAlarm(*engine, Alarm::no_picture, 1);
    vidbase::testing::RaiseAlarm(*engine, Alarm::no_picture, 0);
    EXPECT_EQ("performance 80;brightness 2;rate 15;no picture;picture back;", alarms.seen);
    // The alarms object is local to this test and the engine belongs to the fixture, which ends
    // later, so the pointer has to be withdrawn here.
    engine->SetCallback(nullptr);
}
