// Arbitrary bytes as a chunked body, fed in two pieces: the decoder never hands out more bytes
// than it was given, and never reads past its input.
#include "kalo/HTTP/NyxHTTPChunkDecoder.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    char const* const bytes = reinterpret_cast<char const*>(data);
    NyxHTTPChunkDecoder decoder;
    std::size_t out = 0;
    auto const sink = [&](char const*, std::size_t n) { out += n; };
    std::size_t const half = size / 3;
    std::size_t consumed = 0;
    auto status = decoder.decode(bytes, half, consumed, sink);
    if (consumed > half)
        std::abort();
    if (status == NyxHTTPChunkDecoder::Status::NeedMore) {
        std::size_t rest = 0;
        decoder.decode(bytes + half, size - half, rest, sink);
        if (rest > size - half)
            std::abort();
    }
    if (out > size)
        std::abort();
    return 0;
}
