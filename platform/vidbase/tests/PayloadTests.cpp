/*
 * Checks the path from an encoded picture to RTP payloads and back, without an engine or a
 * network. Packetisers write into a collecting sink, whose payloads are wrapped as packets and fed
 * to a depacketiser until it reports a complete frame. Hand-written payloads cover the malformed,
 * lost and oversized cases. The reorder buffer is tested with sequence numbers and a time the test
 * supplies, and the last tests join encoder, packetiser, depacketiser and decoder and compare
 * pictures.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/vidbase/Coders.h"
#include "platform/vidbase/Payload.h"
#include "platform/vidbase/Rtp.h"

namespace payload = vidbase::payload;
namespace rtp = vidbase::rtp;
using bytes = std::vector<std::uint8_t>;

namespace {

// Payloads as packets of one frame: consecutive numbers, one RTP time, marker on the last.
struct packets {
    // Entry i of `payloads` belongs with entry i of `last`; the call operator appends to both.
    std::vector<bytes> payloads;
    std::vector<bool> last;
    // Makes the object usable as a packetiser's sink. Callers pass it with std::ref, so that this
    // object is filled and not a copy. The bytes are copied to outlive the packetiser's call.
    void operator()(const std::uint8_t* data, std::size_t size, bool end)
    {
        payloads.emplace_back(data, data + size);
        last.push_back(end);
    }
};

// The packet borrows the payload's bytes, so the vector must live until the packet has been used.
// No sequence number is set: a test reports a loss through lost() instead.
rtp::packet packet_of(const bytes& payload, bool marker, std::uint32_t timestamp = 9000)
{
    rtp::packet p;
    p.marker = marker;
    p.timestamp = timestamp;
    p.payload = payload.data();
    p.payload_size = payload.size();
    return p;
}

// Feeds every payload; true when the last one completed the frame.
bool feed(payload::depacketizer& d, const packets& from, std::uint32_t timestamp = 9000)
{
    // Results of the single add calls are ignored; a payload that spoils the frame shows in
    // ready() at the end.
    for (std::size_t i = 0; i < from.payloads.size(); ++i)
        d.add(packet_of(from.payloads[i], from.last[i], timestamp));
    return d.ready();
}

bytes annex_b(std::initializer_list<bytes> nals)
{
    bytes stream;
    for (const auto& nal : nals) {
        // The four-byte start code is what the depacketiser writes too, so whole streams can be
        // compared byte for byte.
        stream.insert(stream.end(), {0, 0, 0, 1});
        stream.insert(stream.end(), nal.begin(), nal.end());
    }
    return stream;
}

bytes nal_of(std::uint8_t header, std::size_t size)
{
    bytes nal(size);
    nal[0] = header;
    // Setting the lowest bit makes each of these bytes nonzero, and a start code needs zero bytes.
    // `size` must be at least 1 for the header.
    for (std::size_t i = 1; i < size; ++i)
        nal[i] = std::uint8_t(i * 7 + 1) | 1; // no start code inside
    return nal;
}

} // namespace

TEST(H264Payload, SmallNalUnitsTravelAloneAndLargeOnesInFragmentsAndComeBackWhole)
{
    const bytes stream = annex_b({nal_of(0x67, 10), nal_of(0x68, 4), nal_of(0x65, 3000)});
    packets out;
    payload::packetize_h264(stream.data(), stream.size(), 1200, std::ref(out));
    // Fragments spend two of their 1200 bytes on headers. The large unit's own header byte is not
    // sent as data, so 2999 bytes remain: 1198 + 1198 + 603.
    ASSERT_EQ(2u + 3u, out.payloads.size()); // 2998 bytes after the header in 1198-byte parts
    EXPECT_EQ(0x67, out.payloads[0][0]);
    // The importance bits of 0x65 (0x60) joined with the fragment type 28 (0x1c) give 0x7c. The
    // original type, 5, moves to the second byte next to the start and end flags.
    EXPECT_EQ(0x7c, out.payloads[2][0]); // FU-A indicator with the NAL's NRI
    EXPECT_EQ(0x85, out.payloads[2][1]); // start, type 5
    EXPECT_EQ(0x45, out.payloads[4][1]); // end, type 5
    for (std::size_t i = 0; i < out.payloads.size(); ++i) {
        EXPECT_LE(out.payloads[i].size(), 1200u);
        EXPECT_EQ(i + 1 == out.payloads.size(), out.last[i]);
    }
    payload::h264_depacketizer d;
    ASSERT_TRUE(feed(d, out));
    EXPECT_EQ(stream, d.completed().data);
    EXPECT_TRUE(d.completed().key);
}

TEST(H264Payload, AggregationPacketsAreUnpacked)
{
    // After the first byte, each unit follows a two-byte size: 2, 3 and 1 bytes here.
    const bytes stap = {0x78, 0, 2, 0x67, 0x42, 0, 3, 0x68, 0xce, 0x38, 0, 1, 0x65};
    payload::h264_depacketizer d;
    ASSERT_TRUE(d.add(packet_of(stap, true)));
    ASSERT_TRUE(d.ready());
    EXPECT_EQ(annex_b({{0x67, 0x42}, {0x68, 0xce, 0x38}, {0x65}}), d.completed().data);
    EXPECT_TRUE(d.completed().key);
    EXPECT_TRUE(d.completed().config.empty()) << "a parameter set too short for its profile";
    // Five bytes leave the three after the unit's header that `config` reports; the set above had
    // just one. The new timestamp starts another frame in the same depacketiser.
    const bytes sps = {0x78, 0, 5, 0x67, 0x42, 0xe0, 0x1f, 0xda, 0, 1, 0x65};
    ASSERT_TRUE(d.add(packet_of(sps, true, 12000)));
    EXPECT_EQ((bytes{0x42, 0xe0, 0x1f}), d.completed().config);
}

TEST(H264Payload, MalformedPayloadsSpoilTheirFrame)
{
    struct Case {
        const char* name;
        std::vector<bytes> payloads; // the last one carries the marker
    };
    // The first case is one payload of no bytes, not a frame without payloads. The fragment cases
    // depend on the second byte: 0x85 starts a fragmented unit, 0x45 ends one.
    const Case cases[] = {
        {"empty", {{}}},
        {"forbidden bit", {{0xe5, 1}}},
        {"FU-A without its start", {{0x7c, 0x45, 1, 2}}},
        {"FU-A too short", {{0x7c, 0x85}}},
        {"second FU-A start", {{0x7c, 0x85, 1}, {0x7c, 0x85, 2}}},
        {"single NAL inside a fragment", {{0x7c, 0x85, 1}, {0x65, 1}}},
        {"STAP-A size past the end", {{0x78, 0, 9, 0x67}}},
        {"STAP-A size cut off", {{0x78, 0, 1, 0x67, 0}}},
        {"STAP-A size zero", {{0x78, 0, 0}}},
        {"unsupported type", {{0x7d, 0x85, 1}}},
    };
    for (const Case& c : cases) {
        payload::h264_depacketizer d;
        // `&=` does not short-circuit, so each payload is added even after one has been refused,
        // as packets would keep arriving.
        bool all_good = true;
        for (std::size_t i = 0; i < c.payloads.size(); ++i)
            all_good &= d.add(packet_of(c.payloads[i], i + 1 == c.payloads.size()));
        EXPECT_FALSE(all_good) << c.name;
        EXPECT_FALSE(d.ready()) << c.name;
        EXPECT_FALSE(d.error().empty()) << c.name;
        // The next frame comes through.
        const bytes good = {0x65, 1, 2};
        // A new timestamp must clear the spoiled state; otherwise one bad payload would stop the
        // stream for good.
        EXPECT_TRUE(d.add(packet_of(good, true, 12000))) << c.name;
        EXPECT_TRUE(d.ready()) << c.name;
    }
}

TEST(H264Payload, ALossOrAMissingMarkerDropsTheFrame)
{
    payload::h264_depacketizer d;
    const bytes start = {0x7c, 0x85, 1}, end = {0x7c, 0x45, 2}, whole = {0x41, 9};
    d.add(packet_of(start, false));
    // The loss falls between the start and the end of a fragmented unit, so the marker on the end
    // must not complete the frame.
    d.lost();
    d.add(packet_of(end, true));
    EXPECT_FALSE(d.ready());
    d.add(packet_of(start, false, 12000)); // its end never comes: the next frame drops it
    d.add(packet_of(whole, true, 15000));
    ASSERT_TRUE(d.ready());
    // Just the last unit comes out: nothing of the unfinished frame may leak into the next one.
    EXPECT_EQ(annex_b({whole}), d.completed().data);
    EXPECT_FALSE(d.completed().key);
}

TEST(H264Payload, AFrameIsBoundedAt4MiB)
{
    payload::h264_depacketizer d;
    const bytes start = {0x7c, 0x85}, part(1400, 1);
    bytes first = start;
    first.insert(first.end(), part.begin(), part.end());
    // Neither the start nor the end flag is set, so the unit stays open and keeps growing.
    bytes middle = {0x7c, 0x05};
    middle.insert(middle.end(), part.begin(), part.end());
    bool refused = false;
    d.add(packet_of(first, false));
    // 4 MiB is 4,194,304 bytes, or about 2,996 parts of 1400. The limit of 3100 lies beyond that,
    // and ends the loop if nothing is refused.
    for (int i = 0; i < 3100 && !refused; ++i)
        refused = !d.add(packet_of(middle, false));
    EXPECT_TRUE(refused);
}

TEST(H263Payload, ModeAPacketsCutAtGroupStartsAndCarryThePictureType)
{
    // A picture header (start code, TR 5, CIF, intra) and three groups of 500 bytes.
    bytes picture = {0x00, 0x00, 0x80, 0x16, 0x0c, 0x08};
    for (int group = 1; group <= 3; ++group) {
        // A group start code is 17 bits, sixteen zeros and a one, followed by the five-bit group
        // number: group 1 makes the third byte 0x84.
        picture.insert(picture.end(), {0x00, 0x00, std::uint8_t(0x80 | group << 2)});
        // The filler has no zero bytes, so it cannot be taken for another start code.
        picture.insert(picture.end(), 500, 0x55);
    }
    packets out;
    payload::packetize_h263(picture.data(), picture.size(), 1200, std::ref(out));
    // The header and two groups take 1016 bytes with the payload header. A third group of 503
    // would pass 1200, so the cut falls at its start.
    ASSERT_EQ(2u, out.payloads.size());
    EXPECT_EQ(4u + 6 + 2 * 503, out.payloads[0].size()); // the header and two groups
    EXPECT_EQ(0, out.payloads[0][0]);                      // mode A, no start or end bits
    EXPECT_EQ(3 << 5, out.payloads[0][1]);                 // CIF, intra
    EXPECT_EQ(5, out.payloads[0][3]);                      // TR
    EXPECT_TRUE(out.last[1]);
    payload::h263_depacketizer d;
    ASSERT_TRUE(feed(d, out));
    EXPECT_EQ(picture, d.completed().data);
    EXPECT_TRUE(d.completed().key);
}

TEST(H263Payload, ModesBAndCJoinPayloadsThatShareAByte)
{
    // Mode B: the first payload ends 3 bits into its last byte (EBIT 5), the next begins there
    // (SBIT 3); mode C has the 12-byte header.
    const bytes first = {0x85, 0, 0, 0, 0x80, 0, 0, 0, 0xab, 0xe0};          // F 1, P 0, EBIT 5; inter
    const bytes second = {0xd8, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x1f, 0x77}; // F 1, P 1, SBIT 3
    payload::h263_depacketizer d;
    ASSERT_TRUE(d.add(packet_of(first, false)));
    ASSERT_TRUE(d.add(packet_of(second, true)));
    ASSERT_TRUE(d.ready());
    // The first payload's last byte counts for its top three bits (0xe0), the second's first byte
    // for its low five (0x1f). Together they make 0xff, so the shared byte appears once.
    EXPECT_EQ((bytes{0xab, 0xff, 0x77}), d.completed().data);
    EXPECT_FALSE(d.completed().key);

    // A fresh depacketiser holds no partial byte, so there is nothing the remaining five bits
    // could complete.
    const bytes unmatched = {0x98, 0, 0, 0, 0x80, 0, 0, 0, 0x1f}; // SBIT 3 after a whole byte
    payload::h263_depacketizer fresh;
    EXPECT_FALSE(fresh.add(packet_of(unmatched, true)));
    const bytes header_only = {0x80, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(fresh.add(packet_of(header_only, true, 1)));
}

TEST(Reorder, PacketsComeOutInOrderGapsAreGivenUpAndDuplicatesDropped)
{
    rtp::reorder_buffer buffer;
    std::vector<int> out; // sequence numbers, -1 for a loss
    std::chrono::nanoseconds now{0};
    const auto add = [&](std::uint16_t sequence) {
        // The payload is the low byte of the sequence number, so 1000 comes out as 232. That is
        // why the expectations below use & 0xff.
        const std::uint8_t byte = std::uint8_t(sequence);
        buffer.add(sequence, &byte, 1, now, [&](const std::uint8_t* data, std::size_t) { out.push_back(*data); },
                   [&] { out.push_back(-1); });
    };
    // 10 goes straight out; 12 and 13 wait for 11 and follow it.
    for (int s : {10, 12, 13, 11, 11, 14, 9})
        add(std::uint16_t(s));
    EXPECT_EQ((std::vector<int>{10, 11, 12, 13, 14}), out);
    EXPECT_EQ(2u, buffer.dropped()); // the second 11 and the late 9
    out.clear();
    // Feeds as many packets as the buffer will hold behind a gap, which makes it give up on 15:
    // one loss, then the waiting packets from 16 on.
    for (int s = 16; s < 16 + rtp::reorder_buffer::hold; ++s)
        add(std::uint16_t(s)); // 15 never comes
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(-1, out.front());
    EXPECT_EQ(16, out[1]);
    out.clear();
    add(1000); // a jump starts afresh
    // The jump is reported as a single loss, however many numbers it skips.
    EXPECT_EQ((std::vector<int>{-1, 1000 & 0xff}), out);
    // A stream of few packets: a gap is given up on once the packet after it has waited its time.
    out.clear();
    add(1002); // 1001 never comes
    // One millisecond short of the limit for 1002, so 1003 must not release anything yet.
    now += rtp::reorder_buffer::hold_time - std::chrono::milliseconds(1);
    add(1003);
    EXPECT_TRUE(out.empty());
    now += std::chrono::milliseconds(1);
    // Time reaches the buffer through add, so it takes another packet to release the ones whose
    // wait is over.
    add(1004);
    EXPECT_EQ((std::vector<int>{-1, 1002 & 0xff, 1003 & 0xff, 1004 & 0xff}), out);
}

namespace {

// A moving picture with detail: a diagonal ramp and a bright square that travels.
bytes moving_picture(int width, int height, int number)
{
    // I420: a full-size luma plane, then two quarter-size chroma planes. All start at 128, which
    // is neutral for chroma, and just the luma is drawn over.
    bytes picture(std::size_t(width) * height * 3 / 2, 128);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The square is 47 pixels wide and high, and its centre moves 4 pixels a picture, from
            // x = 40 to 156 at number 29.
            const bool square = std::abs(x - 40 - number * 4) < 24 && std::abs(y - height / 2) < 24;
            picture[std::size_t(y) * width + x] = square ? 235 : std::uint8_t(16 + (x + y + number) % 200);
        }
    return picture;
}

double luma_psnr(const bytes& a, const bytes& b, std::size_t pixels)
{
    double error = 0;
    // The luma plane comes first, so the first `pixels` bytes leave chroma out.
    for (std::size_t i = 0; i < pixels; ++i)
        error += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    const double mse = error / double(pixels);
    // Identical pictures would divide by zero, so they count as 99 dB. The 30 dB asked for below
    // matches a mean squared error of about 65.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace

TEST(CodecRoundTrip, PicturesSurviveEncodingPacketsAndDecoding)
{
    struct Case {
        payload::format kind;
        int width, height;
    };
    for (const Case c : {Case{payload::format::h264, 640, 480}, Case{payload::format::h263, 352, 288}}) {
        vidbase::encoder_settings settings;
        settings.kind = c.kind;
        settings.width = c.width;
        settings.height = c.height;
        settings.bit_rate = 500;
        auto encoder = vidbase::make_encoder(settings);
        ASSERT_TRUE(encoder);
        auto decoder = vidbase::video_decoder::make(c.kind);
        ASSERT_TRUE(decoder);
        auto depacketizer = payload::make_depacketizer(c.kind);
        double psnr_sum = 0;
        int decoded = 0, keys = 0;
        for (int n = 0; n < 30; ++n) {
            const bytes source = moving_picture(c.width, c.height, n);
            bytes stream;
            bool key = false;
            // The encoder may skip a picture, which is no failure by itself; the check after the
            // loop demands more than 25 of the 30.
            if (!encoder->encode(source.data(), std::uint32_t(n * 33), n == 20, stream, key))
                continue;
            keys += key;
            packets out;
            if (c.kind == payload::format::h264)
                payload::packetize_h264(stream.data(), stream.size(), rtp::max_packet_payload, std::ref(out));
            else
                payload::packetize_h263(stream.data(), stream.size(), rtp::max_packet_payload, std::ref(out));
            for (const auto& p : out.payloads)
                EXPECT_LE(p.size(), rtp::max_packet_payload);
            // 3000 ticks are one picture at 30 a second on the 90 kHz clock. Each picture needs
            // its own timestamp, as that is how the depacketiser tells frames apart.
            ASSERT_TRUE(feed(*depacketizer, out, std::uint32_t(n * 3000))) << n;
            EXPECT_EQ(key, depacketizer->completed().key) << n;
            bytes picture;
            int width = 0, height = 0;
            // Refers to data inside the depacketiser, so it is decoded before the next picture is
            // fed.
            const auto& frame = depacketizer->completed().data;
            ASSERT_TRUE(decoder->decode(frame.data(), frame.size(), picture, width, height)) << decoder->error();
            ASSERT_EQ(c.width, width);
            ASSERT_EQ(c.height, height);
            psnr_sum += luma_psnr(source, picture, std::size_t(width) * height);
            ++decoded;
        }
        ASSERT_GT(decoded, 25);
        EXPECT_GE(keys, 2); // the first picture and the forced one
        EXPECT_GE(psnr_sum / decoded, 30.0);
    }
}

TEST(CodecRoundTrip, GarbageIsRefusedByTheDecoder)
{
    auto decoder = vidbase::video_decoder::make(payload::format::h264);
    ASSERT_TRUE(decoder);
    // A key picture's header with filler behind it and no parameter sets before it. The decoder
    // must return false for this and for a length of zero.
    const bytes garbage = annex_b({nal_of(0x65, 50)});
    bytes picture;
    int width, height;
    EXPECT_FALSE(decoder->decode(garbage.data(), garbage.size(), picture, width, height));
    EXPECT_FALSE(decoder->decode(garbage.data(), 0, picture, width, height));
}

TEST(CodecRoundTrip, H263CodesTheLargestStandardSizeInside)
{
    struct Case {
        int width, height, coded_width, coded_height;
    };
    // 640×480 comes down to 352×288, and 176×150 to 176×144. 100×100 is narrower than the smallest
    // standard size, so it gets that size, 128×96.
    for (const Case c : {Case{640, 480, 352, 288}, Case{352, 288, 352, 288}, Case{100, 100, 128, 96},
                         Case{176, 150, 176, 144}}) {
        int width = c.width, height = c.height;
        // Changes both arguments in place, hence the copies of the case's values.
        vidbase::h263_size(width, height);
        EXPECT_EQ(c.coded_width, width);
        EXPECT_EQ(c.coded_height, height);
    }
}
