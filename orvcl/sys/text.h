#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

// The value of one hex digit, or -1 when the character is not one.
int get_hex_value(char c);

namespace orvcl::sys {

// Percent encoding: letters, digits and ! ' ( ) * - . / : _ ~ stay, every other byte becomes %xx.
std::string escape_url(const std::string& text);
// Decodes %xx escapes. An escape that is not two hex digits, or that would give a NUL byte,
// stays as it is; "+" is not translated.
std::string unescape_url(const std::string& text);

// The text from the last dot to the end, dot included; empty when the name has no dot after its
// first character.
std::string get_file_ext(const std::string& name);

// UTF-8 to UTF-16 with a terminating 0. The target needs one unit per source byte plus one.
// Invalid or truncated sequences become U+FFFD; characters beyond U+FFFF become surrogate pairs.
// A null source or target gives null, else the target.
char16_t* Utf8ToUnicode(const char* source, char16_t* target);
// UTF-16 to UTF-8, at most `size` bytes with the terminating NUL; stops before a character that
// would not fit. Surrogate pairs become 4-byte sequences, unpaired surrogates U+FFFD.
// A null source or target, or a size of 0, gives null, else the target.
char* UnicodeToUtf8(const char16_t* source, char* target, std::size_t size);

// The same conversions over owned texts, one UTF-16 unit per wide element; sysstr_to_str also
// takes an element beyond U+FFFF as the whole character (and one beyond U+10FFFF as U+FFFD).
std::wstring str_to_sysstr(const std::string& utf8);
std::string sysstr_to_str(const std::wstring& wide);

// Copies the text into a buffer of `size` bytes, NUL-terminated, cut before the character that
// would not fit (never inside a UTF-8 sequence). A size of 0 or less, or a null target, writes
// nothing. Returns the bytes copied.
inline std::size_t copy_utf8_bounded(char* target, int size, const std::string& text)
{
    if (target == nullptr || size <= 0)
        return 0;
    std::size_t length = text.size() < std::size_t(size) ? text.size() : std::size_t(size) - 1;
    while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length; // the cut falls inside a character: drop all of it
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
    return length;
}

inline std::string str_to_stdstr(const std::string& text) { return text; }
inline std::string stdstr_to_str(const std::string& text) { return text; }

using std::snprintf;
using std::strncpy;

} // namespace orvcl::sys
