// ALSA's device hints, for a machine without a sound server: every PCM hint is a device of two
// channels on the sides its hint names; the hint "default" is the default of both sides.
#include <alsa/asoundlib.h>

#include "platform/audiohw/AudioHardware.h"

namespace audiohw {
namespace {

// A hint's value as a string; ALSA hands out copies that the caller frees.
std::string hint_value(const void* hint, const char* key)
{
    char* value = snd_device_name_get_hint(hint, key);
    std::string text = value ? value : "";
    std::free(value);
    return text;
}

std::string one_line(std::string text)
{
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

class alsa_backend final : public backend {
public:
    bool read(hardware& out) override
    {
        void** hints = nullptr;
        if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr)
            return false;
        hardware found;
        for (void** hint = hints; *hint != nullptr; ++hint) {
            const std::string name = hint_value(*hint, "NAME");
            if (name.empty())
                continue;
            const std::string sides = hint_value(*hint, "IOID"); // none: both
            device d;
            d.id = std::uint32_t(found.devices.size()) + 1;
            d.uid = name;
            d.model_uid = name.substr(0, name.find(':'));
            d.name = one_line(hint_value(*hint, "DESC"));
            if (d.name.empty())
                d.name = name;
            d.channels[int(direction::input)] = sides != "Output" ? 2 : 0;
            d.channels[int(direction::output)] = sides != "Input" ? 2 : 0;
            if (name == "default")
                found.defaults[0] = found.defaults[1] = d.id;
            found.devices.push_back(std::move(d));
        }
        snd_device_name_free_hint(hints);
        out = std::move(found);
        return true;
    }
};

} // namespace

std::unique_ptr<backend> make_alsa_backend()
{
    return std::make_unique<alsa_backend>();
}

} // namespace audiohw
