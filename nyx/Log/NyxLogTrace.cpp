#include "nyx/Log/NyxLogTrace.h"

#include <exception>
#include <string>

#include "nyx/Common/NyxTime.h"

NyxLogTrace::NyxLogTrace() : m_name(NyxString::make("")) {}

NyxLogTrace::NyxLogTrace(NyxSharedPtr<NyxLogLogger> logger, NyxSharedPtr<NyxString> name,
                         NyxLogLevel level, int flags)
    : m_logger(logger),
      m_name(name ? name : NyxString::make("")),
      m_level(level),
      m_flags(flags),
      m_uncaughtAtStart(std::uncaught_exceptions()) {
    m_enabled = m_logger && m_logger->isEnabledFor(m_level);
    if (!m_enabled)
        return;
    NyxString line(*m_name);
    line.append(NyxString(" Entry ["));
    if (m_flags & MemoryUsage)
        line.append(logAndSetMemoryUsage());
    line.append(NyxString(" ]"));
    logLine(m_level, line);
    if (m_flags & MeasureTime) {
        m_startTime = NyxTime::now();
        m_startThreadTime = currentThreadTime();
    }
}

NyxLogTrace::~NyxLogTrace() {
    bool const unwinding = std::uncaught_exceptions() > m_uncaughtAtStart;
    if (!m_logger || (!m_enabled && !unwinding))
        return;
    NyxString line(*m_name);
    line.append(NyxString(unwinding ? " StackUnwinding " : " Exit "));
    line.append(exitBracket());
    logLine(unwinding ? NyxLogLevel::Warn : m_level, line);
}

// "[", the memory usage, the times, " ]"; empty for a trace that was not enabled.
NyxSharedPtr<NyxString> NyxLogTrace::exitBracket() {
    if (!m_enabled)
        return NyxString::make("");
    NyxSharedPtr<NyxString> bracket = NyxString::make("[");
    if (m_flags & MemoryUsage)
        bracket->append(logAndSetMemoryUsage());
    if (m_flags & MeasureTime) {
        long long const elapsed = NyxTime::now() - m_startTime;
        unsigned long long const threadTime = currentThreadTime() - m_startThreadTime;
        std::string const times =
            " ET: " + std::to_string(elapsed) + " CT: " + std::to_string(threadTime);
        bracket->append(NyxString(times.c_str()));
    }
    bracket->append(NyxString(" ]"));
    return bracket;
}

// Through "%s", so that percent signs in the name are printed as they are.
void NyxLogTrace::logLine(NyxLogLevel level, NyxString const& line) const {
    m_logger->logFormat(level, "%s", line.toAscii()->data());
}

unsigned long long NyxLogTrace::currentThreadTime() const { return ~0ULL; }

NyxSharedPtr<NyxString> NyxLogTrace::logAndSetMemoryUsage() { return NyxString::make(""); }
