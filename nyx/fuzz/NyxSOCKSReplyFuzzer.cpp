// Feeds arbitrary bytes to the measure of SOCKS replies the way the connection reads them: byte
// by byte as far as the measure asks. A reply must never ask for bytes past its own end, and its
// length must stay within the largest possible reply.
#include "nyx/Network/NyxSOCKSReply.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    auto kind = static_cast<NyxSOCKSReply::Kind>(data[0] % 4);
    unsigned char const* reply = data + 1;
    size_t available = size - 1, have = 0;
    for (;;) {
        int missing = NyxSOCKSReply::missing(kind, reply, have);
        if (missing == NyxSOCKSReply::s_malformed || missing == 0)
            break;
        if (missing < 0 || have + static_cast<size_t>(missing) > 4 + 1 + 255 + 2)
            std::abort();
        if (have + static_cast<size_t>(missing) > available)
            break;  // a truncated reply: the connection waits for more
        have += static_cast<size_t>(missing);
    }
    return 0;
}
