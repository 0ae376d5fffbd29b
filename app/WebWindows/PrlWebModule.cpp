#include "app/WebWindows/PrlWebModule.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <dlfcn.h>

namespace {

using Entry = PrlWebModule* (*)();

PrlWebModule*& loadedModule()
{
    static PrlWebModule* module = nullptr;
    return module;
}

// The module linked into the program, else the one among the program's libraries (lib/parlane
// beside its bin/, in the build tree as installed), loaded with its symbols for the libraries it
// loads in turn. It is named by its path: a search by name would go by the run path of the caller
// of dlopen, which is not the program's where a tool wraps dlopen.
Entry moduleEntry()
{
    if (auto const linked = reinterpret_cast<Entry>(::dlsym(RTLD_DEFAULT, "parlane_web_module")))
        return linked;
    QByteArray const path = (QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/parlane/libParlaneWeb.so")).toLocal8Bit();
    void* const module = ::dlopen(path.constData(), RTLD_NOW | RTLD_GLOBAL);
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
