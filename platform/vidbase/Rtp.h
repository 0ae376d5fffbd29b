// RTP and RTCP as the engine reads them from the network: every field is checked against the
// end of the buffer before it is used, and the receive statistics follow RFC 3550 (sequence
// numbers of A.1, interarrival jitter of A.8).
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vidbase::rtp {

constexpr std::size_t header_size = 12;

struct packet {
    bool marker = false;
    std::uint8_t payload_type = 0;
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t ssrc = 0;
    std::uint8_t csrc_count = 0;
    const std::uint8_t* csrcs = nullptr; // csrc_count 32-bit words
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
    bool update(std::uint16_t sequence, std::uint32_t arrival, std::uint32_t timestamp)
    {
        const bool taken = update(sequence);
        if (taken)
            arrived(arrival, timestamp);
        return taken;
    }
    // The sequence half of update, and the jitter half: a receiver of video may take the jitter
    // of a frame's first packet only, since a frame's packets share one RTP time.
    bool update(std::uint16_t sequence);
    void arrived(std::uint32_t arrival, std::uint32_t timestamp);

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

// Raw I420 in our own framing: after the RTP header, the picture's width and height (16 bits
// each) and the fragment's offset into the frame (32 bits), then the fragment. Fragments hold
// fragment_size bytes of the frame, the last one the rest; its packet carries the marker.
constexpr std::size_t raw_header_size = 8;
constexpr std::size_t max_packet_payload = 1200;
constexpr std::size_t raw_fragment_size = max_packet_payload - raw_header_size;
constexpr int max_picture_side = 4096;
constexpr std::size_t max_frame_size = 4u << 20;

// The sending side of one source: random SSRC and first sequence number.
struct source {
    std::uint32_t ssrc = 0;
    std::uint16_t sequence = 0;
};

// Sends a frame as packets through send(data, length), each at most 12 + 1200 bytes.
template <class Send>
void packetize_raw(source& from, std::uint8_t payload_type, std::uint32_t timestamp, const std::uint8_t* frame,
                   std::size_t size, int width, int height, Send send);

// Puts a raw frame together from its fragments, within the bounds above; a fragment of a newer
// frame drops the unfinished one.
class raw_assembler {
public:
    // True when this packet completed its frame, which frame() then holds.
    bool add(const packet& fragment);
    const std::vector<std::uint8_t>& frame() const { return frame_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    std::vector<std::uint8_t> frame_;
    std::vector<bool> have_;
    std::size_t missing_ = 0;
    std::uint32_t timestamp_ = 0;
    int width_ = 0, height_ = 0;
    bool open_ = false;
    bool done_ = false; // the frame of timestamp_ is complete
};

// Puts received packets back in sequence order. A packet in order passes at once without a copy;
// one that comes early waits (copied) until the gap before it fills, or until `hold` later packets
// wait behind the gap or the first of them has waited `hold_time`, when the gap counts as lost (a
// stream of few packets a frame would otherwise stall for many frames at each loss). A late packet
// or a duplicate is dropped; a jump of a window or more starts the order afresh.
class reorder_buffer {
public:
    static constexpr int window = 64;
    static constexpr int hold = 8;
    static constexpr std::chrono::nanoseconds hold_time = std::chrono::milliseconds(200);

    // Calls deliver(data, size) for every packet that is next in order and lost() once for each
    // packet given up on, and once for a jump (before the packet after it). `arrived` is the
    // packet's arrival on a steady clock.
    template <class Deliver, class Lost>
    void add(std::uint16_t sequence, const std::uint8_t* data, std::size_t size, std::chrono::nanoseconds arrived,
             Deliver deliver, Lost lost);
    std::uint32_t dropped() const { return dropped_; } // late packets and duplicates

private:
    struct slot {
        bool held = false;
        std::chrono::nanoseconds arrived{0};
        std::vector<std::uint8_t> bytes;
    };
    // Whether the gap at next_ has lasted long enough to be given up on at `now`.
    bool overdue(std::chrono::nanoseconds now) const;
    template <class Deliver, class Lost>
    void drain(Deliver& deliver, Lost& lost, bool give_up_all, std::chrono::nanoseconds now);

    bool started_ = false;
    std::uint16_t next_ = 0;
    int held_ = 0;
    std::uint32_t dropped_ = 0;
    std::array<slot, window> slots_;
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

template <class Deliver, class Lost>
void reorder_buffer::add(std::uint16_t sequence, const std::uint8_t* data, std::size_t size,
                         std::chrono::nanoseconds arrived, Deliver deliver, Lost lost)
{
    if (!started_) {
        started_ = true;
        next_ = sequence;
    }
    const int ahead = std::int16_t(std::uint16_t(sequence - next_));
    if (ahead < 0 && ahead > -window) {
        ++dropped_;
        return;
    }
    if (ahead < 0 || ahead >= window) { // a jump: what waits goes out, and the order starts here
        drain(deliver, lost, true, arrived);
        lost();
        next_ = sequence;
    }
    if (next_ == sequence) {
        ++next_;
        deliver(data, size);
        drain(deliver, lost, false, arrived);
        return;
    }
    slot& waiting = slots_[sequence % window];
    if (waiting.held) {
        ++dropped_;
        return;
    }
    waiting.held = true;
    waiting.arrived = arrived;
    waiting.bytes.assign(data, data + size);
    ++held_;
    drain(deliver, lost, false, arrived);
}

inline bool reorder_buffer::overdue(std::chrono::nanoseconds now) const
{
    if (held_ >= hold)
        return true;
    for (int ahead = 1; ahead < window; ++ahead)
        if (const slot& waiting = slots_[std::uint16_t(next_ + ahead) % window]; waiting.held)
            return now - waiting.arrived >= hold_time;
    return false;
}

template <class Deliver, class Lost>
void reorder_buffer::drain(Deliver& deliver, Lost& lost, bool give_up_all, std::chrono::nanoseconds now)
{
    while (held_ > 0) {
        slot& first = slots_[next_ % window];
        if (!first.held) {
            if (!give_up_all && !overdue(now))
                return;
            lost();
            ++next_;
            continue;
        }
        first.held = false;
        --held_;
        ++next_;
        deliver(first.bytes.data(), first.bytes.size());
    }
}

inline void write16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
inline void write32(std::uint8_t* p, std::uint32_t v)
{
    write16(p, v >> 16);
    write16(p + 2, v);
}

// Writes the 12-byte header of the source's next packet.
inline void write_header(std::uint8_t* packet, source& from, std::uint8_t payload_type, std::uint32_t timestamp,
                         bool marker)
{
    packet[0] = 0x80;
    packet[1] = std::uint8_t((marker ? 0x80 : 0) | (payload_type & 0x7f));
    write16(packet + 2, from.sequence++);
    write32(packet + 4, timestamp);
    write32(packet + 8, from.ssrc);
}

template <class Send>
void packetize_raw(source& from, std::uint8_t payload_type, std::uint32_t timestamp, const std::uint8_t* frame,
                   std::size_t size, int width, int height, Send send)
{
    std::uint8_t packet[header_size + max_packet_payload];
    for (std::size_t offset = 0; offset < size; offset += raw_fragment_size) {
        const std::size_t length = std::min(raw_fragment_size, size - offset);
        write_header(packet, from, payload_type, timestamp, offset + length == size);
        write16(packet + 12, std::uint32_t(width));
        write16(packet + 14, std::uint32_t(height));
        write32(packet + 16, std::uint32_t(offset));
        std::copy(frame + offset, frame + offset + length, packet + header_size + raw_header_size);
        send(packet, int(header_size + raw_header_size + length));
    }
}

} // namespace vidbase::rtp
