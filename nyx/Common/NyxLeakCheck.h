#pragma once
// The optional leak checker. When the environment variable "NyxLeakCheck" is set at start-up,
// every NyxObject reports its birth and death here (with a backtrace of up to
// "NyxLeakCheckMaxFrames" frames, 10 by default), and shut-down prints the objects still alive.

#include <atomic>
#include <cstddef>

class NyxObject;

class NyxLeakCheck {
public:
    NyxLeakCheck() = delete;
    static void nyxInternalInit();
    // Prints the report, when checking is on, and turns checking off.
    static void nyxInternalDestroy(int join);
    // Called only while checking is on, so that objects are born and die without a call otherwise.
    static bool isOn() { return s_on.load(std::memory_order_acquire); }
    static void objectAllocated(NyxObject const* object);
    static void objectDeallocated(NyxObject const* object);
    // How many objects born while checking is on are alive now; 0 when it is off.
    static std::size_t liveObjects();

private:
    static std::atomic<bool> s_on;
};
