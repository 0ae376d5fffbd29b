/*
 * Reports USB or FireWire devices that come and go, each with a readable name. The DeviceWatcher
 * constructor sets up a udev monitor for one bus, descriptor hands its socket to the caller to
 * wait on, and readEvents drains it, dropping interfaces and units. Names are looked up while the
 * event's device is still held, by a different route for each bus. If the monitor can't be made,
 * the watcher stays usable but yields no events.
 */
#include "platform/seqgrab/DeviceNotifications.h"

#include <libudev.h>

namespace seqgrab {
namespace {

// udev returns null for a value it doesn't have; here that becomes an empty string.
std::string text(char const* value)
{
    return value ? std::string(value) : std::string();
}

// The first of the keys that the device has, as an attribute or a property.
std::string firstValue(udev_device* device, std::initializer_list<std::pair<char const*, char const*>> keys)
{
    for (auto const& [attribute, property] : keys) {
        std::string value = text(udev_device_get_sysattr_value(device, attribute));
        // The attribute is read from sysfs, which may have lost the device after a removal; the
        // property can still be carried by the event.
        if (value.empty())
            value = text(udev_device_get_property_value(device, property));
        if (!value.empty())
            return value;
    }
    return {};
}

std::string usbName(udev_device* device)
{
    std::string name = firstValue(device, {{"product", "ID_MODEL"}});
    // With neither a product nor a model, the kernel's own name for the device is used.
    return usbDisplayName(name.empty() ? text(udev_device_get_sysname(device)) : name);
}

// The product name of the device or one of its units, else a vendor name, else a fixed text.
std::string fireWireName(udev* context, udev_device* device)
{
    // The extra reference lets the device be released in the same loop as its children, without
    // touching the caller's reference.
    std::vector<udev_device*> entries{udev_device_ref(device)};
    if (udev_enumerate* children = udev_enumerate_new(context)) {
        udev_enumerate_add_match_parent(children, device);
        udev_enumerate_scan_devices(children);
        for (udev_list_entry* entry = udev_enumerate_get_list_entry(children); entry; entry = udev_list_entry_get_next(entry))
            if (udev_device* child = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)))
                entries.push_back(child);
        udev_enumerate_unref(children);
    }
    std::string name;
    // Keys are the outer loop, so a model name on any unit wins over a vendor name on the device
    // itself.
    for (auto key : {std::pair{"model_name", "ID_MODEL"}, std::pair{"vendor_name", "ID_VENDOR"}}) {
        for (udev_device* entry : entries)
            if (name.empty())
                name = firstValue(entry, {key});
    }
    for (udev_device* entry : entries)
        udev_device_unref(entry);
    return name.empty() ? "Unnamed FireWire Device" : name;
}

} // namespace

struct DeviceWatcher::Monitor {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    ~Monitor()
    {
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }
};

DeviceWatcher::DeviceWatcher(Bus bus) : m_bus(bus), m_monitor(std::make_unique<Monitor>())
{
    m_monitor->context = udev_new();
    if (!m_monitor->context)
        return;
    // The "udev" source sends events after udev's rules have run, so properties such as ID_MODEL
    // are filled in.
    m_monitor->monitor = udev_monitor_new_from_netlink(m_monitor->context, "udev");
    if (!m_monitor->monitor)
        return;
    // The filter has to be added before receiving is enabled, which is when it is installed on the
    // socket.
    udev_monitor_filter_add_match_subsystem_devtype(m_monitor->monitor, bus == Bus::usb ? "usb" : "firewire", nullptr);
    if (udev_monitor_enable_receiving(m_monitor->monitor) < 0) {
        // Clearing the monitor makes descriptor give -1 and readEvents return an empty list.
        udev_monitor_unref(m_monitor->monitor);
        m_monitor->monitor = nullptr;
    }
}

// Defined here because the unique_ptr needs the complete Monitor type to delete it.
DeviceWatcher::~DeviceWatcher() = default;

int DeviceWatcher::descriptor() const
{
    return m_monitor->monitor ? udev_monitor_get_fd(m_monitor->monitor) : -1;
}

std::vector<DeviceEvent> DeviceWatcher::readEvents()
{
    std::vector<DeviceEvent> events;
    if (!m_monitor->monitor)
        return events;
    // The monitor's socket doesn't block: null means that nothing more is waiting.
    while (udev_device* device = udev_monitor_receive_device(m_monitor->monitor)) {
        std::string const action = text(udev_device_get_action(device));
        // A USB device's interfaces and a FireWire device's units ("fw1.0") come as devices of
        // their own: one event per device.
        bool const wanted = (action == "add" || action == "remove") &&
                            (m_bus == Bus::firewire ? text(udev_device_get_sysname(device)).find('.') == std::string::npos
                                                    : text(udev_device_get_devtype(device)) == "usb_device");
        if (wanted)
            events.push_back({action == "add", m_bus == Bus::usb ? usbName(device) : fireWireName(m_monitor->context, device)});
        udev_device_unref(device);
    }
    return events;
}

std::string usbDisplayName(std::string name)
{
    if (name == "OHCI Root Hub Simulation")
        return "USB Bus";
    if (name == "EHCI Root Hub Simulation")
        return "USB 2.0 Bus";
    return name;
}

} // namespace seqgrab
