#pragma once

#include <string>
#include <string_view>

namespace resip {

// The stack's log lines go to one external logger that the application installs.
class Log {
public:
    enum Type { Cout, Syslog, File, Cerr, VSDebugWindow, OnlyExternal };
    enum Level { None = -1, Crit = 2, Err = 3, Warning = 4, Info = 6, Debug = 7, Stack = 8 };
    struct Subsystem {
        std::string name;
    };

    // Installs the logger (not owned) for the whole process; lines above `level` are not made.
    static void initialize(Type type, Level level, const std::string& appName, class ExternalLogger& logger);
    static void reset();
    static bool enabled(Level level);
    // Hands one line to the logger; the text goes through `sanitize` first.
    static void write(Level level, const char* subsystem, const char* file, int line, std::string_view text);
    // Text as a log line may carry it: the values of Authorization, Proxy-Authorization,
    // "Orv-Cookie" and "Orv-Token" masked, control characters escaped, and prefixed with its
    // length, so that no line is ever read as unterminated text.
    static std::string sanitize(std::string_view text);
};

class ExternalLogger {
public:
    virtual ~ExternalLogger() = default;
    // One line: where it comes from (file and line of the stack's source) and its text, without
    // and with the message's headers. Returns whether the stack should log it elsewhere too.
    virtual bool operator()(Log::Level level, const Log::Subsystem& subsystem, const std::string& appName,
                            const char* file, int line, const std::string& message,
                            const std::string& messageWithHeaders) = 0;
};

} // namespace resip

#define RESIP_LOG(level, subsystem, text)                                                      \
    do {                                                                                       \
        if (::resip::Log::enabled(level)) {                                                    \
            ::resip::Log::write(level, subsystem, __FILE__, __LINE__, text);                   \
        }                                                                                      \
    } while (0)
