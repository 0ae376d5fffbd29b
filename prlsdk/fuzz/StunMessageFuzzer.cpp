// STUN messages from the network: parsing never reads outside the input, what parses encodes and
// parses again, and the responder answers or refuses without fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "prlsdk/p2p/p2p_stun.h"

using namespace p2p_stun;

// The first half checks that parsing and encoding agree, the second feeds the same raw bytes to
// the responder, even when parsing refused them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const char*>(data);
    const auto length = static_cast<unsigned>(size);
    StunMessage message;
    if (stunParseMessage(bytes, length, message, false)) {
        char encoded[STUN_MAX_MESSAGE_SIZE];
        // Zero bytes written counts as a failure to encode. What was written has to parse again
        // with the same msgType; the other fields are not compared.
        const unsigned written = stunEncodeMessage(message, encoded, sizeof encoded, StunAtrString{}, false);
        StunMessage again;
        if (written == 0 || !stunParseMessage(encoded, written, again, false) || again.msgType != message.msgType)
            std::abort();
    }
    StunMessage response;
    StunAddress4 destination{};
    StunAtrString key{};
    bool changePort = false, changeIp = false;
    // 0x7f000001 spells 127.0.0.1. A false result is an accepted outcome, but after true the
    // response must encode to at least one byte.
    if (stunServerProcessMsg(bytes, length, {5000, 0x7f000001}, {3478, 0x7f000001}, {3479, 0x7f000001}, &response,
                             &destination, &key, &changePort, &changeIp, false)) {
        char encoded[STUN_MAX_MESSAGE_SIZE];
        if (stunEncodeMessage(response, encoded, sizeof encoded, StunAtrString{}, false) == 0)
            std::abort();
    }
    return 0;
}
