/*
 * Cuts coded H.264 and H.263 frames into RTP payloads and puts received payloads back together
 * into frames. Sending is stateless: a packetizer walks the frame and hands each payload to emit
 * with a flag that is true on the frame's last one. Receiving keeps state: add groups packets by
 * timestamp, take of the format's class unpacks each payload into open_, and the marker bit moves
 * a sound frame to done_. A loss or a malformed payload spoils the whole frame, so a frame with a
 * known gap never becomes ready. Packets must therefore be added in sending order, with lost
 * called at a gap.
 */
#include "platform/vidbase/Payload.h"

#include <algorithm>
#include <cstring>

namespace vidbase::payload {
namespace {

constexpr std::uint8_t start_code[] = {0, 0, 0, 1};

// NAL unit types of RFC 6184 and H.264 7.4.1.
constexpr int nal_idr = 5, nal_sps = 7, nal_stap_a = 24, nal_fu_a = 28;

// Where the next start code of an Annex B stream begins at or after `from` (size when none), and
// how long it is.
std::size_t find_start(const std::uint8_t* s, std::size_t size, std::size_t from, std::size_t& length)
{
    for (std::size_t i = from; i + 3 <= size; ++i) {
        if (s[i] == 0 && s[i + 1] == 0) {
            if (s[i + 2] == 1) {
                length = 3;
                return i;
            }
            // The four-byte form is taken whole; matching only its last three bytes would leave
            // its first zero at the end of the preceding NAL unit.
            if (s[i + 2] == 0 && i + 4 <= size && s[i + 3] == 1) {
                length = 4;
                return i;
            }
        }
    }
    length = 0;
    return size;
}

// Byte offsets where an H.263 picture or group-of-blocks start code (sixteen zero bits and a one)
// begins on a byte.
std::vector<std::size_t> h263_starts(const std::uint8_t* p, std::size_t size)
{
    std::vector<std::size_t> starts{0};
    // Offset 0 is already in the list, so the search begins at 1 and the picture's own start code
    // isn't entered twice.
    for (std::size_t i = 1; i + 2 < size; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && (p[i + 2] & 0x80))
            starts.push_back(i);
    return starts;
}

// The bits of an H.263 picture header (H.263 5.1): after the 22-bit start code, the 8-bit
// temporal reference and the type, whose bits 6 to 8 are the source format and bit 9 the coding
// type (0: intra).
int header_bits(const std::uint8_t* p, std::size_t size, int first, int count)
{
    int value = 0;
    for (int bit = first; bit < first + count; ++bit) {
        const std::size_t byte = std::size_t(bit) / 8;
        // Bits count from the top of byte 0, so bit 35 is byte 4 shifted right by 4. Bits past the
        // end read as zero.
        const int set = byte < size ? (p[byte] >> (7 - bit % 8)) & 1 : 0;
        value = value << 1 | set;
    }
    return value;
}

} // namespace

// Visits the NAL units without their start codes, as pointers into the stream. Bytes before the
// first start code are skipped, and so are empty units; a stream without a start code gives no
// visit.
void each_nal(const std::uint8_t* stream, std::size_t size,
              const std::function<void(const std::uint8_t*, std::size_t)>& visit)
{
    std::size_t length;
    std::size_t at = find_start(stream, size, 0, length);
    while (at < size) {
        const std::size_t begin = at + length;
        std::size_t next_length;
        const std::size_t next = find_start(stream, size, begin, next_length);
        if (next > begin)
            visit(stream + begin, next - begin);
        at = next;
        length = next_length;
    }
}

void packetize_h264(const std::uint8_t* stream, std::size_t size, std::size_t max_payload, const emit_payload& emit)
{
    std::vector<std::pair<const std::uint8_t*, std::size_t>> nals;
    // Collected before anything is emitted, because the last unit has to be known to set the flag
    // on its final payload.
    each_nal(stream, size, [&](const std::uint8_t* nal, std::size_t length) { nals.emplace_back(nal, length); });
    std::vector<std::uint8_t> fragment(max_payload);
    for (std::size_t n = 0; n < nals.size(); ++n) {
        const auto [nal, length] = nals[n];
        const bool last_nal = n + 1 == nals.size();
        if (length <= max_payload) {
            emit(nal, length, last_nal);
            continue;
        }
        // FU-A (RFC 6184 5.8): the indicator keeps the NAL's F and NRI bits, the header its type.
        const std::size_t room = max_payload - 2;
        // Starts at 1 since the NAL header byte travels split over the two FU-A bytes. With
        // max_payload 1000 and a 2500-byte unit, room is 998 and the parts are 998, 998 and 503
        // bytes. max_payload must be above 2. The buffer is reused, so emit has to be done with
        // the bytes when it returns.
        for (std::size_t at = 1; at < length; at += room) {
            const std::size_t part = std::min(room, length - at);
            const bool first = at == 1, last = at + part == length;
            fragment[0] = std::uint8_t((nal[0] & 0xe0) | nal_fu_a);
            fragment[1] = std::uint8_t((first ? 0x80 : 0) | (last ? 0x40 : 0) | (nal[0] & 0x1f));
            std::memcpy(fragment.data() + 2, nal + at, part);
            emit(fragment.data(), part + 2, last && last_nal);
        }
    }
}

void packetize_h263(const std::uint8_t* picture, std::size_t size, std::size_t max_payload, const emit_payload& emit)
{
    // The fields read below end at bit 38, which lies in the fifth byte.
    if (size < 5)
        return;
    // Mode A header (RFC 2190 5.1): F, P, SBIT and EBIT 0; the source format; I; TR.
    const int source_format = header_bits(picture, size, 35, 3);
    const bool inter = header_bits(picture, size, 38, 1) != 0;
    const int temporal_reference = header_bits(picture, size, 22, 8);
    const std::uint8_t head[4] = {0, std::uint8_t(source_format << 5 | (inter ? 0x10 : 0)), 0,
                                  std::uint8_t(temporal_reference)};
    const std::size_t room = max_payload - sizeof head;
    std::vector<std::uint8_t> packet(max_payload);
    std::memcpy(packet.data(), head, sizeof head);
    auto starts = h263_starts(picture, size);
    starts.push_back(size);
    std::size_t begin = 0;
    // With room 1000 and starts 0, 400, 900 and 1500 (the size), the group at 400 still fits, so
    // bytes 0 to 900 go out together and 900 to 1500 follow as the last payload.
    for (std::size_t s = 1; s < starts.size(); ++s) {
        // Gather whole groups while they fit; a group longer than a payload is cut on bytes.
        const bool fits_next = s + 1 < starts.size() && starts[s + 1] - begin <= room;
        if (fits_next)
            continue;
        const std::size_t end = starts[s];
        for (std::size_t at = begin; at < end; at += room) {
            const std::size_t part = std::min(room, end - at);
            std::memcpy(packet.data() + sizeof head, picture + at, part);
            emit(packet.data(), part + sizeof head, at + part == size);
        }
        begin = end;
    }
}

// Returns false only when this packet's payload was refused; whether a frame is complete is told
// by ready_. The rest of a spoiled frame is passed over unparsed and returns true, so a bad frame
// is reported once.
bool depacketizer::add(const rtp::packet& packet)
{
    ready_ = false;
    if (!started_ || packet.timestamp != open_.timestamp) {
        // A new frame; an open one that never saw its marker is dropped.
        open_.data.clear();
        open_.config.clear();
        open_.key = false;
        open_.timestamp = packet.timestamp;
        open_.payload_type = packet.payload_type;
        started_ = true;
        spoiled_ = false;
        restart();
    }
    // Comes after the reset for a new frame, so a loss just before a frame's first packet spoils
    // that frame: the missing packet may have been its beginning.
    if (lost_) {
        spoiled_ = true;
        lost_ = false;
    }
    bool good = true;
    if (!spoiled_) {
        good = take(packet);
        spoiled_ = !good;
    }
    if (packet.marker) {
        if (!spoiled_ && !open_.data.empty()) {
            std::swap(done_, open_);
            ready_ = true;
        }
        // Makes the next packet open a new frame even if it repeats the timestamp, which also
        // clears the old data that the swap left in open_.
        started_ = false;
    }
    return good;
}

void depacketizer::lost()
{
    lost_ = true;
}

bool depacketizer::malformed(const char* why)
{
    error_ = why;
    return false;
}

bool depacketizer::append(const std::uint8_t* data, std::size_t size)
{
    // Compared by subtraction so that the sum can't overflow; data never grows past the limit
    // here, so the difference can't wrap.
    if (size > rtp::max_frame_size - open_.data.size())
        return malformed("frame above 4 MiB");
    open_.data.insert(open_.data.end(), data, data + size);
    return true;
}

bool h264_depacketizer::nal(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return malformed("empty NAL unit");
    if (data[0] & 0x80)
        return malformed("NAL unit with its forbidden bit set");
    const int type = data[0] & 0x1f;
    open_.key |= type == nal_idr;
    // Four bytes are the NAL header and the three kept: profile, constraint flags and level.
    if (type == nal_sps && size >= 4)
        open_.config.assign(data + 1, data + 4);
    return append(start_code, sizeof start_code) && append(data, size);
}

bool h264_depacketizer::take(const rtp::packet& packet)
{
    const std::uint8_t* p = packet.payload;
    const std::size_t size = packet.payload_size;
    if (size == 0)
        return malformed("empty H.264 payload");
    const int type = p[0] & 0x1f;
    // The fragments of one unit must follow each other directly, as they are appended to the
    // output without any marking of their own.
    if (type != nal_fu_a && in_fragment_)
        return malformed("FU-A without its end");
    if (type >= 1 && type <= 23)
        return nal(p, size);
    if (type == nal_stap_a) {
        std::size_t at = 1;
        while (at < size) {
            if (size - at < 2)
                return malformed("STAP-A size cut off");
            const std::size_t length = rtp::read16(p + at);
            at += 2;
            if (length == 0 || length > size - at)
                return malformed("STAP-A size past the packet's end");
            if (!nal(p + at, length))
                return false;
            at += length;
        }
        return true;
    }
    if (type == nal_fu_a) {
        if (size < 3)
            return malformed("FU-A too short");
        const bool first = p[1] & 0x80, last = p[1] & 0x40;
        if (first) {
            if (in_fragment_)
                return malformed("FU-A start inside a fragmented NAL unit");
            // Undoes the split made by packetize_h264: indicator 0x7c and FU header 0x85 give
            // 0x65, an IDR unit. Passing this single byte to nal writes the start code and sets
            // the key flag; the fragments are then appended raw.
            const std::uint8_t header = std::uint8_t((p[0] & 0xe0) | (p[1] & 0x1f));
            if (!nal(&header, 1))
                return false;
            in_fragment_ = true;
        } else if (!in_fragment_) {
            return malformed("FU-A without its start");
        }
        if (!append(p + 2, size - 2))
            return false;
        in_fragment_ = !last;
        return true;
    }
    return malformed("unsupported H.264 packet type");
}

bool h263_depacketizer::take(const rtp::packet& packet)
{
    const std::uint8_t* p = packet.payload;
    const std::size_t size = packet.payload_size;
    if (size == 0)
        return malformed("empty H.263 payload");
    // Mode A (F 0) has a 4-byte header, mode B (F 1, P 0) 8 bytes, mode C (F 1, P 1) 12.
    const bool f = p[0] & 0x80, pb = p[0] & 0x40;
    const std::size_t head = !f ? 4 : !pb ? 8 : 12;
    if (size <= head)
        return malformed("H.263 payload no longer than its header");
    const int start_bit = (p[0] >> 3) & 7, end_bit = p[0] & 7;
    // The only payload byte would have all its bits excluded by the start and end counts.
    if (size == head + 1 && start_bit + end_bit >= 8)
        return malformed("H.263 payload without bits");
    const bool inter = f ? (p[4] & 0x80) : (p[1] & 0x10);
    // The frame's first payload alone decides whether it is a key frame.
    if (open_.data.empty())
        open_.key = !inter;
    const std::uint8_t* bits = p + head;
    std::size_t count = size - head;
    // The first byte shares its leading bits with the end of the previous payload.
    if (start_bit != used_bits_)
        return malformed("H.263 start bits do not meet the previous payload's end");
    if (start_bit != 0) {
        open_.data.back() |= std::uint8_t(bits[0] & (0xff >> start_bit));
        ++bits;
        --count;
    }
    if (!append(bits, count))
        return false;
    // Clears the bits that belong to the next payload, so that they can be ORed in there. With
    // end_bit 3 the last byte keeps its upper 5 bits, used_bits_ becomes 5, and the next payload
    // must have start_bit 5 and adds its first byte masked with 0x07.
    if (end_bit != 0 && !open_.data.empty())
        open_.data.back() &= std::uint8_t(0xff << end_bit);
    used_bits_ = (8 - end_bit) % 8;
    return true;
}

// Returns null for a format other than these two, so the caller has to check the result.
std::unique_ptr<depacketizer> make_depacketizer(format kind)
{
    switch (kind) {
    case format::h264: return std::make_unique<h264_depacketizer>();
    case format::h263: return std::make_unique<h263_depacketizer>();
    default: return nullptr;
    }
}

} // namespace vidbase::payload
