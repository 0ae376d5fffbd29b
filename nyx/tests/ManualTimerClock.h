#pragma once
// A manual interval clock for tests of code that runs on the foundation's timers. The timer
// manager's alarm thread outlives any test and keeps reading the clock while timers are armed, so
// a manual clock may go away only once that thread is certain to read the real clock again.

#include <chrono>

#include "nyx/Events/NyxTimer.h"
#include "orvcl/sys/clock.h"

class ManualTimerClock {
public:
    ManualTimerClock() { orvcl::sys::set_interval_clock(&m_clock); }
    ~ManualTimerClock() { restoreRealClock(); }
    ManualTimerClock(ManualTimerClock const&) = delete;
    ManualTimerClock& operator=(ManualTimerClock const&) = delete;

    void advance(std::chrono::nanoseconds step) { m_clock.advance(step); }

    // Puts the real clock back; on return the alarm thread no longer reads this one.
    void restoreRealClock() {
        orvcl::sys::set_interval_clock(nullptr);
        // Removing a timer that was never armed does nothing but pass through the manager's
        // monitor, which the alarm thread holds whenever it reads the clock.
        NyxTimerManager::removeTimer(NyxWeakPtr<NyxTimer>());
    }

private:
    orvcl::sys::manual_clock m_clock;
};
