#include "http/OrvHTTPLog.h"

#include "nyx/Log/NyxLogNamedLogger.h"

namespace {

// Never destroyed, so that threads still running at exit can log.
NyxLogNamedLogger& g_logger = *new NyxLogNamedLogger("OrvHTTP");

}  // namespace

NyxSharedPtr<NyxLogLogger> orvHTTPLogger() { return g_logger.logger(); }

bool orvHTTPLogs(NyxLogLevel level) { return g_logger.isEnabledFor(level); }
