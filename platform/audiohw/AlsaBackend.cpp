// ALSA's device hints, for a machine without a sound server: every PCM hint is a device of two
// channels on the sides its hint names; the hint "default" is the default of both sides. Reading
// the hints costs milliseconds, and a call set-up asks several times: the reading is kept until
// what the hints come from changes.
#include <alsa/asoundlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/audiohw/AudioHardware.h"

namespace audiohw {
namespace {

namespace fs = std::filesystem;

// Each file or folder by path, size, change time and inode (or as missing).
class stamp {
public:
    void add(const fs::path& path)
    {
        struct stat info {};
        text_ += path.native();
        if (::stat(path.c_str(), &info) == 0)
            text_ += ' ' + std::to_string(info.st_size) + ' ' + std::to_string(info.st_mtim.tv_sec) + '.' +
                     std::to_string(info.st_mtim.tv_nsec) + ' ' + std::to_string(info.st_ino);
        text_ += '\n';
    }
    // The folder and every entry in it.
    void add_folder(const fs::path& folder)
    {
        add(folder);
        std::vector<fs::path> entries;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(folder, ignored))
            entries.push_back(entry.path());
        std::sort(entries.begin(), entries.end());
        for (const auto& entry : entries)
            add(entry);
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

const char* environment(const char* name, const char* otherwise)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : otherwise;
}

// What the hints come from: the top configuration files (ALSA_CONFIG_PATH, separated by ':'),
// the files and folders that they take in as a rule, and the sound cards present.
std::string hint_sources()
{
    stamp sources;
    const fs::path data = environment("ALSA_CONFIG_DIR", "/usr/share/alsa");
    const std::string top = environment("ALSA_CONFIG_PATH", (data / "alsa.conf").c_str());
    for (std::string_view rest = top; !rest.empty();) {
        const auto colon = rest.find(':');
        sources.add(fs::path(rest.substr(0, colon)));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    sources.add_folder(data / "alsa.conf.d");
    sources.add("/etc/asound.conf");
    sources.add_folder("/etc/alsa/conf.d");
    const fs::path home = environment("HOME", "/");
    sources.add(home / ".asoundrc");
    sources.add(fs::path(environment("XDG_CONFIG_HOME", (home / ".config").c_str())) / "alsa/asoundrc");
    sources.add_folder("/dev/snd");
    return sources.text();
}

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
        std::string sources = hint_sources();
        if (!kept_ || sources != sources_) {
            kept_ = read_hints();
            sources_ = std::move(sources);
        }
        if (!kept_)
            return false;
        out = *kept_;
        return true;
    }

private:
    static std::optional<hardware> read_hints()
    {
        void** hints = nullptr;
        if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr)
            return std::nullopt;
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
        return found;
    }

    std::optional<hardware> kept_;
    std::string sources_;
};

} // namespace

std::unique_ptr<backend> make_alsa_backend()
{
    return std::make_unique<alsa_backend>();
}

} // namespace audiohw
