#pragma once
// For a program that runs the web engine, included by one source file of it: the web engine's
// library and the font library it calls are not built with the sanitizers; the engine frees some
// objects through a base of another size, and both keep some to the end. What the project's code
// does is still checked.

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

// The tool's own guess at the size of a loaded library's per-thread data (the GL driver's among
// them) is left off: this C library takes those blocks from the allocator, and one that happens to
// start 16 bytes into a page is taken for an older C library's block behind a header of its start
// and size. What the tool reads there is the allocator's own bookkeeping, and the leak check at
// exit faults scanning the range it names (about one run of the program in twenty). The guess
// gives nothing when it does not misfire: every other block's size is left unknown and the block
// goes unscanned either way.
extern "C" char const* __asan_default_options()
{
    return "new_delete_type_mismatch=0:intercept_tls_get_addr=0";
}
extern "C" char const* __lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n";
}

// Under the address sanitizer, the GL driver that the application's shared GL context loaded (a
// library under "dri/") stays loaded to the end: the GL library unloads it when the program's
// display closes at quit, and what the driver holds in its own data would then look leaked, in a
// library gone from the report. Called once the application is made.
inline void keepGraphicsDriversLoaded()
{
#if defined(__SANITIZE_ADDRESS__)
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* library, size_t, void* found) {
            if (std::strstr(library->dlpi_name, "/dri/"))
                static_cast<std::vector<std::string>*>(found)->emplace_back(library->dlpi_name);
            return 0;
        },
        &drivers);
    for (std::string const& driver : drivers)
        dlopen(driver.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);  // never closed
#endif
}
