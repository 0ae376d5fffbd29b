// Relay protocol messages from the relay server: reading never goes outside the input, framing
// agrees with reading, and what reads writes and reads again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "prlsdk/p2p/OrvTurn.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const OrvTurn& codec = OrvTurn::Instance();
    const auto* bytes = reinterpret_cast<const char*>(data);
    const auto length = static_cast<unsigned>(size);
    OrvTurnMessage message;
    const int parsed = codec.ParseOrvTurnMessage(bytes, length, message);
    const int framed = codec.GetMessageLength(bytes, length);
    if (parsed == 0 && framed != static_cast<int>(size))
        std::abort();
    if (parsed == 0) {
        char encoded[2048];
        const int written = codec.EncodeOrvTurnMessage(message, encoded, sizeof encoded);
        OrvTurnMessage again;
        if (written < 0 || codec.ParseOrvTurnMessage(encoded, static_cast<unsigned>(written), again) != 0 ||
            again.type != message.type)
            std::abort();
    }
    return 0;
}
