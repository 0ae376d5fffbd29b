// RTP and RTCP packets (RFC 3550): reading with every length checked against the bytes received,
// and building the packets the engine sends.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace flux_audio {

struct rtp_packet {
    bool marker = false;
    int payload_type = 0;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    std::span<const uint8_t> payload; // into the bytes read
};

// None for a packet that is not version 2 or whose CSRC list, extension or padding does not fit.
std::optional<rtp_packet> read_rtp(std::span<const uint8_t> bytes);
std::vector<uint8_t> build_rtp(const rtp_packet& header, std::span<const uint8_t> payload);

struct report_block {
    uint32_t ssrc = 0;
    int fraction_lost = 0; // of 256
    int32_t cumulative_lost = 0;
    uint32_t highest_sequence = 0;
    uint32_t jitter = 0; // timestamp units
    uint32_t last_sr = 0;
    uint32_t delay_since_last_sr = 0; // 1/65536 s
};

struct sender_info {
    uint32_t ntp_middle = 0; // the middle 32 bits of the NTP time
    uint32_t rtp_timestamp = 0;
    uint32_t packets = 0;
    uint32_t octets = 0;
};

// What a compound RTCP packet said; SDES items other than the CNAME are skipped.
struct rtcp_report {
    uint32_t ssrc = 0;
    std::optional<sender_info> sender;
    std::vector<report_block> blocks;
    std::string cname;
    bool bye = false;
};

// None unless every packet of the compound is version 2 and its length word, report count and
// SDES items fit the bytes received.
std::optional<rtcp_report> read_rtcp(std::span<const uint8_t> bytes);
// SR when sender is set, else RR; SDES with the CNAME; BYE when bye is set.
std::vector<uint8_t> build_rtcp(const rtcp_report& report);

} // namespace flux_audio
