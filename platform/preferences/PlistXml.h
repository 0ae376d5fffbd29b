#pragma once
// XML property lists read into libplist's tree by a reader of our own, and written by libplist
// with their dates mended to the microsecond. libplist's XML reader
// recurses once per level and its lexer is not XML's, so that no scan ahead of it can be sure to
// count the levels it builds; this reader builds the tree from its own tokens, without recursion,
// and stops at the first value past the limits. It reads markup by the XML rules (comments,
// processing instructions, CDATA sections, the document type and its internal subset, quoted
// attribute values, empty tags) and the values as libplist's reader does (integers and reals as C
// reads them, whole-second or fractional dates, base64 data that skips white space, a dictionary's
// last key that has no value dropped). Bytes that are not UTF-8 are kept as they are.

#include "platform/preferences/PlistInput.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::preferences {

// The tree (the caller frees it), or null with the reason in *error: NotAPropertyList for markup or
// a value that is malformed, TooDeep or TooManyValues past the limits.
plist_t readXmlPlist(std::string_view text, PlistInputLimits const& limits, PlistInputError* error);

// The XML form of the tree as libplist writes it, but with each date to its microsecond, as
// "2000-12-31T23:59:59.5Z": libplist's writer drops a date's fraction toward 2001, and its reader
// (that of the program's older versions) takes such a date to its whole second. Empty when libplist
// writes nothing.
std::string writeXmlPlist(plist_t root);

// A date node's microseconds from the first instant of 2001 (UTC), to the nearest. libplist keeps
// a date as its seconds in a real and gives their whole part toward zero and the fraction without
// its sign, both truncated; the real itself is read from the node's binary form, which holds it as
// it is. A date past libplist's 32-bit seconds is held at the nearest of them, one that is not a
// number at 2001.
std::int64_t plistDateMicroseconds(plist_t date);

} // namespace platform::preferences
