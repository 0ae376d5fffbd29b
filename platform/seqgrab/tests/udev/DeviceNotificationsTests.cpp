// Runs with umockdev's preload library, whose test bed stands in for sysfs and udev's events.
#include <gtest/gtest.h>
#include <poll.h>
#include <umockdev.h>

#include <chrono>

#include "platform/seqgrab/DeviceNotifications.h"
#include "testing/Slowdown.h"

using seqgrab::DeviceEvent;
using seqgrab::DeviceWatcher;

namespace {

// Owns one reference to the mock device tree, released at the end of the test. Devices are named
// by the sysfs paths that adding them returns.
class TestBed {
public:
    TestBed() : m_bed(umockdev_testbed_new()) {}
    ~TestBed() { g_object_unref(m_bed); }
    UMockdevTestbed* get() const { return m_bed; }

    std::string usb(char const* name, char const* product)
    {
        // The null after the name means no parent. Then come two lists, each closed by a null:
        // sysfs attributes, here the product name, and udev properties, here the device type.
        return take(umockdev_testbed_add_device(m_bed, "usb", name, nullptr, "product", product, nullptr, "DEVTYPE",
                                                "usb_device", nullptr));
    }
    // Only announces the action: a "remove" sent here leaves the device in the tree, with its
    // attributes still readable.
    void send(std::string const& device, char const* action) { umockdev_testbed_uevent(m_bed, device.c_str(), action); }

    // Takes ownership of a string allocated by GLib: copies it, then frees it. Null becomes an
    // empty string.
    static std::string take(gchar* path)
    {
        std::string const copy = path ? path : "";
        g_free(path);
        return copy;
    }

private:
    UMockdevTestbed* m_bed;
};

// The events that arrive within a bounded wait, until `count` have come.
std::vector<DeviceEvent> eventsOf(DeviceWatcher& watcher, std::size_t count)
{
    std::vector<DeviceEvent> events;
    auto const deadline = std::chrono::steady_clock::now() + parlane_test::scaled(std::chrono::seconds(5));
    while (events.size() < count && std::chrono::steady_clock::now() < deadline) {
        // Waits at most 100 ms at a time, so the deadline is looked at again even when nothing
        // arrives.
        pollfd ready{watcher.descriptor(), POLLIN, 0};
        if (::poll(&ready, 1, 100) > 0)
            for (auto& event : watcher.readEvents())
                events.push_back(std::move(event));
    }
    // May hold fewer events than asked for, after the deadline, or more, when one read brings
    // several. The comparison of the text then fails and shows which.
    return events;
}

std::string describe(std::vector<DeviceEvent> const& events)
{
    std::string text;
    // One string carries direction, name and order, so a single comparison checks all three:
    // "+Vision Cam;" is an arrival, "-Vision Cam;" a departure.
    for (auto const& event : events)
        text += (event.added ? "+" : "-") + event.name + ";";
    return text;
}

} // namespace

// The test bed's devices are made before the watcher starts (the bed announces each one it
// makes): the events are then the ones the test sends, with the whole device tree in place.
TEST(DeviceNotifications, UsbDevicesArrivingAndLeavingAreReportedByName)
{
    TestBed bed;
    // Stops here without the preload library, as the watcher would then look at the machine's real
    // devices.
    ASSERT_TRUE(umockdev_in_mock_environment()) << "run with libumockdev-preload.so.0";
    std::string const camera = bed.usb("usb1", "Vision Cam");
    std::string const mouse = bed.usb("usb2", "Optical Mouse");
    // A child of the camera, as real USB devices have for their functions; its type sets it apart
    // from the device itself.
    std::string const interface = TestBed::take(umockdev_testbed_add_device(
        bed.get(), "usb", "usb1:1.0", camera.c_str(), nullptr, "DEVTYPE", "usb_interface", nullptr));
    DeviceWatcher watcher(DeviceWatcher::Bus::usb);
    ASSERT_GE(watcher.descriptor(), 0);
    EXPECT_TRUE(watcher.readEvents().empty()); // present at start: not reported

    bed.send(camera, "add");
    bed.send(interface, "add"); // one device, one event
    bed.send(mouse, "add");
    bed.send(camera, "change");
    bed.send(mouse, "remove");
    bed.send(camera, "remove");
    // Six actions are sent and four reported: the interface's arrival and the camera's "change"
    // give nothing.
    EXPECT_EQ(describe(eventsOf(watcher, 4)), "+Vision Cam;+Optical Mouse;-Optical Mouse;-Vision Cam;");
    EXPECT_TRUE(watcher.readEvents().empty());
}

TEST(DeviceNotifications, FireWireDevicesAreNamedByProductThenVendor)
{
    TestBed bed;
    ASSERT_TRUE(umockdev_in_mock_environment()) << "run with libumockdev-preload.so.0";
    std::string const camera = TestBed::take(
        umockdev_testbed_add_device(bed.get(), "firewire", "fw1", nullptr, "vendor_name", "Acme", nullptr, nullptr));
    // The model name is on the unit, a child, while the camera itself has only a vendor name. The
    // two arrivals must give one event, and under the model name.
    std::string const unit = TestBed::take(umockdev_testbed_add_device(bed.get(), "firewire", "fw1.0", camera.c_str(),
                                                                       "model_name", "DV Camera", nullptr, nullptr));
    std::string const vendorOnly = TestBed::take(
        umockdev_testbed_add_device(bed.get(), "firewire", "fw2", nullptr, "vendor_name", "Acme", nullptr, nullptr));
    // No attributes and no properties: the last two nulls close the two empty lists.
    std::string const unnamed =
        TestBed::take(umockdev_testbed_add_device(bed.get(), "firewire", "fw3", nullptr, nullptr, nullptr));
    DeviceWatcher watcher(DeviceWatcher::Bus::firewire);
    for (auto const& device : {camera, unit, vendorOnly, unnamed})
        bed.send(device, "add");
    bed.send(unnamed, "remove");
    // Five actions, four events. With neither model nor vendor name the fixed text stands in, the
    // same on arrival and departure, so the two can be matched.
    EXPECT_EQ(describe(eventsOf(watcher, 4)), "+DV Camera;+Acme;+Unnamed FireWire Device;-Unnamed FireWire Device;");
}

TEST(DeviceNotifications, RootHubsGetTheSystemsBusNames)
{
    EXPECT_EQ(seqgrab::usbDisplayName("OHCI Root Hub Simulation"), "USB Bus");
    EXPECT_EQ(seqgrab::usbDisplayName("EHCI Root Hub Simulation"), "USB 2.0 Bus");
    // Without the "Simulation" ending the name is passed through unchanged.
    EXPECT_EQ(seqgrab::usbDisplayName("EHCI Root Hub"), "EHCI Root Hub");
}
