/*
 * Builds RTP and RTCP packets byte by byte and checks parsing, the RTCP walk, the receive
 * statistics and the splitting and reassembly of raw frames. Most malformed inputs differ from a
 * valid packet in one respect, so a failure points at one rule. The raw frame test runs the whole
 * path: a frame is packetized, its packets are shuffled and parsed, and the assembler must give
 * back the same bytes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/vidbase/Rtp.h"

namespace rtp = vidbase::rtp;
using bytes = std::vector<std::uint8_t>;

namespace {

// The fixed 12-byte header: by default 0x80 is version 2 with no padding, extension or CSRC, and
// 0xe0 is the marker bit plus payload type 96. The timestamp is 9 and the SSRC 1, in network byte
// order.
bytes header(std::uint8_t first = 0x80, std::uint16_t sequence = 7)
{
    return {first, 0xe0, std::uint8_t(sequence >> 8), std::uint8_t(sequence), 0, 0, 0, 9, 0, 0, 0, 1};
}

bytes operator+(bytes a, const bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(RtpPackets, AWellFormedPacketGivesItsFieldsAndPayload)
{
    // Two CSRCs, a one-word extension, three payload bytes and two of padding.
    const bytes packet = header(0xb2) + bytes{0, 0, 0, 2, 0, 0, 0, 3} + bytes{0xbe, 0xde, 0, 1, 1, 2, 3, 4} +
                         bytes{'a', 'b', 'c', 0, 2};
    // 0xb2 sets version 2, the padding and extension bits and a CSRC count of 2. Five bytes follow
    // the extension; the last one, 2, counts itself among the padding, which leaves the 3 bytes of
    // payload.
    rtp::packet parsed;
    ASSERT_TRUE(rtp::parse(packet.data(), packet.size(), parsed));
    EXPECT_TRUE(parsed.marker);
    EXPECT_EQ(96, parsed.payload_type);
    EXPECT_EQ(7, parsed.sequence);
    EXPECT_EQ(9u, parsed.timestamp);
    EXPECT_EQ(1u, parsed.ssrc);
    EXPECT_EQ(2, parsed.csrc_count);
    ASSERT_EQ(3u, parsed.payload_size);
    EXPECT_EQ('a', parsed.payload[0]);
}

TEST(RtpPackets, MalformedPacketsAreRefused)
{
    std::vector<bytes> malformed;
    const bytes whole = header();
    // Every length short of the fixed header, the empty packet included.
    for (std::size_t length = 0; length < 12; ++length)
        malformed.push_back(bytes(whole.begin(), whole.begin() + long(length)));
    malformed.push_back(header(0x40));                                      // version 1
    malformed.push_back(header(0x81));                                      // a CSRC past the end
    malformed.push_back(header(0x90) + bytes{0xbe, 0xde});                  // a cut extension header
    malformed.push_back(header(0x90) + bytes{0xbe, 0xde, 0, 2, 1, 2, 3, 4}); // an extension longer than the packet
    malformed.push_back(header(0xa0) + bytes{'a', 0});                      // padding of zero bytes
    malformed.push_back(header(0xa0) + bytes{'a', 3});                      // padding into the header
    for (const bytes& packet : malformed) {
        rtp::packet parsed;
        EXPECT_FALSE(rtp::parse(packet.data(), packet.size(), parsed)) << packet.size();
    }
    rtp::packet parsed;
    EXPECT_FALSE(rtp::parse(nullptr, 12, parsed));
}

TEST(RtpPackets, CompoundRtcpIsWalkedOnlyWithinItsLengths)
{
    // The length word counts 32-bit words less one: 7 means 32 bytes here, and 1 in the next
    // packet means 8. The low five bits of the first byte count the report blocks or sources.
    const bytes receiver_report = {0x81, 201, 0, 7, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0,
                                   0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const bytes bye = {0x81, 203, 0, 1, 0, 0, 0, 1};
    const struct {
        bytes packet;
        bool valid;
        int visited;
    } cases[] = {
        {receiver_report + bye, true, 2},
        {bye, true, 1},
        {bytes{0x81, 203, 0, 9, 0, 0, 0, 1}, false, 0},                  // a length word past the end
        {bytes{0x82, 201, 0, 1, 0, 0, 0, 1}, false, 0},                  // two report blocks in one word
        {bytes{0x83, 203, 0, 1, 0, 0, 0, 1}, false, 0},                  // three sources in one word
        {bye + bytes{0x80, 200}, false, 1},                              // a cut second packet
        {bytes{0x41, 203, 0, 1, 0, 0, 0, 1}, false, 0},                  // version 1
        {bytes{}, false, 0},
    };
    for (const auto& c : cases) {
        int visited = 0;
        // Packets are visited as the walk reaches them, so the callback may already have run when
        // the result is false: a good packet followed by a cut one gives false with 1 visit.
        EXPECT_EQ(c.valid, rtp::walk_rtcp(c.packet.data(), c.packet.size(),
                                          [&](int, int, const std::uint8_t*, std::size_t) { ++visited; }));
        EXPECT_EQ(c.visited, visited);
    }
}

TEST(RtpReceiveStatistics, LossesReorderingAndWrapAreCounted)
{
    rtp::receive_statistics statistics;
    // 65530 to 65535 and on over the wrap to 4, with 2 lost and 0 and 1 swapped.
    std::vector<std::uint16_t> order = {65530, 65531, 65532, 65533, 65534, 65535, 1, 0, 3, 4};
    for (std::uint16_t sequence : order)
        statistics.update(sequence, 0, 0);
    // The sequence numbers run from 65530 to 65540 once extended, so 11 are expected; 10 arrived,
    // hence 1 lost and a fraction of 256 / 11 = 23. The late 0 counts as received, not as a second
    // loss.
    EXPECT_EQ(65536u + 4, statistics.extended_max());
    EXPECT_EQ(1, statistics.cumulative_lost());
    EXPECT_EQ(256 * 1 / 11, statistics.fraction_lost());
    // Reading the fraction starts a new interval, so the order of these two calls matters.
    EXPECT_EQ(0, statistics.fraction_lost()); // nothing since
}

TEST(RtpReceiveStatistics, JitterFollowsTheTransitTimeChanges)
{
    rtp::receive_statistics steady, jumpy;
    // Arrival time and timestamp both advance by 3000, so the steady transit time stays at 1000
    // and adds no jitter. The jumpy one alternates between 1000 and 1900, a change of 900 each
    // time; RFC 3550's smoothing by 1/16 brings 49 such changes to about 862, under the limit of
    // 900.
    for (std::uint16_t i = 0; i < 50; ++i) {
        steady.update(i, 1000u + i * 3000u, i * 3000u);
        jumpy.update(i, 1000u + i * 3000u + (i % 2) * 900u, i * 3000u);
    }
    EXPECT_EQ(0u, steady.jitter());
    EXPECT_GT(jumpy.jitter(), 700u);
    EXPECT_LT(jumpy.jitter(), 900u);
    EXPECT_EQ(0, rtp::receive_statistics().cumulative_lost());
}

TEST(RawFrames, FragmentsComeTogetherInAnyOrderOnceAndWithinBounds)
{
    std::vector<std::uint8_t> frame(64 * 48 * 3 / 2);
    // The pattern repeats every 256 bytes, so fragments put in the wrong place show up in the
    // comparison.
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = std::uint8_t(i * 7);
    rtp::source from{5, 65534};
    std::vector<bytes> packets;
    rtp::packetize_raw(from, 2, 90, frame.data(), frame.size(), 64, 48,
                       [&](const std::uint8_t* p, int n) { packets.emplace_back(p, p + n); });
    ASSERT_EQ(4u, packets.size());
    // The four packets take 65534, 65535, 0 and 1, so the next number is 2.
    EXPECT_EQ(std::uint16_t(2), from.sequence); // numbers wrap

    // Reordered by three, with duplicates and a cut copy: one whole frame.
    const bytes cut(packets[1].begin(), packets[1].end() - 5);
    // The cut copy of packet 1 comes before the whole one and must not stand in for it. The frame
    // completes with the sixth arrival, and the repeated packet 3 after it must not complete
    // another.
    const std::vector<bytes> arrivals = {packets[3], packets[0], packets[0], cut, packets[2], packets[1], packets[3]};
    rtp::raw_assembler assembler;
    int completed = 0;
    for (const bytes& arrival : arrivals) {
        rtp::packet parsed;
        ASSERT_TRUE(rtp::parse(arrival.data(), arrival.size(), parsed));
        completed += assembler.add(parsed);
    }
    EXPECT_EQ(1, completed);
    EXPECT_EQ(frame, assembler.frame());

    // Pictures above 4096 on a side, odd sides and offsets off the fragment grid are refused.
    const struct {
        std::uint16_t width, height;
        std::uint32_t offset;
    } refused[] = {{4098, 2, 0}, {2, 4098, 0}, {63, 48, 0}, {64, 48, 7}, {64, 48, 1192 * 4}};
    for (const auto& r : refused) {
        bytes packet = packets[0];
        // The raw header follows the 12 bytes of the RTP header: width, height, then a 32-bit
        // offset. The last case's offset, 1192 * 4 = 4768, lies past the frame's 4608 bytes.
        rtp::write16(packet.data() + 12, r.width);
        rtp::write16(packet.data() + 14, r.height);
        rtp::write32(packet.data() + 16, r.offset);
        rtp::packet parsed;
        ASSERT_TRUE(rtp::parse(packet.data(), packet.size(), parsed));
        EXPECT_FALSE(rtp::raw_assembler().add(parsed)) << r.width << "x" << r.height << "@" << r.offset;
    }
}
