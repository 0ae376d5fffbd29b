#include "app/MediaCalls/Helpers/PrlPhoneNumberLibrary.h"

#include <QtGlobal>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>

namespace {

using Entry = PrlPhoneNumberLibrary const* (*)();

// The module linked in, else the one among the program's libraries: lib/parlane beside the
// program's bin/ (in the build tree as installed), or the program's own folder (the demo service
// lies among them). It is named by its path, as the web module is.
Entry moduleEntry()
{
    if (auto const linked = reinterpret_cast<Entry>(::dlsym(RTLD_DEFAULT, "parlane_phone_numbers")))
        return linked;
    std::error_code error;
    std::filesystem::path const folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    std::string reasons;
    for (std::filesystem::path const& path : {folder / "../lib/parlane/libParlanePhoneNumbers.so", folder / "libParlanePhoneNumbers.so"}) {
        void* const module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            reasons += std::string(" ") + ::dlerror();
            continue;
        }
        if (auto const entry = reinterpret_cast<Entry>(::dlsym(module, "parlane_phone_numbers")))
            return entry;
        reasons += std::string(" ") + ::dlerror();
    }
    qFatal("The phone numbers' module did not load:%s", reasons.c_str());
}

} // namespace

PrlPhoneNumberLibrary const& PrlPhoneNumberLibrary::shared()
{
    static PrlPhoneNumberLibrary const* const library = moduleEntry()();
    return *library;
}
