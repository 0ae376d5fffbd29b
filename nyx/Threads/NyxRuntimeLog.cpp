#include "nyx/Threads/NyxRuntimeLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

std::atomic<NyxRuntimeLog::Sink> g_sink{nullptr};

void write(char const* logger, NyxRuntimeLogLevel level, char const* format, va_list arguments) {
    auto sink = g_sink.load();
    if (!sink)
        return;
    va_list measure;
    va_copy(measure, arguments);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0)
        return;
    std::string line(static_cast<size_t>(length), '\0');
    std::vsnprintf(line.data(), line.size() + 1, format, arguments);
    sink(logger, level, line.c_str());
}

}  // namespace

namespace NyxRuntimeLog {

// Wiring to the logging framework: ask NyxLog::logger("FNDThreads") / ("FNDCore") here, kept in
// a function-local weak reference, and hand the line to its logFormat.
bool threadsEnabled(NyxRuntimeLogLevel) { return g_sink.load() != nullptr; }
bool coreEnabled(NyxRuntimeLogLevel) { return g_sink.load() != nullptr; }

void threads(NyxRuntimeLogLevel level, char const* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    write("FNDThreads", level, format, arguments);
    va_end(arguments);
}

void core(NyxRuntimeLogLevel level, char const* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    write("FNDCore", level, format, arguments);
    va_end(arguments);
}

void setSink(Sink sink) { g_sink.store(sink); }

char const* text(NyxSharedPtr<NyxString> const& string) {
    if (!string)
        return "";
    char const* bytes = string->toUTF8()->data();
    return bytes ? bytes : "";
}

}  // namespace NyxRuntimeLog
