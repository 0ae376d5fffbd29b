#include "platform/preferences/PreferenceStore.h"

#include "platform/preferences/PlistInput.h"
#include "platform/preferences/PlistXml.h"

#include <plist/plist.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

namespace platform::preferences {
namespace {

namespace fs = std::filesystem;

// Larger files are not preference files; reading them would only cost memory.
constexpr std::uintmax_t maximumFileSize = 16 * 1024 * 1024;

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

// Serialises every read-modify-write of a domain file in the process.
std::mutex g_fileLock;
std::mutex g_domainLock;
std::string g_applicationDomain = "Parlane";

bool isValidDomain(std::string_view domain)
{
    return !domain.empty() && domain != "." && domain != ".." &&
           domain.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool hasNul(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

// The file's root dictionary: a new one when the file is absent, none when it cannot be read.
Plist readDomain(const fs::path& file)
{
    std::error_code error;
    if (!fs::exists(file, error))
        return error ? nullptr : Plist(plist_new_dict());
    const auto size = fs::file_size(file, error);
    if (error || size > maximumFileSize)
        return nullptr;
    std::ifstream in(file, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        return nullptr;
    if (bytes.empty())
        return Plist(plist_new_dict());
    Plist owned(readPlistInput(bytes.data(), bytes.size(), {}, nullptr));
    if (!owned || plist_get_node_type(owned.get()) != PLIST_DICT)
        return nullptr;
    return owned;
}

// What tells one state of a domain file from another: writers replace the file (a new inode), and
// an edit in place changes its size or modification time.
struct FileState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static FileState of(const struct stat& status)
    {
        return {status.st_dev, status.st_ino, status.st_size, status.st_mtim};
    }
    bool operator==(const FileState& other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

// The domains as last read or written, so that a read costs one stat while the file stays as it
// was; under g_fileLock. A program has a handful of domains; the bound guards against callers
// naming ever new ones.
struct CachedDomain {
    FileState state;
    Plist root;
};
constexpr std::size_t maximumCachedDomains = 64;
std::uint64_t g_lastGeneration = 0;  // under g_fileLock
std::map<std::string, CachedDomain>& cachedDomains()
{
    static auto* domains = new std::map<std::string, CachedDomain>;  // never destroyed at exit
    return *domains;
}

void keepDomain(const std::string& file, const FileState& state, Plist root)
{
    auto& domains = cachedDomains();
    if (domains.size() >= maximumCachedDomains && !domains.count(file))
        domains.clear();
    domains[file] = {state, std::move(root)};
}

// The file's root dictionary, read again only when the file changed: an empty one when the file
// is absent, none when it cannot be read. The caller holds g_fileLock; the dictionary stays the
// cache's.
plist_t domainOf(const std::string& file)
{
    static const Plist absent(plist_new_dict());
    auto& domains = cachedDomains();
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        domains.erase(file);
        return errno == ENOENT ? absent.get() : nullptr;
    }
    const FileState state = FileState::of(status);
    if (const auto kept = domains.find(file); kept != domains.end() && kept->second.state == state)
        return kept->second.root.get();
    Plist root = readDomain(file);
    if (!root) {
        domains.erase(file);
        return nullptr;
    }
    plist_t const read = root.get();
    keepDomain(file, state, std::move(root));
    return read;
}

// Watches the store's folders, so that one non-blocking read tells whether any file in them may
// have changed (the kernel queues the event before the writer's call returns). Under g_fileLock.
class FolderWatch {
public:
    // The generation of everything in the folder: the same while nothing in it changed, a new one
    // after any change, and a new one at every call while the folder cannot be watched (absent,
    // or no watch left).
    std::uint64_t generation(const std::string& folder)
    {
        if (fd_ < 0)
            fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0)
            return ++g_lastGeneration;
        if (drainEvents())
            generation_ = ++g_lastGeneration;
        drainedAt_ = std::chrono::steady_clock::now();
        if (watches_.count(folder))
            return generation_;
        if (watches_.size() >= maximumCachedDomains)
            forgetWatches();
        constexpr std::uint32_t changes = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                          IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;
        const int watch = inotify_add_watch(fd_, folder.c_str(), changes | IN_ONLYDIR);
        generation_ = ++g_lastGeneration;  // what changed before the watch is not known
        if (watch < 0)
            return generation_;
        watches_[folder] = watch;
        return generation_;
    }

    // As generation(), but the events drained less than a millisecond ago stand for the folder's
    // state, so that a caller on a busy path makes no system call each time: a change from outside
    // the process's stores may show that much late; the stores' own writes show at once.
    std::uint64_t recentGeneration(const std::string& folder)
    {
        constexpr auto recentEnough = std::chrono::milliseconds(1);
        if (std::chrono::steady_clock::now() - drainedAt_ < recentEnough && watches_.count(folder))
            return generation_;
        return generation(folder);
    }
    // A store of the process replaced a domain file: the next call of either looks at the events.
    void wrote() { drainedAt_ = {}; }

private:
    // True when any event was queued; a folder whose watch ended is watched again at its next use.
    bool drainEvents()
    {
        alignas(inotify_event) char buffer[4096];
        bool any = false;
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            any = true;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))
                    forgetWatch(event->wd);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return any;
    }
    void forgetWatch(int watch)
    {
        for (auto kept = watches_.begin(); kept != watches_.end(); ++kept)
            if (kept->second == watch) {
                inotify_rm_watch(fd_, watch);
                watches_.erase(kept);
                return;
            }
    }
    void forgetWatches()
    {
        for (const auto& [folder, watch] : watches_)
            inotify_rm_watch(fd_, watch);
        watches_.clear();
    }

    int fd_ = -1;
    std::uint64_t generation_ = 0;
    std::chrono::steady_clock::time_point drainedAt_;
    std::map<std::string, int> watches_;
};

FolderWatch& folderWatch()
{
    static auto* watch = new FolderWatch;  // never destroyed at exit
    return *watch;
}

// Writes the dictionary to a temporary file beside the target and renames it over the target,
// so that readers see the old file or the new one, never a part; the new file's state goes to
// `state`.
bool writeDomain(const fs::path& file, plist_t root, FileState& state)
{
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error)
        return false;
    const std::string xml = writeXmlPlist(root);
    if (xml.empty())
        return false;

    std::string temporary = file.string() + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    bool written = true;
    for (std::size_t done = 0; written && done < xml.size();) {
        const ssize_t n = ::write(fd, xml.data() + done, xml.size() - done);
        written = n > 0;
        done += written ? static_cast<std::size_t>(n) : 0;
    }
    written = written && ::fsync(fd) == 0;
    struct stat status {};
    written = written && ::fstat(fd, &status) == 0;
    written = (::close(fd) == 0) && written;
    if (!written || std::rename(temporary.c_str(), file.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    state = FileState::of(status);
    return true;
}

// The file's dictionary parsed anew, for a change: a copy of the kept one would not do, since
// libplist copies a text only up to its first NUL while keeping the length it read, and writing
// such a copy reads past it. The caller holds g_fileLock.
Plist freshDomain(const std::string& file)
{
    Plist root = readDomain(file);
    if (!root)
        cachedDomains().erase(file);
    return root;
}

// Writes the new dictionary and keeps it as the domain's; the caller holds g_fileLock.
bool replaceDomain(const std::string& file, Plist root)
{
    FileState state;
    const bool written = writeDomain(file, root.get(), state);
    folderWatch().wrote();
    if (!written) {
        cachedDomains().erase(file);
        return false;
    }
    keepDomain(file, state, std::move(root));
    return true;
}

plist_t makeNode(const Value& value)
{
    struct Maker {
        plist_t operator()(const std::string& v) const { return plist_new_string(v.c_str()); }
        plist_t operator()(std::int64_t v) const { return plist_new_uint(static_cast<uint64_t>(v)); }
        plist_t operator()(bool v) const { return plist_new_bool(v ? 1 : 0); }
        plist_t operator()(double v) const { return plist_new_real(v); }
        plist_t operator()(const Data& v) const
        {
            return plist_new_data(reinterpret_cast<const char*>(v.data()), v.size());
        }
    };
    return std::visit(Maker{}, value);
}

std::optional<Value> valueOf(plist_t node)
{
    std::optional<Value> value;
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        // libplist's XML reader can report a text longer than the bytes it keeps (for input that
        // is not UTF-8); the text ends at its NUL, so strlen bounds it.
        const char* text = plist_get_string_ptr(node, nullptr);
        value.emplace(std::in_place_type<std::string>, text ? text : "");
        break;
    }
    case PLIST_UINT: {
        uint64_t number = 0;
        plist_get_uint_val(node, &number);
        value.emplace(std::in_place_type<std::int64_t>, static_cast<std::int64_t>(number));
        break;
    }
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        value.emplace(std::in_place_type<bool>, flag != 0);
        break;
    }
    case PLIST_REAL: {
        double real = 0;
        plist_get_real_val(node, &real);
        value.emplace(std::in_place_type<double>, real);
        break;
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(node, &length));
        value.emplace(std::in_place_type<Data>, bytes, bytes ? bytes + length : bytes);
        break;
    }
    default:
        break;
    }
    return value;
}

// The folder as text: a read looks it up each time, since the environment may change, and
// builds no path object for it.
std::string defaultDirectoryText()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/')
        return std::string(config) + "/Parlane/Preferences";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.config/Parlane/Preferences";
}

} // namespace

PreferenceStore::PreferenceStore(std::filesystem::path directory) : directory_(directory.native()) {}

std::filesystem::path PreferenceStore::defaultDirectory()
{
    return defaultDirectoryText();
}

PreferenceStore& PreferenceStore::shared()
{
    static PreferenceStore store;
    return store;
}

std::string PreferenceStore::applicationDomain()
{
    std::lock_guard lock(g_domainLock);
    return g_applicationDomain;
}

void PreferenceStore::setApplicationDomain(std::string domain)
{
    std::lock_guard lock(g_domainLock);
    g_applicationDomain = std::move(domain);
}

std::optional<std::string> PreferenceStore::fileOf(std::string_view domain) const
{
    if (!isValidDomain(domain))
        return std::nullopt;
    std::string file = directory_ ? *directory_ : defaultDirectoryText();
    if (!file.empty() && file.back() != '/')
        file += '/';
    return file.append(domain).append(".plist");
}

std::optional<Value> PreferenceStore::get(std::string_view domain, std::string_view key) const
{
    const Plist node(copyNode(domain, key));
    return node ? valueOf(node.get()) : std::nullopt;
}

bool PreferenceStore::set(std::string_view domain, std::string_view key, const Value& value)
{
    if (const auto* text = std::get_if<std::string>(&value); text && hasNul(*text))
        return false;
    const Plist node(makeNode(value));
    return setNode(domain, key, node.get());
}

plist_t PreferenceStore::copyNode(std::string_view domain, std::string_view key) const
{
    const auto file = fileOf(domain);
    if (!file || hasNul(key))
        return nullptr;
    std::lock_guard lock(g_fileLock);
    const plist_t root = domainOf(*file);
    if (!root)
        return nullptr;
    const plist_t node = plist_dict_get_item(root, std::string(key).c_str());
    return node ? plist_copy(node) : nullptr;
}

namespace {

// What the watch answers for the store's folder, named without a copy of the store's own.
template <typename Ask>
std::uint64_t askFolderWatch(const std::optional<std::string>& directory, Ask ask)
{
    const std::string fallback = directory ? std::string() : defaultDirectoryText();
    std::lock_guard lock(g_fileLock);
    return (folderWatch().*ask)(directory ? *directory : fallback);
}

} // namespace

std::uint64_t PreferenceStore::generation() const
{
    return askFolderWatch(directory_, &FolderWatch::generation);
}

std::uint64_t PreferenceStore::recentGeneration() const
{
    return askFolderWatch(directory_, &FolderWatch::recentGeneration);
}

bool PreferenceStore::setNode(std::string_view domain, std::string_view key, plist_t node)
{
    const auto file = fileOf(domain);
    if (!file || hasNul(key) || node == nullptr)
        return false;
    std::lock_guard lock(g_fileLock);
    Plist root = freshDomain(*file);
    if (!root)
        return false;
    plist_dict_set_item(root.get(), std::string(key).c_str(), plist_copy(node));
    return replaceDomain(*file, std::move(root));
}

bool PreferenceStore::remove(std::string_view domain, std::string_view key)
{
    const auto file = fileOf(domain);
    if (!file || hasNul(key))
        return false;
    std::lock_guard lock(g_fileLock);
    const plist_t current = domainOf(*file);
    if (!current)
        return false;
    const std::string name(key);
    if (!plist_dict_get_item(current, name.c_str()))
        return true;
    Plist root = freshDomain(*file);
    if (!root)
        return false;
    plist_dict_remove_item(root.get(), name.c_str());
    return replaceDomain(*file, std::move(root));
}

} // namespace platform::preferences
