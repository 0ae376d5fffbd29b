#include "nyx/Common/NyxInitializers.h"

#include <algorithm>
#include <vector>

namespace {

// Changed only from start-up and shut-down, which their callers serialise.
std::vector<void (*)(int)>& functions() {
    static std::vector<void (*)(int)> registered;
    return registered;
}

int g_unloading = 0;

}  // namespace

void NyxInitializers::addAtUnLoadFunction(void (*function)(int)) {
    if (findAtUnLoadFunction(function) < 0)
        functions().push_back(function);
}

void NyxInitializers::removeAtUnLoadFunction(void (*function)(int), int argument) {
    if (findAtUnLoadFunction(function) < 0)
        return;
    while (functions().back() != function)
        removeAtUnLoadFunction(functions().back(), argument);
    functions().pop_back();
    function(argument);
}

void NyxInitializers::setUnloading(int unloading) { g_unloading = unloading; }

int NyxInitializers::findAtUnLoadFunction(void (*function)(int)) {
    auto const& registered = functions();
    auto found = std::find(registered.begin(), registered.end(), function);
    return found == registered.end() ? -1 : static_cast<int>(found - registered.begin());
}

void NyxAtLoad::runUnLoadFunctions() {
    while (!functions().empty())
        NyxInitializers::removeAtUnLoadFunction(functions().back(), 1);
}

int NyxAtLoad::unloading() { return g_unloading; }

void NyxInitializers::startLibrary(int& started, void (*start)(), void (*unloadHook)(int)) {
    if (started)
        return;
    started = 1;
    start();
    addAtUnLoadFunction(unloadHook);
}

void NyxInitializers::stopLibrary(int& stopped, void (*unloadHook)(int), void (*stop)(int), int join) {
    if (stopped)
        return;
    stopped = 1;
    removeAtUnLoadFunction(unloadHook, join);
    setUnloading(1);
    stop(join);
    setUnloading(0);
}
