#pragma once

#include "nyx/Log/NyxLogLogger.h"

// A scope that logs "<name> Entry [ ]" when it begins and "<name> Exit [ ]" when it ends, at its
// level, through a logger. With flag value 1 the exit line carries the elapsed wall-clock time
// (" ET: ") and thread time (" CT: ") in microseconds; flag value 2 adds the memory-usage text.
// Ended by an exception that is propagating, it logs "<name> StackUnwinding " at Warn instead,
// even when its own level was not enabled. A copy logs its own exit line.
class NyxLogTrace : public virtual NyxObject {
public:
    enum Flags : int { MeasureTime = 1, MemoryUsage = 2 };

    // Logs nothing, not even when an exception ends its scope: it has no logger.
    NyxLogTrace();
    NyxLogTrace(NyxSharedPtr<NyxLogLogger> logger, NyxSharedPtr<NyxString> name,
                NyxLogLevel level = NyxLogLevel::Debug, int flags = 0);
    NyxLogTrace(NyxLogTrace const& other) = default;
    NyxLogTrace& operator=(NyxLogTrace const& other) = default;
    ~NyxLogTrace() override;

    // Per-thread processor time is not measured: all bits set on every call, so CT reads 0.
    unsigned long long currentThreadTime() const;
    // Memory usage is not measured: the empty text.
    NyxSharedPtr<NyxString> logAndSetMemoryUsage();

private:
    void logLine(NyxLogLevel level, NyxString const& line) const;
    NyxSharedPtr<NyxString> exitBracket();

    NyxSharedPtr<NyxLogLogger> m_logger;
    NyxSharedPtr<NyxString> m_name;
    NyxLogLevel m_level = NyxLogLevel::Debug;
    int m_enabled = 0;
    int m_flags = 0;
    long long m_startTime = 0;
    unsigned long long m_startThreadTime = 0;
    // Exceptions already in flight when the scope began: only a new one means this scope unwinds.
    int m_uncaughtAtStart = 0;
};
