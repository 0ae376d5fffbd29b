/*
 * Checks camera listing and opening, the timing of captured frames and the alarms, using virtual
 * cameras and mostly a clock that moves only when a test advances it. The engine calls the
 * recorders from its own threads, so they store what they get under a lock and hand out copies. A
 * timed test waits for a frame, advances the clock and waits again; advancing early would blur
 * which frame belongs to which moment. Before the final results are compared the camera is closed
 * or the filter withdrawn, so nothing more arrives. Recorders are declared ahead of the engine and
 * therefore outlive it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include "platform/vidbase/Codecs.h"
#include "platform/vidbase/Engine.h"
#include "platform/vidbase/IOrvCoreVideo.h"
#include "platform/vidbase/VidbaseTesting.h"
#include "testing/VirtualCameras.h"

using namespace std::chrono_literals;
using parlane_test::eventually;
using parlane_test::ManualVideoClock;
using parlane_test::VirtualCameras;

namespace {

struct EngineDeleter {
    void operator()(IOrvCoreVideo::Engine* engine) const { DeleteOrvCoreVideoEngine(engine); }
};
using EnginePtr = std::unique_ptr<IOrvCoreVideo::Engine, EngineDeleter>;

// The pointer deletes the engine at the end of its scope. Declare filters, callbacks and
// transports before it: locals are destroyed in reverse order, and the engine may call them until
// it is gone.
EnginePtr make_engine()
{
    return EnginePtr(GetOrvCoreVideoEngine());
}

// Keeps the stamps and sizes of the frames a camera delivers.
class StampRecorder final : public IOrvCoreVideo::CaptureFilter {
public:
    // The number and the time mean something only where `stamped` is true; otherwise the reading
    // of the stamp failed. An empty psnr means that no comparison with the pattern was made.
    struct frame {
        std::uint32_t number;
        std::uint64_t nanoseconds;
        int width, height, length;
        bool stamped;
        std::optional<double> psnr; // against the pattern of the recorder's seed
    };

    explicit StampRecorder(int seed = 0) : seed_(seed) {}

    // Measures the picture before taking the lock, so a test that polls the count is not held up
    // meanwhile. Only the results are kept, not the pointer to the picture.
    void Transform(unsigned char* data, int length, int width, int height) override
    {
        frame f{0, 0, width, height, length, false, parlane_test::PatternPsnr(data, width, height, seed_)};
        f.stamped = vidbase::testing::ReadFrameStamp(data, width, height, f.number, f.nanoseconds);
        std::lock_guard hold(lock_);
        frames_.push_back(f);
    }
    void Transform(IOrvCoreVideo::Yuv420Image&) override {}

    // Returns a copy, so a test can walk through it while the capture thread adds more frames.
    std::vector<frame> frames()
    {
        std::lock_guard hold(lock_);
        return frames_;
    }
    std::size_t count() { return frames().size(); }

private:
    int seed_;
    std::mutex lock_;
    std::vector<frame> frames_;
};

// Keeps the alarms in their order, as text.
class AlarmRecorder final : public IOrvCoreVideo::Callback {
public:
    void PerformanceAlarm(int value) override { add("performance " + std::to_string(value)); }
    void BrightnessAlarm(int value) override { add("brightness " + std::to_string(value)); }
    void LocalFrameRate(int rate) override { add("rate " + std::to_string(rate)); }
    void NoPictureAlarm(bool none) override { add(none ? "no picture" : "picture back"); }

    std::vector<std::string> alarms()
    {
        std::lock_guard hold(lock_);
        return alarms_;
    }

private:
    // All four callbacks end here, which puts alarms of different kinds into one sequence whose
    // order a test can compare.
    void add(std::string alarm)
    {
        std::lock_guard hold(lock_);
        alarms_.push_back(std::move(alarm));
    }
    std::mutex lock_;
    std::vector<std::string> alarms_;
};

struct camera_texts {
    int result;
    std::string id, name;
};

// Asks for one camera's texts. The lengths told to the engine may be smaller than the buffers, to
// test cutting, but must not exceed their 128 bytes.
camera_texts camera(IOrvCoreVideo::Engine& engine, int index, int id_length = 128, int name_length = 128)
{
    // The buffers start as terminated text, so they can be turned into strings even when the call
    // fails and writes nothing.
    char id[128] = "untouched", name[128] = "untouched";
    const int result = engine.GetCaptureDevice(index, id, id_length, name, name_length);
    return {result, id, name};
}

int open(IOrvCoreVideo::Engine& engine, const std::string& id)
{
    return engine.SetCaptureDevice(id.c_str(), int(id.size()));
}

// A camera opened on the manual clock, its frames and alarms recorded; `prepare` sets the
// engine up before the camera opens.
struct WatchedCamera {
    // The id serves both as the whole camera setting and as the camera to open. Recorders and
    // `prepare` come before the opening because the first frame is delivered at once and would
    // otherwise be missed. A failed opening shows only in `opened`, which the tests have to check.
    explicit WatchedCamera(const std::string& id, const std::function<void(IOrvCoreVideo::Engine&)>& prepare = {})
        : cameras(id)
    {
        engine->SetCallback(&alarms);
        engine->RegisterCaptureCallback(0, &filter);
        if (prepare)
            prepare(*engine);
        opened = open(*engine, id) == 0;
    }
    // Waits for exactly n frames, not for at least n: a camera that has already delivered more
    // never meets the condition, so surplus frames make the test fail.
    bool frames(std::size_t n)
    {
        return eventually([&] { return filter.count() == n; });
    }
    // The first frame, which comes at once, and the second one interval later.
    bool two_frames(std::chrono::nanoseconds interval)
    {
        // The clock may move only after the first frame has arrived, since the second is due one
        // interval after it.
        if (!opened || !frames(1))
            return false;
        clock.advance(interval);
        return frames(2);
    }

    ManualVideoClock clock;
    VirtualCameras cameras;
    AlarmRecorder alarms;
    StampRecorder filter;
    EnginePtr engine = make_engine(); // ended first, so no call reaches a recorder that is gone
    bool opened = false;
};

} // namespace

TEST(VidbaseCameras, ListTheVirtualCamerasOfTheSettingInOrder)
{
    // Four of the nine entries are listed. The spaces around the first are dropped; the bad
    // option, the unknown word, the pattern without a rate and the two bad seeds are skipped. A
    // skipped entry takes no index: the 8x8 pattern is fourth in the setting but camera 1.
    VirtualCameras cameras(" pattern:160x120@30 ;file:/clips/a,b.y4m@0;bogus;pattern:8x8@30;pattern:160x120;"
                           "file:/clips/talk.y4m,frames=3;pattern:160x120@30,seed=256;file:/clips/talk.y4m,seed=1;"
                           "pattern:160x120@30,seed=9,frames=4");
    auto engine = make_engine();
    const struct {
        const char* id;
        const char* name;
    } expected[] = {
        {"pattern:160x120@30", "Test pattern 160x120"},
        {"pattern:8x8@30", "Test pattern 8x8"}, // listed; opening it fails (too small for the stamp)
        {"file:/clips/talk.y4m,frames=3", "Clip talk.y4m"},
        // a seed above 255, or for a clip, is refused
        {"pattern:160x120@30,seed=9,frames=4", "Test pattern 160x120 seed 9"},
    };
    for (int i = 0; i < 4; ++i) {
        const auto texts = camera(*engine, i);
        EXPECT_EQ(0, texts.result) << i;
        EXPECT_EQ(expected[i].id, texts.id);
        EXPECT_EQ(expected[i].name, texts.name);
    }
    EXPECT_EQ(-1, camera(*engine, 4).result) << "\"file:/clips/a,b.y4m@0\" has a bad option";
    EXPECT_EQ(IOrvCoreVideo::kNoSuchCamera, engine->GetLastError());
    EXPECT_EQ(-1, camera(*engine, -1).result);
}

TEST(VidbaseCameras, TextsAreCutOnACharacterBoundaryAndTerminated)
{
    VirtualCameras cameras("file:/clips/caf\xc3\xa9.y4m");
    auto engine = make_engine();
    // The length counts the terminator, and the accented letter takes bytes 9 and 10 of the name.
    // A length of 10 leaves room for 9 bytes, which would split the letter, so the name ends after
    // 8; a length of 11 holds it whole. A length of 1 has room for the terminator alone.
    const struct {
        int length;
        const char* name;
    } cases[] = {
        {128, "Clip caf\xc3\xa9.y4m"}, {10, "Clip caf"}, {9, "Clip caf"}, {11, "Clip caf\xc3\xa9"}, {1, ""},
    };
    for (const auto& c : cases) {
        const auto texts = camera(*engine, 0, 128, c.length);
        EXPECT_EQ(0, texts.result);
        EXPECT_EQ(c.name, texts.name) << c.length;
    }
    char id[8], name[8];
    // With length 0 not even a terminator fits, so the call is refused instead of giving an empty
    // text.
    EXPECT_EQ(-1, engine->GetCaptureDevice(0, id, 0, name, 8));
    EXPECT_EQ(IOrvCoreVideo::kInvalidArgument, engine->GetLastError());
    EXPECT_EQ(-1, engine->GetCaptureDevice(0, nullptr, 8, name, 8));
}

TEST(VidbaseCameras, AFolderWithoutCaptureNodesGivesNoCamera)
{
    VirtualCameras cameras;
    // Three things are named like capture nodes without being one: a plain file, a link to a
    // device that is no camera, and a folder.
    std::ofstream(cameras.nodes() + "/video0") << "not a device";
    std::filesystem::create_symlink("/dev/null", cameras.nodes() + "/video1");
    std::filesystem::create_directory(cameras.nodes() + "/video2");
    auto engine = make_engine();
    EXPECT_EQ(-1, camera(*engine, 0).result);
    // Naming the path directly does not help: the answer is that there is no such camera, not that
    // opening it failed.
    EXPECT_EQ(-1, open(*engine, "v4l2:" + cameras.nodes() + "/video0"));
    EXPECT_EQ(IOrvCoreVideo::kNoSuchCamera, engine->GetLastError());
}

TEST(VidbaseCameras, OpeningFailuresSayWhy)
{
    VirtualCameras cameras("pattern:8x8@30;file:/nowhere/clip.y4m");
    auto engine = make_engine();
    // Two different errors are told apart: a camera that is in the setting but cannot be opened,
    // and an id that the setting does not contain, however well formed it is.
    const struct {
        const char* id;
        int error;
    } cases[] = {
        {"pattern:8x8@30", IOrvCoreVideo::kCameraOpenFailed},
        {"file:/nowhere/clip.y4m", IOrvCoreVideo::kCameraOpenFailed},
        {"pattern:640x480@30", IOrvCoreVideo::kNoSuchCamera}, // not in the setting
    };
    for (const auto& c : cases) {
        EXPECT_EQ(-1, open(*engine, c.id)) << c.id;
        EXPECT_EQ(c.error, engine->GetLastError()) << c.id;
    }
    EXPECT_EQ(-1, engine->SetCaptureDevice("x", -1));
    EXPECT_EQ(0, engine->SetCaptureDevice(nullptr, 0)) << "closing with none open";
}

TEST(VidbaseEngine, LastErrorBelongsToTheCallingThread)
{
    VirtualCameras cameras;
    auto engine = make_engine();
    EXPECT_EQ(-1, open(*engine, "pattern:160x120@30"));
    // The launch policy matters: a deferred task would run inside get() on this very thread and
    // see its error.
    auto other = std::async(std::launch::async, [&] { return engine->GetLastError(); });
    EXPECT_EQ(IOrvCoreVideo::kNoError, other.get());
    EXPECT_EQ(IOrvCoreVideo::kNoSuchCamera, engine->GetLastError());
}

TEST(VidbaseCapture, PatternFramesReachTheFilterInOrderAtTheirTimes)
{
    WatchedCamera camera("pattern:160x120@10");
    ASSERT_TRUE(camera.opened);
    ASSERT_TRUE(camera.frames(1)) << "the first frame comes at once";
    for (std::size_t n = 2; n <= 5; ++n) {
        // At 10 frames a second the interval is 100 ms. The clock stops 1 ms short of it, the
        // count must not have changed, and the last millisecond then brings the frame.
        camera.clock.advance(99ms);
        // Waits until the advance has been noticed before the count is read; otherwise a frame
        // that came too early could arrive just after the check and go unseen.
        ASSERT_TRUE(camera.clock.seen());
        EXPECT_EQ(n - 1, camera.filter.count()) << "not before its time";
        camera.clock.advance(1ms);
        ASSERT_TRUE(camera.frames(n));
    }
    ASSERT_EQ(0, camera.engine->SetCaptureDevice(nullptr, 0));
    const auto frames = camera.filter.frames();
    for (std::uint32_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(frames[i].stamped);
        EXPECT_EQ(i, frames[i].number);
        // The first stamp is expected at 1 s and each later one 100 ms on, so frame 4 carries
        // 1,400,000,000 ns. That still fits the unsigned 32-bit sum.
        EXPECT_EQ(1000000000u + 100000000u * i, frames[i].nanoseconds);
        EXPECT_EQ(160, frames[i].width);
        EXPECT_EQ(120, frames[i].height);
        EXPECT_EQ(160 * 120 * 3 / 2, frames[i].length);
    }
}

TEST(VidbaseCapture, FlatOutPatternAndWithdrawnFilter)
{
    // A rate of 0 means no pause between frames, so this test needs no manual clock and can only
    // ask for at least 200 frames.
    VirtualCameras cameras("pattern:128x16@0");
    StampRecorder filter;
    auto engine = make_engine();
    engine->RegisterCaptureCallback(0, &filter);
    ASSERT_EQ(0, open(*engine, "pattern:128x16@0"));
    ASSERT_TRUE(eventually([&] { return filter.count() >= 200; }));
    // The filter must not be called once this has returned. The copy below and the count after the
    // loop would differ if a late call came in between.
    ASSERT_EQ(0, engine->DeregisterCaptureCallback(0));
    const auto frames = filter.frames();
    // The numbers run from 0 without a gap, so no frame was lost, repeated or swapped on its way
    // to the filter.
    for (std::uint32_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(i, frames[i].number);
    EXPECT_EQ(frames.size(), filter.count()) << "no call after the withdrawal returned";
}

// The seed moves the pattern's ramp: the frames are exact copies of the seeded pattern.
TEST(VidbaseCapture, ASeededPatternIsItsRampMovedByTheSeed)
{
    VirtualCameras cameras("pattern:160x120@0,seed=9");
    // The recorder compares with the pattern of its own seed, so this 9 has to match the one in
    // the camera's id.
    StampRecorder filter(9);
    auto engine = make_engine();
    engine->RegisterCaptureCallback(0, &filter);
    ASSERT_EQ(0, open(*engine, "pattern:160x120@0,seed=9"));
    ASSERT_TRUE(eventually([&] { return filter.count() >= 3; }));
    ASSERT_EQ(0, engine->DeregisterCaptureCallback(0));
    for (const auto& f : filter.frames()) {
        ASSERT_TRUE(f.psnr);
        // PSNR divides by the mean squared error. That is 0 for identical pictures, which makes
        // the value infinite; a single differing sample would make it finite.
        EXPECT_TRUE(std::isinf(*f.psnr)) << f.number; // the very pattern
    }
}

TEST(VidbaseCapture, ClipFramesLoopAtTheClipsRate)
{
    ManualVideoClock clock;
    VirtualCameras cameras;
    const std::string clip = cameras.make_clip("clip.y4m", 176, 144, 25, 3);
    ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
    // The clip's path is known only once the clip is made, so the setting follows later, but
    // before the camera is opened.
    cameras.set("file:" + clip);
    StampRecorder filter;
    auto engine = make_engine();
    engine->RegisterCaptureCallback(0, &filter);
    ASSERT_EQ(0, open(*engine, "file:" + clip));
    for (std::size_t n = 1; n <= 7; ++n) {
        ASSERT_TRUE(eventually([&] { return filter.count() == n; })) << n;
        // 25 frames a second are 40 ms apart. The clock moves only after frame n was counted, so
        // each step makes just one more frame due.
        clock.advance(40ms);
    }
    for (const auto& f : filter.frames()) {
        EXPECT_EQ(176, f.width);
        EXPECT_EQ(144, f.height);
        EXPECT_EQ(176 * 144 * 3 / 2, f.length);
    }
}

TEST(VidbaseAlarms, NoPictureAfterThreeSecondsWithoutFrames)
{
    // The camera delivers two frames and then falls silent, so the 3 s are counted from the second
    // one, at 100 ms.
    WatchedCamera camera("pattern:160x120@10,frames=2");
    ASSERT_TRUE(camera.two_frames(100ms));
    camera.clock.advance(2999ms); // the camera has stopped: 2.999 s since its last frame
    ASSERT_TRUE(camera.clock.seen());
    EXPECT_TRUE(camera.alarms.alarms().empty());
    camera.clock.advance(1ms);
    ASSERT_TRUE(eventually([&] { return !camera.alarms.alarms().empty(); }));
    // A whole minute of further silence would bring more alarms if the alarm were repeated.
    camera.clock.advance(60s);
    ASSERT_EQ(0, camera.engine->SetCaptureDevice(nullptr, 0));
    // There is no rate alarm either: a rate is reported when a frame closes a window of a second,
    // and the last frame came after 100 ms.
    EXPECT_EQ(std::vector<std::string>{"no picture"}, camera.alarms.alarms()) << "raised once";
}

TEST(VidbaseAlarms, PictureBackAndFrameRate)
{
    WatchedCamera camera("pattern:160x120@1");
    ASSERT_TRUE(camera.two_frames(1s));
    camera.clock.advance(5s); // a stall: the alarm is due at 3 s, the frame at 1 s; both seen at once
    // Missed intervals are not made up for: after 5 s a single frame arrives, the third. One frame
    // in 5 s is 0.2 a second, reported as rate 0.
    ASSERT_TRUE(camera.frames(3));
    camera.clock.advance(1s);
    ASSERT_TRUE(camera.frames(4));
    ASSERT_EQ(0, camera.engine->SetCaptureDevice(nullptr, 0));
    // The rate of each second-long window as it closes: 1 frame in 1 s, 1 in 5 s, 1 in 1 s.
    EXPECT_EQ((std::vector<std::string>{"rate 1", "no picture", "picture back", "rate 0", "rate 1"}),
              camera.alarms.alarms());
}

namespace {

// Takes the packets of a channel and drops them.
struct Nowhere final : IOrvCoreVideo::Transport {
    // Returning the length tells the engine that the whole packet was sent.
    int SendPacket(int, const void*, int length) override { return length; }
    int SendRTCPPacket(int, const void*, int length) override { return length; }
};

// Picks out the performance alarms, since the recorder also holds rate alarms from the same run.
// The order is kept.
std::vector<std::string> performance_alarms(AlarmRecorder& alarms)
{
    std::vector<std::string> found;
    for (const auto& alarm : alarms.alarms())
        if (alarm.rfind("performance", 0) == 0)
            found.push_back(alarm);
    return found;
}

// A Y4M clip of 160 × 120 pictures whose luma is all one value, in the test's temporary folder.
std::string flat_clip(int luma)
{
    // Process id and luma are part of the name, so test programs running side by side do not write
    // to each other's clip.
    const std::string path = ::testing::TempDir() + "flat-" + std::to_string(::getpid()) + "-" + std::to_string(luma) + ".y4m";
    std::ofstream clip(path, std::ios::binary);
    clip << "YUV4MPEG2 W160 H120 F10:1 Ip A1:1 C420jpeg\n";
    // A 4:2:0 picture has 19,200 luma bytes followed by 9,600 chroma bytes. All start as 128,
    // which is neutral for chroma, and the next line sets the luma part alone.
    std::vector<char> picture(160 * 120 * 3 / 2, char(128));
    std::fill(picture.begin(), picture.begin() + 160 * 120, char(luma));
    // Three pictures are enough for a longer test because the camera plays a clip in a loop. The
    // caller removes the file.
    for (int frame = 0; frame < 3; ++frame) {
        clip << "FRAME\n";
        clip.write(picture.data(), std::streamsize(picture.size()));
    }
    return path;
}

} // namespace

TEST(VidbaseAlarms, EncodingSlowerThanTheFrameIntervalForTwoSecondsRaisesThePerformanceAlarm)
{
    using vidbase::encode_watch;
    constexpr auto interval = 100ms;
    // The watch answers 1 to raise the alarm, 0 to take it back and -1 for no change. In the third
    // case the 90 ms frame at 2 s ends the slow stretch; the next begins at 3 s and raises at 5 s.
    // In the last case the alarm raised at 2 s is taken back at 5 s, after good frames at 3, 4 and
    // 5 s.
    const struct {
        const char* name;
        std::vector<std::chrono::milliseconds> took; // one frame every 100 ms
        std::vector<int> raised;                     // the value raised at each frame; -1: none
    } cases[] = {
        {"slow for 2 s", {150ms, 150ms, 150ms}, {-1, -1, 1}},
        {"exactly the interval is not slow", {100ms, 100ms, 100ms}, {-1, -1, -1}},
        {"a frame that kept up starts again", {150ms, 150ms, 90ms, 150ms, 150ms, 150ms}, {-1, -1, -1, -1, -1, 1}},
        {"taken back after 2 s that kept up", {150ms, 150ms, 150ms, 50ms, 50ms, 50ms, 150ms}, {-1, -1, 1, -1, -1, 0, -1}},
    };
    for (const auto& c : cases) {
        // The watch remembers the current stretch and whether the alarm is up, so each case needs
        // a fresh one.
        encode_watch watch;
        std::vector<int> raised;
        // Frames 1 s apart here, so that the third of a stretch is 2 s after its first.
        for (std::size_t i = 0; i < c.took.size(); ++i)
            raised.push_back(watch.frame(std::chrono::seconds(i), c.took[i], interval));
        EXPECT_EQ(c.raised, raised) << c.name;
    }
}

TEST(VidbaseAlarms, TheCaptureThreadTimesEveryCodedFrame)
{
    Nowhere nowhere; // outlives the engine
    // Sets the encode time for as long as it lives. The destructor takes the setting back even
    // when an ASSERT leaves the test early; the setting names no engine, so later tests would
    // otherwise inherit it.
    struct FixedEncodeTime {
        explicit FixedEncodeTime(std::chrono::nanoseconds time) { vidbase::testing::SetEncodeTime(time); }
        ~FixedEncodeTime() { vidbase::testing::SetEncodeTime({}); }
    } slow(150ms);
    // The channel is ready and sending before the camera opens, so coding begins with the very
    // first frame. The codec gets the camera's size and rate; at 10 frames a second the fixed 150
    // ms exceed the interval of 100 ms.
    WatchedCamera camera("pattern:160x120@10", [&](IOrvCoreVideo::Engine& engine) {
        const int channel = engine.CreateChannel(-1);
        IOrvCoreVideo::CodecInst h264 = vidbase::codec_list()[1];
        h264.width = 160;
        h264.height = 120;
        h264.frameRate = 10;
        EXPECT_EQ(0, engine.SetSendCodec(channel, h264, 0));
        EXPECT_EQ(0, engine.SetSendTransport(channel, &nowhere));
        EXPECT_EQ(0, engine.ConnectCamera(channel));
        EXPECT_EQ(0, engine.StartSend(channel));
    });
    ASSERT_TRUE(camera.opened);
    ASSERT_TRUE(camera.frames(1));
    // Frame n comes at n × 100 ms; once it reached the filter, frame n - 1 has been coded, timed
    // and alarmed about (and frame n may have been). 2 s of slow frames end with frame 20.
    const auto to = [&](std::size_t frame) {
        // Frames are numbered from 0, so the arrival of frame n brings the count to n + 1.
        camera.clock.advance(100ms);
        return camera.frames(frame + 1);
    };
    // Frame 19 comes 1.9 s after the first, so the slow stretch is still short of 2 s even if that
    // frame has been timed.
    for (std::size_t frame = 1; frame <= 19; ++frame)
        ASSERT_TRUE(to(frame));
    EXPECT_TRUE(performance_alarms(camera.alarms).empty());
    // Frame 20 completes the 2 s, but only the arrival of frame 21 proves that frame 20 has been
    // coded and its alarm raised.
    for (std::size_t frame = 20; frame <= 21; ++frame)
        ASSERT_TRUE(to(frame));
    EXPECT_EQ(std::vector<std::string>{"performance 1"}, performance_alarms(camera.alarms));
    // Frame 21 or 22 is the first that keeps up: taken back with frame 41 or 42.
    vidbase::testing::SetEncodeTime(20ms);
    // Frame 21 may be coded on either side of the change above. Even if it is the first fast one,
    // frame 40 is only 1.9 s later, so the alarm must still be up.
    for (std::size_t frame = 22; frame <= 40; ++frame)
        ASSERT_TRUE(to(frame));
    EXPECT_EQ(std::vector<std::string>{"performance 1"}, performance_alarms(camera.alarms));
    // If frame 22 was the first to keep up, frame 42 takes the alarm back, and frame 43 has to
    // arrive to prove that this has happened.
    for (std::size_t frame = 41; frame <= 43; ++frame)
        ASSERT_TRUE(to(frame));
    EXPECT_EQ((std::vector<std::string>{"performance 1", "performance 0"}), performance_alarms(camera.alarms));
    ASSERT_EQ(0, camera.engine->SetCaptureDevice(nullptr, 0));
}

TEST(VidbaseAlarms, TheBrightnessAlarmClassifiesTheMeanLumaOnceASecond)
{
    // The values sit on both sides of each limit: 39 is too dark and 40 is not, 221 is too bright
    // and 220 is not. A picture in between raises nothing, so its list stays empty.
    const struct {
        int luma;
        std::vector<std::string> expected;
    } cases[] = {
        {20, {"brightness 1"}}, {39, {"brightness 1"}}, {40, {}}, {128, {}}, {220, {}}, {221, {"brightness 2"}},
    };
    for (const auto& c : cases) {
        const std::string clip = flat_clip(c.luma);
        WatchedCamera camera("file:" + clip + "@10");
        ASSERT_TRUE(camera.opened) << c.luma;
        // The first frame opens the window; the eleventh, 1 s later, closes it.
        for (std::size_t frame = 1; frame <= 11; ++frame) {
            ASSERT_TRUE(camera.frames(frame)) << c.luma;
            // The step after frame 11 makes frame 12 due, which is waited for below.
            camera.clock.advance(100ms);
        }
        ASSERT_TRUE(camera.frames(12)); // the eleventh has been measured
        // Closing the camera stops further alarms before the list is read. A single window has
        // closed by then, so at most one brightness alarm is expected.
        ASSERT_EQ(0, camera.engine->SetCaptureDevice(nullptr, 0));
        std::vector<std::string> brightness;
        // The same window also reports a frame rate, so the brightness alarms have to be picked
        // out.
        for (const auto& alarm : camera.alarms.alarms())
            if (alarm.rfind("brightness", 0) == 0)
                brightness.push_back(alarm);
        EXPECT_EQ(c.expected, brightness) << c.luma;
        std::filesystem::remove(clip);
    }
}
