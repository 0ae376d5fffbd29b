/*
 * Checks UTF-8 character by character and goes through a foundation string when text needs repair.
 * isValidUTF8() advances by the lengths utf8SequenceLength() reports, and wellFormedUTF8()
 * converts only what fails that check. The views returned own nothing: they last as long as the
 * caller's text, `storage` or `keep`, whichever holds the bytes.
 */
#include "kvb/KVBUTF8.h"

#include "nyx/Common/NyxString.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

std::size_t utf8SequenceLength(std::string_view text)
{
    auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
    std::size_t const size = text.size();
    unsigned char const lead = bytes[0];
    if (lead < 0x80)
        return 1;
    // The second byte's range is narrower after some leads: that is what rules out overlong
    // forms, surrogates and code points above U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        // No character starts with a continuation byte (80..BF), with C0 or C1, which could only
        // begin overlong forms, or with F5 and above.
        return 0;
    }
    // The size is tested first, so a character cut off by the end of the text is refused without
    // reading past it. ED A0 80, a surrogate, fails because A0 is above the 9F allowed after ED.
    if (size < length || bytes[1] < low || bytes[1] > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if ((bytes[k] & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

bool isValidUTF8(std::string_view text)
{
    auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
    std::size_t const size = text.size();
    std::size_t i = 0;
    while (i < size) {
        // Runs of ASCII, the common case, are passed over eight bytes at a time.
        if (size - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            // The mask picks the top bit of each byte, so byte order does not matter. A word with
            // any non-ASCII byte falls through to a single character step, after which the next
            // eight bytes are tried.
            if ((word & 0x8080808080808080u) == 0) {
                i += 8;
                continue;
            }
        }
        std::size_t const length = utf8SequenceLength(text.substr(i));
        if (!length)
            return false;
        i += length;
    }
    return true;
}

std::string_view wellFormedUTF8(std::string_view text, std::string& storage)
{
    if (isValidUTF8(text))
        return text;
    // The copy supplies the terminating NUL that c_str() needs and a view may lack.
    storage.assign(text);
    auto const converted = NyxString::make(storage.c_str())->toUTF8();
    storage.assign(converted->data() ? converted->data() : "", converted->length());
    return storage;
}

std::string_view utf8Of(NyxString const* text, NyxSharedPtr<NyxBuffer<char> const>& keep)
{
    if (!text)
        return {};
    keep = text->toUTF8();
    return keep.get() && keep->data() ? std::string_view(keep->data(), keep->length()) : std::string_view();
}
