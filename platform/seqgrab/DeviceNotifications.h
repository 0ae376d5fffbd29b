// Arrivals and removals of USB and FireWire devices (any device, not only cameras), from a udev
// monitor whose descriptor the caller's run loop watches. Devices present when the watcher
// starts are not reported.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace seqgrab {

struct DeviceEvent {
    bool added = false; // else removed
    std::string name;
};

class DeviceWatcher {
public:
    enum class Bus { usb, firewire };

    explicit DeviceWatcher(Bus bus);
    ~DeviceWatcher();
    DeviceWatcher(DeviceWatcher const&) = delete;
    DeviceWatcher& operator=(DeviceWatcher const&) = delete;

    // Readable when events wait; -1 when the monitor could not be made.
    int descriptor() const;
    // The events that wait, in order; never blocks.
    std::vector<DeviceEvent> readEvents();

private:
    struct Monitor;
    Bus const m_bus;
    std::unique_ptr<Monitor> m_monitor;
};

// A USB device's name as the system shows it, with the root hubs' two renamings.
std::string usbDisplayName(std::string name);

} // namespace seqgrab
