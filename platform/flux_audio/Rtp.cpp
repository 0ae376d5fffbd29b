/*
 * Turns received bytes into RTP packets and RTCP reports, and builds both for sending, with every
 * number big-endian. The readers check that a field's bytes are there before they read it, and
 * refuse the whole input at the first length that does not fit. The payload read_rtp gives is a
 * view into the caller's bytes, so those must outlive it, while the builders return buffers of
 * their own. An RTCP packet is begun with a zero length word, which close_packet fills once its
 * size is known. No state is kept between calls.
 */
#include "platform/flux_audio/Rtp.h"

#include <algorithm>

namespace flux_audio {

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

void put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Writes the 32-bit word count less one of the packet begun at start.
void close_packet(std::vector<uint8_t>& out, size_t start)
{
    // The length word counts whole 32-bit words, so the packet is filled up with zeros first. A
    // packet of 23 bytes gets one zero, and the word becomes 24 / 4 - 1 = 5.
    while ((out.size() - start) % 4 != 0)
        out.push_back(0);
    const auto words = uint16_t((out.size() - start) / 4 - 1);
    out[start + 2] = uint8_t(words >> 8);
    out[start + 3] = uint8_t(words);
}

} // namespace

std::optional<rtp_packet> read_rtp(std::span<const uint8_t> bytes)
{
    if (bytes.size() < 12 || (bytes[0] >> 6) != 2)
        return std::nullopt;
    size_t header = 12 + 4 * size_t(bytes[0] & 0x0f);
    if (bytes.size() < header)
        return std::nullopt;
    if (bytes[0] & 0x10) {
        if (bytes.size() < header + 4)
            return std::nullopt;
        header += 4 + 4 * size_t(be16(&bytes[header + 2]));
        if (bytes.size() < header)
            return std::nullopt;
    }
    size_t end = bytes.size();
    // The last byte counts the padding, itself included, so zero is invalid. When nothing follows
    // the header, that byte belongs to the header, and one of the two tests refuses it whatever
    // its value.
    if (bytes[0] & 0x20) {
        const size_t padding = bytes[end - 1];
        if (padding == 0 || padding > end - header)
            return std::nullopt;
        end -= padding;
    }
    rtp_packet packet;
    packet.marker = (bytes[1] & 0x80) != 0;
    packet.payload_type = bytes[1] & 0x7f;
    packet.sequence = be16(&bytes[2]);
    packet.timestamp = be32(&bytes[4]);
    packet.ssrc = be32(&bytes[8]);
    packet.payload = bytes.subspan(header, end - header);
    return packet;
}

std::vector<uint8_t> build_rtp(const rtp_packet& header, std::span<const uint8_t> payload)
{
    std::vector<uint8_t> out{0x80, uint8_t((header.marker ? 0x80 : 0) | (header.payload_type & 0x7f))};
    out.reserve(12 + payload.size());
    put16(out, header.sequence);
    put32(out, header.timestamp);
    put32(out, header.ssrc);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::optional<rtcp_report> read_rtcp(std::span<const uint8_t> bytes)
{
    rtcp_report report;
    bool any = false;
    while (!bytes.empty()) {
        if (bytes.size() < 4 || (bytes[0] >> 6) != 2)
            return std::nullopt;
        // The word counts one less than the packet's words: 6 means 28 bytes. The length is thus
        // at least 4, and the loop moves on even over types it does not know.
        const size_t length = 4 * (size_t(be16(&bytes[2])) + 1);
        if (length > bytes.size())
            return std::nullopt;
        const auto packet = bytes.first(length);
        bytes = bytes.subspan(length);
        const int count = packet[0] & 0x1f;
        const int type = packet[1];
        if (type == 200 || type == 201) { // SR, RR
            const size_t info = type == 200 ? 20 : 0;
            if (packet.size() < 8 + info + 24 * size_t(count))
                return std::nullopt;
            report.ssrc = be32(&packet[4]);
            // The NTP time fills bytes 8 to 15, so reading from 10 gives the low half of the
            // seconds and the high half of the fraction.
            if (type == 200)
                report.sender = sender_info{be32(&packet[10]), be32(&packet[16]), be32(&packet[20]), be32(&packet[24])};
            for (int i = 0; i < count; ++i) {
                const uint8_t* b = &packet[8 + info + 24 * size_t(i)];
                report_block block;
                block.ssrc = be32(b);
                block.fraction_lost = b[4];
                // The count is a signed 24-bit number beneath the fraction's byte. Shifting left
                // drops the fraction and shifting back spreads the sign: 0x01ffffff becomes
                // 0xffffff00, then -1.
                block.cumulative_lost = int32_t(be32(b + 4) << 8) >> 8;
                block.highest_sequence = be32(b + 8);
                block.jitter = be32(b + 12);
                block.last_sr = be32(b + 16);
                block.delay_since_last_sr = be32(b + 20);
                report.blocks.push_back(block);
            }
        } else if (type == 202) { // SDES: chunks of an SSRC and items up to a zero
            size_t at = 4;
            for (int chunk = 0; chunk < count; ++chunk) {
                if (packet.size() < at + 4)
                    return std::nullopt;
                at += 4;
                while (true) {
                    if (at >= packet.size())
                        return std::nullopt;
                    const int item = packet[at];
                    if (item == 0) {
                        // The next chunk starts on the word boundary after the zero: a zero at 20
                        // or at 23 both lead to 24.
                        at = (at + 4) & ~size_t(3);
                        break;
                    }
                    // The first test guards the length byte that the second one reads.
                    if (packet.size() < at + 2 || packet.size() < at + 2 + packet[at + 1])
                        return std::nullopt;
                    if (item == 1 && chunk == 0)
                        report.cname.assign(reinterpret_cast<const char*>(&packet[at + 2]), packet[at + 1]);
                    at += 2 + size_t(packet[at + 1]);
                }
            }
        } else if (type == 203) { // BYE
            if (packet.size() < 4 + 4 * size_t(count))
                return std::nullopt;
            report.bye = true;
        }
        any = true;
    }
    if (!any)
        return std::nullopt;
    return report;
}

std::vector<uint8_t> build_rtcp(const rtcp_report& report)
{
    std::vector<uint8_t> out;
    // The header has five bits for the count, so blocks beyond 31 are left out.
    const size_t blocks = std::min<size_t>(report.blocks.size(), 31);
    out.push_back(uint8_t(0x80 | blocks));
    out.push_back(report.sender ? 200 : 201);
    put16(out, 0);
    put32(out, report.ssrc);
    if (report.sender) {
        // 0x12345678 goes out as 0x00001234 and 0x56780000, from which read_rtcp takes the same
        // middle bits again.
        put32(out, report.sender->ntp_middle >> 16); // NTP seconds, then fraction, from the middle bits
        put32(out, report.sender->ntp_middle << 16);
        put32(out, report.sender->rtp_timestamp);
        put32(out, report.sender->packets);
        put32(out, report.sender->octets);
    }
    for (size_t i = 0; i < blocks; ++i) {
        const auto& b = report.blocks[i];
        put32(out, b.ssrc);
        put32(out, uint32_t(b.fraction_lost) << 24 | (uint32_t(b.cumulative_lost) & 0xffffff));
        put32(out, b.highest_sequence);
        put32(out, b.jitter);
        put32(out, b.last_sr);
        put32(out, b.delay_since_last_sr);
    }
    close_packet(out, 0);
    // Each packet's length runs from its own header, so its start in the compound is kept.
    const size_t sdes = out.size();
    out.insert(out.end(), {0x81, 202, 0, 0});
    put32(out, report.ssrc);
    const size_t cname = std::min<size_t>(report.cname.size(), 255);
    out.push_back(1);
    out.push_back(uint8_t(cname));
    out.insert(out.end(), report.cname.begin(), report.cname.begin() + long(cname));
    out.push_back(0);
    close_packet(out, sdes);
    if (report.bye) {
        const size_t bye = out.size();
        out.insert(out.end(), {0x81, 203, 0, 0});
        put32(out, report.ssrc);
        close_packet(out, bye);
    }
    return out;
}

} // namespace flux_audio
