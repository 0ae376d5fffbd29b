/*
 * Checks the Y4M reader from its text lines up to whole files. The header table covers accepted
 * sizes, the default rate and refused fields, and the frame line has its own test. The last test
 * writes small clips to a scratch folder and reads them back, to pin down how the reader loops and
 * what it does with a file that holds no complete frame.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/vidbase/Y4M.h"
#include "testing/VirtualCameras.h"

using vidbase::y4m_format;

TEST(Y4M, Headers)
{
    const struct {
        const char* line;
        bool accepted;
        int width, height, numerator, denominator;
    } cases[] = {
        {"YUV4MPEG2 W176 H144 F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG", true, 176, 144, 25, 1},
        {"YUV4MPEG2 W1 H1", true, 1, 1, 25, 1}, // no rate: 25 frames a second
        {"YUV4MPEG2 W8192 H8192 F30000:1001 C420mpeg2", true, 8192, 8192, 30000, 1001},
        {"YUV4MPEG2  W3  H5 ", true, 3, 5, 25, 1},
        {"YUV4MPEG2 W8193 H1", false, 0, 0, 0, 0},
        {"YUV4MPEG2 W0 H144", false, 0, 0, 0, 0},
        {"YUV4MPEG2 W176 H-1", false, 0, 0, 0, 0},
        {"YUV4MPEG2 W176", false, 0, 0, 0, 0},
        {"YUV4MPEG2 W99999999999 H1", false, 0, 0, 0, 0},
        {"YUV4MPEG2 W17x H1", false, 0, 0, 0, 0},
        {"YUV4MPEG2 W176 H144 F25:0", false, 0, 0, 0, 0},
        {"YUV4MPEG2 W176 H144 F25", false, 0, 0, 0, 0},
        {"YUV4MPEG2 W176 H144 C422", false, 0, 0, 0, 0},
        {"YUV4MPEG2 W176 H144 Cmono", false, 0, 0, 0, 0},
        {"YUV4MPEG2W176 H144", false, 0, 0, 0, 0},
        {"YUV4MPEG W176 H144", false, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        y4m_format format;
        ASSERT_EQ(c.accepted, vidbase::parse_y4m_header(c.line, format)) << c.line;
        // After a refusal the contents of the format are left unchecked, so callers can't count on
        // them.
        if (!c.accepted)
            continue;
        EXPECT_EQ(c.width, format.width) << c.line;
        EXPECT_EQ(c.height, format.height) << c.line;
        EXPECT_EQ(c.numerator, format.rate_numerator) << c.line;
        EXPECT_EQ(c.denominator, format.rate_denominator) << c.line;
    }
    // A 3 × 5 picture has 15 luma bytes and two chroma planes of 2 × 3, 27 bytes in all.
    EXPECT_EQ(3u * 5 + 2 * 2 * 3, (y4m_format{3, 5}.frame_size())) << "odd sizes round the chroma up";
}

TEST(Y4M, FrameLines)
{
    EXPECT_TRUE(vidbase::is_y4m_frame_header("FRAME"));
    EXPECT_TRUE(vidbase::is_y4m_frame_header("FRAME Ip"));
    EXPECT_FALSE(vidbase::is_y4m_frame_header("FRAMES"));
    EXPECT_FALSE(vidbase::is_y4m_frame_header("FRAM"));
    EXPECT_FALSE(vidbase::is_y4m_frame_header(std::string(2000, 'F')));
}

TEST(Y4M, ReaderLoopsAndStopsAtDamage)
{
    parlane_test::VirtualCameras scratch;
    const std::string path = scratch.dir() + "/clip.y4m";
    {
        // The inner scope closes the stream, so the clip is flushed to disk before the reader
        // opens it.
        std::ofstream out(path, std::ios::binary);
        out << "YUV4MPEG2 W2 H2 F10:1\n";
        // A 2 × 2 frame is 6 bytes: four of luma and one for each chroma plane.
        out << "FRAME\n" << std::string("\x01\x01\x01\x01\x02\x03", 6);
        out << "FRAME Ixyz\n" << std::string("\x04\x04\x04\x04\x05\x06", 6);
        out << "FRAME\n\x07\x07"; // cut short
    }
    vidbase::y4m_reader reader;
    ASSERT_TRUE(reader.open(path));
    std::vector<unsigned char> picture;
    const unsigned char first_bytes[] = {1, 4, 1, 4}; // the damaged third frame sends it back to the first
    // Four reads go round the two whole frames twice, so the return to the start must work after
    // the damage too.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(reader.read(picture)) << i;
        EXPECT_EQ(6u, picture.size());
        EXPECT_EQ(first_bytes[i], picture[0]) << "frame " << i;
    }

    // The temporary stream closes at the end of this statement. Only 1 of the 6 bytes is there, so
    // opening succeeds on the header, while reading has to give up instead of looping for ever.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "YUV4MPEG2 W2 H2\nFRAME\n\x01";
    vidbase::y4m_reader empty;
    ASSERT_TRUE(empty.open(path));
    EXPECT_FALSE(empty.read(picture)) << "no complete frame";
    vidbase::y4m_reader missing;
    EXPECT_FALSE(missing.open(scratch.dir() + "/none.y4m"));
}
