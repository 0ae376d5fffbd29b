// The frame images' row conversions, the dynamic string's growth and cap, and the memory
// target and source.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/j2k/CDib.h"
#include "app/j2k/CDibCocoa.h"
#include "app/j2k/CDynStr.h"
#include "app/j2k/CMemorySrc.h"
#include "app/j2k/CMemoryTarget.h"

TEST(FrameImages, SamplesGoToFixedPointAndBackExactly)
{
    for (int bits : {24, 32}) {
        SCOPED_TRACE(bits);
        CDib dib;
        ASSERT_TRUE(dib.Create(2, 1, 24, 0, 0));
        // The encoder reads the camera's 24-bit frame buffer; the bitmap is written at either depth.
        std::uint8_t* pixel = dib.GetPixels();
        // Two pixels in R, G, B order: 10, 128, 250 and then black.
        std::memcpy(pixel, "\x0a\x80\xfa\x00\x00\x00", 6);
        std::int16_t r[2], g[2], b[2];
        dib.ResetGetComponent();
        dib.GetComponent(r, g, b);
        // Samples are centred on 128 and scaled by 32: (10 - 128) * 32 = -3776, 128 gives 0, and
        // (250 - 128) * 32 = 3904.
        EXPECT_EQ(r[0], -3776);
        EXPECT_EQ(g[0], 0);
        EXPECT_EQ(b[0], 3904);

        CDibCocoa bitmap;
        ASSERT_TRUE(bitmap.Create(2, 1, bits, 8, 0));
        bitmap.ResetSetComponent();
        bitmap.WriteComponent(r, g, b);
        QImage const& image = bitmap.GetOffscreenData();
        // Compares the first pixel: its three samples, back at their starting values, and a zero
        // in the fourth byte.
        EXPECT_EQ(std::memcmp(image.constScanLine(0), "\x0a\x80\xfa\x00", 4), 0);
    }
}

TEST(FrameImages, WritingClipsAndStopsAtTheLastRow)
{
    CDibCocoa bitmap;
    ASSERT_TRUE(bitmap.Create(1, 1, 24, 8, 0));
    // Beyond both ends of the 8-bit range, which runs from -4096 to 4064 in fixed point: -5000 has
    // to clip to 0 and 5000 to 255, while 0 lands on 128.
    std::int16_t low = -5000, high = 5000, zero = 0;
    bitmap.ResetSetComponent();
    bitmap.WriteComponent(&low, &high, &zero);
    bitmap.WriteComponent(&high, &high, &high); // past the height: ignored
    // Red still being 0 shows that the second call, which carried 5000 for red, did not write over
    // the only row.
    EXPECT_EQ(std::memcmp(bitmap.GetOffscreenData().constScanLine(0), "\x00\xff\x80\x00", 4), 0);
}

TEST(FrameImages, DepthsOtherThan24Or32AreRefused)
{
    CDib dib;
    CDibCocoa bitmap;
    // 31 lies just beside an accepted depth and 48 is a multiple of 24, so neither a range check
    // nor a divisibility check would pass this test.
    for (int bits : {8, 16, 31, 48}) {
        EXPECT_FALSE(dib.Create(4, 4, bits, 0, 0)) << bits;
        EXPECT_FALSE(bitmap.Create(4, 4, bits, 8, 0)) << bits;
    }
    // The depth is fine here; the zero width alone is the reason for the refusal. After nothing
    // but refusals the image has no pixel data.
    EXPECT_FALSE(dib.Create(0, 4, 24, 0, 0));
    EXPECT_EQ(dib.GetOffscreenData(), nullptr);
}

TEST(FrameImages, AWindowsCopyOfTheBitmapKeepsItsPicture)
{
    CDibCocoa bitmap;
    ASSERT_TRUE(bitmap.Create(1, 1, 24, 8, 0));
    // White is (255 - 128) * 32 = 4064 and black, below, is (0 - 128) * 32 = -4096.
    std::int16_t const white = 4064;
    bitmap.ResetSetComponent();
    bitmap.WriteComponent(&white, &white, &white);
    // Copying a QImage shares its pixels until one side changes them. The bitmap therefore has to
    // detach before it writes the next frame, or `shown` would turn black with it.
    QImage const shown = bitmap.GetOffscreenData();
    std::int16_t const black = -4096;
    // The bitmap is one row high, so without the reset the black row would fall past the height
    // and be ignored.
    bitmap.ResetSetComponent();
    bitmap.WriteComponent(&black, &black, &black);
    EXPECT_EQ(shown.constScanLine(0)[0], 255);
    EXPECT_EQ(bitmap.GetOffscreenData().constScanLine(0)[0], 0);
}

TEST(DynamicString, GrowsInStepsAndKeepsAZeroAfterItsContents)
{
    // The capacity includes the closing zero and comes in multiples of 16: 15 + 1 bytes fit in 16,
    // 16 + 1 and 20 + 1 need 32, and 35 + 1 need 48.
    struct Case {
        int startLength, request, capacity;
    } const cases[] = {
        {0, 20, 32}, {30, 35, 48}, {0, 15, 16}, {0, 16, 32},
    };
    for (auto const& c : cases) {
        CDynStr text;
        ASSERT_TRUE(text.EnsureLen(c.startLength, false));
        std::string const start(std::size_t(c.startLength), 'a');
        if (c.startLength > 0) {
            ASSERT_TRUE(text.assign(start.data(), c.startLength, 0));
        }
        std::string const more(std::size_t(c.request - c.startLength), 'b');
        ASSERT_TRUE(text.append(more.data(), int(more.size())));
        EXPECT_EQ(text.GetCapacity(), c.capacity) << c.request;
        EXPECT_EQ(text.GetLength(), c.request);
        EXPECT_EQ(text.GetData()[c.request], 0);
        // Building the string from the pointer alone also relies on the closing zero.
        EXPECT_EQ(std::string(text.GetData()), start + more);
    }
}

// A text of a megabyte built of small appends moves to larger storage a few dozen times, not once
// every step: each move copies the whole text.
TEST(DynamicString, ManySmallAppendsMoveTheStorageLogarithmicallyOften)
{
    CDynStr text;
    int capacity = text.GetCapacity(), moves = 0;
    // 2^18 appends of 4 bytes make 2^20. Growing by 16 bytes at a time would move the storage
    // about 65536 times; fewer than 40 moves needs growth in proportion to the size.
    for (int i = 0; i < (1 << 18); ++i) {
        ASSERT_TRUE(text.append("abcd", 4));
        if (text.GetCapacity() != capacity) {
            capacity = text.GetCapacity();
            ++moves;
        }
    }
    EXPECT_EQ(text.GetLength(), 1 << 20);
    EXPECT_LT(moves, 40);
}

TEST(DynamicString, RefusesToGrowPast20MiBAndKeepsItsContents)
{
    CDynStr text("kept", 0, 16, 1 << 20);
    // The longest length allowed is one less than the capacity limit, because the closing zero
    // takes the last byte.
    EXPECT_TRUE(text.EnsureLen(CDynStr::kMaxCapacity - 1, true));
    EXPECT_STREQ(text.GetData(), "kept");
    EXPECT_FALSE(text.EnsureLen(CDynStr::kMaxCapacity, true));
    // An offset at the limit, a negative offset and a null source are each refused before the
    // contents change, as the last check confirms.
    EXPECT_FALSE(text.assign("x", 1, CDynStr::kMaxCapacity));
    EXPECT_FALSE(text.assign("x", 1, -1));
    EXPECT_FALSE(text.assign(nullptr, 1, 0));
    EXPECT_STREQ(text.GetData(), "kept");
}

TEST(DynamicString, AppendsItsOwnBytesAndZeroesAGap)
{
    CDynStr text("abcdefghijklmno", 0, 16, 16);
    // Fifteen characters and the closing zero fill 16 bytes, so the storage has to grow, and the
    // bytes must be copied before the old block goes.
    ASSERT_TRUE(text.append(text.GetData(), 15)); // grows while reading from itself
    EXPECT_STREQ(text.GetData(), "abcdefghijklmnoabcdefghijklmno");
    CDynStr gap;
    // One byte at offset 4 of an empty string: offsets 0 to 3 must be zeroed, and the sixth byte
    // compared is the closing zero. memcmp is used because a string comparison would stop at the
    // first zero.
    ASSERT_TRUE(gap.assign("z", 1, 4));
    EXPECT_EQ(std::memcmp(gap.GetData(), "\0\0\0\0z\0", 6), 0);
}

TEST(DynamicString, ReleaseKeepsTheLengthInsideTheBlock)
{
    CDynStr text("abc", 0, 16, 16);
    // A negative length becomes 0, and 99 becomes 15, the last place in a 16-byte block that
    // leaves room for the closing zero.
    for (auto [n, length] : {std::pair{-4, 0}, {2, 2}, {15, 15}, {99, 15}}) {
        text.Release(n);
        EXPECT_EQ(text.GetLength(), length) << n;
        EXPECT_EQ(text.GetData()[length], 0);
    }
}

TEST(MemoryStreams, TargetAppendsWritesAndEmptiesOnClose)
{
    CMemoryTarget target;
    EXPECT_TRUE(target.write(reinterpret_cast<kdu_byte const*>("abc"), 3));
    // An empty write succeeds and a negative count fails; neither may add a byte, so the output
    // below is still "abc".
    EXPECT_TRUE(target.write(reinterpret_cast<kdu_byte const*>("zz"), 0));
    EXPECT_FALSE(target.write(reinterpret_cast<kdu_byte const*>("zz"), -1));
    int length = 0;
    EXPECT_EQ(std::string(target.GetOutput(&length), 3), "abc");
    EXPECT_EQ(length, 3);
    EXPECT_TRUE(target.close());
    target.GetOutput(&length);
    EXPECT_EQ(length, 0);
}

TEST(MemoryStreams, SourceReadsOnlyTheBytesItHolds)
{
    std::string const bytes(100, 'q');
    CMemorySrc source;
    ASSERT_TRUE(source.SetData(bytes.data(), 100));
    // The sequential and seekable flags combined.
    EXPECT_EQ(source.get_capabilities(), 3);
    kdu_byte buffer[64];
    struct Step {
        kdu_long seekTo;
        int count, copied;
    } const steps[] = {{90, 50, 10}, {100, 50, 0}, {250, 1, 0}, {-5, 10, 0}, {0, -1, 0}, {0, 64, 64}};
    // Positions at the end, past it and before the start read nothing, and so does a negative
    // count. The order matters: the last step leaves the position at 64 for the reads below.
    for (auto const& step : steps) {
        source.seek(step.seekTo);
        EXPECT_EQ(source.read(buffer, step.count), step.copied) << step.seekTo;
    }
    // 100 - 64 = 36 bytes are left, and the read after this one finds none.
    EXPECT_EQ(source.read(buffer, 64), 36);
    EXPECT_EQ(source.read(buffer, 64), 0);
    // Seeks count from the origin, so 5 becomes 15 in absolute terms and stays 5 in relative ones.
    source.set_seek_origin(10);
    source.seek(5);
    EXPECT_EQ(source.get_pos(true), 15);
    EXPECT_EQ(source.get_pos(false), 5);
    // Without an argument the call goes to the base class's get_pos, which the using-declaration
    // keeps visible beside the overload that takes a flag.
    EXPECT_EQ(source.get_pos(), -1); // what the codec is told
    source.close();
    EXPECT_EQ(source.GetLength(), 0);
    EXPECT_EQ(source.get_pos(true), 0);
}

TEST(MemoryStreams, SourceFromAFileNeedsEveryByte)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("0123456789", file);
    std::rewind(file);
    CMemorySrc source;
    EXPECT_TRUE(source.SetData(file, 10));
    EXPECT_EQ(source.GetLength(), 10);
    // The first load used up the file. Rewinding makes the second one fail for a single missing
    // byte, with 10 of 11 read, rather than for starting at the end.
    std::rewind(file);
    EXPECT_FALSE(source.SetData(file, 11));
    std::fclose(file);
}
