#pragma once
// Small text helpers of the common library.

#include <string>

namespace orvcl {

// The upper-case and lower-case mappings of one character by the global locale.
char func_up(char c);
char func_lower(char c);
// Upper-cased and lower-cased copies, character by character.
std::string to_upper(const std::string& text);
std::string to_lower(const std::string& text);

// Empties the token, skips delimiter characters from the position, then takes the characters up
// to the next delimiter or the end of the text. Returns the position just past that delimiter
// (the text's length when the token ends the text), or -1 without a token when only delimiters,
// or nothing, follow the position.
int get_token(std::string& token, const std::string& text, int position, const char* delimiters);

} // namespace orvcl
