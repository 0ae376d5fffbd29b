// Relay answers read one after another from a stream buffer: every call consumes a whole message
// or nothing, never reads past the bytes, and the loop ends.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "prlsdk/p2p/OrvTurnRelyClt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<char> stream(data, data + size);
    char* cursor = stream.empty() ? nullptr : stream.data();
    auto remaining = static_cast<unsigned>(stream.size());
    OrvTurnMessage message;
    while (cursor) {
        const unsigned before = remaining;
        const int result = OrvTurnRelyClt::Instance().HandleResponseMsg(cursor, remaining, message);
        if (result == -2) {
            if (remaining != before)
                std::abort();
            break;
        }
        if (remaining >= before || (remaining == 0) != (cursor == nullptr))
            std::abort();
    }
    return 0;
}
