#include "http/OrvHTTPLog.h"

#include "nyx/Log/NyxLog.h"

#include <mutex>

NyxSharedPtr<NyxLogLogger> orvHTTPLogger() {
    // Kept weakly, so that a registry shut down and started again hands out its new logger.
    static std::mutex guard;
    static NyxWeakPtr<NyxLogLogger> cached;
    std::lock_guard lock(guard);
    NyxSharedPtr<NyxLogLogger> logger = cached.makeStrong();
    if (!logger) {
        logger = NyxLog::logger(NyxString::make("OrvHTTP"));
        cached = logger.makeWeak();
    }
    return logger;
}
