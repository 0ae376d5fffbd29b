#include "platform/audiohw/AudioHardware.h"

#include <algorithm>
#include <mutex>
#include <string_view>

#include "orvcl/sys/settings.h"

namespace audiohw {
namespace {

// Tries the sound server first and ALSA when no server answers.
class system_backend final : public backend {
public:
    bool read(hardware& out) override { return pulse_->read(out) || alsa_->read(out); }

private:
    std::unique_ptr<backend> pulse_ = make_pulse_backend();
    std::unique_ptr<backend> alsa_ = make_alsa_backend();
};

std::mutex g_lock;
std::unique_ptr<backend> g_backend;

// A test device's id as its menus show it: each file it names by its name alone, without folders.
std::string shown_name(std::string_view id)
{
    std::string shown;
    while (!id.empty()) {
        const auto end = std::min(id.find_first_of(":,"), id.size());
        const std::string_view part = id.substr(0, end);
        const auto slash = part.rfind('/');
        shown += slash == std::string_view::npos ? part : part.substr(slash + 1);
        if (end < id.size())
            shown += id[end];
        id.remove_prefix(std::min(end + 1, id.size()));
    }
    return shown;
}

// The test devices that the setting "FluxAudioVirtualDevices" names, separated by ';': sources
// tone:<Hz>[@<rate>], file:<wav> and room:<name>,<delay ms>,<dB>[,<wav>], sinks sink:<wav> and
// room:<name>. Their ids follow every real device's; where the machine has no default of a side, its
// first test device is the default.
void add_virtual(hardware& out)
{
    std::string listed;
    if (!orvcl::sys::settings("CallService").GetStringValue("FluxAudioVirtualDevices", listed, nullptr))
        return;
    constexpr std::uint32_t first_id = 0x7f000000;
    std::string_view rest = listed;
    for (std::uint32_t n = 0; !rest.empty(); ++n) {
        const auto semicolon = rest.find(';');
        const std::string id(rest.substr(0, semicolon));
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        // A room is both: its speaker by the bare name, its microphone with the echo's figures.
        const bool sink = id.starts_with("sink:") || (id.starts_with("room:") && id.find(',') == std::string::npos);
        if (!sink && !id.starts_with("tone:") && !id.starts_with("file:") && !id.starts_with("room:"))
            continue;
        device d;
        d.id = first_id + n;
        d.uid = id;
        d.model_uid = "virtual";
        d.name = "Test device " + shown_name(id);
        const int side = sink ? int(direction::output) : int(direction::input);
        d.channels[side] = 1;
        d.sources[side].push_back({1, d.name});
        d.current_source[side] = 1;
        if (!out.defaults[side])
            out.defaults[side] = d.id;
        out.devices.push_back(std::move(d));
    }
}

} // namespace

const device* hardware::find(std::uint32_t id) const
{
    for (const auto& d : devices)
        if (d.id == id)
            return &d;
    return nullptr;
}

void set_backend(std::unique_ptr<backend> replacement)
{
    std::lock_guard hold(g_lock);
    g_backend = std::move(replacement);
}

std::optional<hardware> read_hardware()
{
    std::lock_guard hold(g_lock);
    if (!g_backend)
        g_backend = std::make_unique<system_backend>();
    hardware found;
    const bool answered = g_backend->read(found);
    add_virtual(found);
    if (!answered && found.devices.empty())
        return std::nullopt;
    return found;
}

} // namespace audiohw
