// RTP and RTCP as the engine reads them from the network: every field is checked against the
// end of the buffer before it is used, and the receive statistics follow RFC 3550 (sequence
// numbers of A.1, interarrival jitter of A.8).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vidbase::rtp {

constexpr std::size_t header_size = 12;

struct packet {
    bool marker = false;
    std::uint8_t payload_type = 0;
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t ssrc = 0;
    std::uint8_t csrc_count = 0;
    const std::uint8_t* payload = nullptr;
    std::size_t payload_size = 0;
};

// Reads an RTP packet: version 2, CSRC list, header extension and padding all within the
// buffer. False for anything else; out is then unspecified.
bool parse(const std::uint8_t* data, std::size_t length, packet& out);

// Walks a compound RTCP packet: every packet version 2, its length word within the buffer, the
// report count within its packet. Calls visit(type, count, body, body_size) for each; false (after
// the packets before it) at the first malformed one.
template <class Visit>
bool walk_rtcp(const std::uint8_t* data, std::size_t length, Visit visit);

// The receive side of one source, RFC 3550 A.1 and A.8.
class receive_statistics {
public:
    // Takes a packet's sequence number and its arrival and RTP times (both in 90 kHz units);
    // false when the packet is to be dropped (a source still on probation or a wild jump).
    bool update(std::uint16_t sequence, std::uint32_t arrival, std::uint32_t timestamp);

    std::uint32_t extended_max() const { return cycles_ + max_sequence_; }
    std::uint32_t expected() const { return received_ ? extended_max() - base_sequence_ + 1 : 0; }
    std::int64_t cumulative_lost() const { return std::int64_t(expected()) - received_; }
    std::uint32_t jitter() const { return jitter_ >> 4; }
    std::uint32_t received() const { return received_; }
    // The fraction lost since the last call, in 1/256 units, as a receiver report carries it.
    std::uint8_t fraction_lost();

private:
    void restart(std::uint16_t sequence);

    bool started_ = false;
    std::uint16_t max_sequence_ = 0;
    std::uint32_t cycles_ = 0;
    std::uint32_t base_sequence_ = 0;
    std::uint32_t bad_sequence_ = 0x10001; // RTP_SEQ_MOD + 1: none
    int probation_ = 0;
    std::uint32_t received_ = 0;
    std::uint32_t expected_prior_ = 0;
    std::uint32_t received_prior_ = 0;
    std::uint32_t jitter_ = 0; // scaled by 16
    std::int64_t transit_ = 0;
    bool have_transit_ = false;
};

inline std::uint16_t read16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }
inline std::uint32_t read32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

template <class Visit>
bool walk_rtcp(const std::uint8_t* data, std::size_t length, Visit visit)
{
    if (data == nullptr || length < 4)
        return false;
    std::size_t at = 0;
    while (at < length) {
        if (length - at < 4)
            return false;
        const std::uint8_t* head = data + at;
        if (head[0] >> 6 != 2)
            return false;
        const std::size_t size = (std::size_t(read16(head + 2)) + 1) * 4;
        if (size > length - at)
            return false;
        const int count = head[0] & 0x1f;
        const int type = head[1];
        // Sender and receiver reports carry their report blocks inside the stated length.
        const std::size_t fixed = type == 200 ? 28 : type == 201 ? 8 : 4;
        if ((type == 200 || type == 201) && fixed + std::size_t(count) * 24 > size)
            return false;
        if (type == 203 && 4 + std::size_t(count) * 4 > size)
            return false;
        visit(type, count, head + 4, size - 4);
        at += size;
    }
    return true;
}

} // namespace vidbase::rtp
