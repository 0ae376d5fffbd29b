// The JPEG 2000 encoder and decoder: round trips within the budget, the budget held, the header
// check, and frames the codec cannot decode followed by good ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/j2k/CJ2KCompress.h"
#include "app/j2k/CJ2KExpand.h"
#include "app/j2k/CMemoryTarget.h"

namespace {

// A camera-like picture: smooth shading with a few edges, and optional noise that defeats the
// codec's rate control.
void paint(CDib& dib, int width, int height, int noise = 0, unsigned seed = 1)
{
    // ASSERT_TRUE needs a function that returns void. A failure here leaves paint but not the test
    // that called it.
    ASSERT_TRUE(dib.Create(width, height, 24, 0, 0));
    // A fixed seed gives the same picture on every run, so results can be compared between calls
    // that use the same arguments.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> jitter(-noise, noise);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = dib.GetPixels() + std::size_t(y) * std::size_t(dib.GetRowBytes());
        for (int x = 0; x < width; ++x) {
            // A disc around the centre with a radius of a third of the height: at 320 by 240 the
            // limit is 57600 / 9 = 6400, so 80 pixels. Its rim is the sharp edge in the picture.
            bool const inside = (x - width / 2) * (x - width / 2) + (y - height / 2) * (y - height / 2) < height * height / 9;
            // Red rises from left to right and green from top to bottom; blue is flat on each side
            // of the rim.
            int const rgb[3] = {x * 255 / width, y * 255 / height, inside ? 220 : 60};
            // Noise can push a sample outside the byte range, for example 254 + 127, and the cast
            // alone would wrap it round.
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] = std::uint8_t(std::clamp(rgb[c] + (noise ? jitter(random) : 0), 0, 255));
        }
    }
}

// Peak signal-to-noise ratio in decibels over all colour samples; higher is closer. A mean squared
// error of 65.025 gives 10 * log10(65025 / 65.025) = 30.
double psnr(CDib const& original, CDibCocoa const& decoded)
{
    QImage const& image = decoded.GetOffscreenData();
    double squares = 0;
    long count = 0;
    for (int y = 0; y < original.GetHeight(); ++y) {
        std::uint8_t const* a = original.GetPixels() + std::size_t(y) * std::size_t(original.GetRowBytes());
        std::uint8_t const* b = image.constScanLine(y);
        for (int x = 0; x < original.GetWidth(); ++x)
            for (int c = 0; c < 3; ++c, ++count) {
                // The original has 3 bytes a pixel and the decoded image 4, so the two rows are
                // indexed with different steps and the fourth byte stays out of the sum.
                double const d = double(a[x * 3 + c]) - b[x * 4 + c];
                squares += d * d;
            }
    }
    // Identical pictures would divide by zero; 99 stands for an exact match.
    return squares == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(count) / squares);
}

std::string output(CJ2KCompress const& encoder)
{
    int length = 0;
    char const* bytes = encoder.GetOutput(&length);
    // The output pointer may be null when there is no coded frame, and a std::string must not be
    // built from null.
    return bytes ? std::string(bytes, std::size_t(length)) : std::string();
}

std::string encode(int width, int height, int budget, int noise = 0)
{
    CDib dib;
    paint(dib, width, height, noise);
    CJ2KCompress encoder;
    // EXPECT_TRUE rather than ASSERT_TRUE, since this function returns a value.
    EXPECT_TRUE(encoder.Compress(&dib, budget));
    return output(encoder);
}

bool decode(CJ2KExpand& decoder, CDibCocoa& bitmap, std::string const& frame)
{
    // The order matters: after a refused ReadInput the decoder still holds the previous frame, and
    // Expand would decode that one.
    return decoder.ReadInput(frame.data(), int(frame.size())) && decoder.Expand(&bitmap);
}

} // namespace

TEST(J2KCoders, FramesRoundTripWithinTheirBudget)
{
    struct Case {
        int width, height, budget;
        double minimumPsnr;
    } const cases[] = {
        {320, 240, 2000, 30}, {320, 240, 6000, 36}, {320, 240, 600, 24}, {160, 120, 2000, 32}, {160, 120, 400, 24},
    };
    // One encoder, decoder and bitmap serve all the cases, so the change from 320 by 240 to 160 by
    // 120 also tests that nothing keeps the earlier size.
    CJ2KCompress encoder;
    CJ2KExpand decoder;
    CDibCocoa bitmap;
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in " + std::to_string(c.budget));
        CDib dib;
        paint(dib, c.width, c.height);
        ASSERT_TRUE(encoder.Compress(&dib, c.budget));
        EXPECT_TRUE(encoder.IsValid(&dib));
        std::string const frame = output(encoder);
        EXPECT_LE(frame.size(), std::size_t(c.budget));
        ASSERT_TRUE(decode(decoder, bitmap, frame));
        EXPECT_EQ(bitmap.GetWidth(), c.width); // the bitmap follows each frame's size
        EXPECT_EQ(bitmap.GetHeight(), c.height);
        EXPECT_GE(psnr(dib, bitmap), c.minimumPsnr);
    }
}

TEST(J2KCoders, TheBudgetIsNeverExceeded)
{
    // Noise leaves the codec's rate control nothing to predict: it overshoots small budgets, and
    // the encoder codes again with the rate lowered or refuses the frame.
    for (int noise : {0, 40, 127})
        for (int budget : {150, 250, 400, 700, 1000, 1500, 2000, 3000, 5000, 9000, 20000}) {
            SCOPED_TRACE("noise " + std::to_string(noise) + ", budget " + std::to_string(budget));
            CDib dib;
            // The budget doubles as the seed, so each budget meets different noise; at noise 0 the
            // seed has no effect.
            paint(dib, 320, 240, noise, unsigned(budget));
            CJ2KCompress encoder;
            bool const coded = encoder.Compress(&dib, budget);
            int length = -1;
            encoder.GetOutput(&length);
            // The encoder is new for each case, so after a refusal there must be no output at all:
            // the limit drops from the budget to 0.
            EXPECT_LE(length, coded ? budget : 0);
            if (coded) {
                EXPECT_GT(length, 0);
            }
        }
}

TEST(J2KCoders, NoBudgetMeansNoMaximum)
{
    // The same picture as the one painted below, with the same noise and the default seed, so the
    // two sizes differ through the budget alone.
    std::size_t const capped = encode(160, 120, 2000, 30).size();
    for (int budget : {0, -1}) {
        CDib dib;
        paint(dib, 160, 120, 30);
        CJ2KCompress encoder;
        ASSERT_TRUE(encoder.Compress(&dib, budget));
        EXPECT_GT(output(encoder).size(), capped) << budget;
        // Larger than any webcam frame: read from a file, which skips the header check.
        auto const path = std::filesystem::temp_directory_path() / ("j2k-unlimited-" + std::to_string(::getpid()));
        ASSERT_TRUE(encoder.WriteOutput(path.c_str()));
        CJ2KExpand decoder;
        CDibCocoa bitmap;
        ASSERT_TRUE(decoder.ReadInput(path.c_str()));
        // Removed before Expand, so decoding has to work from what ReadInput already took in.
        std::filesystem::remove(path);
        ASSERT_TRUE(decoder.Expand(&bitmap));
        EXPECT_GE(psnr(dib, bitmap), 40.0) << budget;
    }
}

TEST(J2KCoders, EncoderKeepsNoMemoryAndRefusesAFrameWithoutPixels)
{
    CDib dib;
    paint(dib, 160, 120);
    CJ2KCompress encoder;
    EXPECT_FALSE(encoder.WriteOutput("/nonexistent/never-written.j2c"));
    ASSERT_TRUE(encoder.Compress(&dib, 1500));
    std::string const first = output(encoder);
    // Coding the same picture twice has to give the same bytes; a rate or other state carried over
    // from the first frame would show up here.
    ASSERT_TRUE(encoder.Compress(&dib, 1500));
    EXPECT_EQ(output(encoder), first);

    CDib empty;
    // A CDib on which Create was not called has no pixels to code.
    EXPECT_FALSE(encoder.Compress(&empty, 1500));
    EXPECT_FALSE(encoder.IsValid(&empty));
    EXPECT_EQ(output(encoder), first); // the previous frame stays readable

    // The process id keeps test runs that go on side by side from using the same file.
    auto const path = std::filesystem::temp_directory_path() / ("j2k-output-" + std::to_string(::getpid()));
    ASSERT_TRUE(encoder.WriteOutput(path.c_str()));
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), first);
    std::filesystem::remove(path);
}

TEST(J2KCoders, TheHeaderCheckAcceptsOnlyTheWebcamsForm)
{
    std::string const good = encode(320, 240, 2000);
    // SOC takes 2 bytes, the SIZ marker 2 and its segment 38 + 3 * 3 = 47 for three components, 51
    // in all. Byte 51 is the start of the next marker, which makes 52 the least the check needs.
    ASSERT_GE(good.size(), 52u);
    // Overwrites bytes in place, so the length and everything else stay as coded. Replacements
    // that contain zero bytes need the `s` suffix; a plain literal would end at the first zero.
    auto with = [&](std::size_t at, std::string const& bytes) {
        std::string frame = good;
        frame.replace(at, bytes.size(), bytes);
        return frame;
    };
    using namespace std::string_literals;
    // Fields are big-endian, so offset 19 is the low byte of the four-byte XOsiz at 16. The depth
    // byte holds the bits less one, with the top bit for signed: 0x87 is signed 8 bits, 0x08 is 9
    // bits. Smaller images pass because they still fit the one tile; 321 columns would need a
    // second tile of 320.
    struct Case {
        char const* name;
        std::string frame;
        bool accepted;
    } const cases[] = {
        {"as coded", good, true},
        {"SOC off by one", with(1, "\x50"), false},
        {"SIZ off by one", with(3, "\x52"), false},
        {"Lsiz 46", with(5, "\x2e"), false},
        {"Rsiz 1", with(7, "\x01"), false},
        {"width 321", with(8, "\0\0\x01\x41"s), false},
        {"width 160", with(8, "\0\0\0\xa0"s), true},
        {"height 241", with(12, "\0\0\0\xf1"s), false},
        {"320 x 120", with(12, "\0\0\0\x78"s) , true},
        {"XOsiz 1", with(19, "\x01"), false},
        {"YOsiz 1", with(23, "\x01"), false},
        {"tile width 319", with(24, "\0\0\x01\x3f"s), false},
        {"tile height 239", with(28, "\0\0\0\xef"s), false},
        {"XTOsiz 1", with(35, "\x01"), false},
        {"YTOsiz 1", with(39, "\x01"), false},
        {"one component", with(41, "\x01"), false},
        {"signed component", with(45, "\x87"), false},
        {"component of 9 bits", with(48, "\x08"), false},
        {"subsampled component", with(43, "\x02"), false},
        {"next byte not a marker", with(51, "\x00"s), false},
        {"51 bytes", good.substr(0, 51), false},
        {"the header alone, without coding parameters", good.substr(0, 52), false},
        {"20481 bytes", good + std::string(20481 - good.size(), '\0'), false},
        {"20480 bytes", good + std::string(20480 - good.size(), '\0'), true},
    };
    // Each case gets a new decoder and stops at ReadInput, so the zeros that pad a frame to 20480
    // bytes, the largest size accepted, are not decoded here.
    for (auto const& c : cases) {
        CJ2KExpand decoder;
        EXPECT_EQ(decoder.ReadInput(c.frame.data(), int(c.frame.size())), c.accepted) << c.name;
    }
}

TEST(J2KCoders, ARefusedFrameLeavesThePreviousOneToDecode)
{
    std::string const good = encode(160, 120, 1500);
    CJ2KExpand decoder;
    CDibCocoa bitmap;
    EXPECT_FALSE(decoder.Expand(&bitmap)); // nothing read yet
    ASSERT_TRUE(decoder.ReadInput(good.data(), int(good.size())));
    // One byte short of the header's 52. The refusal must not disturb the frame already held,
    // which Expand then decodes at its width of 160.
    EXPECT_FALSE(decoder.ReadInput(good.data(), 51));
    EXPECT_TRUE(decoder.Expand(&bitmap));
    EXPECT_EQ(bitmap.GetWidth(), 160);
}

TEST(J2KCoders, BrokenFramesFailAndTheNextFrameDecodes)
{
    CDib dib;
    paint(dib, 320, 240);
    CJ2KCompress encoder;
    ASSERT_TRUE(encoder.Compress(&dib, 2000));
    std::string const good = output(encoder);
    std::string const otherSize = encode(160, 120, 2000);
    // The SIZ segment ends at 51; the COD segment follows.
    std::string const badCod = good.substr(0, 52) + std::string("\x52\x00\x02", 3) + good.substr(55);
    // Declared 320 wide with one 160-wide tile coded.
    std::string const sizeMismatch = otherSize.substr(0, 8) + good.substr(8, 4) + otherSize.substr(12);
    // In `badCod` byte 51, the 0xFF of the COD marker, stays. The three new bytes repeat the
    // marker's code and set the segment length to 2, which counts just the length field itself, so
    // no coding parameters are left.
    std::vector<std::string> broken = {badCod, sizeMismatch};
    // Every cut keeps the whole SIZ segment, so what is missing lies in the parts after it.
    for (std::size_t cut : {60, 120, 400, 1000})
        broken.push_back(good.substr(0, cut));
    // A fixed seed makes the damage the same on every run, so a failing index in the trace can be
    // reproduced.
    std::mt19937 random(7);
    for (int i = 0; i < 20; ++i) {
        std::string frame = good;
        // Up to eight bytes change, all from offset 52 on. The SIZ segment stays intact, which
        // aims the damage at the coding parameters and the data behind them.
        for (int flips = 0; flips < 8; ++flips)
            frame[52 + random() % (frame.size() - 52)] = char(random());
        broken.push_back(frame);
    }

    CJ2KExpand decoder;
    CDibCocoa bitmap;
    // Decoding a whole frame first means that even the first broken one meets a decoder and a
    // bitmap already in use.
    ASSERT_TRUE(decode(decoder, bitmap, good));
    for (std::size_t i = 0; i < broken.size(); ++i) {
        SCOPED_TRACE(i);
        // Damaged frames fail or decode as well as the codec can; either way nothing leaves the
        // frame or the bitmap and the next good frame comes out whole.
        if (decoder.ReadInput(broken[i].data(), int(broken[i].size())))
            decoder.Expand(&bitmap);
        // The good frame comes after each broken one, not once at the end, so the trace names the
        // frame that left bad state behind.
        ASSERT_TRUE(decode(decoder, bitmap, good));
        EXPECT_GE(psnr(dib, bitmap), 30.0);
    }
    // Of the accepted shape, but its one tile-part names a tile the image does not have.
    std::string badTile = good;
    // 0xFF90 is the SOT marker. Two bytes of marker and two of length come before the tile index,
    // hence the 4; the index becomes 5 while the image has just tile 0. The search starts at 52 to
    // pass over the header.
    badTile.replace(good.find("\xff\x90", 52, 2) + 4, 2, std::string("\x00\x05", 2));
    // The header check does not look at tile-parts, so the frame is accepted and the failure has
    // to come from Expand.
    EXPECT_TRUE(decoder.ReadInput(badTile.data(), int(badTile.size())));
    EXPECT_FALSE(decoder.Expand(&bitmap));
    EXPECT_TRUE(decode(decoder, bitmap, good));
}

TEST(J2KCoders, CodestreamsOfFewerThanThreeComponentsFromAFileFailCleanly)
{
    // Two 16-bit components make 32 bits a pixel, a depth the bitmap takes: only the component
    // count keeps the decoder from filling a third channel that does not exist.
    for (auto [components, precision] : {std::pair{1, 8}, {2, 16}}) {
        SCOPED_TRACE(components);
        siz_params siz;
        for (int c = 0; c < components; ++c) {
            // Index 0 is the height and index 1 the width, so the image is 160 wide and 120 high,
            // like the good frame decoded at the end.
            siz.set("Sdims", c, 0, 120);
            siz.set("Sdims", c, 1, 160);
            siz.set("Sprecision", c, 0, precision);
        }
        siz.set("Scomponents", -1, 0, components);
        CMemoryTarget target;
        kdu_codestream codestream;
        codestream.create(&siz, &target);
        kdu_tile tile = codestream.open_tile({0, 0});
        kdu_sample_allocator allocator;
        kdu_line_buf line;
        // One line serves for every row of every component: the picture does not matter here, only
        // the number of components and their depth.
        line.create(allocator, 160);
        for (int c = 0; c < components; ++c) {
            // Made anew for each component and destroyed after its 120 rows, so every component is
            // finished before the flush.
            kdu_analysis engine(tile.access_component(c));
            for (int y = 0; y < 120; ++y)
                engine.push(line);
        }
        kdu_long bytes[1] = {1500};
        codestream.flush(bytes, 1);
        codestream.destroy();
        int length = 0;
        char const* data = target.GetOutput(&length);

        auto const path = std::filesystem::temp_directory_path() / ("j2k-few-" + std::to_string(::getpid()));
        // The temporary stream closes the file at the end of the statement, so all the bytes are
        // there when ReadInput opens it.
        std::ofstream(path, std::ios::binary).write(data, length);
        CJ2KExpand decoder;
        CDibCocoa bitmap;
        // Reading from a file skips the header check, which would refuse these component counts.
        // That is how such a codestream reaches Expand.
        ASSERT_TRUE(decoder.ReadInput(path.c_str()));
        EXPECT_FALSE(decoder.Expand(&bitmap));
        std::filesystem::remove(path);
        // The file is gone, so reading must report failure; the same decoder then has to decode a
        // good frame.
        EXPECT_FALSE(decoder.ReadInput(path.c_str()));
        EXPECT_TRUE(decode(decoder, bitmap, encode(160, 120, 1500)));
    }
}
