#pragma once

#include "kalo/HTTP/NyxHTTPMessage.h"

#include <cstddef>
#include <optional>
#include <string_view>

// Finds the end of a received message header, byte by byte as the bytes arrive: a start line of
// two tokens ends the header at its line end (HTTP/0.9), one of three tokens (the third runs to
// the line end) is followed by header lines up to an empty line. A line end inside the first two
// tokens makes the header malformed.
class NyxHTTPHeaderScanner {
public:
    enum Result : int { Malformed = 0, Incomplete = 1, Complete = 2 };

    // Scans the bytes from where the last call stopped up to fill. Complete leaves the position
    // on the header's last byte.
    Result CheckForResponseHeader(char const* data, std::size_t fill);
    void ResetResponseChecking();
    // Bytes through the header's end once Complete.
    std::size_t headerLength() const { return m_position + 1; }

private:
    std::size_t m_position = 0;
    int m_state = 0;
};

// Turns a complete header into a message. Each fails on a start line without a blank, an
// unknown method, an absolute target that is not HTTP/1.1 or has no slash after its host, a
// header line without a colon or with an empty name, and two Content-Length fields that differ.
class NyxHTTPHeaderParser {
public:
    NyxHTTPHeaderParser() = delete;

    // Request line: method, target (decoded; its query, decoded, apart) and version.
    static bool ParseRequestHeader(std::string_view header, NyxHTTPRequest& request);
    // Status line: version, code and text.
    static bool ParseResponseHeader(std::string_view header, NyxHTTPResponse& response);

    // A Content-Length value: decimal digits only, no sign, no blanks inside, at most 2^63 - 1.
    static std::optional<long long> ContentLength(std::string_view value);
    // A chunk size: hexadecimal digits only, at most 2^63 - 1.
    static std::optional<long long> ChunkSize(std::string_view digits);

private:
    // The header lines after the start line, each into AddHeaderField.
    static bool ParseFields(std::string_view lines, NyxHTTPMessage& message);
};
