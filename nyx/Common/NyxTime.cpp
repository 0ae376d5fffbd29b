/*
 * Reads calendar time from NSPR and interval time from the orvcl clock, and counts the latter in
 * NSPR's tick rate so that NSPR's conversions apply to it. Durations in seconds become ticks here
 * with a clamp to maxInterval, while milliseconds and microseconds go straight to NSPR. Nothing is
 * kept between calls.
 */
#include "nyx/Common/NyxTime.h"

#include <prinrval.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "orvcl/sys/clock.h"

namespace {

// floor(x) clamped to the range of an unsigned 32-bit number.
unsigned int clampedFloor(double x) {
    double whole = std::floor(x);
    // Written as a negation so that NaN, which fails every comparison, also gives 0.
    if (!(whole > 0))
        return 0;
    // Must come before the cast, since converting an out-of-range double to an integer is
    // undefined.
    if (whole >= 4294967295.0)
        return 4294967295u;
    return static_cast<unsigned int>(whole);
}

}  // namespace

long long NyxTime::now() { return PR_Now(); }

// Reads the process-wide interval clock, which a test may replace with a manual one, and counts
// it in NSPR's ticks. Partial ticks are dropped, so a deadline is never reached early; the count
// wraps at 32 bits like NSPR's own.
unsigned int NyxTime::intervalNow() { return intervalNow(orvcl::sys::interval_clock()); }

unsigned int NyxTime::intervalNow(orvcl::sys::clock const& clock) {
    auto const elapsed = clock.now();
    auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    std::uint64_t const perSecond = PR_TicksPerSecond();
    std::uint64_t const fraction = std::chrono::nanoseconds(elapsed - seconds).count();
    // Whole seconds and the rest are scaled apart: the rest is under 1000000000 ns, so its product
    // with a 32-bit rate fits 64 bits. At 1000 ticks per second, 2.5 s gives 2000 + 500.
    std::uint64_t const ticks = std::uint64_t(seconds.count()) * perSecond + fraction * perSecond / 1000000000u;
    return static_cast<unsigned int>(ticks);
}

unsigned int NyxTime::secondsToInterval(unsigned int seconds) {
    return static_cast<unsigned int>(std::min<std::uint64_t>(std::uint64_t{seconds} * PR_TicksPerSecond(), maxInterval));
}

unsigned int NyxTime::millisecondsToInterval(unsigned int milliseconds) {
    return PR_MillisecondsToInterval(milliseconds);
}

unsigned int NyxTime::microsecondsToInterval(unsigned int microseconds) {
    return PR_MicrosecondsToInterval(microseconds);
}

unsigned int NyxTime::secondsToInterval(double seconds) {
    unsigned int whole = clampedFloor(seconds);
    // 2.75 gives 2 s and 750 ms. For infinity the subtraction yields NaN, hence 0 ms, and the
    // whole part alone reaches the limit.
    unsigned int milliseconds = clampedFloor((seconds - std::floor(seconds)) * 1000);
    // Summed in 64 bits because the seconds part may already be maxInterval.
    std::uint64_t const ticks = std::uint64_t{secondsToInterval(whole)} + millisecondsToInterval(milliseconds);
    return static_cast<unsigned int>(std::min<std::uint64_t>(ticks, maxInterval));
}

unsigned int NyxTime::intervalToSeconds(unsigned int ticks) { return PR_IntervalToSeconds(ticks); }

unsigned int NyxTime::intervalToMilliseconds(unsigned int ticks) { return PR_IntervalToMilliseconds(ticks); }

unsigned int NyxTime::intervalToMicroseconds(unsigned int ticks) { return PR_IntervalToMicroseconds(ticks); }

NyxSharedPtr<NyxString> NyxTime::intervalToString(unsigned int ticks) {
    double seconds = intervalToSeconds(ticks) + (intervalToMilliseconds(ticks) % 1000) / 1000.0;
    return NyxString::make(seconds);
}

PRExplodedTime NyxTime::expandTime(long long const& time, int zone) {
    PRExplodedTime fields{};
    PR_ExplodeTime(time, zone == 1 ? PR_LocalTimeParameters : PR_GMTParameters, &fields);
    return fields;
}

PRExplodedTime NyxTime::expandTime(long long const& time) { return expandTime(time, 1); }

// NSPR applies the zone offsets held in the fields, so both local and UTC results of expandTime
// convert back.
long long NyxTime::collapseTime(PRExplodedTime const& fields) { return PR_ImplodeTime(&fields); }
