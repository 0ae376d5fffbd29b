// The microphone and speaker of calls against a private PulseAudio: the saved choice resolved by
// unique identifier, then by model, else the system default, each device-list change made with
// pactl announced once, and the Voice & Calls pane's menus of the server's devices.
#include <gtest/gtest.h>

#include "app/MediaCalls/PrlAudioDevicesController.h"
#include "app/PreferencePanes/PrlCallingPreferences.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "app/tests/PreferencePanesFixture.h"
#include "mediakit/OrvMediaController.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/testing/AppTesting.h"
#include "prldm/audio/tests/PulseServer.h"

namespace {

using appframe::test::pumpUntil;

// Runs the device code against a PulseAudio server started afresh for each test, holding two null
// sinks and two null sources. The tests steer it from outside, through the saved preference or
// through pactl commands, and read the outcome from the controller's lists, its notifications or
// the pane's menus. The second device of each pair is made the default, so falling back to the
// default cannot be mistaken for taking the first one listed. The media controller and the user's
// preferences are shared by the tests, so a test must not leave a saved choice behind.
class AudioDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here leaves the server pointer empty. TearDown still runs, and resetting an empty
        // pointer does nothing.
        if (std::string const why = prldm_test::PulseServer::unavailable(); !why.empty())
            GTEST_SKIP() << why;
        server = std::make_unique<prldm_test::PulseServer>(std::vector<std::string>{
            "load-module module-null-sink sink_name=first sink_properties='device.description=\"Desk Speakers\"'",
            "load-module module-null-sink sink_name=second sink_properties='device.description=\"USB Headset\"'",
            "load-module module-null-source source_name=mic description='Desk Microphone'",
            "load-module module-null-source source_name=camera description='Camera Microphone'",
            "set-default-sink second", "set-default-source camera"});
        ASSERT_TRUE(server->running());
    }
    void TearDown() override
    {
        // A failed assertion can end a test with one of its rows still saved; clearing the choice
        // keeps it from deciding the next test's device.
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
    // Both lookups give null when a sink is not listed, so they are asserted before their models
    // are read.
    OrvMediaDevicePtr const first = named("first"), second = named("second");
    ASSERT_TRUE(first && second) << "the null sinks are output devices";
    ASSERT_EQ(first->deviceModelUID(), second->deviceModelUID()) << "two devices of one model";
    // Every fallback ends at "second", the default sink, so the rows expecting "first" prove a
    // real match. The model row names a uid that is gone and a model both sinks share, and still
    // gives "first". An empty muid counts as a saved choice in the first row, while a missing muid
    // key in the third does not.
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
        // One controller serves all the rows, so the choice has to be resolved at each call and
        // not remembered from the row before.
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
    // The counter's address doubles as the observer's identity, for removal at the end of the test
    // while the counter is still alive.
    centre.addObserver(&announced, kAudioDevicesChangedNotification, {}, [&](appframe::Notification const&) { ++announced; });
    ASSERT_TRUE(server->pactl("load-module module-null-sink sink_name=third"));
    EXPECT_TRUE(pumpUntil([&] { return announced >= 1; }));
    // All three null sinks go: three changes.
    ASSERT_TRUE(server->pactl("unload-module module-null-sink"));
    EXPECT_TRUE(pumpUntil([&] { return announced >= 4; }));
    // One more after the monitors went: had they counted, the count would be past it.
    ASSERT_TRUE(server->pactl("load-module module-null-sink sink_name=fourth"));
    EXPECT_TRUE(pumpUntil([&] { return announced >= 5; }));
    // The waits above accept any higher count, so only this line catches a change announced twice:
    // 1 for the third sink, 3 for the unloading and 1 for the fourth make 5.
    EXPECT_EQ(announced, 5);
    EXPECT_EQ(devices.outputDevices().size(), 1u) << "the list is read afresh";
    centre.removeObserver(&announced);
}

// The pane lists the server's sinks and sources (no monitor among them) by their descriptions, with
// the server's defaults chosen while nothing is saved.
TEST_F(AudioDevices, TheCallingPaneShowsTheServersDevicesByDescriptionWithTheDefaultsChosen)
{
    PrlAudioDevicesController controller(OrvMediaController::sharedController());
    // Passes the pane's questions on to the real controller, so the menus show what the server
    // holds. It keeps a reference only, so the controller must outlive it.
    struct Devices final : PrlAudioDevicesInterface {
        explicit Devices(PrlAudioDevicesController& controller) : controller(controller) {}
        OrvMediaDevices inputDevices() const override { return controller.inputDevices(); }
        OrvMediaDevices outputDevices() const override { return controller.outputDevices(); }
        OrvMediaDevicePtr currentAudioInputDevice() const override { return controller.currentAudioInputDevice(); }
        OrvMediaDevicePtr currentAudioOutputDevice() const override { return controller.currentAudioOutputDevice(); }
        void synchronize() override { controller.synchronize(); }
        PrlAudioDevicesController& controller;
    } devices(controller);
    PreferencePanesFixture panes;
    panes.environment.audioDevices = [&] { return &devices; };
    PrlCallingPreferences pane(panes.environment);
    pane.view();
    // Titles are gathered in menu order, so the comparisons check the order of the devices as well
    // as their names.
    auto const shown = [](QComboBox const& menu) {
        QStringList titles;
        for (int item = 0; item < menu.count(); ++item)
            titles << menu.itemText(item);
        return titles;
    };
    EXPECT_EQ(shown(*pane.audioOutputDevicePopUpButton), (QStringList{"Desk Speakers", "USB Headset"}));
    EXPECT_EQ(pane.audioOutputDevicePopUpButton->currentText(), "USB Headset");
    EXPECT_EQ(shown(*pane.audioInputDevicePopUpButton), (QStringList{"Desk Microphone", "Camera Microphone"}));
    EXPECT_EQ(pane.audioInputDevicePopUpButton->currentText(), "Camera Microphone");
}

} // namespace
