// Chunked bodies from a peer. Decoding the input whole and byte by byte through a small output
// must agree on the outcome and the body, and on the bytes consumed unless the framing failed.
#include "http/OrvHTTPChunkDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct Outcome {
    OrvHTTPChunkDecoder::Status status = OrvHTTPChunkDecoder::Status::NeedMore;
    std::string body;
    std::size_t consumed = 0;
};

Outcome decode(char const* input, std::size_t size, std::size_t piece, std::size_t outputSize) {
    OrvHTTPChunkDecoder decoder;
    Outcome outcome;
    std::string output(outputSize, '\0');
    while (outcome.consumed < size && outcome.status == OrvHTTPChunkDecoder::Status::NeedMore) {
        std::size_t const n = std::min(piece, size - outcome.consumed);
        std::size_t consumed = 0;
        std::size_t produced = 0;
        outcome.status = decoder.decode(input + outcome.consumed, n, output.data(), output.size(), consumed, produced);
        outcome.consumed += consumed;
        outcome.body.append(output.data(), produced);
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    auto const* input = reinterpret_cast<char const*>(data);
    Outcome const whole = decode(input, size, size ? size : 1, 1 << 16);
    Outcome const pieces = decode(input, size, 1, 7);
    bool const malformed = whole.status == OrvHTTPChunkDecoder::Status::Malformed;
    if (whole.status != pieces.status || whole.body != pieces.body || (!malformed && whole.consumed != pieces.consumed))
        std::abort();
    return 0;
}
