#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Decodes a chunked body as its bytes arrive, in pieces of any size: size lines, chunk data and
// the line end after it, the last chunk and the trailer lines up to the empty line. It consumes
// no byte past the end of the body, so what follows stays with the caller. Framing that breaks
// the rules (a size that is not hex or does not fit 32 bits, data longer than its size, lines
// beyond their limits) is malformed, for good.
class OrvHTTPChunkDecoder {
public:
    enum class Status { NeedMore, Done, Malformed };

    static constexpr std::size_t maxLineLength = 4096;
    static constexpr std::size_t maxTrailerLength = 64 * 1024;

    // Consumes input and writes body bytes to the output until the input is used up, the output
    // is full, the body has ended or the framing has failed; adds the counts to consumed and
    // produced.
    Status decode(char const* input, std::size_t inputLength, char* output, std::size_t outputCapacity,
                  std::size_t& consumed, std::size_t& produced);

    Status status() const;
    // Whether the body is whole if the input ends here: after the empty line, or right after the
    // last chunk's size line (a peer that closes instead of sending the empty line loses nothing).
    bool completeAtEnd() const;

private:
    enum class State { SizeLine, Data, DataEnd, Trailer, Done, Failed };

    // Gathers bytes up to a line feed into m_line; true once the line is whole (without its CR LF).
    bool gatherLine(char const* input, std::size_t length, std::size_t& consumed, std::size_t limit);
    void endLine();

    State m_state = State::SizeLine;
    std::uint32_t m_remaining = 0;
    std::size_t m_trailerLength = 0;
    std::string m_line;
};
