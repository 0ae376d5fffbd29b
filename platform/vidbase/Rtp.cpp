/*
 * Reads RTP packets, puts raw frames together from their fragments and keeps the receive
 * statistics of one source. A parsed packet points into the caller's buffer, so the assembler
 * copies each fragment out while that buffer still stands. In the statistics, the sequence check
 * decides whether a packet counts, the jitter is fed separately, and each reading of the fraction
 * lost starts a new interval.
 */
#include "platform/vidbase/Rtp.h"

namespace vidbase::rtp {

bool parse(const std::uint8_t* data, std::size_t length, packet& out)
{
    if (data == nullptr || length < header_size || data[0] >> 6 != 2)
        return false;
    out.csrc_count = data[0] & 0x0f;
    out.marker = (data[1] & 0x80) != 0;
    out.payload_type = data[1] & 0x7f;
    out.sequence = read16(data + 2);
    out.timestamp = read32(data + 4);
    out.ssrc = read32(data + 8);
    out.csrcs = data + header_size;
    std::size_t at = header_size + std::size_t(out.csrc_count) * 4;
    // Checked before any length - at below, which would otherwise wrap around.
    if (at > length)
        return false;
    if (data[0] & 0x10) { // header extension: a profile word and a length in 32-bit words
        if (length - at < 4)
            return false;
        const std::size_t words = read16(data + at + 2);
        at += 4;
        if (words * 4 > length - at)
            return false;
        at += words * 4;
    }
    std::size_t end = length;
    if (data[0] & 0x20) { // padding: the last byte counts the padding bytes, itself included
        const std::size_t padding = data[length - 1];
        // Padding may use up the payload but not reach into the header. With 100 bytes, a 12-byte
        // header and a last byte of 4, the payload is 84 bytes.
        if (padding == 0 || padding > end - at)
            return false;
        end -= padding;
    }
    out.payload = data + at;
    out.payload_size = end - at;
    return true;
}

// False covers every packet that does not complete a frame, including good fragments in the middle
// of one.
bool raw_assembler::add(const packet& fragment)
{
    if (fragment.payload_size <= raw_header_size)
        return false;
    const std::uint8_t* head = fragment.payload;
    const int width = read16(head), height = read16(head + 2);
    const std::size_t offset = read32(head + 4);
    if (width <= 0 || height <= 0 || width > max_picture_side || height > max_picture_side || width % 2 || height % 2)
        return false;
    // The side limits alone are not enough: 4096 × 4096 would take 25165824 bytes, well above the
    // 4194304 allowed.
    const std::size_t size = std::size_t(width) * std::size_t(height) * 3 / 2;
    if (size > max_frame_size)
        return false;
    // A late copy of the frame just completed, or a fragment of a frame older than the open one;
    // a jump back of ten seconds or more is a restarted source.
    const std::int32_t age = std::int32_t(timestamp_ - fragment.timestamp);
    // A newer fragment has a negative age and passes. While a frame is open, age 0 is one of its
    // own fragments; once it is complete, age 0 is a late copy and is refused.
    if ((done_ || open_) && age >= (open_ ? 1 : 0) && age < 10 * 90000)
        return false;
    if (!open_ || fragment.timestamp != timestamp_ || width != width_ || height != height_) {
        frame_.resize(size); // every byte is written before the frame counts as complete
        // Rounded up to count the short last fragment: 176 × 144 takes 38016 bytes, so 32
        // fragments of which the last has 1064.
        have_.assign((size + raw_fragment_size - 1) / raw_fragment_size, false);
        missing_ = have_.size();
        timestamp_ = fragment.timestamp;
        width_ = width;
        height_ = height;
        open_ = true;
    }
    const std::size_t length = fragment.payload_size - raw_header_size;
    // Only exact fragment positions and lengths are taken, so one flag in have_ stands for all
    // bytes of its fragment and the copy stays inside frame_.
    if (offset % raw_fragment_size != 0 || offset >= size || length != std::min(raw_fragment_size, size - offset))
        return false;
    const std::size_t index = offset / raw_fragment_size;
    if (have_[index])
        return false; // a duplicate
    std::copy(head + raw_header_size, head + raw_header_size + length, frame_.begin() + long(offset));
    have_[index] = true;
    if (--missing_ != 0)
        return false;
    open_ = false;
    done_ = true;
    return true;
}

// RFC 3550 A.1.
namespace {
constexpr std::uint32_t seq_mod = 1u << 16;
constexpr std::uint32_t max_dropout = 3000;
constexpr std::uint32_t max_misorder = 100;
constexpr int min_sequential = 2;
} // namespace

void receive_statistics::restart(std::uint16_t sequence)
{
    base_sequence_ = sequence;
    max_sequence_ = sequence;
    // 65537 equals no 16-bit sequence number, so no restart is pending.
    bad_sequence_ = seq_mod + 1;
    cycles_ = 0;
    received_ = 0;
    received_prior_ = 0;
    expected_prior_ = 0;
}

bool receive_statistics::update(std::uint16_t sequence)
{
    if (!started_) {
        started_ = true;
        restart(sequence);
        // Set one behind, so the first packet counts as in order. Packets 100 and 101 then end the
        // probation: 100 is refused, and 101 sets the base to 100 and brings both received and
        // expected to 2.
        max_sequence_ = std::uint16_t(sequence - 1);
        probation_ = min_sequential;
    }
    const std::uint16_t delta = std::uint16_t(sequence - max_sequence_);
    if (probation_ > 0) {
        if (sequence == std::uint16_t(max_sequence_ + 1)) {
            --probation_;
            max_sequence_ = sequence;
            if (probation_ == 0) {
                restart(sequence);
                base_sequence_ = std::uint16_t(sequence - (min_sequential - 1));
                received_ = min_sequential - 1;
            } else {
                return false;
            }
        } else {
            // The packet that broke the run counts as the first of a new one.
            probation_ = min_sequential - 1;
            max_sequence_ = sequence;
            return false;
        }
    } else if (delta < max_dropout) {
        // A step forward to a smaller number is a wrap: from 65534 to 1, the extended maximum
        // becomes 65537.
        if (sequence < max_sequence_)
            cycles_ += seq_mod;
        max_sequence_ = sequence;
    } else if (delta <= seq_mod - max_misorder) {
        // A wild jump is believed only when the next number follows it: 20000 is refused and 20001
        // restarts the count.
        if (sequence == bad_sequence_) {
            restart(sequence); // the source restarted: take it as new
        } else {
            bad_sequence_ = (std::uint32_t(sequence) + 1) & (seq_mod - 1);
            return false;
        }
    }
    // Duplicates and packets up to 99 behind are counted here too, so received can exceed
    // expected.
    ++received_;
    return true;
}

void receive_statistics::arrived(std::uint32_t arrival, std::uint32_t timestamp)
{
    // RFC 3550 A.8: J += (|D| - J) / 16, kept scaled by 16.
    const std::int64_t transit = std::int64_t(arrival) - std::int64_t(timestamp);
    if (have_transit_) {
        std::int64_t d = transit - transit_;
        if (d < 0)
            d = -d;
        // From zero, a difference of 160 makes the scaled value 160, reported as 10; a following
        // difference of 0 lowers it to 150.
        jitter_ += std::uint32_t(d) - ((jitter_ + 8) >> 4);
    }
    transit_ = transit;
    have_transit_ = true;
}

// Each call moves the interval's start, so it should be made once per report.
std::uint8_t receive_statistics::fraction_lost()
{
    const std::uint32_t expected_now = expected();
    const std::uint32_t expected_interval = expected_now - expected_prior_;
    expected_prior_ = expected_now;
    const std::uint32_t received_interval = received_ - received_prior_;
    received_prior_ = received_;
    if (expected_interval == 0 || received_interval >= expected_interval)
        return 0;
    // With 100 expected and 75 received, 25 × 256 / 100 gives 64, a quarter.
    return std::uint8_t(((expected_interval - received_interval) << 8) / expected_interval);
}

} // namespace vidbase::rtp
