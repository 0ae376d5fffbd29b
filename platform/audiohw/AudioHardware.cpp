#include "platform/audiohw/AudioHardware.h"

#include <mutex>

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
    if (!g_backend->read(found))
        return std::nullopt;
    return found;
}

} // namespace audiohw
