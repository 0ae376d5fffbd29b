/*
 * Passes log lines to one process-wide external logger, with secret header values masked and
 * control characters escaped. RESIP_LOG first asks enabled, which reads the level without the
 * mutex, so a line that is not wanted costs little. write then takes the mutex, looks for the
 * logger again and sanitizes the text; initialize and reset change the logger under the same
 * mutex.
 */
#include "platform/resip/Log.h"

#include "platform/resip/ParseUtil.h"

#include <atomic>
#include <mutex>

namespace resip {

namespace {

struct Sink {
    std::mutex mutex;
    ExternalLogger* logger = nullptr;
    std::string appName;
    // Atomic because enabled reads it without the lock. It starts at None (-1), so even Crit (2)
    // is off until initialize.
    std::atomic<int> level{Log::None};
};

Sink& sink()
{
    static Sink* instance = new Sink;  // never destroyed: stacks may log while the process ends
    return *instance;
}

constexpr std::string_view secretHeaders[] = {"Authorization", "Proxy-Authorization", "Orv-Cookie", "Orv-Token"};

bool isSecret(std::string_view line)
{
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    std::string_view name = trim(line.substr(0, colon));
    for (std::string_view secret : secretHeaders) {
        if (equalNoCase(name, secret)) {
            return true;
        }
    }
    return false;
}

void escape(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    for (unsigned char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            // An escape byte (0x1b) becomes "\x1b"; bytes from 0x80 up pass unchanged, which keeps
            // UTF-8 text whole.
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

} // namespace

void Log::initialize(Type, Level level, const std::string& appName, ExternalLogger& logger)
{
    Sink& s = sink();
    std::lock_guard lock(s.mutex);
    s.logger = &logger;
    s.appName = appName;
    s.level = level;
}

void Log::reset()
{
    Sink& s = sink();
    std::lock_guard lock(s.mutex);
    s.logger = nullptr;
    s.level = Log::None;
}

bool Log::enabled(Log::Level level)
{
    return level <= sink().level.load(std::memory_order_relaxed);
}

std::string Log::sanitize(std::string_view text)
{
    std::string out = "(" + std::to_string(text.size()) + " bytes) ";
    size_t start = 0;
    while (start < text.size()) {
        size_t eol = text.find('\n', start);
        size_t end = eol == std::string_view::npos ? text.size() : eol + 1;
        std::string_view line = text.substr(start, end - start);
        if (isSecret(line)) {
            out.append(line.substr(0, line.find(':') + 1));
            out += " ***";
            // Keeps only the line ending, so "Orv-Token: abc" with CR LF becomes "Orv-Token:
            // ***\r\n", the ending in escaped form.
            escape(out, line.substr(line.find_last_not_of("\r\n") + 1));
        } else {
            escape(out, line);
        }
        start = end;
    }
    return out;
}

void Log::write(Log::Level level, const char* subsystem, const char* file, int line, std::string_view text)
{
    Sink& s = sink();
    // Held during the logger call too: once reset returns, the old logger is no longer in use. A
    // logger must therefore not log through this class, as the mutex is not recursive.
    std::lock_guard lock(s.mutex);
    if (!s.logger) {
        return;
    }
    std::string clean = sanitize(text);
    (*s.logger)(level, Subsystem{subsystem}, s.appName, file, line, clean, clean);
}

} // namespace resip
