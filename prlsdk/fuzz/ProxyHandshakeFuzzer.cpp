// A proxy's replies to the link's tunnel handshake: the first byte picks the kind (SOCKS 4,
// SOCKS 5 with a user, HTTP CONNECT), the second the size of the pieces the rest arrives in.
#include "prlsdk/st_rsip_protocol/ProxyHandshake.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    rmp::proxy_profile proxy;
    proxy.kind = 1 + data[0] % 3;
    proxy.user = "user";
    proxy.password = "password";
    const size_t piece = 1 + data[1] % 16;
    resip::ProxyHandshake handshake(proxy, 0x0100007f, 5060);
    if (handshake.start().empty())
        return 0;
    std::string input, reply;
    for (size_t at = 2; at < size; at += piece) {
        input.append(reinterpret_cast<const char*>(data) + at, std::min(piece, size - at));
        if (handshake.consume(input, reply) != resip::ProxyHandshake::Result::more)
            break;
    }
    return 0;
}
