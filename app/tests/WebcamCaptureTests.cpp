/*
 * Runs the capture controller on virtual pattern cameras, with both clocks moved by hand, and
 * checks which samples it keeps, when it replaces its idle timer and what remains after a stop.
 * The fixture owns clocks, cameras, buffer and controller, and counts the frames that reach the
 * capture callback. Tests feed the controller in two ways: by pushing one sample with a chosen
 * time straight into its data callback, or by advancing the clocks so that the idle timer fetches
 * pictures. Sample times count in 600ths of a second. Starting needs bounds from a preparation or
 * a stored frame size, and fails without them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/Webcam/PrlVideoMungController.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/vidbase/VidbaseTesting.h"
#include "testing/VirtualCameras.h"

using namespace std::chrono_literals;

namespace {

// Builds a length-prefixed string: one byte for the length, then the text, so "ab" becomes 2, 'a',
// 'b' and an empty text a single zero byte. The length has to fit in that one byte.
std::vector<std::uint8_t> pascal(std::string const& text)
{
    std::string const name = char(text.size()) + text;
    return {name.begin(), name.end()};
}

// A controller on the virtual cameras, both clocks manual, counting the frames it hands over.
struct Capture {
    explicit Capture(std::string const& cameras) : cameras(cameras)
    {
        // The callback has no captures; the address of delivered travels as its context pointer
        // and comes back as count. The struct must therefore stay where it was built.
        controller->SetCaptureCallback([](PrlVideoMungData*, void* count) { ++*static_cast<int*>(count); }, &delivered);
    }
    // One test destroys the controller itself, hence the null check. Otherwise capture is stopped
    // here, while delivered, which is destroyed before the controller, can still be counted into.
    ~Capture()
    {
        if (controller)
            controller->KillCapture();
    }

    // Both clocks on by the step, in 1 ms ticks, firing the idle timer as it comes due.
    void run(std::chrono::milliseconds span)
    {
        // The camera's clock moves before the timer's, so a timer that fires on this tick finds
        // the camera already at the same millisecond.
        for (auto left = span; left > 0ms; left -= 1ms) {
            videoClock.advance(1ms);
            clock.advance(1ms);
        }
    }
    // Pushes one sample past the timer and tells its fate: 1 when the controller handed it over, 0
    // when it skipped it.
    int keep(seqgrab::TimeValue time)
    {
        int const before = delivered;
        controller->DataCallback(controller->videoChannel(), picture.data(), long(picture.size()), time);
        return delivered - before;
    }

    parlane_test::ManualVideoClock videoClock;
    appframe::test::ManualClock clock;
    parlane_test::VirtualCameras cameras;
    PrlVideoMungData buffer;
    // The controller gets a plain pointer to the buffer. Members are destroyed in reverse order,
    // so the controller goes before the buffer, the cameras and the clocks it works with.
    std::unique_ptr<PrlVideoMungController> controller = std::make_unique<PrlVideoMungController>(&buffer);
    std::vector<unsigned char> picture = vidbase::testing::PatternPicture(160, 120, 0, 0);
    int delivered = 0;
};

// The order is top, left, bottom, right, so this is 160 wide and 120 high.
constexpr Rect kSmall{0, 0, 120, 160};

} // namespace

TEST(WebcamCapture, EarlySamplesAreSkippedToKeepTheFrameRate)
{
    struct Case {
        char const* name;
        double rate; // 0: never set
        std::vector<seqgrab::TimeValue> times;
        std::string kept; // one mark a sample, in order
    };
    // At 15 per second a frame is due every 600 ÷ 15 = 40 units, so these ten arrive exactly on
    // time. The eleventh is due at 10 × 40 = 400, which makes 390 early.
    std::vector<seqgrab::TimeValue> const tenAt15{0, 40, 80, 120, 160, 200, 240, 280, 320, 360};
    // Takes the list by value, so the additions stay out of the shared one.
    auto with = [](std::vector<seqgrab::TimeValue> times, std::initializer_list<seqgrab::TimeValue> more) {
        times.insert(times.end(), more);
        return times;
    };
    // In the case of time going back, 10 is less than the last kept 80: it is kept and the count
    // starts afresh. 12 follows too closely and is dropped, 50 is kept again. At 60 per second, a
    // tenth of 600, samples one unit apart all pass although a frame would be due every 10 units.
    Case const cases[] = {
        {"the eleventh frame at 15 per second is due at 400", 15, with(tenAt15, {390, 400}), "1111111111" "01"},
        {"a rate of a tenth of the scale or more keeps all", 60, {0, 1, 2, 3, 4}, "11111"},
        {"no rate keeps all", 0, {0, 1, 2, 3}, "1111"},
        {"time going back resets the count", 15, {0, 40, 80, 10, 12, 50}, "111101"},
        {"a sample at the time of the last kept one is early", 15, {0, 40, 80, 80}, "1110"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Capture capture("pattern:160x120@60");
        ASSERT_EQ(capture.controller->PrepareForCapture(kSmall, 0), 1);
        ASSERT_EQ(capture.controller->StartCapture(), 1);
        if (c.rate > 0)
            capture.controller->SetFrameRate(c.rate); // before the first frame: only stored
        EXPECT_EQ(capture.controller->frameRate(), c.rate);
        std::string kept;
        for (auto time : c.times)
            kept += char('0' + capture.keep(time));
        EXPECT_EQ(kept, c.kept);
    }
}

TEST(WebcamCapture, FrameRateChangesRecountFramesAndReplaceTheTimerOnceFramesCame)
{
    Capture capture("pattern:160x120@60");
    ASSERT_EQ(capture.controller->StartCapture(), 0); // no bounds yet: the buffer cannot be made
    ASSERT_EQ(capture.controller->PrepareForCapture(kSmall, 0), 1);
    ASSERT_EQ(capture.controller->StartCapture(), 1);
    std::shared_ptr<appframe::Timer> const first = capture.controller->idleTimer();
    // With no rate set the timer runs at 30 per second, although the controller reports its frame
    // rate as 0.
    EXPECT_EQ(first->interval(), std::chrono::duration_cast<appframe::Duration>(std::chrono::duration<double>(1.0 / 30)));
    capture.controller->SetFrameRate(15);
    // No frame has come yet, so the new rate is just stored and the running timer stays.
    EXPECT_EQ(capture.controller->idleTimer(), first);

    for (seqgrab::TimeValue time = 0; time <= 360; time += 40)
        capture.keep(time);
    ASSERT_EQ(capture.controller->framesKept(), 10u);
    // Not a number, infinite, negative, zero and above 60: each is refused whole, leaving rate,
    // count and timer as they were.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -1.0, 0.0, 60.5}) {
        capture.controller->SetFrameRate(bad);
        EXPECT_EQ(capture.controller->frameRate(), 15);
        EXPECT_EQ(capture.controller->framesKept(), 10u);
        EXPECT_EQ(capture.controller->idleTimer(), first);
    }
    capture.controller->SetFrameRate(10);
    EXPECT_EQ(capture.controller->framesKept(), 6u); // 10 × 360 ÷ 600
    EXPECT_FALSE(first->isValid());
    EXPECT_EQ(capture.controller->idleTimer()->interval(), appframe::Duration(100ms));
    // Six frames at the new rate are due by 360, the seventh at 420.
    EXPECT_EQ(capture.keep(390), 1);
    // Seven frames are kept by now, so the next is due at 7 × 600 ÷ 10 = 420.
    EXPECT_EQ(capture.keep(410), 0);
    EXPECT_EQ(capture.keep(420), 1);
}

TEST(WebcamCapture, TheTimerDeliversFramesAtTheRequestedRate)
{
    for (double rate : {15.0, 30.0}) {
        SCOPED_TRACE(rate);
        Capture capture("pattern:320x240@60");
        ASSERT_EQ(capture.controller->PrepareForCapture(kSmall, 0), 1);
        ASSERT_EQ(capture.controller->StartCapture(), 1);
        // A frame has to arrive before the rate is set, so that the change replaces the running
        // timer instead of merely being stored.
        capture.run(1ms); // the first frame, at once
        ASSERT_EQ(capture.delivered, 1);
        capture.controller->SetFrameRate(rate);
        capture.run(100ms);
        int const before = capture.delivered;
        capture.run(2000ms);
        // Two seconds at 15 per second make 30 frames; one more or less depends on where the span
        // begins between two ticks.
        EXPECT_NEAR(capture.delivered - before, 2 * rate, 1);

        // The camera's 320 × 240 picture, scaled into the 160 × 120 buffer: grey, no stamp left
        // at full size.
        std::lock_guard hold(capture.buffer.mutex());
        PrlGraphicsWorld const* world = capture.buffer.GetOffscreenData();
        ASSERT_NE(world, nullptr);
        // The middle pixel, row 60 and column 80, at 3 bytes a pixel. The row is found by
        // rowBytes, which need not equal width × 3.
        std::uint8_t const* pixel = world->pixels.get() + 60 * world->rowBytes + 80 * 3;
        EXPECT_EQ(pixel[0], pixel[2]);
        EXPECT_EQ(world->width, 160);
    }
}

TEST(WebcamCapture, ASizeChangeRestartsACaptureAndIsOnlyStoredWhileIdle)
{
    Capture capture("pattern:160x120@30");
    // Fractions are cut off, not rounded: 80.7 × 60.2 gives a buffer of 80 × 60.
    capture.controller->SetFrameSize(80.7f, 60.2f);
    EXPECT_EQ(capture.controller->state(), PrlVideoMungController::kIdle);
    EXPECT_EQ(capture.buffer.GetOffscreenData(), nullptr);
    ASSERT_EQ(capture.controller->StartCapture(), 1); // prepares at the stored size
    EXPECT_EQ(capture.buffer.GetWidth(), 80);
    EXPECT_EQ(capture.buffer.GetHeight(), 60);
    capture.run(100ms);
    EXPECT_GT(capture.controller->framesKept(), 0u);

    capture.controller->SetFrameSize(320, 240);
    EXPECT_TRUE(capture.controller->IsCapturing());
    // The restart sets the controller's count back to 0, while the test's own delivered count runs
    // on. That is why the next check compares with a value taken before.
    EXPECT_EQ(capture.controller->framesKept(), 0u);
    EXPECT_EQ(capture.buffer.GetOffscreenData()->width, 320);
    int const before = capture.delivered;
    capture.run(100ms);
    EXPECT_GT(capture.delivered, before); // a new decompression at the new size

    std::shared_ptr<appframe::Timer> const timer = capture.controller->idleTimer();
    ASSERT_EQ(capture.controller->StartCapture(), 1); // restarts
    EXPECT_FALSE(timer->isValid());
    EXPECT_TRUE(capture.controller->IsCapturing());

    capture.controller->KillCapture();
    EXPECT_EQ(capture.controller->state(), PrlVideoMungController::kIdle);
    EXPECT_EQ(capture.controller->idleTimer(), nullptr);
    EXPECT_EQ(capture.buffer.GetOffscreenData(), nullptr);
    capture.run(100ms);
    EXPECT_EQ(capture.controller->framesKept(), 0u);
}

TEST(WebcamCapture, ThePreferredCameraAndInputAreTakenByName)
{
    struct Case {
        char const* device;
        char const* input;
        char const* used;
    };
    char const* const second = "Test pattern 320x240 seed 5";
    // Names must match exactly, upper and lower case included. An unknown camera falls back to the
    // first in the list, while an unknown input still leaves the chosen camera in use.
    for (Case const& c : {Case{second, second, second}, Case{second, "No such input", second},
                          Case{"No such camera", "", "Test pattern 160x120"},
                          Case{"test pattern 320x240 seed 5", "", "Test pattern 160x120"}}) {
        SCOPED_TRACE(c.device);
        Capture capture("pattern:160x120@30;pattern:320x240@30,seed=5");
        auto const device = pascal(c.device), input = pascal(c.input);
        capture.controller->SetPreferredVideoDevice(device.data(), input.data());
        capture.controller->SetPreferredVideoDevice(nullptr, nullptr); // leaves both
        ASSERT_EQ(capture.controller->PrepareForCapture(kSmall, 0), 1);
        ASSERT_EQ(capture.controller->StartCapture(), 1);
        EXPECT_EQ(seqgrab::SGChannelDeviceName(capture.controller->videoChannel()), c.used);
        // At 30 per second a picture comes about every 33 ms, so 40 ms cover at least one.
        capture.run(40ms);
        EXPECT_GT(capture.delivered, 0);
    }
}

TEST(WebcamCapture, WithoutACameraNothingPrepares)
{
    Capture capture("");
    EXPECT_EQ(capture.controller->PrepareForCapture(kSmall, 0), 0);
    EXPECT_EQ(capture.controller->state(), PrlVideoMungController::kIdle);
    EXPECT_EQ(capture.controller->StartCapture(), 0);
    EXPECT_EQ(capture.controller->videoChannel(), nullptr);
    // Adding a camera afterwards and preparing with the same controller shows that the failed
    // attempts did not block a later one.
    capture.cameras.set("pattern:160x120@30");
    EXPECT_EQ(capture.controller->PrepareForCapture(kSmall, 0), 1); // nothing was left open
    EXPECT_EQ(capture.controller->PrepareForCapture(kSmall, 0), 1); // again from the prepared state
    EXPECT_EQ(capture.controller->state(), PrlVideoMungController::kPrepared);
    capture.controller->CleanupFromCapture();
    EXPECT_EQ(capture.controller->state(), PrlVideoMungController::kIdle);
}

TEST(WebcamCapture, AControllerDestroyedWhileCapturingLeavesNothingRunning)
{
    Capture capture("pattern:160x120@30");
    ASSERT_EQ(capture.controller->PrepareForCapture(kSmall, 0), 1);
    ASSERT_EQ(capture.controller->StartCapture(), 1);
    capture.run(100ms);
    // A weak pointer, so that the test does not itself keep the timer alive. Below, a timer that
    // is gone and one that is merely invalid both count as stopped.
    std::weak_ptr<appframe::Timer> const timer = capture.controller->idleTimer();
    int const delivered = capture.delivered;
    ASSERT_GT(delivered, 0);
    capture.controller.reset();
    EXPECT_TRUE(timer.expired() || !timer.lock()->isValid());
    capture.run(200ms);
    EXPECT_EQ(capture.delivered, delivered);
}
