/*
 * Cuts and checks SIP text, mostly without copying it: the pieces that trim, split and cut return
 * are views into the caller's text and are valid only as long as that text is. unquote and quote
 * build new strings. Bad input is not reported by throwing: the checks answer false, parseNumber
 * answers nullopt, and the other helpers give back what they can.
 */
#include "platform/resip/ParseUtil.h"

#include <strings.h>

#include <algorithm>

namespace resip {

bool equalNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view trim(std::string_view text)
{
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        return {};
    }
    size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

bool isToken(std::string_view text)
{
    if (text.empty()) {
        return false;
    }
    for (unsigned char c : text) {
        // Setting bit 0x20 folds upper case onto lower case, so 'A' (0x41) is tested as 'a'
        // (0x61). c is unsigned so that bytes from 0x80 up compare as large values and fail.
        bool alnum = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
        if (!alnum && std::string_view("-.!%*_+`'~").find(static_cast<char>(c)) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool isDisplayName(std::string_view name)
{
    if (name.starts_with('"')) {
        return name.ends_with('"');
    }
    for (size_t start = 0; start < name.size();) {
        size_t end = std::min(name.find_first_of(" \t", start), name.size());
        if (end > start && !isToken(name.substr(start, end - start))) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    bool quoted = false;
    int angle = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '\\') {
                // Skips the escaped character, so that in "a\",b" the inner quote does not end the
                // string and the comma does not split.
                ++i;
            } else if (c == '"') {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == '<') {
            ++angle;
        } else if (c == '>' && angle > 0) {
            --angle;
        } else if (c == separator && angle == 0) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(text.substr(start));
    return parts;
}

std::vector<std::string_view> cut(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

std::string unquote(std::string_view text)
{
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
        return std::string(text);
    }
    std::string out;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        // A backslash right before the closing quote has nothing to escape and is kept as text.
        if (text[i] == '\\' && i + 2 < text.size()) {
            ++i;
        }
        out += text[i];
    }
    return out;
}

std::string quote(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + '"';
}

std::optional<unsigned long long> parseNumber(std::string_view digits, unsigned long long limit)
{
    if (digits.empty() || digits.size() > 20) {
        return std::nullopt;
    }
    unsigned long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        unsigned digit = static_cast<unsigned>(c - '0');
        // Tests before multiplying, so that value cannot wrap: with limit 255 and value 25, digit
        // 5 passes as (255 - 5) / 10 is 25, while digit 6 gives 24 and is refused. The subtraction
        // is unsigned, so limit must be at least 9.
        if (value > (limit - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

} // namespace resip
