// ALSA's device hints, for a machine without a sound server: the hint of each listed PCM (the
// default and the cards' devices) is a device of two channels on the sides its hint names; the hint "default" is the default of both sides. Reading
// the hints costs milliseconds, and a call set-up asks several times: the reading is kept until
// what the hints come from changes, which a watch on their folders tells.
#include <alsa/asoundlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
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

// A file or folder that the hints come from; a folder's entries count too.
struct source {
    fs::path path;
    bool folder = false;
    bool operator==(const source&) const = default;
};

// What the hints come from: the top configuration files (ALSA_CONFIG_PATH, separated by ':'),
// the files and folders that they take in as a rule, and the sound cards present.
std::vector<source> hint_sources()
{
    std::vector<source> sources;
    const fs::path data = environment("ALSA_CONFIG_DIR", "/usr/share/alsa");
    const std::string top = environment("ALSA_CONFIG_PATH", (data / "alsa.conf").c_str());
    for (std::string_view rest = top; !rest.empty();) {
        const auto colon = rest.find(':');
        sources.push_back({fs::path(rest.substr(0, colon))});
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    sources.push_back({data / "alsa.conf.d", true});
    sources.push_back({"/etc/asound.conf"});
    sources.push_back({"/etc/alsa/conf.d", true});
    const fs::path home = environment("HOME", "/");
    sources.push_back({home / ".asoundrc"});
    sources.push_back({fs::path(environment("XDG_CONFIG_HOME", (home / ".config").c_str())) / "alsa/asoundrc"});
    sources.push_back({"/dev/snd", true});
    return sources;
}

std::string stamp_of(const std::vector<source>& sources)
{
    stamp taken;
    for (const auto& s : sources)
        s.folder ? taken.add_folder(s.path) : taken.add(s.path);
    return taken.text();
}

// Taking the stamp costs tens of status reads; a watch on the folders that hold the sources (and
// on the source folders) tells, in one read, whether anything moved there since it was set. A
// folder that does not exist is watched through its nearest parent that does, where it would
// appear. Without a watch every question is answered "maybe changed".
class change_watch {
public:
    change_watch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~change_watch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    change_watch(const change_watch&) = delete;
    change_watch& operator=(const change_watch&) = delete;

    // Whether nothing moved in the folders watched for these sources since watch() set them.
    bool quiet(const std::vector<source>& sources)
    {
        if (!complete_ || sources != watched_)
            return false;
        alignas(inotify_event) char events[4096];
        bool moved = false;
        while (::read(fd_, events, sizeof events) > 0)
            moved = true;
        return !moved;
    }

    void watch(const std::vector<source>& sources)
    {
        if (fd_ < 0)
            return;
        for (const int id : ids_)
            ::inotify_rm_watch(fd_, id);
        ids_.clear();
        alignas(inotify_event) char events[4096];
        while (::read(fd_, events, sizeof events) > 0) {
        }
        complete_ = true;
        for (const auto& s : sources) {
            add(s.path.parent_path());
            if (s.folder)
                add(s.path);
        }
        watched_ = sources;
    }

private:
    void add(fs::path folder)
    {
        std::error_code ignored;
        while (!folder.empty() && !fs::is_directory(folder, ignored) && folder != folder.root_path())
            folder = folder.parent_path();
        constexpr std::uint32_t moves = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_DELETE_SELF | IN_MOVE_SELF;
        const int id = folder.empty() ? -1 : ::inotify_add_watch(fd_, folder.c_str(), moves);
        if (id < 0)
            complete_ = false;
        else
            ids_.insert(id);
    }

    int fd_;
    bool complete_ = false;
    std::set<int> ids_;
    std::vector<source> watched_;
};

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
        const std::vector<source> sources = hint_sources();
        if (!kept_ || !watch_.quiet(sources)) {
            watch_.watch(sources); // before the stamp: a change while it is taken shows next time
            std::string stamp = stamp_of(sources);
            if (!kept_ || stamp != stamp_) {
                kept_ = read_hints();
                stamp_ = std::move(stamp);
            }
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
            if (!is_listed_alsa_pcm(name))
                continue;
            const std::string sides = hint_value(*hint, "IOID"); // none: both
            device d;
            d.id = std::uint32_t(found.devices.size()) + 1;
            d.uid = name;
            d.model_uid = name.substr(0, name.find(':'));
            // A card's hint reads "<card>, <device>\n<what the PCM does>": the card and device tell it.
            const std::string description = hint_value(*hint, "DESC");
            d.name = name == "default" ? one_line(description) : description.substr(0, description.find('\n'));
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
    std::string stamp_;
    change_watch watch_;
};

} // namespace

bool is_listed_alsa_pcm(std::string_view hint_name)
{
    return hint_name == "default" || hint_name.starts_with("plughw:CARD=");
}

std::unique_ptr<backend> make_alsa_backend()
{
    return std::make_unique<alsa_backend>();
}

} // namespace audiohw
