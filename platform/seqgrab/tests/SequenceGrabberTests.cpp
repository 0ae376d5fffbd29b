/*
 * Drives a grabber over virtual cameras: choosing devices and inputs, recording, and turning
 * samples into RGB. The recording test moves a manual clock and calls SGIdle, which hands due
 * pictures to a data function that notes their length and time in a vector passed as the
 * reference. Decompression needs no grabber: a generated pattern picture goes straight into a
 * sequence, which is begun, fed and ended, and one pixel is compared with a computed grey.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/seqgrab/SequenceGrabber.h"
#include "platform/vidbase/VidbaseTesting.h"
#include "testing/VirtualCameras.h"

using namespace seqgrab;
using namespace std::chrono_literals;

namespace {

struct Sample {
    long length;
    TimeValue time;
};

int collect(Channel*, std::uint8_t const*, long length, long*, long, TimeValue time, short, void* reference)
{
    // The reference must be the vector of Sample given to SGSetDataProc. The picture's bytes are
    // not kept, only their length.
    static_cast<std::vector<Sample>*>(reference)->push_back({length, time});
    return noErr;
}

// Keeps the result of SGNewChannel instead of checking it, so that a test can also expect the
// failure. The channel, when there is one, is disposed of before its grabber closes.
struct OpenGrabber {
    Grabber* grabber = OpenDefaultGrabber();
    Channel* channel = nullptr;
    int made = noErr;
    OpenGrabber()
    {
        SGInitialize(grabber);
        made = SGNewChannel(grabber, kVideoMediaType, &channel);
    }
    ~OpenGrabber()
    {
        if (channel)
            SGDisposeChannel(grabber, channel);
        CloseComponent(grabber);
    }
};

// BT.601 studio-range luma as full-range grey.
int grey(int luma)
{
    // Luma 16 gives 0 and 235 gives 255; 125 gives 109 * 255 / 219 = 126.9, so 127. Values outside
    // the studio range are clamped.
    return std::clamp(int(std::lround((luma - 16) * 255.0 / 219)), 0, 255);
}

} // namespace

TEST(SequenceGrabber, DevicesAreTheCamerasWithTheirInputsAndAreChosenByName)
{
    parlane_test::VirtualCameras cameras("pattern:160x120@30;pattern:320x240@15,seed=5");
    OpenGrabber open;
    ASSERT_EQ(open.made, noErr);
    EXPECT_EQ(SGChannelDeviceName(open.channel), "Test pattern 160x120");

    DeviceList* list = nullptr;
    ASSERT_EQ(SGGetChannelDeviceList(open.channel, kDeviceListIncludeInputs, &list), noErr);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1].name, "Test pattern 320x240 seed 5");
    EXPECT_EQ((*list)[1].inputs, std::vector<std::string>{"Test pattern 320x240 seed 5"});
    // The list was allocated for the caller, who hands it back through the grabber.
    SGDisposeDeviceList(open.grabber, list);

    // A failed choice leaves the channel on the camera it had.
    EXPECT_EQ(SGSetChannelDevice(open.channel, "No such camera"), noDeviceForChannel);
    EXPECT_EQ(SGChannelDeviceName(open.channel), "Test pattern 160x120");
    EXPECT_EQ(SGSetChannelDevice(open.channel, "Test pattern 320x240 seed 5"), noErr);
    EXPECT_EQ(SGChannelDeviceName(open.channel), "Test pattern 320x240 seed 5");
    // Inputs count from 0 and a virtual camera has one, so 1 is already out of range.
    EXPECT_EQ(SGSetChannelDeviceInput(open.channel, 1), paramErr);
    EXPECT_EQ(SGSetChannelDeviceInput(open.channel, 0), noErr);
}

TEST(SequenceGrabber, NoChannelWithoutACamera)
{
    parlane_test::VirtualCameras cameras;
    OpenGrabber open;
    EXPECT_EQ(open.made, noDeviceForChannel);
    EXPECT_EQ(open.channel, nullptr);
    EXPECT_EQ(SGStartRecord(open.grabber), noDeviceForChannel);
}

TEST(SequenceGrabber, IdleHandsOverTheCamerasPicturesAtItsPaceWithTimesIn600ths)
{
    // Declared first, so it outlives the cameras and the grabber that run by it.
    parlane_test::ManualVideoClock clock;
    parlane_test::VirtualCameras cameras("pattern:160x120@30");
    OpenGrabber open;
    std::vector<Sample> samples;
    SGSetDataProc(open.grabber, collect, &samples);
    EXPECT_EQ(SGIdle(open.grabber), noErr); // not recording: nothing
    ASSERT_EQ(SGStartRecord(open.grabber), noErr);

    auto const idleAfter = [&](std::chrono::nanoseconds step) {
        clock.advance(step);
        SGIdle(open.grabber);
    };
    // Pictures are due every 33.3 ms. The calls come at 0, 0, 34, 44, 68, 268 and 268 ms, and
    // those at 0, 34, 68 and 268 find a new one: four samples.
    idleAfter(0ms);
    idleAfter(0ms);
    idleAfter(34ms);
    idleAfter(10ms);
    idleAfter(24ms);
    idleAfter(200ms); // late: one picture, no catching up
    idleAfter(0ms);
    ASSERT_EQ(samples.size(), 4u);
    // A full luma plane and two chroma planes of a quarter its size: 19200 + 4800 + 4800 = 28800
    // bytes.
    long const i420 = 160 * 120 * 3 / 2;
    EXPECT_EQ(samples[0].length, i420);
    std::vector<TimeValue> times;
    for (auto const& sample : samples)
        times.push_back(sample.time);
    // A frame lasts 600 / 30 = 20 units. The late call gets time 160, that of the picture eight
    // frames after the first; the ones between are skipped.
    EXPECT_EQ(times, (std::vector<TimeValue>{0, 20, 40, 160}));

    ImageDescription description;
    ASSERT_EQ(SGGetChannelSampleDescription(open.channel, &description), noErr);
    EXPECT_EQ(description.width, 160);
    EXPECT_EQ(description.height, 120);

    EXPECT_EQ(SGStop(open.grabber), noErr);
    idleAfter(1s);
    EXPECT_EQ(samples.size(), 4u);
    // The description can be had only while recording.
    EXPECT_EQ(SGGetChannelSampleDescription(open.channel, &description), notRecording);
}

TEST(SequenceGrabber, DecompressionTurnsTheI420PictureIntoScaledRgb)
{
    int const width = 160, height = 120;
    std::vector<unsigned char> const picture = vidbase::testing::PatternPicture(width, height, 7, 0);
    struct Case {
        Bounds destination;
        int worldWidth, worldHeight;
    };
    // First at full size, filling the world; then at half size in the corner of a larger world, so
    // that scaling and row stride are both put to use.
    for (Case const& c : {Case{{0, 0, 120, 160}, 160, 120}, Case{{0, 0, 60, 80}, 100, 70}}) {
        SCOPED_TRACE(c.worldWidth);
        int const rowBytes = (c.worldWidth * 3 + 3) & ~3;
        // Sixteen spare bytes follow the last row; the final one is checked below to be untouched.
        std::vector<std::uint8_t> pixels(std::size_t(rowBytes) * c.worldHeight + 16, 0xAA);
        PixelWorld const world{pixels.data(), rowBytes, c.worldWidth, c.worldHeight};
        ImageSequence sequence = 0;
        ASSERT_EQ(DecompressSequenceBegin(&sequence, {width, height}, world, c.destination), noErr);
        // One byte short is refused, and the sequence still takes the whole picture afterwards.
        EXPECT_EQ(DecompressSequenceFrameS(sequence, picture.data(), long(picture.size()) - 1), badSampleData);
        ASSERT_EQ(DecompressSequenceFrameS(sequence, picture.data(), long(picture.size())), noErr);
        EXPECT_EQ(CDSequenceEnd(sequence), noErr);
        EXPECT_EQ(DecompressSequenceFrameS(sequence, picture.data(), long(picture.size())), paramErr);

        // Grey throughout (the pattern has no colour), the ramp where the stamp is not.
        int const row = 40, column = 40;
        std::uint8_t const* pixel = pixels.data() + std::size_t(row) * rowBytes + column * 3;
        EXPECT_EQ(pixel[0], pixel[1]);
        EXPECT_EQ(pixel[1], pixel[2]);
        double const scale = double(width) / c.destination.width();
        // Maps the pixel's centre back to the source. At half size 40 becomes 40.5 * 2 - 0.5 =
        // 80.5 in both directions, giving luma 161 + 14 = 175 and a grey of 185; at full size it
        // is 80 + 14 = 94 and 91. The tolerance of 4 leaves room for rounding and interpolation.
        int const luma = int(std::lround((row + 0.5) * scale - 0.5 + (column + 0.5) * scale - 0.5)) + 14;
        EXPECT_NEAR(pixel[0], grey(luma % 256), 4);
        EXPECT_EQ(pixels.back(), 0xAA); // nothing past the world
    }
    std::vector<std::uint8_t> small(30 * 20 * 3);
    ImageSequence sequence = 0;
    // The destination of 160x120 reaches outside the 30x20 world, so the sequence is refused at
    // its start, before any frame could write there.
    EXPECT_EQ(DecompressSequenceBegin(&sequence, {width, height}, {small.data(), 90, 30, 20}, {0, 0, 120, 160}), paramErr);
}
