// The camera list and its announcements; the device events themselves come from udev (the
// capture layer's own tests run them through umockdev's test bed).
#include <gtest/gtest.h>

#include "app/Webcam/PrlWebcamListManager.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/testing/AppTesting.h"
#include "testing/VirtualCameras.h"

using namespace std::chrono_literals;

namespace {

// The announcements of the list, in order, each with the list's length at the time.
struct Announcements {
    Announcements()
    {
        for (QString const& name : {kWebcamAttachedNotification, kWebcamDetatchedNotification})
            appframe::NotificationCenter::defaultCenter().addObserver(this, name, {}, [this](appframe::Notification const& posted) {
                seen += (posted.name == kWebcamAttachedNotification ? "attached " : "detached ") +
                        std::to_string(PrlWebcamListManager::sharedWebcamListManager().availableWebcams().size()) + ";";
            });
    }
    ~Announcements() { appframe::NotificationCenter::defaultCenter().removeObserver(this); }
    std::string seen;
};

} // namespace

TEST(WebcamList, EveryInputOfEveryCameraIsListedWithItsCamera)
{
    parlane_test::VirtualCameras cameras("pattern:160x120@30;pattern:320x240@15,seed=5");
    PrlWebcamListManager& list = PrlWebcamListManager::sharedWebcamListManager();
    list.loadAvailableWebcams();
    EXPECT_EQ(list.availableWebcams(), (QStringList{"Test pattern 160x120", "Test pattern 320x240 seed 5"}));
    ASSERT_EQ(list.deviceSearchInfoList().size(), 2);
    EXPECT_EQ(list.deviceSearchInfoList()[1],
              (QVariantMap{{"deviceName", "Test pattern 320x240 seed 5"}, {"inputName", "Test pattern 320x240 seed 5"}}));

    cameras.set("");
    list.loadAvailableWebcams();
    EXPECT_TRUE(list.availableWebcams().isEmpty());
    EXPECT_TRUE(list.deviceSearchInfoList().isEmpty());
}

TEST(WebcamList, ArrivalsAreAnnouncedASecondLaterAndRemovalsAtOnce)
{
    appframe::test::ManualClock clock;
    parlane_test::VirtualCameras cameras;
    PrlWebcamListManager& list = PrlWebcamListManager::sharedWebcamListManager();
    list.loadAvailableWebcams();
    Announcements announcements;

    cameras.set("pattern:160x120@30");
    PrlWebcamListManager_usbDidConnect("Vision Cam");
    clock.advance(999ms);
    EXPECT_EQ(announcements.seen, "");
    EXPECT_TRUE(list.availableWebcams().isEmpty()); // refreshed with the announcement
    clock.advance(1ms);
    EXPECT_EQ(announcements.seen, "attached 1;");

    // Any device counts: a mouse, or a FireWire device, is announced the same way.
    PrlWebcamListManager_usbDidConnect("Optical Mouse");
    PrlWebcamListManager_fwDidConnect("Unnamed FireWire Device");
    clock.advance(1s);
    EXPECT_EQ(announcements.seen, "attached 1;attached 1;attached 1;");

    cameras.set("");
    PrlWebcamListManager_usbDidDisconnect("Vision Cam");
    EXPECT_EQ(announcements.seen, "attached 1;attached 1;attached 1;detached 0;");
    PrlWebcamListManager_fwDidDisconnect("DV Camera");
    EXPECT_EQ(announcements.seen, "attached 1;attached 1;attached 1;detached 0;detached 0;");
}
