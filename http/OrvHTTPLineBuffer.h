#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The bytes of a message head as they arrive, handed out line by line, and after the head the
// start of the body. The buffer starts at 16 KiB, so that one read takes a usual head with the
// start of its body, and grows by doubling to at most maxSize; a peer that sends that much without
// ending its head has sent a head that is too large.
class OrvHTTPLineBuffer {
public:
    static constexpr std::uint32_t maxSize = 64 * 1024;
    static constexpr std::uint32_t initialSize = 16 * 1024;

    OrvHTTPLineBuffer() = default;
    OrvHTTPLineBuffer(OrvHTTPLineBuffer const&) = delete;
    OrvHTTPLineBuffer& operator=(OrvHTTPLineBuffer const&) = delete;

    // Free space for the next read (grown first when the buffer is full and below maxSize), and
    // its size; 0 when the buffer holds maxSize bytes. commit adds what a read put there.
    char* space(std::uint32_t& room);
    void commit(std::uint32_t count) { m_length += count; }
    // Copies as much of the bytes as fits; the count copied.
    std::uint32_t append(char const* bytes, std::uint32_t count);

    char const* data() const { return m_data.get() + m_start; }
    std::uint32_t length() const { return m_length; }
    bool full() const { return m_length == maxSize; }

    // Takes the next line: the bytes before the first line feed (a carriage return included), and
    // drops them with the line feed. The line lies in the buffer until it next takes bytes. False
    // when no complete line is buffered.
    bool getLine(std::string_view& line);
    // Whether the buffered bytes hold the end of a head: an empty line, ended by LF or CR LF (a
    // line of blanks is no empty line). Empty lines before the head are dropped first. Scans
    // only what arrived since the last call.
    bool headersComplete();
    // The position of the first occurrence of a text among the buffered bytes, or -1.
    long findString(std::string_view text) const;
    // Drops bytes from the front; a count of at least the length empties the buffer.
    void adjust(std::uint32_t count);

private:
    // Storage grows without being filled first: only what reads commit is ever looked at.
    std::unique_ptr<char[]> m_data;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_start = 0;   // where the buffered bytes begin in the storage
    std::uint32_t m_length = 0;  // how many there are
    std::uint32_t m_scanned = 0;  // bytes headersComplete has looked at without finding the end
};
