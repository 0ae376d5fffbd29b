// RTP and RTCP as read from the network: every length checked against the bytes received.
#include <gtest/gtest.h>

#include "platform/flux_audio/Rtp.h"

namespace {

using bytes = std::vector<uint8_t>;

// The twelve fixed bytes of an RTP header, with rest appended straight after them. The defaults
// read as sequence 0x1234, timestamp 160 and SSRC 0x01020304; first carries the version, the
// padding and extension flags and the CSRC count.
bytes header(uint8_t first, std::initializer_list<uint8_t> rest = {})
{
    bytes b{first, 0x00, 0x12, 0x34, 0, 0, 0, 160, 1, 2, 3, 4};
    for (uint8_t byte : rest)
        b.push_back(byte);
    return b;
}

TEST(Rtp, ReadsTheHeaderAndFindsThePayloadPastCsrcsExtensionAndPadding)
{
    // Two CSRCs, an extension of one word, payload "ab", two bytes of padding.
    bytes b = header(0x80 | 0x20 | 0x10 | 2, {9, 9, 9, 9, 8, 8, 8, 8, 0xbe, 0xde, 0, 1, 7, 7, 7, 7, 'a', 'b', 0, 2});
    // The marker is the top bit of the second byte and the payload type the lower seven, so both
    // must come apart again. The final 2 of the packet counts itself, so the padding is the bytes
    // 0 and 2.
    b[1] = 0x80 | 97;
    const auto p = flux_audio::read_rtp(b);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->marker);
    EXPECT_EQ(p->payload_type, 97);
    EXPECT_EQ(p->sequence, 0x1234);
    EXPECT_EQ(p->timestamp, 160u);
    EXPECT_EQ(p->ssrc, 0x01020304u);
    EXPECT_EQ(bytes(p->payload.begin(), p->payload.end()), (bytes{'a', 'b'}));

    const auto built = flux_audio::build_rtp(*p, p->payload);
    const auto again = flux_audio::read_rtp(built);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->sequence, p->sequence);
    EXPECT_EQ(bytes(again->payload.begin(), again->payload.end()), (bytes{'a', 'b'}));
}

TEST(Rtp, RefusesWhatDoesNotFit)
{
    // Each case claims more than its bytes hold or breaks one rule: 0x83 announces three CSRCs, 12
    // bytes, where 4 follow; an extension of 2 words needs 8 bytes and gets 4; padding counts its
    // own last byte, so 0 is impossible, and 9 exceeds the 3 bytes left.
    const std::vector<std::pair<const char*, bytes>> cases{
        {"empty", {}},
        {"short header", bytes(11, 0x80)},
        {"version 1", header(0x40, {1})},
        {"CSRC list past the end", header(0x83, {1, 2, 3, 4})},
        {"extension header cut", header(0x90, {0xbe, 0xde})},
        {"extension length past the end", header(0x90, {0xbe, 0xde, 0, 2, 1, 2, 3, 4})},
        {"padding of zero", header(0xa0, {1, 0})},
        {"padding past the payload", header(0xa0, {1, 2, 9})},
    };
    for (const auto& [name, b] : cases)
        EXPECT_FALSE(flux_audio::read_rtp(b)) << name;
}

TEST(Rtcp, ReadsWhatItBuildsAndRefusesLyingLengthsAndCounts)
{
    flux_audio::rtcp_report report;
    report.ssrc = 77;
    report.sender = flux_audio::sender_info{0x12345678, 1000, 50, 8000};
    // The cumulative loss is a signed 24-bit field on the wire, so -3 travels as 0xfffffd and
    // comes back only if the reader extends the sign.
    report.blocks.push_back({88, 25, -3, 70000, 320, 0x11112222, 65536});
    report.cname = "peer@example";
    report.bye = true;
    const auto built = flux_audio::build_rtcp(report);
    const auto read = flux_audio::read_rtcp(built);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->ssrc, 77u);
    ASSERT_TRUE(read->sender);
    EXPECT_EQ(read->sender->ntp_middle, 0x12345678u);
    EXPECT_EQ(read->sender->packets, 50u);
    ASSERT_EQ(read->blocks.size(), 1u);
    EXPECT_EQ(read->blocks[0].cumulative_lost, -3);
    EXPECT_EQ(read->blocks[0].fraction_lost, 25);
    EXPECT_EQ(read->blocks[0].last_sr, 0x11112222u);
    EXPECT_EQ(read->cname, "peer@example");
    EXPECT_TRUE(read->bye);

    // An RTCP length counts 32-bit words less one: 1 means 8 bytes, which the header and SSRC
    // fill, leaving no room for the one block that 0x81 announces.
    const bytes rr_one_block_missing{0x81, 201, 0, 1, 0, 0, 0, 1};
    const bytes length_past_end{0x80, 201, 0, 9, 0, 0, 0, 1};
    const bytes sdes_item_past_end{0x81, 202, 0, 2, 0, 0, 0, 1, 1, 40, 'a', 'b'};
    // The item fits exactly, but its text ends at the packet's last byte, with no zero byte to
    // close the item list.
    const bytes sdes_without_end{0x81, 202, 0, 2, 0, 0, 0, 1, 1, 2, 'a', 'b'};
    const bytes bye_count_past_end{0x82, 203, 0, 1, 0, 0, 0, 1};
    const bytes version_1{0x40, 201, 0, 1, 0, 0, 0, 1};
    // The ninth byte would have to begin another packet of the compound, and is too short for a
    // header.
    const bytes trailing_bytes{0x80, 201, 0, 1, 0, 0, 0, 1, 0x80};
    for (const bytes& b : {bytes{}, rr_one_block_missing, length_past_end, sdes_item_past_end, sdes_without_end, bye_count_past_end,
                           version_1, trailing_bytes})
        EXPECT_FALSE(flux_audio::read_rtcp(b)) << testing::PrintToString(b);
}

} // namespace
