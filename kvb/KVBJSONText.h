#pragma once

#include <array>

// How a byte stands inside a JSON string, in rising order: plain ASCII; part of a multi-byte
// UTF-8 character; or special, which JSON text cannot hold as it is: the quote, the backslash and
// the control characters below 0x20.
enum JSONByte : unsigned char { jsonPlain, jsonHigh, jsonSpecial };

inline constexpr std::array<JSONByte, 256> jsonByteKinds = [] {
    std::array<JSONByte, 256> kinds{};
    for (int byte = 0; byte < 256; ++byte)
        kinds[byte] = byte < 0x20 || byte == '"' || byte == '\\' ? jsonSpecial : byte >= 0x80 ? jsonHigh : jsonPlain;
    return kinds;
}();

// The first byte from `at` on of kind `stop` or above, or `end`.
inline char const* skipJSONBytesBelow(char const* at, char const* end, JSONByte stop)
{
    while (at != end && jsonByteKinds[static_cast<unsigned char>(*at)] < stop)
        ++at;
    return at;
}
