#include "app/WebWindows/PrlWebModule.h"

#include <QtGlobal>

#include <dlfcn.h>

namespace {

using Entry = PrlWebModule* (*)();

PrlWebModule*& loadedModule()
{
    static PrlWebModule* module = nullptr;
    return module;
}

// The module linked into the program, else the one beside the program's libraries (found through
// the program's run path), loaded with its symbols for the libraries it loads in turn.
Entry moduleEntry()
{
    if (auto const linked = reinterpret_cast<Entry>(::dlsym(RTLD_DEFAULT, "parlane_web_module")))
        return linked;
    void* const module = ::dlopen("libParlaneWeb.so", RTLD_NOW | RTLD_GLOBAL);
    if (!module)
        qFatal("The web views' module did not load: %s", ::dlerror());
    auto const entry = reinterpret_cast<Entry>(::dlsym(module, "parlane_web_module"));
    if (!entry)
        qFatal("The web views' module has no entry point: %s", ::dlerror());
    return entry;
}

} // namespace

PrlWebModule::~PrlWebModule() = default;

PrlWebModule& PrlWebModule::shared()
{
    if (!loadedModule())
        loadedModule() = moduleEntry()();
    return *loadedModule();
}

PrlWebModule* PrlWebModule::loaded() { return loadedModule(); }
