// The cameras' controls and the saved settings of a grabber and its channel, over virtual cameras
// whose controls a recording stand-in for the V4L2 devices offers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "platform/seqgrab/SequenceGrabber.h"
#include "platform/vidbase/Cameras.h"
#include "testing/CameraControls.h"
#include "testing/VirtualCameras.h"

using namespace seqgrab;

namespace {

constexpr std::uint32_t kBrightness = parlane_test::CameraControls::kBrightness;
constexpr std::uint32_t kContrast = parlane_test::CameraControls::kContrast;
constexpr std::uint32_t kAutoWhite = parlane_test::CameraControls::kAutoWhite;

struct CaptureControls : ::testing::Test {
    // Declared before devices, whose initializer reads the camera list made here, and before the
    // grabber, whose first channel opens on the first camera.
    parlane_test::VirtualCameras cameras{"pattern:160x120@30;pattern:320x240@15,seed=5"};
    parlane_test::CameraControls devices{vidbase::list_cameras().at(1).id}; // the second camera's
    Grabber* grabber = OpenDefaultGrabber();
    Channel* channel = nullptr;
    static constexpr char const* kSecond = "Test pattern 320x240 seed 5";
    CaptureControls()
    {
        // The channel starts on the first camera, which offers no controls, so tests that need
        // some choose kSecond first.
        SGInitialize(grabber);
        SGNewChannel(grabber, kVideoMediaType, &channel);
    }
    // Runs before the members are destroyed, so the grabber closes while the virtual cameras and
    // their controls still exist.
    ~CaptureControls() override { CloseComponent(grabber); }
    // Reads the controls afresh at each call, keyed by id. Indexing the result with an id the
    // camera lacks gives 0, not a failure.
    std::map<std::uint32_t, std::int32_t> values()
    {
        ControlList controls;
        // EXPECT rather than ASSERT, since an ASSERT returns without a value and this function has
        // one to return.
        EXPECT_EQ(SGGetChannelControls(channel, &controls), noErr);
        std::map<std::uint32_t, std::int32_t> found;
        for (Control const& control : controls)
            found[control.id] = control.value;
        return found;
    }
};

} // namespace

TEST_F(CaptureControls, ControlsAreTheDevicesOwnAndValuesFitTheirRangeAndSteps)
{
    EXPECT_TRUE(values().empty()); // the first camera offers none
    EXPECT_EQ(SGSetChannelControl(channel, kBrightness, 5), paramErr);

    ASSERT_EQ(SGSetChannelDevice(channel, kSecond), noErr);
    EXPECT_EQ(values(), (std::map<std::uint32_t, std::int32_t>{{kBrightness, 3}, {kContrast, 50}, {kAutoWhite, 1}}));
    struct Case {
        std::uint32_t id;
        std::int32_t asked, kept;
    };
    // Out-of-range values go to the nearest end and others to the nearest step: contrast 44
    // becomes 40, 46 becomes 50. The largest 32-bit value checks that adding part of a step before
    // limiting does not overflow. The order matters: the last case of each control leaves -64, 100
    // and 0, which the recording check below expects.
    for (Case const& c : {Case{kBrightness, -10, -10}, Case{kBrightness, 900, 64}, Case{kBrightness, -900, -64},
                          Case{kContrast, 44, 40}, Case{kContrast, 46, 50}, Case{kContrast, 2147483647, 100},
                          Case{kAutoWhite, 7, 1}, Case{kAutoWhite, 0, 0}}) {
        SCOPED_TRACE(c.asked);
        ASSERT_EQ(SGSetChannelControl(channel, c.id, c.asked), noErr);
        EXPECT_EQ(values()[c.id], c.kept);
    }
    EXPECT_EQ(SGSetChannelControl(channel, 0x00980999, 1), paramErr);
    EXPECT_TRUE(devices.sets.empty()); // nothing reaches the camera before recording

    // Recording sets every kept value, and a later change at once.
    ASSERT_EQ(SGStartRecord(grabber), noErr);
    // Compared as a sequence, so the values must arrive in the order of the control list, one set
    // for each control.
    EXPECT_EQ(devices.sets, (std::vector<std::pair<std::uint32_t, std::int32_t>>{{kBrightness, -64}, {kContrast, 100}, {kAutoWhite, 0}}));
    ASSERT_EQ(SGSetChannelControl(channel, kBrightness, 12), noErr);
    EXPECT_EQ(devices.sets.back(), std::make_pair(kBrightness, 12));
    SGStop(grabber);

    // Another camera starts from its own values.
    ASSERT_EQ(SGSetChannelDevice(channel, "Test pattern 160x120"), noErr);
    // Going to the other camera and back drops what was kept: brightness reads 3 again, not the 12
    // set while recording.
    ASSERT_EQ(SGSetChannelDevice(channel, kSecond), noErr);
    EXPECT_EQ(values()[kBrightness], 3);
}

TEST_F(CaptureControls, SavedSettingsBringBackTheCameraItsInputAndItsControlValues)
{
    ASSERT_EQ(SGSetChannelDevice(channel, kSecond), noErr);
    ASSERT_EQ(SGSetChannelControl(channel, kContrast, 80), noErr);
    Settings grabberSettings, channelSettings;
    // Two separate blocks: the grabber's brings back camera and input, the channel's the control
    // values. Both are taken here, while the channel is on the second camera with contrast 80.
    ASSERT_EQ(SGGetSettings(grabber, &grabberSettings), noErr);
    ASSERT_EQ(SGGetChannelSettings(channel, &channelSettings), noErr);

    // A new grabber gets its channel from the grabber's settings, on that camera.
    Grabber* restored = OpenDefaultGrabber();
    SGInitialize(restored);
    Channel* again = nullptr;
    // A fresh grabber has no channel, so index 1 is refused; this shows that the channel found
    // below was made by SGSetSettings. The media type pointer may be null.
    EXPECT_EQ(SGGetIndChannel(restored, 1, &again, nullptr), paramErr);
    ASSERT_EQ(SGSetSettings(restored, grabberSettings), noErr);
    std::uint32_t type = 0;
    ASSERT_EQ(SGGetIndChannel(restored, 1, &again, &type), noErr);
    EXPECT_EQ(type, kVideoMediaType);
    EXPECT_EQ(SGChannelDeviceName(again), kSecond);
    // Comes after the grabber's settings, since the values apply only when the channel is already
    // on the camera they were saved for.
    EXPECT_EQ(SGSetChannelSettings(again, channelSettings), noErr);
    ControlList controls;
    SGGetChannelControls(again, &controls);
    ASSERT_EQ(controls.size(), 3u);
    // Index 1 is contrast, second in the device's order; the size check above keeps the access in
    // bounds.
    EXPECT_EQ(controls[1].value, 80);
    CloseComponent(restored);

    // Onto another camera the control values change nothing.
    ASSERT_EQ(SGSetChannelDevice(channel, "Test pattern 160x120"), noErr);
    // Settings for a different camera are no error. Returning to the second camera then shows 50,
    // not 80, so the values were not put aside for it either.
    EXPECT_EQ(SGSetChannelSettings(channel, channelSettings), noErr);
    ASSERT_EQ(SGSetChannelDevice(channel, kSecond), noErr);
    EXPECT_EQ(values()[kContrast], 50);
}

TEST_F(CaptureControls, SettingsThatDoNotParseOrNameNoAttachedCameraChangeNothing)
{
    ASSERT_EQ(SGSetChannelDevice(channel, kSecond), noErr);
    ASSERT_EQ(SGSetChannelControl(channel, kBrightness, 9), noErr);
    Settings grabberSettings, channelSettings;
    SGGetSettings(grabber, &grabberSettings);
    SGGetChannelSettings(channel, &channelSettings);
    // Both helpers take the bytes by value, so the saved settings stay intact for the other cases.
    auto const cut = [](Settings bytes, std::size_t drop) {
        bytes.resize(bytes.size() - drop);
        return bytes;
    };
    auto const plus = [](Settings bytes, std::uint8_t extra) {
        bytes.push_back(extra);
        return bytes;
    };
    Settings wrongTag = channelSettings;
    wrongTag[0] = 'X';
    Settings hugeCount = channelSettings;
    // The name has 27 characters, so the index is 5 + 4 + 27 + 3 = 39, the fourth byte of a count
    // stored low byte first. The count becomes over two thousand million, far more entries than
    // the bytes can hold, and must be refused before anything is sized by it.
    hugeCount[5 + 4 + std::strlen(kSecond) + 3] = 0x7f; // the count's top byte
    for (Settings const& bad : {Settings{}, wrongTag, cut(channelSettings, 1), plus(channelSettings, 0), hugeCount,
                                grabberSettings}) {
        SCOPED_TRACE(bad.size());
        EXPECT_EQ(SGSetChannelSettings(channel, bad), paramErr);
    }
    // Still 9 after all the refusals: even the block short of one byte, whose beginning is intact,
    // was not applied in part.
    EXPECT_EQ(values()[kBrightness], 9);

    Settings secondInput = grabberSettings;
    secondInput.back() = 0;
    // The input index is the last four bytes, low byte first. It becomes 1, one past the only
    // input, so the bytes parse but the input is refused.
    secondInput[secondInput.size() - 4] = 1; // the camera has one input
    // Moves off the saved camera, so that a block wrongly accepted would show as a changed name.
    ASSERT_EQ(SGSetChannelDevice(channel, "Test pattern 160x120"), noErr);
    for (Settings const& bad : {Settings{}, cut(grabberSettings, 2), plus(grabberSettings, 1), channelSettings, secondInput}) {
        SCOPED_TRACE(bad.size());
        EXPECT_EQ(SGSetSettings(grabber, bad), paramErr);
        EXPECT_EQ(SGChannelDeviceName(channel), "Test pattern 160x120");
    }

    // A camera that is gone makes no channel on a new grabber.
    Grabber* other = OpenDefaultGrabber();
    SGInitialize(other);
    // The camera goes only after the settings were saved. The bytes are still well formed, hence
    // noDeviceForChannel below and not paramErr.
    cameras.set("pattern:160x120@30");
    EXPECT_EQ(SGSetSettings(other, grabberSettings), noDeviceForChannel);
    Channel* none = nullptr;
    EXPECT_EQ(SGGetIndChannel(other, 1, &none, nullptr), paramErr);
    CloseComponent(other);
}
