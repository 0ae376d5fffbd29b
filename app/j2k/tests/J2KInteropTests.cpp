// Our codestreams against Debian's OpenJPEG tools: opj_decompress reads what the encoder writes,
// and what opj_compress writes in the webcam's form decodes with Expand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "app/j2k/CJ2KCompress.h"
#include "app/j2k/CJ2KExpand.h"

namespace {

namespace fs = std::filesystem;

// The process id in the folder's name keeps test programs that run side by side out of each
// other's files.
struct Tools : ::testing::Test {
    void SetUp() override
    {
        if (std::system("command -v opj_decompress >/dev/null && command -v opj_compress >/dev/null") != 0)
            GTEST_SKIP() << "libopenjp2-tools is not installed (scripts/install-deps)";
        folder = fs::temp_directory_path() / ("j2k-tools-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        // TearDown also runs after SetUp has skipped the test. The folder's name is then still
        // empty and there is nothing to remove.
        if (!folder.empty())
            fs::remove_all(folder);
    }
    // True only if the shell reports exit status 0; what the tool prints is thrown away.
    bool run(std::string const& command) const { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

    fs::path folder;
};

// A failed ASSERT leaves only this function, not the test that called it.
void paint(CDib& dib, int width, int height)
{
    ASSERT_TRUE(dib.Create(width, height, 24, 0, 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = dib.GetPixels() + std::size_t(y) * std::size_t(dib.GetRowBytes()) + x * 3;
            pixel[0] = std::uint8_t(x * 255 / width);
            pixel[1] = std::uint8_t(y * 255 / height);
            pixel[2] = std::uint8_t((x / 40 + y / 40) % 2 ? 200 : 50);
        }
}

// Writes a binary PPM: a short text header, then the rows joined without whatever GetRowBytes
// counts beyond the pixels. At 320 x 240 that is 15 bytes of header and 230,400 of pixels.
std::string ppm(CDib const& dib)
{
    std::string out = "P6\n" + std::to_string(dib.GetWidth()) + " " + std::to_string(dib.GetHeight()) + "\n255\n";
    for (int y = 0; y < dib.GetHeight(); ++y)
        out.append(reinterpret_cast<char const*>(dib.GetPixels()) + std::size_t(y) * std::size_t(dib.GetRowBytes()),
                   std::size_t(dib.GetWidth()) * 3);
    return out;
}

// The ratio of peak to error in decibels, over all samples. b is read at each index of a, so it
// must be at least as long. Equal input would divide by zero and gives 99 instead. If every sample
// is off by 8, the mean square is 64 and the result about 30.1, just over the bound the tests use.
double psnr(std::string const& a, std::string const& b)
{
    double squares = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        double const d = double(std::uint8_t(a[i])) - std::uint8_t(b[i]);
        squares += d * d;
    }
    return squares == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / squares);
}

// A file that can't be opened gives an empty string.
std::string slurp(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

TEST_F(Tools, OpenJpegDecodesOurFramesWithinCodingLoss)
{
    for (auto [width, height] : {std::pair{320, 240}, {160, 120}}) {
        SCOPED_TRACE(width);
        CDib dib;
        paint(dib, width, height);
        CJ2KCompress encoder;
        ASSERT_TRUE(encoder.Compress(&dib, 2000));
        fs::path const coded = folder / "ours.j2k", decoded = folder / "ours.ppm";
        ASSERT_TRUE(encoder.WriteOutput(coded.c_str()));
        ASSERT_TRUE(run("opj_decompress -i " + coded.string() + " -o " + decoded.string()));
        // The pixels are the files' last bytes; the headers' texts may differ.
        std::size_t const pixels = std::size_t(width * height * 3);
        std::string const expected = ppm(dib), got = slurp(decoded);
        // Must come before the subtraction below, which is unsigned and would wrap around for a
        // file shorter than its pixels.
        ASSERT_GE(got.size(), pixels);
        EXPECT_GE(psnr(expected.substr(expected.size() - pixels), got.substr(got.size() - pixels)), 30.0);
    }
}

TEST_F(Tools, ExpandDecodesOpenJpegFramesOfTheWebcamsForm)
{
    for (char const* wavelet : {"", "-I"}) { // the reversible default, and the irreversible one
        SCOPED_TRACE(wavelet);
        CDib dib;
        paint(dib, 320, 240);
        fs::path const source = folder / "in.ppm", coded = folder / "theirs.j2k";
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before opj_compress reads it.
        std::ofstream(source, std::ios::binary) << ppm(dib);
        // A ratio of 60 leaves about 230,400 / 60 = 3,840 bytes for the frame.
        ASSERT_TRUE(run("opj_compress " + std::string(wavelet) + " -r 60 -i " + source.string() + " -o " + coded.string()));
        std::string const frame = slurp(coded);
        CJ2KExpand decoder;
        CDibCocoa bitmap;
        ASSERT_TRUE(decoder.ReadInput(frame.data(), int(frame.size())));
        ASSERT_TRUE(decoder.Expand(&bitmap));
        std::string rgb;
        // The decoded picture has four bytes a pixel. The first three are kept, which gives rgb
        // the length and layout of the PPM's pixels.
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                rgb.append(reinterpret_cast<char const*>(bitmap.GetOffscreenData().constScanLine(y)) + x * 4, 3);
        std::string const expected = ppm(dib);
        // Taking the last rgb.size() bytes of the PPM leaves out its header.
        EXPECT_GE(psnr(expected.substr(expected.size() - rgb.size()), rgb), 30.0);
    }
}
