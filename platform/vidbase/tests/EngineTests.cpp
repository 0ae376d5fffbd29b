#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <mutex>
#include <vector>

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

EnginePtr make_engine()
{
    return EnginePtr(GetOrvCoreVideoEngine());
}

// Keeps the stamps and sizes of the frames a camera delivers.
class StampRecorder final : public IOrvCoreVideo::CaptureFilter {
public:
    struct frame {
        std::uint32_t number;
        std::uint64_t nanoseconds;
        int width, height, length;
        bool stamped;
    };

    void Transform(unsigned char* data, int length, int width, int height) override
    {
        frame f{0, 0, width, height, length, false};
        f.stamped = vidbase::testing::ReadFrameStamp(data, width, height, f.number, f.nanoseconds);
        std::lock_guard hold(lock_);
        frames_.push_back(f);
    }
    void Transform(IOrvCoreVideo::Yuv420Image&) override {}

    std::vector<frame> frames()
    {
        std::lock_guard hold(lock_);
        return frames_;
    }
    std::size_t count() { return frames().size(); }

private:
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

camera_texts camera(IOrvCoreVideo::Engine& engine, int index, int id_length = 128, int name_length = 128)
{
    char id[128] = "untouched", name[128] = "untouched";
    const int result = engine.GetCaptureDevice(index, id, id_length, name, name_length);
    return {result, id, name};
}

int open(IOrvCoreVideo::Engine& engine, const std::string& id)
{
    return engine.SetCaptureDevice(id.c_str(), int(id.size()));
}

// A camera opened on the manual clock, its frames and alarms recorded.
struct WatchedCamera {
    explicit WatchedCamera(const std::string& id) : cameras(id)
    {
        engine->SetCallback(&alarms);
        engine->RegisterCaptureCallback(0, &filter);
        opened = open(*engine, id) == 0;
    }
    bool frames(std::size_t n)
    {
        return eventually([&] { return filter.count() == n; });
    }
    // The first frame, which comes at once, and the second one interval later.
    bool two_frames(std::chrono::nanoseconds interval)
    {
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
    VirtualCameras cameras(" pattern:160x120@30 ;file:/clips/a,b.y4m@0;bogus;pattern:8x8@30;pattern:160x120;"
                           "file:/clips/talk.y4m,frames=3");
    auto engine = make_engine();
    const struct {
        const char* id;
        const char* name;
    } expected[] = {
        {"pattern:160x120@30", "Test pattern 160x120"},
        {"pattern:8x8@30", "Test pattern 8x8"}, // listed; opening it fails (too small for the stamp)
        {"file:/clips/talk.y4m,frames=3", "Clip talk.y4m"},
    };
    for (int i = 0; i < 3; ++i) {
        const auto texts = camera(*engine, i);
        EXPECT_EQ(0, texts.result) << i;
        EXPECT_EQ(expected[i].id, texts.id);
        EXPECT_EQ(expected[i].name, texts.name);
    }
    EXPECT_EQ(-1, camera(*engine, 3).result) << "\"file:/clips/a,b.y4m@0\" has a bad option";
    EXPECT_EQ(IOrvCoreVideo::kNoSuchCamera, engine->GetLastError());
    EXPECT_EQ(-1, camera(*engine, -1).result);
}

TEST(VidbaseCameras, TextsAreCutOnACharacterBoundaryAndTerminated)
{
    VirtualCameras cameras("file:/clips/caf\xc3\xa9.y4m");
    auto engine = make_engine();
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
    EXPECT_EQ(-1, engine->GetCaptureDevice(0, id, 0, name, 8));
    EXPECT_EQ(IOrvCoreVideo::kInvalidArgument, engine->GetLastError());
    EXPECT_EQ(-1, engine->GetCaptureDevice(0, nullptr, 8, name, 8));
}

TEST(VidbaseCameras, AFolderWithoutCaptureNodesGivesNoCamera)
{
    VirtualCameras cameras;
    std::ofstream(cameras.nodes() + "/video0") << "not a device";
    std::filesystem::create_symlink("/dev/null", cameras.nodes() + "/video1");
    std::filesystem::create_directory(cameras.nodes() + "/video2");
    auto engine = make_engine();
    EXPECT_EQ(-1, camera(*engine, 0).result);
    EXPECT_EQ(-1, open(*engine, "v4l2:" + cameras.nodes() + "/video0"));
    EXPECT_EQ(IOrvCoreVideo::kNoSuchCamera, engine->GetLastError());
}

TEST(VidbaseCameras, OpeningFailuresSayWhy)
{
    VirtualCameras cameras("pattern:8x8@30;file:/nowhere/clip.y4m");
    auto engine = make_engine();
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
    auto other = std::async(std::launch::async, [&] { return engine->GetLastError(); });
    EXPECT_EQ(IOrvCoreVideo::kNoError, other.get());
    EXPECT_EQ(IOrvCoreVideo::kNoSuchCamera, engine->GetLastError());
}

TEST(VidbaseEngine, OperationsOfLaterStagesAreRefused)
{
    auto engine = make_engine();
    const char packet[12] = {};
    EXPECT_EQ(-1, engine->StartSend(0));
    EXPECT_EQ(-1, engine->ReceivedRTPPacket(0, packet, sizeof packet));
    EXPECT_EQ(-1, engine->RegisterRenderCallback(0, nullptr));
    EXPECT_EQ(IOrvCoreVideo::kNotSupported, engine->GetLastError());
}

TEST(VidbaseCapture, PatternFramesReachTheFilterInOrderAtTheirTimes)
{
    WatchedCamera camera("pattern:160x120@10");
    ASSERT_TRUE(camera.opened);
    ASSERT_TRUE(camera.frames(1)) << "the first frame comes at once";
    for (std::size_t n = 2; n <= 5; ++n) {
        camera.clock.advance(99ms);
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
        EXPECT_EQ(1000000000u + 100000000u * i, frames[i].nanoseconds);
        EXPECT_EQ(160, frames[i].width);
        EXPECT_EQ(120, frames[i].height);
        EXPECT_EQ(160 * 120 * 3 / 2, frames[i].length);
    }
}

TEST(VidbaseCapture, FlatOutPatternAndWithdrawnFilter)
{
    VirtualCameras cameras("pattern:128x16@0");
    StampRecorder filter;
    auto engine = make_engine();
    engine->RegisterCaptureCallback(0, &filter);
    ASSERT_EQ(0, open(*engine, "pattern:128x16@0"));
    ASSERT_TRUE(eventually([&] { return filter.count() >= 200; }));
    ASSERT_EQ(0, engine->DeregisterCaptureCallback(0));
    const auto frames = filter.frames();
    for (std::uint32_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(i, frames[i].number);
    EXPECT_EQ(frames.size(), filter.count()) << "no call after the withdrawal returned";
}

TEST(VidbaseCapture, ClipFramesLoopAtTheClipsRate)
{
    ManualVideoClock clock;
    VirtualCameras cameras;
    const std::string clip = cameras.make_clip("clip.y4m", 176, 144, 25, 3);
    ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
    cameras.set("file:" + clip);
    StampRecorder filter;
    auto engine = make_engine();
    engine->RegisterCaptureCallback(0, &filter);
    ASSERT_EQ(0, open(*engine, "file:" + clip));
    for (std::size_t n = 1; n <= 7; ++n) {
        ASSERT_TRUE(eventually([&] { return filter.count() == n; })) << n;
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
    WatchedCamera camera("pattern:160x120@10,frames=2");
    ASSERT_TRUE(camera.two_frames(100ms));
    camera.clock.advance(2999ms); // the camera has stopped: 2.999 s since its last frame
    ASSERT_TRUE(camera.clock.seen());
    EXPECT_TRUE(camera.alarms.alarms().empty());
    camera.clock.advance(1ms);
    ASSERT_TRUE(eventually([&] { return !camera.alarms.alarms().empty(); }));
    camera.clock.advance(60s);
    ASSERT_EQ(0, camera.engine->SetCaptureDevice(nullptr, 0));
    EXPECT_EQ(std::vector<std::string>{"no picture"}, camera.alarms.alarms()) << "raised once";
}

TEST(VidbaseAlarms, PictureBackAndFrameRate)
{
    WatchedCamera camera("pattern:160x120@1");
    ASSERT_TRUE(camera.two_frames(1s));
    camera.clock.advance(5s); // a stall: the alarm is due at 3 s, the frame at 1 s; both seen at once
    ASSERT_TRUE(camera.frames(3));
    camera.clock.advance(1s);
    ASSERT_TRUE(camera.frames(4));
    ASSERT_EQ(0, camera.engine->SetCaptureDevice(nullptr, 0));
    // The rate of each second-long window as it closes: 1 frame in 1 s, 1 in 5 s, 1 in 1 s.
    EXPECT_EQ((std::vector<std::string>{"rate 1", "no picture", "picture back", "rate 0", "rate 1"}),
              camera.alarms.alarms());
}
