#pragma once

#include <ctime>

// The clock and thread identity the logging framework stamps its events with.
class NyxLogRuntime {
public:
    // The calling thread's id.
    static long long currentThreadId();
    // Calendar time in microseconds since 1970-01-01 00:00 UTC.
    static long long now();
    // Splits a time of now() into local calendar fields (local zone and daylight saving); the
    // microseconds within the second go to microseconds.
    static std::tm expandTime(long long time, int& microseconds);
};
