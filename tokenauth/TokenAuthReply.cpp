#include "tokenauth/TokenAuthReply.h"

#include <limits>

namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    std::size_t const first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<TokenAuthReply> TokenAuthReply::parse(std::string_view body) {
    std::size_t const end = body.find(lineEnd);
    std::string_view const statusLine = body.substr(0, end);
    if (statusLine.empty() || !isDigit(statusLine.front()))
        return std::nullopt;
    constexpr unsigned int most = std::numeric_limits<unsigned int>::max();
    unsigned int status = 0;
    for (std::size_t i = 0; i < statusLine.size() && isDigit(statusLine[i]); ++i) {
        unsigned int const digit = static_cast<unsigned int>(statusLine[i] - '0');
        status = status > (most - digit) / 10 ? most : status * 10 + digit;
    }
    std::string_view const text = end == std::string_view::npos ? std::string_view() : body.substr(end + lineEnd.size());
    return TokenAuthReply(status, text);
}

std::optional<std::size_t> TokenAuthReply::lineAfter(std::string_view key) const {
    if (key.empty())
        return std::nullopt;
    for (std::size_t start = 0; start < m_text.size();) {
        if (m_text.substr(start).starts_with(key))
            return start + key.size();
        std::size_t const end = m_text.find(lineEnd, start);
        if (end == std::string_view::npos)
            break;
        start = end + lineEnd.size();
    }
    return std::nullopt;
}

std::optional<std::string_view> TokenAuthReply::value(std::string_view key) const {
    std::optional<std::size_t> const start = lineAfter(key);
    if (!start)
        return std::nullopt;
    return trimmed(m_text.substr(*start, m_text.find(lineEnd, *start) - *start));
}

std::optional<std::string_view> TokenAuthReply::token(std::string_view key) const {
    std::size_t const start = lineAfter(key).value_or(0);
    std::size_t const end = m_text.find(lineEnd, start);
    if (end == std::string_view::npos)
        return std::nullopt;
    std::string_view const token = trimmed(m_text.substr(start, end - start));
    if (token.empty())
        return std::nullopt;
    return token;
}
