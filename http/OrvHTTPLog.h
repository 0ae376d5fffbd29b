#pragma once

#include "nyx/Log/NyxLogLogger.h"

// The library's one logger, "OrvHTTP", looked up on first use.
NyxSharedPtr<NyxLogLogger> orvHTTPLogger();
// Whether the logger takes lines of the level: answered without a reference or a look-up, so
// that hot paths pay nothing for lines that are not logged.
bool orvHTTPLogs(NyxLogLevel level);
