#pragma once
// The process-wide list of unload functions. Each library built on the foundation registers its
// shut-down function here when it starts; removing a function first runs, newest first, every
// function registered after it, so libraries shut down newest first and the foundation last.

class NyxInitializers {
public:
    NyxInitializers() = delete;
    // Appends the function unless it is registered already.
    static void addAtUnLoadFunction(void (*function)(int));
    // Removes and calls, newest first, every function registered after this one, then removes and
    // calls this one, each with the integer. Nothing for a function that is not registered.
    static void removeAtUnLoadFunction(void (*function)(int), int argument);
    static void setUnloading(int unloading);
    // The position of the function in the list, or -1.
    static int findAtUnLoadFunction(void (*function)(int));

    // The start and stop steps that every library built on the foundation shares. startLibrary
    // runs `start` once (guarded by `started`) and registers `unloadHook`, the library's public
    // stop function, with the unload list. stopLibrary runs once (guarded by `stopped`): it takes
    // `unloadHook` off the list, which first stops every library registered after it, then runs
    // `stop` with the unloading flag raised.
    static void startLibrary(int& started, void (*start)(), void (*unloadHook)(int));
    static void stopLibrary(int& stopped, void (*unloadHook)(int), void (*stop)(int), int join);
};

class NyxAtLoad {
public:
    NyxAtLoad() = delete;
    // Removes and calls every registered function, newest first, each with 1.
    static void runUnLoadFunctions();
    // 1 while a library's shut-down is under way.
    static int unloading();
};
