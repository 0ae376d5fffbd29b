/*
 * Converts text between URL escapes, UTF-8, UTF-16 and wide strings. Both Unicode directions go
 * through single code points: a decoder reads one character and moves the source pointer, then the
 * result is written in the other form. The decoders rely on a terminating zero instead of a
 * length, so their sources must be terminated. Malformed input is replaced, not reported, and the
 * string wrappers size their buffers for the worst case before they call the pointer versions.
 */
#include "orvcl/sys/text.h"

#include <cstdint>
#include <cstring>
#include <vector>

int get_hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

namespace orvcl::sys {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

bool is_url_safe(unsigned char c)
{
    // strchr also finds the terminating NUL of its list, so without the test for 0 a NUL byte
    // would count as URL-safe.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr("!'()*-./:_~", c) != nullptr);
}

bool is_continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Reads one UTF-8 character at s and moves s past it. A malformed sequence (bad lead byte,
// missing continuation, overlong form, surrogate or value above U+10FFFF) yields U+FFFD and
// moves past the lead byte only, so no byte of the following character is lost.
char32_t decode_utf8(const unsigned char*& s)
{
    const unsigned char lead = *s++;
    if (lead < 0x80)
        return lead;
    int length;
    char32_t value;
    // The smallest value that needs this many bytes. C0 80 decodes to 0, which is below 0x80, and
    // is refused as overlong.
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return replacement_character;
    }
    for (int i = 1; i < length; ++i) {
        // The terminating NUL is not a continuation byte, so a sequence cut short by the end of
        // the text stops here and nothing past the terminator is read.
        if (!is_continuation(s[i - 1]))
            return replacement_character;
        value = (value << 6) | (s[i - 1] & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return replacement_character;
    // Moved only after every check has passed. E2 82 AC builds 0x2, 0x82 and 0x20AC in turn, and s
    // ends three bytes further on.
    s += length - 1;
    return value;
}

// Reads one character from UTF-16 at s and moves s past it; an unpaired surrogate yields U+FFFD.
char32_t decode_utf16(const char16_t*& s)
{
    const char32_t unit = *s++;
    // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. At the end of the text *s is
    // the terminating 0, which is no low surrogate, so s does not move past it.
    if (unit >= 0xD800 && unit <= 0xDBFF && *s >= 0xDC00 && *s <= 0xDFFF)
        return 0x10000 + ((unit - 0xD800) << 10) + (*s++ - 0xDC00);
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return replacement_character;
    return unit;
}

// Writes the UTF-8 form of c to out; returns its length (1 to 4).
int encode_utf8(char32_t c, char* out)
{
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

} // namespace

std::string escape_url(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    // Unsigned, so that byte 0xE9 indexes digits with 14 and 9 and gives "%e9"; a negative char
    // would give a negative index.
    for (const unsigned char c : text) {
        if (is_url_safe(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0x0F];
        }
    }
    return out;
}

std::string unescape_url(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 >= text.size())
                break; // fewer than two characters follow: the rest is dropped
            const int high = get_hex_value(text[i + 1]);
            const int low = get_hex_value(text[i + 2]);
            const int byte = high * 16 + low;
            // A refused escape copies only its "%", and the characters after it are examined
            // afresh: "%%41" becomes "%A".
            if (high >= 0 && low >= 0 && byte != 0) {
                out += static_cast<char>(byte);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string get_file_ext(const std::string& name)
{
    const auto dot = name.rfind('.');
    // A name such as ".profile" has no extension, while "a.tar.gz" gives ".gz".
    if (dot == std::string::npos || dot == 0)
        return {};
    return name.substr(dot);
}

char16_t* Utf8ToUnicode(const char* source, char16_t* target)
{
    if (source == nullptr || target == nullptr)
        return nullptr;
    auto s = reinterpret_cast<const unsigned char*>(source);
    char16_t* out = target;
    while (*s != 0) {
        const char32_t c = decode_utf8(s);
        // For U+1F600 the offset is 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten,
        // 0x200, give DE00.
        if (c >= 0x10000) {
            *out++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            *out++ = static_cast<char16_t>(c);
        }
    }
    *out = 0;
    return target;
}

char* UnicodeToUtf8(const char16_t* source, char* target, std::size_t size)
{
    if (source == nullptr || target == nullptr || size == 0)
        return nullptr;
    std::size_t used = 0;
    while (*source != 0) {
        const char16_t* next = source;
        char bytes[4];
        const int length = encode_utf8(decode_utf16(next), bytes);
        // The extra one reserves the NUL. A two-byte character with a size of 2 needs 3, so the
        // target becomes the empty text.
        if (used + length + 1 > size)
            break;
        std::memcpy(target + used, bytes, length);
        used += length;
        source = next;
    }
    target[used] = 0;
    return target;
}

std::wstring str_to_sysstr(const std::string& utf8)
{
    // No character gives more units than it has bytes: a four-byte one gives two, a rejected byte
    // one. The extra unit is for the terminator.
    std::vector<char16_t> units(utf8.size() + 1);
    Utf8ToUnicode(utf8.c_str(), units.data());
    std::wstring wide;
    for (const char16_t* u = units.data(); *u != 0; ++u)
        wide += static_cast<wchar_t>(*u);
    return wide;
}

std::string sysstr_to_str(const std::wstring& wide)
{
    std::u16string units;
    units.reserve(wide.size());
    for (const wchar_t w : wide)
        units += static_cast<char16_t>(w);
    // A single unit needs at most three bytes and a surrogate pair four for its two units, so
    // three per unit is enough.
    std::string utf8(units.size() * 3 + 1, '\0');
    UnicodeToUtf8(units.c_str(), utf8.data(), utf8.size());
    utf8.resize(std::strlen(utf8.c_str()));
    return utf8;
}

} // namespace orvcl::sys
