// The machine's audio devices as the device manager asks about them: each device with its
// channels and data sources per direction, its identities and names, and the system defaults.
// Read from the sound server when one answers, else from ALSA's device hints; a test installs a
// backend of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace audiohw {

enum class direction { input = 0, output = 1 };

// A selectable input or output of a device, such as a microphone or a line input.
struct data_source {
    std::int32_t id = 0; // never 0
    std::string name;
};

struct device {
    std::uint32_t id = 0;
    std::string uid;       // stays the same across restarts
    std::string model_uid; // the kind of hardware
    std::string name;      // what a user is shown
    int channels[2] = {0, 0};               // by direction; 0: the device has no such side
    std::vector<data_source> sources[2];    // by direction
    std::int32_t current_source[2] = {0, 0}; // by direction; 0 when none is chosen

    int channels_of(direction d) const { return channels[int(d)]; }
    const std::vector<data_source>& sources_of(direction d) const { return sources[int(d)]; }
    std::int32_t current_source_of(direction d) const { return current_source[int(d)]; }
};

struct hardware {
    std::vector<device> devices;           // in the system's order
    std::optional<std::uint32_t> defaults[2]; // the default device by direction

    const device* find(std::uint32_t id) const;
};

class backend {
public:
    virtual ~backend() = default;
    // False when the backend cannot answer (no server, no library).
    virtual bool read(hardware& out) = 0;
};

// Installs a backend (null restores the system's: the sound server, then ALSA).
void set_backend(std::unique_ptr<backend> replacement);

// What the installed backend reports; none when it cannot answer.
std::optional<hardware> read_hardware();

// The system's backends, each on its own.
std::unique_ptr<backend> make_pulse_backend();
std::unique_ptr<backend> make_alsa_backend();

// Whether ALSA lists the PCM of that hint name as a device: "default" and each card's devices
// with conversions ("plughw:CARD=..."); never its software plug-ins (null, jack, rate
// converters, ...), nor the raw and mixing views of the cards.
bool is_listed_alsa_pcm(std::string_view hint_name);

} // namespace audiohw

namespace audiohw {

// The sound server's device-list changes: `changed` runs on the listener's own thread once for
// every sink, and every source that is not a sink's monitor, that comes or goes. With no sound
// server nothing is reported.
class device_listener {
public:
    explicit device_listener(std::function<void()> changed);
    ~device_listener();
    device_listener(const device_listener&) = delete;
    device_listener& operator=(const device_listener&) = delete;

    // Whether a server answered and the subscription stands.
    bool listening() const;

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

} // namespace audiohw
