// Arbitrary bytes as a received webcam frame: the header check, then decoding into the bitmap,
// twice, so that a frame after a failed one meets whatever state the failure left.
#include <cstdint>

#include "app/j2k/CJ2KExpand.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static CJ2KExpand decoder;
    static CDibCocoa bitmap;
    auto const* bytes = reinterpret_cast<char const*>(data);
    int const length = size > 1 << 20 ? 1 << 20 : int(size);
    for (int round = 0; round < 2; ++round)
        if (decoder.ReadInput(bytes, length))
            decoder.Expand(&bitmap);
    return 0;
}
