// Packets from the network: every input is read within its bounds, an accepted RTP packet's
// payload lies inside the buffer, and the receive statistics take any sequence.
#include <cstddef>
#include <cstdint>

#include "platform/vidbase/Rtp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vidbase::rtp::packet packet;
    if (vidbase::rtp::parse(data, size, packet) &&
        (packet.payload < data || packet.payload + packet.payload_size > data + size))
        __builtin_trap();
    vidbase::rtp::walk_rtcp(data, size, [&](int, int, const std::uint8_t* body, std::size_t body_size) {
        if (body < data || body + body_size > data + size)
            __builtin_trap();
    });
    vidbase::rtp::receive_statistics statistics;
    for (std::size_t at = 0; at + 2 <= size; at += 2)
        statistics.update(vidbase::rtp::read16(data + at), std::uint32_t(at * 3000), std::uint32_t(at * 2999));
    statistics.fraction_lost();
    return 0;
}
