#pragma once

#include "nyx/Common/NyxBuffer.h"
#include "nyx/Common/NyxSharedPtr.h"

#include <string>
#include <string_view>

class NyxString;

// Map keys and string texts are kept as well-formed UTF-8.

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUTF8(std::string_view text);

// The length of the well-formed character that non-empty `text` starts with, or 0 for none.
std::size_t utf8SequenceLength(std::string_view text);

// `text` itself when it is well-formed; otherwise the foundation's conversion of it (each bad
// sequence replaced), placed in `storage`.
std::string_view wellFormedUTF8(std::string_view text, std::string& storage);

// The UTF-8 text of a foundation string (empty for null); `keep` holds its bytes alive.
std::string_view utf8Of(NyxString const* text, NyxSharedPtr<NyxBuffer<char> const>& keep);

// True when UTF-8 text `left` sorts before `right` in the foundation's string order: their UTF-16
// forms compared unit by unit. That is byte order, except that U+E000..U+FFFF sort after the
// supplementary planes, whose surrogates come first in UTF-16.
bool utf16Less(std::string_view left, std::string_view right);
