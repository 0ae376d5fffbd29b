#pragma once

#include "nyx/Common/NyxString.h"
#include "nyx/Log/NyxLogLevel.h"

#include <atomic>
#include <cstdarg>
#include <limits>
#include <vector>

class NyxLogAppender;
class NyxLogEvent;
class NyxLogNamedLogger;
class NyxMutex;

// A named logger: a threshold (Inherit by default, which defers to the parent), a parent, an
// additivity flag and a set of appenders. A message that passes this logger's threshold goes to
// its own appenders and, while the logger is additive, to those of every ancestor; ancestors'
// thresholds do not filter it again. Any thread may log.
//
// Level queries are asked for every event of the run loops, so each logger keeps its effective
// threshold (its own level, or the one it inherits) in an atomic that a query only reads: no
// reference is taken and no lock is held. Setting a level or a parent, and the death of a parent,
// refresh the thresholds of the logger's whole subtree under one process-wide hierarchy lock.
// That lock is the innermost of the framework: it may be taken while the registry lock or a
// logger's mutex is held, and nothing else is taken while it is held.
class NyxLogLogger : public virtual NyxObject {
public:
    NyxLogLogger();
    explicit NyxLogLogger(NyxSharedPtr<NyxString> name);
    NyxLogLogger(NyxLogLogger const&) = delete;
    NyxLogLogger& operator=(NyxLogLogger const&) = delete;
    ~NyxLogLogger() override;

    // Logs a ready message; every other logging operation ends here, so a subclass that overrides
    // it sees every message. Warn and above then flush this logger's own appenders.
    virtual void log(NyxLogLevel level, NyxSharedPtr<NyxString> message, char const* blobData,
                     int blobLength, char const* file, int line);
    void log(NyxLogLevel level, NyxSharedPtr<NyxString> message) {
        log(level, message, nullptr, 0, nullptr, 0);
    }
    void log(NyxLogLevel level, NyxSharedPtr<NyxString> message, char const* blobData,
             int blobLength) {
        log(level, message, blobData, blobLength, nullptr, 0);
    }
    void log(NyxLogLevel level, NyxSharedPtr<NyxString> message, char const* blobData,
             int blobLength, char const* file) {
        log(level, message, blobData, blobLength, file, 0);
    }

    void fatal(NyxSharedPtr<NyxString> message, char const* blobData = nullptr, int blobLength = 0,
               char const* file = nullptr, int line = 0) {
        log(NyxLogLevel::Fatal, message, blobData, blobLength, file, line);
    }
    void error(NyxSharedPtr<NyxString> message, char const* blobData = nullptr, int blobLength = 0,
               char const* file = nullptr, int line = 0) {
        log(NyxLogLevel::Error, message, blobData, blobLength, file, line);
    }
    void warn(NyxSharedPtr<NyxString> message, char const* blobData = nullptr, int blobLength = 0,
              char const* file = nullptr, int line = 0) {
        log(NyxLogLevel::Warn, message, blobData, blobLength, file, line);
    }
    void info(NyxSharedPtr<NyxString> message, char const* blobData = nullptr, int blobLength = 0,
              char const* file = nullptr, int line = 0) {
        log(NyxLogLevel::Info, message, blobData, blobLength, file, line);
    }
    void debug(NyxSharedPtr<NyxString> message, char const* blobData = nullptr, int blobLength = 0,
               char const* file = nullptr, int line = 0) {
        log(NyxLogLevel::Debug, message, blobData, blobLength, file, line);
    }
    void detailedDebug(NyxSharedPtr<NyxString> message, char const* blobData = nullptr,
                       int blobLength = 0, char const* file = nullptr, int line = 0) {
        log(NyxLogLevel::DetailedDebug, message, blobData, blobLength, file, line);
    }

    // printf-style messages, formatted only when the level is enabled and logged whole, whatever
    // their length; a format that yields no text logs nothing.
    void logFormat(NyxLogLevel level, char const* format, ...)
        __attribute__((format(printf, 3, 4)));
    void logFormatWithParms(NyxLogLevel level, char const* file, int line, char const* format, ...)
        __attribute__((format(printf, 5, 6)));
    void logFormatWithVList(NyxLogLevel level, char const* file, int line, char const* format,
                            va_list args) __attribute__((format(printf, 5, 0)));

    NyxSharedPtr<NyxString> name() const { return m_name; }
    NyxLogLevel level() const { return m_level.load(std::memory_order_relaxed); }
    void setLevel(NyxLogLevel level);
    int isAdditive() const { return m_additive.load(std::memory_order_relaxed); }
    void setIsAdditive(int additive) { m_additive.store(additive, std::memory_order_relaxed); }
    NyxWeakPtr<NyxLogLogger> parent() const;
    // Wires the logger under a parent; safe while other threads log through it. A parent whose
    // own chain leads back to this logger is refused (the parent stays as it was), since a cycle
    // would never end a delivery.
    void setParent(NyxWeakPtr<NyxLogLogger> parent);

    // Nonzero when a message at the level would be logged: the own threshold decides, or with
    // Inherit the parent's answer; Inherit without a (living) parent is disabled. One atomic
    // read of the effective threshold.
    int isEnabledFor(NyxLogLevel level) const {
        return static_cast<long long>(level) >= m_threshold.load(std::memory_order_relaxed);
    }
    int isFatalEnabled() const { return isEnabledFor(NyxLogLevel::Fatal); }
    int isErrorEnabled() const { return isEnabledFor(NyxLogLevel::Error); }
    int isWarnEnabled() const { return isEnabledFor(NyxLogLevel::Warn); }
    int isInfoEnabled() const { return isEnabledFor(NyxLogLevel::Info); }
    int isDebugEnabled() const { return isEnabledFor(NyxLogLevel::Debug); }
    int isDetailedDebugEnabled() const { return isEnabledFor(NyxLogLevel::DetailedDebug); }

    // The appender set holds each appender once; all of these run under the logger's mutex.
    void addAppender(NyxSharedPtr<NyxLogAppender> appender);
    void removeAppender(NyxSharedPtr<NyxLogAppender> appender);
    // Closes the appenders of this logger and of every ancestor, then removes this logger's own.
    void removeAllAppenders();
    void closeMyAppenders() const;
    void closeAllAppenders();
    void flush();
    void callMyAppenders(NyxSharedPtr<NyxLogEvent const> event) const;
    // This logger's appenders, then, while this logger is additive, each ancestor's in turn.
    void callAllAppenders(NyxSharedPtr<NyxLogEvent const> event) const;

    // The registry has let this logger go: holders stop mirroring it and look their logger up
    // again, even while someone else still keeps this one alive.
    void retire();

private:
    friend class NyxLogNamedLogger;

    // The effective threshold of a logger that inherits and has no living parent: no message
    // level reaches it.
    static constexpr long long kSilent = std::numeric_limits<long long>::max();

    // Recomputes the effective threshold of this logger and of every logger and named-logger
    // holder below it; the caller holds the hierarchy lock.
    void refreshThresholds();
    // Makes the holder mirror the logger's threshold; with null, or a retired logger, it mirrors
    // nothing and looks its logger up again at its next query.
    static void watch(NyxLogNamedLogger& holder, NyxLogLogger* logger);
    // Leaves every holder unattached; the caller holds the hierarchy lock.
    void detachWatchers();

    NyxSharedPtr<NyxString> m_name;
    NyxWeakPtr<NyxLogLogger> m_parent;  // guarded by the hierarchy lock
    std::atomic<NyxLogLevel> m_level{NyxLogLevel::Inherit};
    std::atomic<long long> m_threshold{kSilent};
    // The living parent and children, and the holders that mirror this logger's threshold; the
    // hierarchy lock guards them, and a logger's destructor unhooks it from all of them.
    NyxLogLogger* m_up = nullptr;
    std::vector<NyxLogLogger*> m_children;
    std::vector<NyxLogNamedLogger*> m_watchers;
    bool m_retired = false;
    std::atomic<int> m_additive{1};
    std::vector<NyxSharedPtr<NyxLogAppender>> m_appenders;  // in the order they were added
    // Recursive: guards the appenders and serialises delivery to them.
    NyxSharedPtr<NyxMutex> const m_mutex;
};
