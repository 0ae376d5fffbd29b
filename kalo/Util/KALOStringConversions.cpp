/*
 * Reads decimal numbers from strings, and splits, joins and groups NUL-terminated texts. The
 * number readers share leadingDecimal, which yields 64 unsigned bits, and differ in how they
 * narrow or judge them. The parsers copy no values: they write NULs into the caller's text and
 * hand out pointers into it, so that text must be writable and outlive the results. The variadic
 * functions cannot check their arguments, so callers must keep to the expected pointer types and
 * end each list with a null pointer.
 */
#include "kalo/Util/KALOStringConversions.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

// strtoll for the signed range, strtoull beyond it, so that every unsigned 64-bit text reads back;
// texts beyond both saturate as the C library does.
// Read from the UTF-8 form: what strtoll takes (spaces, a sign, digits) is ASCII there as in the
// ASCII form, and every other character stops it in either.
unsigned long long leadingDecimal(std::string_view utf8)
{
    // Most texts are a few plain digits, which cannot pass the signed range: read without a copy.
    constexpr std::size_t plainDigits = 18;
    auto const isDigit = [&](std::size_t at) { return at < utf8.size() && utf8[at] >= '0' && utf8[at] <= '9'; };
    if (isDigit(0)) {
        unsigned long long value = 0;
        std::size_t at = 0;
        for (; at < plainDigits && isDigit(at); ++at)
            value = value * 10 + static_cast<unsigned>(utf8[at] - '0');
        // Eighteen digits reach at most 999999999999999999, below the signed limit of about
        // 9.22e18. A nineteenth digit drops the value and leaves the whole text to the C library.
        if (!isDigit(at))
            return value;
    }
    // The view need not end with a NUL, which strtoll relies on, hence the copy.
    std::string const text8(utf8);
    char const* digits = text8.c_str();
    errno = 0;
    long long value = std::strtoll(digits, nullptr, 10);
    // Only overflow upwards is read again: "18446744073709551615" saturates strtoll and comes back
    // whole from strtoull. Overflow downwards keeps the lowest signed value.
    if (errno == ERANGE && value > 0)
        return std::strtoull(digits, nullptr, 10);
    return static_cast<unsigned long long>(value);
}

unsigned long long leadingDecimal(NyxSharedPtr<NyxString const> const& text)
{
    return text.get() ? leadingDecimal(text->utf8View()) : 0;
}

} // namespace

std::string UTF8Text(NyxSharedPtr<NyxString const> const& text)
{
    if (!text)
        return {};
    NyxSharedPtr<NyxBuffer<char> const> bytes = text->toUTF8();
    return bytes && bytes->length() ? std::string(bytes->data(), bytes->length()) : std::string();
}

int StrToIntegerValue(NyxSharedPtr<NyxString const> const& text)
{
    // The cast keeps the low 32 bits, so "4294967297" gives 1.
    return static_cast<int>(leadingDecimal(text));
}

int StrToIntegerValue(std::string_view utf8)
{
    return static_cast<int>(leadingDecimal(utf8));
}

unsigned long long StrTo64BitValue(NyxSharedPtr<NyxString const> const& text)
{
    return leadingDecimal(text);
}

int StrToBooleanValue(NyxSharedPtr<NyxString const> const& text)
{
    // Compared as signed, because "-1" arrives as all bits set and would otherwise count as above
    // 0.
    return static_cast<long long>(leadingDecimal(text)) > 0 ? 1 : 0;
}

// ---- in-place helpers on NUL-terminated texts ----

#include <cctype>
#include <cstdarg>
#include <cstring>

namespace {

// Bounds the request array and both pair loops; after 20 pairs the rest of the list is not read.
constexpr int kMaxPairs = 20;

// The cast matters where char is signed: isspace is undefined for negative values other than EOF.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

char* trimmed(char* text)
{
    TrimLeadingSpaces(text);
    TrimTrailingSpaces(text);
    return text;
}

}  // namespace

void TrimLeadingSpaces(char*& text)
{
    if (!text)
        return;
    while (*text && isSpace(*text))
        ++text;
}

void TrimTrailingSpaces(char* text)
{
    if (!text)
        return;
    for (std::size_t length = std::strlen(text); length > 0 && isSpace(text[length - 1]); --length)
        text[length - 1] = 0;
}

char* GetNextDelimitedValue(char const* delimiter, char*& cursor)
{
    char* value = cursor;
    // An empty delimiter would match at the cursor itself and never move it on, so it counts as
    // not found and the rest of the text is the value.
    char* found = delimiter && *delimiter ? std::strstr(cursor, delimiter) : nullptr;
    if (found) {
        *found = 0;
        cursor = found + std::strlen(delimiter);
    } else {
        cursor = nullptr;
    }
    // Trimming comes after the cut, so that the end it looks for is the value's and not the whole
    // text's.
    return trimmed(value);
}

void ParseDelimitedValues(char const* delimiter, char* text, ...)
{
    if (!text || !*text)
        return;
    va_list outputs;
    va_start(outputs, text);
    char* cursor = text;
    // With "," the text "a, b ," gives "a" and "b"; the cursor then stands on the final NUL and
    // the loop ends. When the outputs run out first, the remaining text stays uncut.
    while (cursor && *cursor) {
        char** output = va_arg(outputs, char**);
        if (!output)
            break;
        *output = GetNextDelimitedValue(delimiter, cursor);
    }
    va_end(outputs);
}

void ParseNameValuePairs(char const* separator, char* text, ...)
{
    struct Request {
        char const* name;
        char** output;
    } requests[kMaxPairs];
    int count = 0;
    va_list arguments;
    va_start(arguments, text);
    // The list is gathered before the text is looked at, since the arguments can be walked only
    // once while each piece is compared with every name.
    for (; count < kMaxPairs; ++count) {
        char const* name = va_arg(arguments, char const*);
        if (!name)
            break;
        char** output = va_arg(arguments, char**);
        if (!output)
            break;
        requests[count] = {name, output};
    }
    va_end(arguments);
    if (!text || !separator || !*separator)
        return;

    std::size_t const separatorLength = std::strlen(separator);
    while (text && *text) {
        // The first "=" splits the piece, so a value may hold more of them: "a=b=c" gives "b=c"
        // for "a".
        char* equals = std::strchr(text, '=');
        if (!equals)
            return;
        *equals = 0;
        char const* name = text;
        char* value = equals + 1;
        char* next = std::strstr(value, separator);
        if (next) {
            *next = 0;
            text = next + separatorLength;
        } else {
            text = nullptr;
        }
        value = trimmed(value);
        // Names must match exactly, case and spaces included. A name requested twice fills just
        // its first output, and a name repeated in the text leaves the last value.
        for (int i = 0; i < count; ++i) {
            if (std::strcmp(requests[i].name, name) == 0) {
                *requests[i].output = value;
                break;
            }
        }
    }
}

void FormatNameValuePairs(char const* separator, std::string* output, ...)
{
    output->clear();
    va_list arguments;
    va_start(arguments, output);
    for (int pair = 0; pair < kMaxPairs; ++pair) {
        char const* name = va_arg(arguments, char const*);
        if (!name)
            break;
        char const* value = va_arg(arguments, char const*);
        if (!value)
            break;
        // The first pair gets no separator in front; a null separator joins the pairs directly.
        if (pair && separator)
            *output += separator;
        output->append(name).append("=").append(value);
    }
    va_end(arguments);
}

char* InsertNumericCommas(char* text, std::size_t capacity)
{
    if (!text)
        return text;
    char* number = text;
    while (*number && (isSpace(*number) || *number == '+' || *number == '-'))
        ++number;
    char* end = number;
    while (*end >= '0' && *end <= '9')
        ++end;
    // "1234.56" and "1234 km" go on to be grouped, but "1234km" is left alone.
    if (*end && !isSpace(*end) && *end != '.')
        return number;
    std::size_t const digits = end - number;
    if (digits < 4)
        return number;
    // One comma for each full group of three with a digit before it: 4 and 6 digits need 1, 7 need
    // 2.
    std::size_t const commas = (digits - 1) / 3;
    std::size_t const length = std::strlen(text);
    if (length + commas + 1 > capacity)
        return number;
    // Move the tail (terminator included) right, then lay the digits out from the right.
    std::memmove(end + commas, end, std::strlen(end) + 1);
    char* out = end + commas;
    // Working from the right never overwrites a digit still to be read, as the write position
    // stays at or right of the read position. For "1234", the digits 4, 3 and 2 move one place
    // right, then the comma and the 1 complete "1,234".
    for (std::size_t i = 0; i < digits; ++i) {
        if (i && i % 3 == 0)
            *--out = ',';
        *--out = end[-1 - static_cast<std::ptrdiff_t>(i)];
    }
    return number;
}
