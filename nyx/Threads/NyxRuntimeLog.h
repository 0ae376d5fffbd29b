#pragma once
// Log lines of the foundation's threads and of its event system, written to the logging
// framework's loggers "FNDThreads" and "FNDCore", and to a sink when a test installs one.

#include "nyx/Common/NyxString.h"

// The levels keep the numbers of the logging framework's levels.
enum class NyxRuntimeLogLevel { DetailedDebug = 1, Debug = 2, Info = 3, Warn = 4, Error = 5, Fatal = 6 };

namespace NyxRuntimeLog {

// Whether a line at the level would be written; callers ask first before building costly texts.
bool threadsEnabled(NyxRuntimeLogLevel level);
bool coreEnabled(NyxRuntimeLogLevel level);

// printf-style lines to "FNDThreads" and to "FNDCore".
void threads(NyxRuntimeLogLevel level, char const* format, ...) __attribute__((format(printf, 2, 3)));
void core(NyxRuntimeLogLevel level, char const* format, ...) __attribute__((format(printf, 2, 3)));

// The UTF-8 text of a string for a log line; "" for an empty reference. It fills the string's
// cached form, so only strings that no other thread reads are passed.
char const* text(NyxSharedPtr<NyxString> const& string);

// Receives every line, with its logger's name; null removes it. For tests.
using Sink = void (*)(char const* logger, NyxRuntimeLogLevel level, char const* line);
void setSink(Sink sink);

}  // namespace NyxRuntimeLog
