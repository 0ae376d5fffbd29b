/*
 * Finds a logger by name on first use and answers level queries from a mirrored threshold.
 * logger() does the look-up and hooks the holder into the logger through NyxLogLogger::watch,
 * after which isEnabledFor needs one atomic read until the logger detaches the holder.
 */
#include "nyx/Log/NyxLogNamedLogger.h"

#include "nyx/Log/NyxLog.h"
#include "nyx/Threads/NyxMutex.h"

NyxLogNamedLogger::NyxLogNamedLogger(char const* name) : m_name(name), m_mutex(new NyxNRMutex()) {}

// Leaves the logger's watcher list, so that no later refresh writes into a destroyed holder.
NyxLogNamedLogger::~NyxLogNamedLogger() { NyxLogLogger::watch(*this, nullptr); }

NyxSharedPtr<NyxLogLogger> NyxLogNamedLogger::logger() {
    NyxNRMutex::NyxLock hold(m_mutex);
    NyxSharedPtr<NyxLogLogger> logger = m_logger.makeStrong();
    // A live reference is not enough: a retired logger may still be kept alive elsewhere, and only
    // the unattached mark shows that it must be looked up again.
    if (!logger.get() || m_threshold.load(std::memory_order_relaxed) == kUnattached) {
        logger = NyxLog::logger(NyxString::make(m_name));
        m_logger = logger.makeWeak();
        NyxLogLogger::watch(*this, logger.get());
    }
    return logger;
}

bool NyxLogNamedLogger::isEnabledFor(NyxLogLevel level) {
    // Read once, so the test and the comparison see the same value. The unattached mark is the
    // smallest number and would let every level pass, so it must be tested first.
    long long threshold = m_threshold.load(std::memory_order_relaxed);
    if (threshold == kUnattached)
        return logger()->isEnabledFor(level);
    return static_cast<long long>(level) >= threshold;
}
