#pragma once
// Conversions of the decimal texts that packets and documents carry.

#include "nyx/Common/NyxString.h"

#include <string>
#include <string_view>

// The string's UTF-8 bytes; empty for no string.
std::string UTF8Text(NyxSharedPtr<NyxString const> const& text);

// The leading decimal number of the text's ASCII form, read as the C library reads decimals:
// leading white space skipped, an optional sign, digits up to the first other character. 0 for
// no string or no digits. Numbers beyond 32 bits keep their low 32 bits.
int StrToIntegerValue(NyxSharedPtr<NyxString const> const& text);
// The same read of UTF-8 bytes (a received field's), without making a string of them.
int StrToIntegerValue(std::string_view utf8);

// The same read as 64 bits and returned as its unsigned bits: "-1" gives all bits set, and the
// decimal text of any unsigned 64-bit value reads back unchanged.
unsigned long long StrTo64BitValue(NyxSharedPtr<NyxString const> const& text);

// 1 when the number is above 0, else 0.
int StrToBooleanValue(NyxSharedPtr<NyxString const> const& text);

// ---- in-place helpers on NUL-terminated texts ----
// White space is what the C library classifies as such.

#include <cstddef>
#include <string>

// Moves the pointer past leading white space; nothing for a null pointer.
void TrimLeadingSpaces(char*& text);
// Overwrites trailing white space with NUL; nothing for a null pointer.
void TrimTrailingSpaces(char* text);
// The trimmed value at the cursor up to the delimiter (a whole substring), which is cut off with
// a NUL; the cursor moves past the delimiter, or becomes null when there is none. The cursor
// must not be null.
char* GetNextDelimitedValue(char const* delimiter, char*& cursor);
// Cuts the text into trimmed values, stored in the outputs (a list ending with a null pointer)
// in order; outputs beyond the values are left alone, and a delimiter at the very end adds no
// empty value.
void ParseDelimitedValues(char const* delimiter, char* text, ...);
// Reads name=value pieces separated by the separator; each requested name (pairs of name and
// char** output, ending with a null name; at most 20) gets a pointer to its trimmed value in
// the text, which is changed in place. A piece without "=" ends the parsing. Keeps no state
// between calls.
void ParseNameValuePairs(char const* separator, char* text, ...);
// name=value pairs (pairs of name and value, ending with a null name or value; at most 20)
// joined by the separator. The output is a pointer: va_start may not name a reference.
void FormatNameValuePairs(char const* separator, std::string* output, ...);
// Groups the digits of the number at the start of the text (after white space and signs) with a
// comma after every third digit from the right, moving the rest right. The text is left as it is
// when the number is followed by anything but the end, white space or a full stop, or when the
// grouped text would not fit in the buffer's capacity (terminator included). Returns the first
// digit of the number.
char* InsertNumericCommas(char* text, std::size_t capacity);
