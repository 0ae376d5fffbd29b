// The microphone and speaker of calls against a private PulseAudio: the saved choice resolved by
// unique identifier, then by model, else the system default, and each device-list change made
// with pactl announced once.
#include <gtest/gtest.h>

#include "app/MediaCalls/PrlAudioDevicesController.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "mediakit/OrvMediaController.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/testing/AppTesting.h"
#include "prldm/audio/tests/PulseServer.h"

namespace {

using appframe::test::pumpUntil;

class AudioDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (peer_test::findProgram("pulseaudio").empty() || peer_test::findProgram("pactl").empty())
            GTEST_SKIP() << "no pulseaudio or pactl (Debian packages pulseaudio, pulseaudio-utils)";
        server = std::make_unique<prldm_test::PulseServer>(std::vector<std::string>{
            "load-module module-null-sink sink_name=first", "load-module module-null-sink sink_name=second",
            "set-default-sink second"});
        ASSERT_TRUE(server->running());
    }
    void TearDown() override
    {
        preferences().setAudioOutputDevice({});
        server.reset();
    }
    static PrlPreferences& preferences() { return PrlAppUser::currentAppUser().preferences(); }

    std::unique_ptr<prldm_test::PulseServer> server;
};

TEST_F(AudioDevices, TheSavedChoiceIsFoundByUidThenByModelElseTheDefault)
{
    PrlAudioDevicesController devices(OrvMediaController::sharedController());
    OrvMediaDevices const outputs = devices.outputDevices();
    auto const named = [&](QString const& uid) -> OrvMediaDevicePtr {
        for (OrvMediaDevicePtr const& device : outputs)
            if (device->deviceUID() == uid)
                return device;
        return nullptr;
    };
    OrvMediaDevicePtr const first = named("first"), second = named("second");
    ASSERT_TRUE(first && second) << "the null sinks are output devices";
    ASSERT_EQ(first->deviceModelUID(), second->deviceModelUID()) << "two devices of one model";
    struct Row {
        char const* what;
        QVariant saved;
        OrvMediaDevicePtr chosen;
    } const rows[] = {
        {"by uid", QVariantMap{{"uid", "first"}, {"muid", ""}}, first},
        {"by model once the uid is gone", QVariantMap{{"uid", "gone"}, {"muid", first->deviceModelUID()}}, first},
        {"a uid without muid is no choice", QVariantMap{{"uid", "first"}}, second},
        {"nothing of it left", QVariantMap{{"uid", "gone"}, {"muid", "other"}}, second},
        {"nothing saved", QVariant(), second},
    };
    for (Row const& row : rows) {
        preferences().setAudioOutputDevice(row.saved);
        OrvMediaDevicePtr const chosen = devices.currentAudioOutputDevice();
        ASSERT_NE(chosen, nullptr) << row.what;
        EXPECT_EQ(chosen->deviceUID(), row.chosen->deviceUID()) << row.what;
    }
}

TEST_F(AudioDevices, EachDeviceListChangeIsAnnouncedOnce)
{
    PrlAudioDevicesController devices(OrvMediaController::sharedController());
    ASSERT_TRUE(devices.isListening());
    int announced = 0;
    auto& centre = appframe::NotificationCenter::defaultCenter();
    centre.addObserver(&announced, kAudioDevicesChangedNotification, {}, [&](appframe::Notification const&) { ++announced; });
    ASSERT_TRUE(server->pactl("load-module module-null-sink sink_name=third"));
    EXPECT_TRUE(pumpUntil([&] { return announced >= 1; }));
    // All three null sinks go: three changes.
    ASSERT_TRUE(server->pactl("unload-module module-null-sink"));
    EXPECT_TRUE(pumpUntil([&] { return announced >= 4; }));
    // One more after the monitors went: had they counted, the count would be past it.
    ASSERT_TRUE(server->pactl("load-module module-null-sink sink_name=fourth"));
    EXPECT_TRUE(pumpUntil([&] { return announced >= 5; }));
    EXPECT_EQ(announced, 5);
    EXPECT_EQ(devices.outputDevices().size(), 1u) << "the list is read afresh";
    centre.removeObserver(&announced);
}

} // namespace
