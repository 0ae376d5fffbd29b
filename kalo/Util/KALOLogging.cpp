/*
 * Looks up named loggers and links them to a parent, and formats printf-style lines only after the
 * logger is known to take their level.
 */
#include "kalo/Util/KALOLogging.h"

#include "nyx/Log/NyxLog.h"

#include <cstdarg>

NyxSharedPtr<NyxLogLogger> KALONamedLogger(std::string const& name, NyxSharedPtr<NyxLogLogger> const& parent)
{
    NyxSharedPtr<NyxLogLogger> logger = NyxLog::logger(std::string_view(name));
    // The weak reference keeps this link from owning the parent.
    if (logger && parent)
        logger->setParent(parent.makeWeak());
    return logger;
}

void KALOLogFormat(NyxSharedPtr<NyxLogLogger> const& logger, NyxLogLevel level, char const* format, ...)
{
    if (!logger || !logger->isEnabledFor(level))
        return;
    va_list args;
    va_start(args, format);
    logger->logFormatWithVList(level, nullptr, 0, format, args);
    va_end(args);
}
