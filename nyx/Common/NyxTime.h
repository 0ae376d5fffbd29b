#pragma once
// The foundation's two clocks: the calendar clock (signed microseconds since 1970-01-01 UTC) and
// the interval clock (unsigned 32-bit ticks of a monotonic clock that wraps), with conversions.
// The interval clock is the common library's (orvcl/sys/clock.h), so a test that installs a manual
// clock there moves the foundation's timers and stopwatches too.

#include <prtime.h>

#include "nyx/Common/NyxString.h"

namespace orvcl::sys {
class clock;
}

class NyxTime {
public:
    NyxTime() = delete;

    static long long now();
    static unsigned int intervalNow();
    // The interval ticks of the given clock, installed or not.
    static unsigned int intervalNow(orvcl::sys::clock const& clock);

    // The longest interval that deadlines on the wrapping clock hold: they are told from the
    // past by a signed 32-bit difference.
    static constexpr unsigned int maxInterval = 0x7FFFFFFFu;

    // At most maxInterval: a longer time (such as "no real limit") is clamped, not wrapped.
    static unsigned int secondsToInterval(unsigned int seconds);
    // NSPR's conversions.
    static unsigned int millisecondsToInterval(unsigned int milliseconds);
    static unsigned int microsecondsToInterval(unsigned int microseconds);
    // Whole seconds plus whole milliseconds of the fraction; negative values count as 0 seconds.
    // At most maxInterval.
    static unsigned int secondsToInterval(double seconds);

    static unsigned int intervalToSeconds(unsigned int ticks);
    static unsigned int intervalToMilliseconds(unsigned int ticks);
    static unsigned int intervalToMicroseconds(unsigned int ticks);
    // The ticks as seconds with a millisecond fraction ("%g"): 1.5, 100, 1e+06.
    static NyxSharedPtr<NyxString> intervalToString(unsigned int ticks);

    // Calendar fields in local time when zone is 1, in UTC for any other value.
    static PRExplodedTime expandTime(long long const& time, int zone);
    static PRExplodedTime expandTime(long long const& time);
    static long long collapseTime(PRExplodedTime const& fields);
};
