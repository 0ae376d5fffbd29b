/*
 * Converts one small single-colour I420 picture to a list of layouts and checks the size and byte
 * order of each result. YUV results are compared with listed leading bytes, while RGB results go
 * by thresholds at given channel offsets, which leaves room for rounding. The 16-bit format packs
 * its channels into a word and so is checked apart from the table. Format numbers outside the set
 * must be refused by all three functions.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/vidbase/PixelFormats.h"

namespace pixels = vidbase::pixels;

TEST(PixelFormats, EachFormatHasItsSizeAndItsByteOrder)
{
    // A 4 × 2 picture of pure red (BT.601 studio range: Y 81, Cb 90, Cr 240).
    constexpr int w = 4, h = 2;
    // Planar order: 8 bytes of Y, then 2 of Cb and 2 of Cr, since each chroma plane is halved both
    // ways (4 / 2 * 2 / 2 = 2).
    std::vector<std::uint8_t> red(w * h, 81);
    red.insert(red.end(), w / 2 * h / 2, 90);
    red.insert(red.end(), w / 2 * h / 2, 240);
    const struct {
        int format;
        std::size_t bytes;
        int r, g, b; // where the first pixel's colours are; -1 for a YUV format
        std::vector<std::uint8_t> head; // the first bytes of a YUV format
    } cases[] = {
        {pixels::i420, 12, -1, -1, -1, {81, 81, 81, 81, 81, 81, 81, 81, 90, 90, 240, 240}},
        {pixels::yv12, 12, -1, -1, -1, {81, 81, 81, 81, 81, 81, 81, 81, 240, 240, 90, 90}},
        {pixels::nv12, 12, -1, -1, -1, {81, 81, 81, 81, 81, 81, 81, 81, 90, 240, 90, 240}},
        {pixels::nv21, 12, -1, -1, -1, {81, 81, 81, 81, 81, 81, 81, 81, 240, 90, 240, 90}},
        {pixels::yuy2, 16, -1, -1, -1, {81, 90, 81, 240}},
        {pixels::uyvy, 16, -1, -1, -1, {90, 81, 240, 81}},
        {pixels::bgr24, 24, 2, 1, 0, {}},
        {pixels::rgb24, 24, 0, 1, 2, {}},
        {pixels::bgra, 32, 2, 1, 0, {}},
        {pixels::rgba, 32, 0, 1, 2, {}},
        {pixels::argb, 32, 1, 2, 3, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> out;
        ASSERT_TRUE(pixels::convert(red.data(), w, h, c.format, out)) << c.format;
        EXPECT_EQ(c.bytes, pixels::frame_bytes(c.format, w, h)) << c.format;
        ASSERT_EQ(c.bytes, out.size()) << c.format;
        if (c.r < 0) {
            EXPECT_EQ(c.head, std::vector<std::uint8_t>(out.begin(), out.begin() + long(c.head.size()))) << c.format;
            continue;
        }
        EXPECT_GT(out[std::size_t(c.r)], 240) << c.format;
        EXPECT_LT(out[std::size_t(c.g)], 16) << c.format;
        EXPECT_LT(out[std::size_t(c.b)], 16) << c.format;
    }
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(pixels::convert(red.data(), w, h, pixels::rgb565, out));
    ASSERT_EQ(16u, out.size());
    // Pure red is 0xf800, stored as 00 f8. The masks leave out the green bits, so a small rounding
    // error there is tolerated.
    EXPECT_EQ(0xf8, out[1] & 0xf8); // red in the high bits of the little-endian word
    EXPECT_EQ(0, out[0] & 0x1f);
    for (int unknown : {0, 13, -1}) {
        EXPECT_FALSE(pixels::known(unknown));
        EXPECT_EQ(0u, pixels::frame_bytes(unknown, w, h));
        EXPECT_FALSE(pixels::convert(red.data(), w, h, unknown, out));
    }
}
