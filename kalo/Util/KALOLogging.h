#pragma once
// The logging steps the protocol objects share: a named logger under a parent, and a formatted
// line that costs nothing when the level is off.

#include "nyx/Log/NyxLogLogger.h"

#include <string>

// The registered logger of the name ("com.kalo.…:" and a suffix); its parent becomes the given
// one when there is one.
NyxSharedPtr<NyxLogLogger> KALONamedLogger(std::string const& name, NyxSharedPtr<NyxLogLogger> const& parent);

// Whether a line of the level is logged: asked first where a line's arguments cost work to make.
inline bool KALOLogEnabled(NyxSharedPtr<NyxLogLogger> const& logger, NyxLogLevel level)
{
    return logger && logger->isEnabledFor(level);
}

// Logs the formatted line when there is a logger and the level is on.
void KALOLogFormat(NyxSharedPtr<NyxLogLogger> const& logger, NyxLogLevel level, char const* format, ...)
    __attribute__((format(printf, 3, 4)));
