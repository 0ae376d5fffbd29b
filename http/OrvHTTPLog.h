#pragma once

#include "nyx/Log/NyxLogLogger.h"

// The library's one logger, "OrvHTTP", looked up on first use.
NyxSharedPtr<NyxLogLogger> orvHTTPLogger();
