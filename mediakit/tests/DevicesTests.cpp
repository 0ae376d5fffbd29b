// The devices of the device managers as the controller lists them: the private sound server's
// null sinks and pipe sources, and the video engine's virtual cameras; their records for the
// SDK, their equality and the lists of a type.
#include "mediakit/OrvMediaController.h"
#include "prldm/audio/prldm_audio_device.h"
#include "prldm/audio/tests/PulseServer.h"
#include "testing/VirtualCameras.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Each device's record name, with its display name and default mark.
std::map<std::string, std::pair<QString, bool>> listed(OrvMediaDevices const& devices, unsigned type)
{
    // Keyed by record name, so the comparisons do not depend on the order in which the devices are
    // listed.
    std::map<std::string, std::pair<QString, bool>> names;
    for (OrvMediaDevicePtr const& device : devices) {
        EXPECT_EQ(device->type(), type);
        OrvMediaDeviceRecord const record = device->mediaDeviceInfo();
        EXPECT_EQ(record.info.kind, 3);
        // The name is taken by its length because the record's bytes are not terminated.
        names[std::string(record.info.name.data, record.info.name.length)] = {device->displayName(), device->isDefault()};
    }
    return names;
}

TEST(OrvMediaDevices, TheSoundServersSinksAndSourcesWithTheirDefaults)
{
    // Declared before the server so that it is destroyed after it: the pipe source's file lies in
    // this folder.
    orvcl_test::TempDir pipes;
    prldm_test::PulseServer server({
        "load-module module-null-sink sink_name=mono_out channels=1 sink_properties=device.description=Mono",
        "load-module module-null-sink sink_name=stereo_out channels=2 sink_properties=device.description=Stereo",
        "load-module module-pipe-source source_name=pipe_in file=" + pipes.path() + "/mic source_properties=device.description=Pipe",
        "load-module module-null-source source_name=line_in channels=2",
        "set-default-sink stereo_out",
        "set-default-source pipe_in",
    });
    if (!server.running())
        GTEST_SKIP() << "pulseaudio did not start";
    OrvMediaController& controller = OrvMediaController::sharedController();
    // Outputs carry the type bits 2 and 16, inputs 2 and 8. A record name is the identifier, a tab
    // and the source number, hence "stereo_out\t0" for the device whose identifier is
    // "stereo_out".
    EXPECT_EQ(listed(controller.audioOutputDevices(), 2 | 16),
              (std::map<std::string, std::pair<QString, bool>>{{"mono_out\t0", {"Mono", false}}, {"stereo_out\t0", {"Stereo", true}}}));
    // PulseAudio also gives each sink a monitor source, so the inputs are looked up by name and
    // not compared as a whole.
    auto const inputs = listed(controller.audioInputDevices(), 2 | 8);
    // Must hold before the lookup below, since at() throws for a missing key.
    ASSERT_EQ(inputs.count("pipe_in\t0"), 1u);
    EXPECT_EQ(inputs.at("pipe_in\t0"), std::make_pair(QString("Pipe"), true));
    EXPECT_EQ(inputs.count("line_in\t0"), 1u);
    EXPECT_EQ(controller.defaultAudioOutputDevice()->deviceUID(), "stereo_out");
    EXPECT_EQ(controller.defaultAudioInputDevice()->deviceUID(), "pipe_in");

    // The lists are read afresh: a new default is seen at once.
    ASSERT_TRUE(server.pactl("set-default-sink mono_out"));
    EXPECT_EQ(controller.defaultAudioOutputDevice()->deviceUID(), "mono_out");
}

TEST(OrvMediaDevices, TheEnginesCamerasAreReadOnce)
{
    // Has to be set before the first listing in the process, because the controller keeps the list
    // it reads then.
    parlane_test::VirtualCameras cameras("pattern:320x240@15,seed=1;pattern:640x480@30,seed=2");
    OrvMediaController& controller = OrvMediaController::sharedController();
    OrvMediaDevices const first = controller.videoDevices();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0]->type(), unsigned(OrvMediaDeviceTypeVideo));
    EXPECT_EQ(first[0]->mediaDeviceInfo().name, first[0]->deviceUID().toUtf8()) << "named by its identifier";
    EXPECT_EQ(first[0]->deviceUID(), "pattern:320x240@15,seed=1");
    cameras.set("pattern:320x240@15,seed=1");
    // The elements are shared pointers, so equality means the very same device objects, including
    // the camera that was just removed.
    EXPECT_EQ(controller.videoDevices(), first) << "kept: a camera detached later is not seen";
    EXPECT_EQ(controller.defaultVideoDevice(), first[0]);
}

TEST(OrvMediaDevices, RecordsEqualityAndListsOfAType)
{
    // One record is filled twice. The name splits at the tab into identifier and source number, so
    // "usb-mic\t2" gives "usb-mic" and 2.
    tag_prldm_audio_device_info record{};
    std::strcpy(record.name_, "usb-mic\t2");
    std::strcpy(record.pname_, "USB");
    record.type_ = 0;
    record.flag = 3;
    auto const withSource = OrvMediaDeviceAudio::initWithNativeHandle(&record);
    EXPECT_EQ(withSource->deviceUID(), "usb-mic");
    EXPECT_EQ(withSource->source(), 2);
    EXPECT_TRUE(withSource->isDefault());
    EXPECT_EQ(withSource->mediaDeviceInfo().name, "usb-mic\t2");
    // Without a tab the source is 0, and the name for the SDK gains it: "plain\t0". The first
    // device must keep its own values while the record is overwritten, as the lists below still
    // expect "usb-mic\t2".
    std::strcpy(record.name_, "plain");
    record.type_ = 1;
    auto const plain = OrvMediaDeviceAudio::initWithNativeHandle(&record);
    EXPECT_EQ(plain->source(), 0);
    EXPECT_EQ(plain->type(), 2u | 16u);
    EXPECT_EQ(plain->mediaDeviceInfo().name, "plain\t0");
    EXPECT_EQ(OrvMediaDeviceAudio::initWithNativeHandle(nullptr), nullptr);

    // Equality takes both the identifier and the display name, and equal devices must have equal
    // hashes.
    OrvMediaDeviceVideo const camera("cam", "Camera"), same("cam", "Camera"), renamed("cam", "Other");
    EXPECT_TRUE(camera.isEqual(same));
    EXPECT_EQ(camera.hash(), same.hash());
    EXPECT_FALSE(camera.isEqual(renamed)) << "the display names differ";
    EXPECT_FALSE(camera.isEqual(*plain));

    OrvMediaDevices const devices = {OrvMediaDevicePtr(withSource), OrvMediaDevicePtr(plain),
                                     std::make_shared<OrvMediaDeviceVideo>("cam", "Camera")};
    // A device is listed only if it has all the bits asked for: 2 | 8 leaves out "plain", whose
    // type 2 | 16 shares just the 2.
    const struct {
        unsigned type;
        std::vector<QByteArray> names;
    } rows[] = {{4, {"cam"}}, {2, {"usb-mic\t2", "plain\t0"}}, {2 | 8, {"usb-mic\t2"}}, {16, {"plain\t0"}}};
    for (auto const& row : rows) {
        OrvMediaDeviceList list;
        mediaDeviceListForDevicesOfType(devices, row.type, list);
        // Stops the test on a wrong count, so the loop does not index past the expected names.
        ASSERT_EQ(list.list().count, int32_t(row.names.size())) << row.type;
        for (size_t i = 0; i < row.names.size(); ++i)
            EXPECT_EQ(QByteArray(list.list().devices[i].name.data, list.list().devices[i].name.length), row.names[i]);
    }
    // Twelve pointers to one device: repeats are not merged, and the entries after the tenth are
    // dropped.
    OrvMediaDevices many(12, withSource);
    OrvMediaDeviceList full;
    mediaDeviceListForDevicesOfType(many, 2, full);
    EXPECT_EQ(full.list().count, 10) << "at most ten entries";
}

} // namespace
