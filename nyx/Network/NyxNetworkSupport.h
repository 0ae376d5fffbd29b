#pragma once
// Small helpers shared by the networking and stream classes: the error test of the guarded
// operations and the UTF-8 text of strings.

#include <string>

#include "nyx/Common/NyxString.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Errors/NyxError.h"
#include "nyx/Log/NyxLogNamedLogger.h"

namespace nyx_net {

// True when the error holds anything but FND.0000.
inline bool failed(NyxError const& error) { return error.error() != NyxCommonErrors::FND_none; }

// The UTF-8 bytes of a string; "" for an empty reference.
inline std::string utf8(NyxSharedPtr<NyxString const> const& text)
{
    if (!text)
        return std::string();
    auto bytes = text->toUTF8();
    return bytes && bytes->data() ? std::string(bytes->data()) : std::string();
}

// A line at Debug through the named logger, formatted only when that level is on.
template <class... Arguments>
void debug(NyxLogNamedLogger& logger, char const* format, Arguments... arguments)
{
    if (!logger.isEnabledFor(NyxLogLevel::Debug))
        return;
    if (auto named = logger.logger())
        named->logFormat(NyxLogLevel::Debug, format, arguments...);
}

}  // namespace nyx_net
