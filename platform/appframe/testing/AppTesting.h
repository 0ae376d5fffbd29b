#pragma once
// Helpers for tests that run on the Qt application of AppTestMain.cpp (offscreen, no display).

#include <chrono>
#include <functional>

#include <QString>

#include "orvcl/sys/clock.h"
#include "platform/appframe/RunLoop.h"

namespace appframe::test {

// Runs the main loop until the condition holds or the real-time bound passes; the condition's
// value at the end. The bound only stops a test that would hang: tests wait for events, never
// for time.
bool pumpUntil(std::function<bool()> const& condition, std::chrono::milliseconds bound = std::chrono::seconds(10));

// The folder, made, where tests keep the pictures they take: $PARLANE_TEST_SCREENSHOTS, else
// "screenshots" in the working folder (the build folder under ctest).
QString screenshotFolder();

// A manual interval clock for the scope, on which the main run loop's timers run.
class ManualClock {
public:
    // Moves the clock and fires the timers that are due by then, in order of their dates.
    void advance(Duration step);

private:
    orvcl::sys::scoped_manual_clock m_clock;
};

} // namespace appframe::test
