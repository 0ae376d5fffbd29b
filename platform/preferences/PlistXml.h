#pragma once
// XML property lists read into libplist's tree by a reader of our own. libplist's XML reader
// recurses once per level and its lexer is not XML's, so that no scan ahead of it can be sure to
// count the levels it builds; this reader builds the tree from its own tokens, without recursion,
// and stops at the first value past the limits. It reads markup by the XML rules (comments,
// processing instructions, CDATA sections, the document type and its internal subset, quoted
// attribute values, empty tags) and the values as libplist's reader does (integers and reals as C
// reads them, whole-second or fractional dates, base64 data that skips white space, a dictionary's
// last key that has no value dropped). Bytes that are not UTF-8 are kept as they are.

#include "platform/preferences/PlistInput.h"

#include <string_view>

namespace platform::preferences {

// The tree (the caller frees it), or null with the reason in *error: NotAPropertyList for markup or
// a value that is malformed, TooDeep or TooManyValues past the limits.
plist_t readXmlPlist(std::string_view text, PlistInputLimits const& limits, PlistInputError* error);

} // namespace platform::preferences
