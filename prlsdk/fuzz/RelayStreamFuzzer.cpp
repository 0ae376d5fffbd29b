// A relay TCP stream as the media reads it: an answer taken from the front once whole, then the
// bytes behind it fed in pieces into the frame ring, whole frames taken after each piece. Nothing
// reads outside its buffers, every frame fits its limit and every loop ends.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "prlsdk/p2p/OrvTurnRelyClt.h"
#include "prlsdk/p2p/P2PCENonBlockingBufferedIO.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t piece = 1 + data[0] % 64;
    std::vector<char> stream(data + 1, data + size);
    char* cursor = stream.empty() ? nullptr : stream.data();
    auto remaining = static_cast<unsigned>(stream.size());
    OrvTurnMessage answer;
    if (OrvTurnRelyClt::Instance().HandleResponseMsg(cursor, remaining, answer) == -2)
        return 0;
    P2PCENonBlockingBufferedIO ring;
    std::vector<char> payload(5120);
    while (cursor && remaining > 0) {
        const auto count = static_cast<unsigned>(std::min<std::size_t>(piece, remaining));
        if (ring.put(cursor, static_cast<std::int32_t>(count)) != 0)
            return 0;
        cursor += count;
        remaining -= count;
        std::uint64_t length = 0;
        int result = 0;
        while ((result = ring.get(payload.data(), payload.size(), length)) == 0)
            if (length == 0 || length > payload.size())
                std::abort();
        if (result < 0)
            return 0; // the media ends on an invalid frame length
    }
    return 0;
}
