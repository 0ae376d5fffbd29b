#pragma once

#include <optional>
#include <string_view>

// The login server's reply texts, which come from the network: a status line ("0" for success,
// else a status number), then lines of "key=value", each ended by "\r\n". Every view points into
// the text that was parsed.
class TokenAuthReply {
public:
    static constexpr std::string_view lineEnd = "\r\n";

    // A reply whose status line starts with no digit (an empty one included) is malformed: a
    // page that is not the login server's must never pass for success.
    static std::optional<TokenAuthReply> parse(std::string_view body);

    // The status number; numbers too large for it saturate, so they never read as 0.
    unsigned int status() const { return m_status; }
    // The text after the status line.
    std::string_view text() const { return m_text; }

    // The value of the first line of the text that starts with the key, up to the line end or
    // the text's end, with white space removed at both ends; none when no line starts with it.
    std::optional<std::string_view> value(std::string_view key) const;
    // The token of a token reply: the value of the key's line, or the first line when no line
    // starts with the key. A token must end with a line end and must not be empty.
    std::optional<std::string_view> token(std::string_view key) const;

private:
    TokenAuthReply(unsigned int status, std::string_view text) : m_status(status), m_text(text) {}
    // The offset just after the key, at the start of the first line that begins with it.
    std::optional<std::size_t> lineAfter(std::string_view key) const;

    unsigned int m_status;
    std::string_view m_text;
};
