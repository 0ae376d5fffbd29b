#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Decodes a chunked body as its bytes arrive: size lines of hexadecimal digits (with optional
// extensions), each chunk's data followed by a line end, a last chunk of size 0 and trailer lines
// up to an empty line. Trailers are dropped. Sizes with anything but hexadecimal digits, or too
// large for 63 bits, and data not followed by a line end are malformed.
class NyxHTTPChunkDecoder {
public:
    enum class Status { NeedMore, Done, Malformed };

    // Hands the data bytes to the sink in order; the bytes after the body's end are left
    // unread. `consumed` tells how many input bytes were used.
    Status decode(char const* input, std::size_t length, std::size_t& consumed,
                  std::function<void(char const*, std::size_t)> const& sink);
    void reset();

private:
    enum class State { Size, Extension, SizeEnd, Data, DataEnd, DataLineEnd, Trailer, TrailerLineEnd, Done, Malformed };

    bool sizeLineDone();
    void trailerLineDone();

    State m_state = State::Size;
    std::string m_size;
    long long m_left = 0;
    bool m_lineEmpty = true;  // in the trailers: nothing yet on this line
};
