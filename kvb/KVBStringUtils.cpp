/*
 * Cuts, unquotes and trims C strings inside the caller's own buffer, grows heap strings with
 * realloc, and builds quoted text in a new buffer. The in-place functions never write ahead of the
 * place they read from, so they need no second buffer. strAppend() only measures its source and
 * leaves the work to strAppendLen().
 */
#include "kvb/KVBStringUtils.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// White space as isspace() judges it in the C locale, whatever locale the process has set.
bool isCSpace(char c)
{
    // The range from '\t' to '\r' is codes 9 to 13: tab, line feed, vertical tab, form feed and
    // carriage return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

unsigned split(char* text, char const* separator, char** pieces, unsigned max)
{
    if (max == 0 || !text || !pieces)
        return 0;
    // A null or empty separator gives length 0 and the whole text as one piece. Searching for an
    // empty one would match at `rest` each time without moving on.
    std::size_t const separatorLength = separator ? std::strlen(separator) : 0;
    unsigned count = 0;
    char* rest = text;
    while (true) {
        pieces[count++] = rest;
        char* const found = separatorLength ? std::strstr(rest, separator) : nullptr;
        if (!found)
            break;
        *found = '\0';
        rest = found + separatorLength;
        // Tested after the cut, so the last piece ends at its separator too: "a,b,c" with max 2
        // gives "a" and "b".
        if (count == max)
            break;
    }
    return count;
}

void* MPMalloc(int size)
{
    // A negative size becomes 0 instead of wrapping to a huge unsigned value.
    return std::malloc(size > 0 ? std::size_t(size) : 0);
}

void* MPCalloc(unsigned long count, unsigned long size)
{
    return std::calloc(count, size);
}

char* MPStrdup(char const* text)
{
    return text ? strdup(text) : nullptr;
}

void MPFree(void* pointer)
{
    std::free(pointer);
}

void strAppendLen(char** cursor, char const* source, int length)
{
    if (!cursor)
        return;
    std::size_t const held = *cursor ? std::strlen(*cursor) : 0;
    // strnlen() looks at no more than `length` bytes, so `source` needs no NUL within them. A null
    // source or a length of 0 or less appends nothing, yet a null `*cursor` still becomes an empty
    // string.
    std::size_t const wanted = length > 0 && source ? strnlen(source, std::size_t(length)) : 0;
    auto* grown = static_cast<char*>(std::realloc(*cursor, held + std::size_t(length > 0 ? length : 0) + 1));
    if (!grown)
        return;
    if (wanted > 0)
        std::memcpy(grown + held, source, wanted);
    grown[held + wanted] = '\0';
    *cursor = grown;
}

void strAppend(char** cursor, char const* source)
{
    std::size_t const length = source ? std::strlen(source) : 0;
    strAppendLen(cursor, source, length > std::size_t(INT32_MAX) ? INT32_MAX : static_cast<int>(length));
}

NyxSharedPtr<NyxBuffer<char>> quote(char const* text, char quote, char escape)
{
    NyxSharedPtr<NyxBuffer<char>> quoted(new NyxBuffer<char>());
    quoted->append(&quote, 1);
    for (char const* at = text; at && *at; ++at) {
        if (*at == quote)
            quoted->append(&escape, 1);
        quoted->append(at, 1);
    }
    quoted->append(&quote, 1);
    return quoted;
}

char* dequote(char* text)
{
    if (!text || (*text != '"' && *text != '\''))
        return text;
    char const quote = *text;
    char* out = text;
    for (char const* in = text + 1; *in && *in != quote; ++in) {
        // A backslash just before the terminating NUL ends the loop here, before the loop's own
        // step could pass the NUL. The input 'a\'b' becomes a'b.
        if (*in == '\\' && !*++in)
            break;
        *out++ = *in;
    }
    *out = '\0';
    return text;
}

void chomp(char* text)
{
    if (!text)
        return;
    char* start = text;
    while (isCSpace(*start))
        ++start;
    std::size_t length = std::strlen(start);
    while (length > 0 && isCSpace(start[length - 1]))
        --length;
    // Source and target overlap when leading space is dropped, hence memmove(). For "  a b " the
    // start is 2 bytes in and the length 3.
    std::memmove(text, start, length);
    text[length] = '\0';
}
