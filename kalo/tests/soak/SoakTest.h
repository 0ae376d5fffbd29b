#pragma once
// What the soaks share: the foundation started with its leak check on (so that objects left alive
// are counted), the main run loop pumped on the test thread, timers on the manual clock, and
// helpers to move that clock on.

#include "kalo/tests/SoakFigures.h"
#include "nyx/Common/NyxLeakCheck.h"
#include "nyx/tests/ManualTimerClock.h"
#include "nyx/tests/NetworkTestSupport.h"

#include <cstdint>
#include <cstdlib>
#include <functional>

namespace soak {

using namespace std::chrono_literals;

// Sanitized builds run the soaks at a tenth of their counts, to stay inside CI's time.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int s_scaleDown = 10;
#else
inline constexpr int s_scaleDown = 1;
#endif

// The seed of a randomised soak: KALO_SOAK_SEED when it is set, so that a loop can vary it.
inline std::uint32_t seed(std::uint32_t fallback)
{
    char const* const text = std::getenv("KALO_SOAK_SEED");
    return text && *text ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : fallback;
}

class SoakTest : public net_test::NetworkTest {
protected:
    static void SetUpTestSuite()
    {
        setenv("NyxLeakCheck", "1", 1);
        setenv("NyxLeakCheckMaxFrames", "0", 1);
        NetworkTest::SetUpTestSuite();
    }

    // Moves the clock on in steps, letting the run loop turn after each, until the condition
    // holds or the budget of clock time has passed.
    bool runUntil(std::function<bool()> const& condition, std::chrono::milliseconds budget = 10s,
                  std::chrono::milliseconds step = 50ms)
    {
        for (auto passed = 0ms; passed <= budget; passed += step) {
            if (net_test::pumpUntil(condition, 2ms))
                return true;
            clock.advance(step);
        }
        return false;
    }
    void settle() { runUntil([] { return false; }, 200ms); }

    ManualTimerClock clock;
};

}  // namespace soak
