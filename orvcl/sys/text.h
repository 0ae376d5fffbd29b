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

// The same conversions over owned texts, one UTF-16 unit per wide element.
std::wstring str_to_sysstr(const std::string& utf8);
std::string sysstr_to_str(const std::wstring& wide);

inline std::string str_to_stdstr(const std::string& text) { return text; }
inline std::string stdstr_to_str(const std::string& text) { return text; }

using std::snprintf;
using std::strncpy;

} // namespace orvcl::sys
