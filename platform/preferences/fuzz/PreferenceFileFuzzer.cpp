// A preference file with arbitrary content: reading it never crashes, and a file that cannot
// be read, or written back as it is, is left exactly as it was when a value is set.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "platform/preferences/PreferenceStore.h"

namespace {

// One scratch folder for the whole run, removed at exit.
const std::filesystem::path& folder()
{
    static const struct scratch {
        std::filesystem::path path;
        scratch()
        {
            std::string pattern = (std::filesystem::temp_directory_path() / "prefs_fuzz_XXXXXX").string();
            path = ::mkdtemp(pattern.data()) ? pattern : "prefs_fuzz";
        }
        ~scratch()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } folder;
    return folder.path;
}

std::string read_all(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path file = folder() / "Fuzz.plist";
    const std::string content(reinterpret_cast<const char*>(data), size);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;

    platform::preferences::PreferenceStore store(folder());
    const bool readable = store.get("Fuzz", "Key").has_value() || store.remove("Fuzz", "Absent");
    // A file that cannot be read, or not written back as it is, keeps the change waiting in memory.
    if (!store.set("Fuzz", "Key", std::int64_t{1}))
        std::abort();
    // The store writes on a thread of its own: the change must be on disk before the file is
    // checked, and before the next input is written where it lands.
    const bool written = platform::preferences::PreferenceStore::synchronize();
    if (!written && read_all(file) != content)
        std::abort(); // a file that was not written back must not be touched
    if (store.get("Fuzz", "Key") != platform::preferences::Value(std::int64_t{1}))
        std::abort();
    std::filesystem::remove(file);
    if (!written) {
        if (!platform::preferences::PreferenceStore::synchronize())
            std::abort(); // the waiting change lands once the file is gone
        std::filesystem::remove(file);
    }
    (void)readable;
    return 0;
}
