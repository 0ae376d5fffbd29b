#pragma once

#include "nyx/Log/NyxLogLogger.h"

class NyxException;

// Writes an exception to a logger.
class NyxLogErrorEx {
public:
    // Logs the exception's what() text at the level; an exception that keeps its text elsewhere
    // (a check exception has an empty what()) is logged with its user message instead, so that
    // the line is never empty. An empty logger reference logs nothing.
    static void logException(NyxException const& exception, NyxSharedPtr<NyxLogLogger> logger,
                             NyxLogLevel level);
};
