// The SDK's shared helpers: pixel formats, peer versions, extension blocks by type, and choosing
// audio devices (on a private sound server with null sinks) and virtual cameras by name.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "prldm/audio/tests/PulseServer.h"
#include "prldm/video/prldm_video_capt_device.h"
#include "prlsdk/prlsdk/device_lookup.h"
#include "testing/VirtualCameras.h"

namespace {

using parlane_test::VirtualCameras;

TEST(DeviceLookup, PixelFormatsShiftByOneWithinTheirRanges)
{
    // SDK formats 0 to 11 become 1 to 12, and anything outside, such as 12 or -1, becomes 0.
    const std::vector<std::pair<int, int>> sdk_to_pipeline{{0, 1}, {11, 12}, {12, 0}, {-1, 0}};
    for (const auto& [sdk, pipeline] : sdk_to_pipeline)
        EXPECT_EQ(prlsdk::map_pixel_format(sdk), pipeline) << sdk;
    // The way back gives 0 both for 1 and for values out of range, so a 0 from it does not prove
    // that the input was valid.
    const std::vector<std::pair<int, int>> pipeline_to_sdk{{1, 0}, {12, 11}, {0, 0}, {13, 0}};
    for (const auto& [pipeline, sdk] : pipeline_to_sdk)
        EXPECT_EQ(prlsdk::map_pixel_format_from_pipeline(pipeline), sdk) << pipeline;
}

TEST(DeviceLookup, PeerVersionsAndOldPeers)
{
    // The border lies between 1.3, which is old, and 1.4, which is not. The name may stand after
    // other text, a space may follow the comma, and a missing minor counts as 0, so "2" reads as
    // 2.0. An unusable major zeroes the minor too: 12345678901.5 gives 0 and 0.
    const struct {
        const char* user_agent;
        int major, minor;
        bool old;
    } cases[] = {
        {"Orvane Voice,1.4 (Linux)", 1, 4, false},
        {"Orvane Voice,1.3", 1, 3, true},
        {"x Orvane Voice, 2", 2, 0, false},
        {"Orvane Voice,1.12345678901", 1, 0, true}, // beyond nine digits: 0, not undefined
        {"Orvane Voice,12345678901.5", 0, 0, true},
        {"Other Voice,5.0", 0, 0, true},
        {"", 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user_agent);
        // Starting from -1 shows that both outputs are written even when the text holds no
        // version.
        int major = -1, minor = -1;
        prlsdk::get_peer_version(major, minor, c.user_agent);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
        EXPECT_EQ(prlsdk::is_old_peer(c.user_agent), c.old);
    }
}

TEST(DeviceLookup, MimeTypeMatchesTheWholeNameExactly)
{
    // Each name is a length and a pointer, and the length decides where it ends. The first entry
    // has length 0 and a null pointer, which an empty search must match without reading it.
    tag_orvane_extension_data items[] = {
        {{0, nullptr}, {}},
        {{9, "text/html"}, {}},
        {{10, "text/plain"}, {}},
        {{4, "text/plainer"}, {}}, // "text" by its length
    };
    const tag_orvane_extension_data_list list{4, items};
    EXPECT_EQ(prlsdk::find_mime_type("text/plain", list), &items[2]);
    EXPECT_EQ(prlsdk::find_mime_type("text", list), &items[3]);
    EXPECT_EQ(prlsdk::find_mime_type("", list), &items[0]);
    // "text/htm" is a prefix of "text/html", but 8 characters against 9 is no match.
    EXPECT_EQ(prlsdk::find_mime_type("text/htm", list), nullptr);
    // The array is the same, but a count of 0 must hide its entries.
    EXPECT_EQ(prlsdk::find_mime_type("text/plain", tag_orvane_extension_data_list{0, items}), nullptr);
}

TEST(DeviceLookup, AudioDeviceByNameElseTheDefault)
{
    // The default is the second of three sinks, so falling back to the default cannot be mistaken
    // for taking the first.
    prldm_test::PulseServer server({
        "load-module module-null-sink sink_name=one_out",
        "load-module module-null-sink sink_name=two_out",
        "load-module module-null-sink sink_name=three_out",
        "set-default-sink two_out",
    });
    ASSERT_TRUE(server.running()) << "pulseaudio did not start";
    // A device's identifier is the sink's name, a tab and a number; the lookups take and return
    // this form.
    EXPECT_EQ(prlsdk::find_audio_device("", false), "two_out\t0");
    EXPECT_EQ(prlsdk::find_audio_device("three_out\t0", false), "three_out\t0");
    EXPECT_EQ(prlsdk::find_audio_device("none_out\t0", false), "two_out\t0");
    try {
        prlsdk::find_audio_device("", true); // the sinks' monitors are no inputs
        ADD_FAILURE() << "an input was found";
    } catch (const std::exception& error) {
        // The number in the text is the capture flag passed in: true prints as 1.
        EXPECT_STREQ(error.what(), "audio mapper is not found capt=[1]");
    }
}

std::string camera_name(tag_service_handle service)
{
    // Asks the created device itself for its name, so the tests see which camera was really taken
    // and not merely which was requested.
    tag_prldm_video_capt_device_info info{};
    prldm_video_capt_device_get_info(service, &info);
    return info.name_;
}

TEST(DeviceLookup, CamerasByNameOrTheFirstWhenNoneIsAskedFor)
{
    VirtualCameras cameras("pattern:640x480@30;pattern:320x240@15");
    EXPECT_EQ(prlsdk::find_video_device("pattern:320x240@15"), "pattern:320x240@15");
    // This lookup falls back to the first camera for an unknown name, whereas
    // create_prldm_video_device() below throws for one when the kind is device_kind_named.
    EXPECT_EQ(prlsdk::find_video_device("pattern:1x1@1"), "pattern:640x480@30");
    EXPECT_EQ(prlsdk::find_video_device(""), "pattern:640x480@30");

    const auto named = prlsdk::create_prldm_video_device({prlsdk::device_kind_named, "pattern:320x240@15"});
    EXPECT_EQ(camera_name(named->service), "pattern:320x240@15");
    // A camera can also be chosen by its display name; the device created still reports its own
    // identifier.
    const auto by_display_name = prlsdk::create_prldm_video_device({prlsdk::device_kind_named, "Test pattern 320x240"});
    EXPECT_EQ(camera_name(by_display_name->service), "pattern:320x240@15");
    EXPECT_THROW(prlsdk::create_prldm_video_device({prlsdk::device_kind_named, "pattern:1x1@1"}),
                 prldm::video::no_such_camera)
        << "a name no camera has is not the first camera";
    // For a kind other than named the name is ignored: the second camera is asked for and the
    // first is taken.
    const auto other_kind = prlsdk::create_prldm_video_device({7, "pattern:320x240@15"});
    EXPECT_EQ(camera_name(other_kind->service), "pattern:640x480@30");
}

TEST(DeviceLookup, WithoutCamerasEveryLookupFails)
{
    VirtualCameras none;
    // The texts differ by the way in, so each pair ties one entry point to its own message.
    const std::vector<std::pair<std::function<void()>, const char*>> cases{
        {[] { prlsdk::find_video_device("pattern:1x1@1"); }, "default video camera is not found"},
        {[] { prlsdk::create_prldm_video_device({prlsdk::device_kind_named, "x"}); }, "No video devices found"},
        {[] { prlsdk::create_prldm_video_device({prlsdk::device_kind_default, ""}); },
         "Unable to create the device by index"},
        {[] { prldm::video::device("x"); }, "No video devices found"},
    };
    for (const auto& [lookup, text] : cases) {
        try {
            lookup();
            ADD_FAILURE() << "nothing raised for " << text;
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), text);
        }
    }
    // With one camera present, the constructor that said "No video devices found" above must now
    // say that this particular device is missing.
    none.set("pattern:320x240@15");
    try {
        prldm::video::device("pattern:1x1@1");
        ADD_FAILURE() << "a camera was taken";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Unable to find the device");
    }
}

} // namespace
