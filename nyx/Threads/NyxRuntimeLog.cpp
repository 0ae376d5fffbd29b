/*
 * Formats printf-style lines for two named loggers and passes them to the logging framework and,
 * when one is set, to a sink. threads() and core() both go through write(), which first asks
 * enabled(), then serves the sink, then the framework. An installed sink turns every level on,
 * whatever the loggers' own levels are.
 */
#include "nyx/Threads/NyxRuntimeLog.h"

#include "nyx/Log/NyxLogNamedLogger.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

std::atomic<NyxRuntimeLog::Sink> g_sink{nullptr};

// The holders are never destroyed: threads still running while the process exits may ask them.
NyxLogNamedLogger& threadsLogger() {
    static NyxLogNamedLogger& logger = *new NyxLogNamedLogger("FNDThreads");
    return logger;
}

NyxLogNamedLogger& coreLogger() {
    static NyxLogNamedLogger& logger = *new NyxLogNamedLogger("FNDCore");
    return logger;
}

NyxLogLevel logLevel(NyxRuntimeLogLevel level) { return static_cast<NyxLogLevel>(level); }

bool enabled(NyxLogNamedLogger& named, NyxRuntimeLogLevel level) {
    return g_sink.load(std::memory_order_relaxed) != nullptr || named.isEnabledFor(logLevel(level));
}

void toSink(NyxRuntimeLog::Sink sink, char const* logger, NyxRuntimeLogLevel level,
            char const* format, va_list arguments) {
    va_list measure;
    va_copy(measure, arguments);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // Neither an empty line nor a failed format reaches the sink.
    if (length <= 0)
        return;
    std::string line(static_cast<size_t>(length), '\0');
    // For "%d" with 42 the length is 2; the size of 3 makes room for the terminator, which lands
    // on the one the string already has.
    std::vsnprintf(line.data(), line.size() + 1, format, arguments);
    sink(logger, level, line.c_str());
}

// The line goes to the framework's logger and, when a test installed one, to the sink.
// A line whose level is off takes no logger reference and formats nothing.
void write(NyxLogNamedLogger& named, char const* logger, NyxRuntimeLogLevel level,
           char const* format, va_list arguments) {
    if (!enabled(named, level))
        return;
    // Loaded again, since the sink may have been removed after enabled() saw it.
    if (auto sink = g_sink.load()) {
        va_list copy;
        // toSink uses up the list it is given, and the framework call below still needs the
        // original.
        va_copy(copy, arguments);
        toSink(sink, logger, level, format, copy);
        va_end(copy);
    }
    named.logger()->logFormatWithVList(logLevel(level), nullptr, 0, format, arguments);
}

}  // namespace

namespace NyxRuntimeLog {

bool threadsEnabled(NyxRuntimeLogLevel level) { return enabled(threadsLogger(), level); }
bool coreEnabled(NyxRuntimeLogLevel level) { return enabled(coreLogger(), level); }

void threads(NyxRuntimeLogLevel level, char const* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    write(threadsLogger(), "FNDThreads", level, format, arguments);
    va_end(arguments);
}

void core(NyxRuntimeLogLevel level, char const* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    write(coreLogger(), "FNDCore", level, format, arguments);
    va_end(arguments);
}

void setSink(Sink sink) { g_sink.store(sink); }

char const* text(NyxSharedPtr<NyxString> const& string) {
    if (!string)
        return "";
    char const* bytes = string->toUTF8()->data();
    // A null pointer must not reach a %s, so it becomes an empty text.
    return bytes ? bytes : "";
}

}  // namespace NyxRuntimeLog
