// Packets of coded video from the network: a run of RTP packets (each after a 2-byte length) goes
// through the reorder buffer into the H.264 and H.263 depacketizers; every frame stays within
// its bound and nothing is read outside the input.
#include <cstddef>
#include <cstdint>

#include "platform/vidbase/Payload.h"
#include "platform/vidbase/Rtp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace rtp = vidbase::rtp;
    vidbase::payload::h264_depacketizer h264;
    vidbase::payload::h263_depacketizer h263;
    rtp::reorder_buffer reorder;
    const auto take = [&](const std::uint8_t* bytes, std::size_t length) {
        rtp::packet packet;
        if (!rtp::parse(bytes, length, packet))
            return;
        for (vidbase::payload::depacketizer* d : {static_cast<vidbase::payload::depacketizer*>(&h264),
                                                   static_cast<vidbase::payload::depacketizer*>(&h263)}) {
            d->add(packet);
            if (d->ready() && d->completed().data.size() > rtp::max_frame_size)
                __builtin_trap();
        }
    };
    const auto lost = [&] {
        h264.lost();
        h263.lost();
    };
    std::size_t at = 0;
    std::chrono::nanoseconds arrived{0};
    while (size - at >= 2) {
        const std::size_t length = std::min<std::size_t>(rtp::read16(data + at), size - at - 2);
        at += 2;
        rtp::packet packet;
        if (rtp::parse(data + at, length, packet))
            reorder.add(packet.sequence, data + at, length, arrived += std::chrono::milliseconds(10), take, lost);
        at += length;
    }
    return 0;
}
