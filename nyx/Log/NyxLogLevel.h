#pragma once

// The level of a log message and the threshold of a logger or an appender. A higher value is more
// severe; a message passes a threshold when its level is at or above it. Messages are logged at
// DetailedDebug to Fatal; All and Off are thresholds only, and Inherit, a logger's own setting
// only, takes the parent logger's threshold.
enum class NyxLogLevel : int {
    All = 0,
    DetailedDebug = 1,
    Debug = 2,
    Info = 3,
    Warn = 4,
    Error = 5,
    Fatal = 6,
    Off = 7,
    Inherit = 8,
};

// Signed comparison of two levels, as thresholds compare them.
constexpr bool nyxLogLevelAtLeast(NyxLogLevel level, NyxLogLevel threshold) {
    return static_cast<int>(level) >= static_cast<int>(threshold);
}
