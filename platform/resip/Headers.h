#pragma once

#include <string_view>

namespace resip {

// The header fields the stack knows by name (RFC 3261 and the extensions in use: session
// timers, events, REFER, reliable provisionals, ...). Every other header is extension data.
// A known name is returned in its canonical spelling; compact forms ("i", "l", "x", ...) are
// known under their long name. Unknown names give an empty view.
std::string_view knownHeaderName(std::string_view name);
inline bool isKnownHeader(std::string_view name) { return !knownHeaderName(name).empty(); }

// Header names compare without regard to case, and a compact form equals its long name.
bool headerNamesEqual(std::string_view a, std::string_view b);

} // namespace resip
