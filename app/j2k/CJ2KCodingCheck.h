// What a received frame asks of the decoder, read from its main header and tile-part headers
// before the codec sees it. The webcam's encoder codes one quality layer at six resolutions, with
// 64 × 64 code-blocks and no precinct partition, and writes its coding style once, in the main
// header. The cost of decoding grows with the packets a frame declares (layers × resolutions ×
// precincts), not with its length: a frame of a few hundred bytes asking for a thousand layers of
// 2 × 2 precincts takes seconds and hundreds of MiB. So a frame is decoded only in the shape of
// such an encoder, with a few layers at most.
#pragma once

#include <cstdint>

class CJ2KCodingCheck {
public:
    static constexpr unsigned kMaxLayers = 4;
    static constexpr unsigned kMaxDecompositionLevels = 5; // six resolutions
    static constexpr unsigned kMinCodeBlockExponent = 5;   // 32 samples
    static constexpr unsigned kMaxCodeBlockExponent = 6;   // 64 samples

    // True when the codestream (SOC, then SIZ) holds one coding style of these bounds in its main
    // header, with default precincts, one quantisation default, and nothing in its tile-part
    // headers but quantisation, comments and packet lengths. A frame cut short passes as far as
    // its bytes go: what is missing asks for nothing.
    static bool Accepts(std::uint8_t const* bytes, int length);
};
