#include "platform/preferences/PreferenceStore.h"

#include "platform/preferences/BinaryPlistCheck.h"

#include <plist/plist.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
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
    if (!binaryPlistIsWellFormed(bytes.data(), bytes.size()))
        return nullptr;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    Plist owned(root);
    if (!owned || plist_get_node_type(owned.get()) != PLIST_DICT)
        return nullptr;
    return owned;
}

// Writes the dictionary to a temporary file beside the target and renames it over the target,
// so that readers see the old file or the new one, never a part.
bool writeDomain(const fs::path& file, plist_t root)
{
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error)
        return false;
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    if (xml == nullptr)
        return false;
    const std::unique_ptr<char, void (*)(char*)> text(xml, plist_to_xml_free);

    std::string temporary = file.string() + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    bool written = true;
    for (uint32_t done = 0; written && done < length;) {
        const ssize_t n = ::write(fd, xml + done, length - done);
        written = n > 0;
        done += written ? static_cast<uint32_t>(n) : 0;
    }
    written = written && ::fsync(fd) == 0;
    written = (::close(fd) == 0) && written;
    if (!written || std::rename(temporary.c_str(), file.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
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

} // namespace

PreferenceStore::PreferenceStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

std::filesystem::path PreferenceStore::defaultDirectory()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    if (config && *config == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : "/tmp") / ".config";
    }
    return base / "Parlane" / "Preferences";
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

std::optional<std::filesystem::path> PreferenceStore::fileOf(std::string_view domain) const
{
    if (!isValidDomain(domain))
        return std::nullopt;
    return directory_.value_or(defaultDirectory()) / (std::string(domain) + ".plist");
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
    const Plist root = readDomain(*file);
    if (!root)
        return nullptr;
    const plist_t node = plist_dict_get_item(root.get(), std::string(key).c_str());
    return node ? plist_copy(node) : nullptr;
}

bool PreferenceStore::setNode(std::string_view domain, std::string_view key, plist_t node)
{
    const auto file = fileOf(domain);
    if (!file || hasNul(key) || node == nullptr)
        return false;
    std::lock_guard lock(g_fileLock);
    const Plist root = readDomain(*file);
    if (!root)
        return false;
    plist_dict_set_item(root.get(), std::string(key).c_str(), plist_copy(node));
    return writeDomain(*file, root.get());
}

bool PreferenceStore::remove(std::string_view domain, std::string_view key)
{
    const auto file = fileOf(domain);
    if (!file || hasNul(key))
        return false;
    std::lock_guard lock(g_fileLock);
    const Plist root = readDomain(*file);
    if (!root)
        return false;
    const std::string name(key);
    if (!plist_dict_get_item(root.get(), name.c_str()))
        return true;
    plist_dict_remove_item(root.get(), name.c_str());
    return writeDomain(*file, root.get());
}

} // namespace platform::preferences
