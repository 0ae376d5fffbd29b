#include "nyx/Log/NyxLogNamedLogger.h"

#include "nyx/Log/NyxLog.h"
#include "nyx/Threads/NyxMutex.h"

NyxLogNamedLogger::NyxLogNamedLogger(char const* name) : m_name(name), m_mutex(new NyxNRMutex()) {}

NyxLogNamedLogger::~NyxLogNamedLogger() = default;

NyxSharedPtr<NyxLogLogger> NyxLogNamedLogger::logger() {
    NyxNRMutex::NyxLock hold(m_mutex);
    NyxSharedPtr<NyxLogLogger> logger = m_logger.makeStrong();
    if (!logger.get()) {
        logger = NyxLog::logger(NyxString::make(m_name));
        m_logger = logger.makeWeak();
    }
    return logger;
}
