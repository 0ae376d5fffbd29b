#pragma once

#include "nyx/Common/NyxString.h"
#include "nyx/Log/NyxLogLevel.h"

// Conversions between levels and their lower-case names ("all", "detaileddebug", "debug", "info",
// "warn", "error", "fatal", "off", "inherit").
class NyxLogLevelConverter {
public:
    // Throws NyxFatalException "Unable to create LogLevel" for a value outside 0-8.
    static NyxSharedPtr<NyxString> toString(NyxLogLevel level);
    // Matches a name ignoring case; "null" also gives Inherit. Throws NyxFatalException
    // "Unable to create LogLevel from " followed by the text for anything else.
    static NyxLogLevel fromString(NyxSharedPtr<NyxString> text);
};
