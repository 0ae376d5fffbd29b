#pragma once

#include "nyx/Common/NyxBuffer.h"
#include "nyx/Common/NyxSharedPtr.h"

#include <algorithm>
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
inline bool utf16Less(std::string_view left, std::string_view right)
{
    auto const [l, r] = std::mismatch(left.begin(), left.end(), right.begin(), right.end());
    if (r == right.end())
        return false;
    if (l == left.end())
        return true;
    // At the first difference both texts stand at a character's lead byte, or inside characters
    // with the same lead. Only the leads EE..EF (U+E000..U+FFFF) against F0..F4 (beyond U+FFFF)
    // order differently in UTF-16; lifting EE..EF above F4 settles that.
    auto rank = [](unsigned char byte) { return byte == 0xEE || byte == 0xEF ? byte + 0x10 : byte; };
    return rank(static_cast<unsigned char>(*l)) < rank(static_cast<unsigned char>(*r));
}
