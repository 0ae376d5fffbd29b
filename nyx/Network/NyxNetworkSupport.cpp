#include "nyx/Network/NyxNetworkSupport.h"

#include "nyx/Log/NyxLog.h"

namespace nyx_net {

NyxSharedPtr<NyxLogLogger> NyxLoggerHandle::get()
{
    std::lock_guard lock(m_mutex);
    NyxSharedPtr<NyxLogLogger> logger = m_logger.makeStrong();
    if (!logger) {
        logger = NyxLog::logger(NyxString::make(m_name));
        m_logger = logger.makeWeak();
    }
    return logger;
}

}  // namespace nyx_net
