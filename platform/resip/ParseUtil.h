#pragma once

// Small text helpers of the SIP grammar shared by the parsers of this layer.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace resip {

bool equalNoCase(std::string_view a, std::string_view b);
// Without leading and trailing blanks and tabs.
std::string_view trim(std::string_view text);
// RFC 3261 token characters only, and at least one.
bool isToken(std::string_view text);
// RFC 3261's display-name: tokens apart by linear white space (blanks and tabs), or a quoted string.
bool isDisplayName(std::string_view name);
// Splits at separator outside double quotes and angle brackets; always at least one part.
std::vector<std::string_view> split(std::string_view text, char separator);
// Splits at every separator, quoted or bracketed or not; always at least one part.
std::vector<std::string_view> cut(std::string_view text, char separator);
// The text of a quoted string with its escapes resolved; other text unchanged.
std::string unquote(std::string_view text);
std::string quote(std::string_view text);
// An unsigned decimal number that fits limit; nothing for anything else.
std::optional<unsigned long long> parseNumber(std::string_view digits, unsigned long long limit);

} // namespace resip
