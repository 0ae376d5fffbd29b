// Packets of coded video from the network: a run of RTP packets (each after a 2-byte length) goes
// through the reorder buffer and the receive statistics into the H.264, H.263 and raw frame
// builders; every frame stays within its bound and nothing is read outside the input. Every coded
// frame completed is sent again through the sender's packetizer of its format into a fresh
// depacketizer: an H.264 frame whose NAL units, as its start codes split it, are all plain ones
// (forbidden bit clear, types 1 to 23) comes out whole again. (An encoder's NAL units hold no
// start code; the network's may, and split there they may be no NAL units at all.)
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/vidbase/Payload.h"
#include "platform/vidbase/Rtp.h"

namespace {

namespace payload = vidbase::payload;
namespace rtp = vidbase::rtp;

bool plainNalUnitsOnly(const std::vector<std::uint8_t>& frame)
{
    bool only = true;
    payload::each_nal(frame.data(), frame.size(), [&](const std::uint8_t* nal, std::size_t) {
        only = only && !(nal[0] & 0x80) && (nal[0] & 0x1f) >= 1 && (nal[0] & 0x1f) <= 23;
    });
    return only;
}

// The frame as the sender packetizes it, depacketized by a fresh depacketizer of the format:
// whether the last packet completed a frame without a malformed payload.
bool sentAgain(payload::format format, const payload::frame& frame)
{
    const auto again = payload::make_depacketizer(format);
    std::uint16_t sequence = 0;
    bool whole = true, completed = false;
    const payload::emit_payload emit = [&](const std::uint8_t* data, std::size_t size, bool last) {
        std::vector<std::uint8_t> bytes(rtp::header_size + size);
        bytes[0] = 0x80;
        bytes[1] = std::uint8_t((last ? 0x80 : 0) | (frame.payload_type & 0x7f));
        bytes[2] = std::uint8_t(sequence >> 8);
        bytes[3] = std::uint8_t(sequence++);
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = std::uint8_t(frame.timestamp >> (24 - 8 * i));
        std::copy(data, data + size, bytes.begin() + rtp::header_size);
        rtp::packet packet;
        if (!rtp::parse(bytes.data(), bytes.size(), packet))
            __builtin_trap(); // the sender writes what the reader reads
        whole = again->add(packet) && whole;
        completed = again->ready();
    };
    if (format == payload::format::h264)
        payload::packetize_h264(frame.data.data(), frame.data.size(), rtp::max_packet_payload, emit);
    else
        payload::packetize_h263(frame.data.data(), frame.data.size(), rtp::max_packet_payload, emit);
    if (completed && again->completed().data.size() > rtp::max_frame_size)
        __builtin_trap();
    return whole && completed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    payload::h264_depacketizer h264;
    payload::h263_depacketizer h263;
    rtp::raw_assembler raw;
    rtp::reorder_buffer reorder;
    rtp::receive_statistics statistics;
    std::uint32_t packets = 0;
    const auto take = [&](const std::uint8_t* bytes, std::size_t length) {
        rtp::packet packet;
        if (!rtp::parse(bytes, length, packet))
            return;
        statistics.update(packet.sequence, packets * 900u, packet.timestamp);
        for (auto [d, format] : {std::pair<payload::depacketizer*, payload::format>{&h264, payload::format::h264},
                                 {&h263, payload::format::h263}}) {
            d->add(packet);
            if (!d->ready())
                continue;
            const payload::frame& frame = d->completed();
            if (frame.data.size() > rtp::max_frame_size)
                __builtin_trap();
            const payload::frame copy = frame;
            if (!sentAgain(format, copy) && format == payload::format::h264 && !copy.data.empty() && plainNalUnitsOnly(copy.data))
                __builtin_trap();
        }
        if (raw.add(packet) && raw.frame().size() > rtp::max_frame_size)
            __builtin_trap();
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
        if (rtp::parse(data + at, length, packet)) {
            ++packets;
            reorder.add(packet.sequence, data + at, length, arrived += std::chrono::milliseconds(10), take, lost);
        }
        at += length;
    }
    if (statistics.received() > packets)
        __builtin_trap();
    statistics.fraction_lost();
    return 0;
}
