#pragma once
// XML property lists read into libplist's tree by a reader of our own, and written by libplist
// with their dates mended to the microsecond. libplist's XML reader recurses once per level and its
// lexer is not XML's, so that no scan ahead of it can be sure to count the levels it builds; this
// reader builds the tree from its own tokens, without recursion, and stops at the first value past
// the limits. It builds the binary form of the tree and has libplist read that: inserting a
// dictionary's entries one by one hashes each key into a table of few buckets, which keys chosen to
// share one turn into work that grows with the square of their number.
//
// It reads markup by the XML rules (comments, processing instructions, CDATA sections, the document
// type and its internal subset, quoted attribute values, empty tags) and the values as libplist's
// reader does: integers as strtoull reads them after an optional "-" or "+" (looked for in the
// text's first part, as a date's white space is skipped), reals as strtod, dates as strptime reads
// "%Y-%m-%dT%H:%M:%S" (an empty element the first instant of 2001, a text of fewer than 11
// characters or more than 31 that of 1970), base64 data that skips what is outside its alphabet and
// decodes past its padding, a date or data read up to its first comment or edge of a CDATA section
// (white space alone before a first one dropped), references replaced in texts and keys but kept as
// written in other values, a key where a dictionary waits for a value taken as a text, a key given
// again taking the new value in the old place, a dictionary's last key that has no value dropped.
// Bytes that are not UTF-8 are kept as they are. It differs from libplist's reader where libplist
// is not XML's or loses what the program wrote:
// - markup XML refuses is refused: references XML does not define ("&#X41;", "&ampx;", "&#xD800;",
//   a lone "&"), attributes without a quoted value or with a "<" in it, tags that do not nest,
//   text between a container's values or outside the top element, a missing end;
// - a processing instruction ends at the first "?>" outside double quotes, as libplist reads it
//   (XML ends it at the first "?>");
// - what libplist misreads and the program never writes is refused: a value in single quotes (of
//   an attribute or in the document type) that holds a '"', "<", ">", "[" or "]" (libplist takes
//   no single quote for a quote, and so ends the tag elsewhere); a "]" in the internal subset before
//   its end, or a '"' in a comment, instruction or reference there (libplist ends the document type
//   at its first "]" outside double quotes); a processing instruction without a target ("<?>",
//   which libplist ends at its own "?"); and a top array or dictionary written as an empty element
//   with anything but the list's end after it (libplist reads the values that follow into it);
// - a date's fraction of a second is kept, and a year of 5 digits or one before 1 AD (written with a
//   "-") is read whole: libplist drops the fraction and reads 4 digits of a year without a sign,
//   but the program writes them (writeXmlPlist).

#include "platform/preferences/PlistInput.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::preferences {

// The tree (the caller frees it), or null with the reason in *error: NotAPropertyList for markup or
// a value that is malformed, TooDeep or TooManyValues past the limits.
plist_t readXmlPlist(std::string_view text, PlistInputLimits const& limits, PlistInputError* error);

// The same tree in the binary form (each key written once and shared, no other object shared), or
// empty.
std::string readXmlPlistAsBinary(std::string_view text, PlistInputLimits const& limits, PlistInputError* error);

// The XML form of the tree as libplist writes it, but with each date to its microsecond, as
// "2000-12-31T23:59:59.5Z": libplist's writer drops a date's fraction toward 2001, and its reader
// (that of the program's older versions) takes such a date to its whole second. Empty when libplist
// writes nothing, or when a date's year has more than 5 digits (or it is not a number), which the
// reader does not read back.
std::string writeXmlPlist(plist_t root);

// A date node's microseconds from the first instant of 2001 (UTC), to the nearest. libplist keeps
// a date as its seconds in a real and gives their whole part toward zero and the fraction without
// its sign, both truncated, in 32 bits; the real itself is read from the node's binary form, which
// holds it as it is. A date that is not a number is 2001; one past some 290,000 years from it is
// held there.
std::int64_t plistDateMicroseconds(plist_t date);

// A date node of that many microseconds from 2001, whatever its year: plist_new_date takes 32-bit
// seconds.
plist_t newPlistDate(std::int64_t microseconds);

} // namespace platform::preferences
