// The coding shape a received frame must have before it is decoded: frames of the encoder,
// rewritten to ask the decoder for more, are refused, or cost no more to decode than the
// encoder's own; the encoders' frames and the fuzz seeds still decode.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/j2k/CJ2KCodingCheck.h"
#include "app/j2k/CJ2KCompress.h"
#include "app/j2k/CJ2KExpand.h"
#include "testing/Slowdown.h"
#include "testing/kalo/KaloJ2KFrames.h"

namespace {

using namespace std::string_literals;

// Paints a test picture (two gradients and a checkerboard of 20-pixel squares) and returns its
// compressed frame. The EXPECTs don't stop the function, so a failure in here is recorded and the
// caller still gets a string, which is empty if the encoder has no output.
std::string encoded(int width, int height, int budget)
{
    CDib dib;
    EXPECT_TRUE(dib.Create(width, height, 24, 0, 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The row step comes from GetRowBytes and not from width * 3, since a row of the
            // bitmap may be longer than its pixels.
            std::uint8_t* const pixel = dib.GetPixels() + std::size_t(y) * std::size_t(dib.GetRowBytes()) + x * 3;
            // Dividing by the width keeps the value inside a byte: at x = 319 of 320 it is 319 *
            // 255 / 320 = 254.
            pixel[0] = std::uint8_t(x * 255 / width);
            pixel[1] = std::uint8_t(y * 255 / height);
            // The sum of the two square numbers is odd on every other square: x = 25, y = 5 gives
            // 1 + 0, so 210, and x = 25, y = 25 gives 1 + 1, so 40. The hard edges give the
            // encoder detail to spend its budget on.
            pixel[2] = std::uint8_t((x / 20 + y / 20) % 2 ? 210 : 40);
        }
    CJ2KCompress encoder;
    EXPECT_TRUE(encoder.Compress(&dib, budget));
    int length = 0;
    char const* const bytes = encoder.GetOutput(&length);
    // The bytes are copied, so the result doesn't depend on the encoder, which is destroyed on
    // return.
    return bytes ? std::string(bytes, std::size_t(length)) : std::string();
}

// Codestream numbers are big-endian. Each cast keeps the low eight bits, so 0xFF52 becomes FF 52;
// a value above 65535 would lose its upper part.
std::string be16(unsigned value) { return {char(value >> 8), char(value)}; }

// A marker segment with its length field.
std::string segment(unsigned marker, std::string const& body) { return be16(marker) + be16(unsigned(body.size()) + 2) + body; }

// A frame of one tile-part, as the encoder writes it: its main header (SOC, SIZ, COD, QCD,
// comment), the tile-part's SOT, then its SOD and data.
struct Frame {
    // Joined in this order the pieces give the frame again. cod holds the segment's body without
    // marker and length, because bytes() writes both anew and the length then follows a body that
    // has grown or shrunk.
    std::string beforeCod, cod, afterCod, sot, rest;

    // If the COD or the SOT isn't found, the pieces stay empty, and bytes() then gives a bare COD
    // segment that can't equal the input; the first test compares the two before it uses the
    // frame.
    explicit Frame(std::string const& bytes)
    {
        // The search starts behind the SOC's two bytes and takes the first match. If there is
        // none, the search for the SOT starts at npos and finds nothing either, so one test covers
        // both.
        std::size_t const codAt = bytes.find("\xff\x52"s, 2);
        std::size_t const sotAt = bytes.find("\xff\x90"s, codAt);
        if (codAt == std::string::npos || sotAt == std::string::npos)
            return;
        // The length field counts itself but not the marker. A body of 10 bytes has length 12: it
        // starts at codAt + 4, and the next segment starts at codAt + 14, which is codAt + 2 +
        // codLength.
        std::size_t const codLength = std::uint8_t(bytes[codAt + 2]) << 8 | std::uint8_t(bytes[codAt + 3]);
        beforeCod = bytes.substr(0, codAt);
        cod = bytes.substr(codAt + 4, codLength - 2);
        afterCod = bytes.substr(codAt + 2 + codLength, sotAt - codAt - 2 - codLength);
        // A SOT segment is 12 bytes: marker, length and tile index with two bytes each, Psot with
        // four, then the tile-part's number and the count of tile-parts.
        sot = bytes.substr(sotAt, 12);
        rest = bytes.substr(sotAt + 12);
    }
    // Only the COD's length is worked out here. Psot is written as it stands in sot, so a change
    // to the tile-part header has to adjust it itself, as inTilePart does.
    std::string bytes() const { return beforeCod + segment(0xFF52, cod) + afterCod + sot + rest; }

    // COD body fields: Scod, progression, layers (two bytes), transform, levels, code-block width
    // and height, style, wavelet, precincts.
    Frame& layers(unsigned count) { cod.replace(2, 2, be16(count)); return *this; }
    // The offset counts from Scod: 1 is the progression, 5 the levels, 6 and 7 the code-block's
    // width and height. Those two hold the exponent less 2, so 3 means 32 samples and 0 means 4.
    Frame& byte(std::size_t at, char value) { cod[at] = value; return *this; }
    // Precinct sizes per resolution (PPy in the high nibble, PPx in the low one).
    Frame& precincts(std::string const& sizes)
    {
        // Bit 0 of Scod says that precinct sizes follow the ten fixed bytes. Cutting the body to
        // ten bytes first means that a second call replaces the sizes instead of adding to them.
        cod[0] = char(cod[0] | 1);
        cod = cod.substr(0, 10) + sizes;
        return *this;
    }
    // The segment becomes the last one before the SOT. The main header has no length of its own,
    // so nothing else has to change.
    Frame& inMainHeader(std::string const& segmentBytes) { afterCod += segmentBytes; return *this; }
    // A segment in the tile-part header; the tile-part's length grows with it.
    Frame& inTilePart(std::string const& segmentBytes)
    {
        // Psot has to grow by the whole segment with marker and length, or the tile-part would
        // seem to end before its data does. A comment with a body of 4 bytes adds 8.
        partLength(partLength() + std::uint32_t(segmentBytes.size()));
        sot += segmentBytes;
        return *this;
    }
    // Psot, the tile-part's length from its SOT on.
    std::uint32_t partLength() const
    {
        // Psot is at bytes 6 to 9 of the SOT segment, highest byte first.
        std::uint32_t length = 0;
        for (std::size_t i = 6; i < 10; ++i)
            length = length << 8 | std::uint8_t(sot[i]);
        return length;
    }
    Frame& partLength(std::uint32_t length)
    {
        // The decrement in the condition makes i run from 9 down to 6, so the lowest byte is
        // written first: a length of 0x0102 puts 02 in byte 9, 01 in byte 8 and 0 in the two
        // before.
        for (std::size_t i = 10; i-- > 6; length >>= 8)
            sot[i] = char(length);
        return *this;
    }
};

// Peak resident memory above what the process held when the count started (Linux's resettable
// high-water mark), and the calling thread's processor time.
class Cost {
public:
    Cost()
    {
        // The temporary stream is closed at the end of the statement, so the high-water mark has
        // been reset before the next line reads it. The clock is read last, which keeps this
        // set-up out of the measured time.
        std::ofstream("/proc/self/clear_refs") << "5";
        m_startMemory = kib("VmHWM:");
        m_startTime = cpuTime();
    }
    std::chrono::microseconds time() const { return cpuTime() - m_startTime; }
    long peakMemoryBytes() const { return (kib("VmHWM:") - m_startMemory) * 1024; }

private:
    // Takes the first line that starts with the field's name. stol skips the blanks before the
    // number and stops at the unit, so "VmHWM:   5120 kB" gives 5120; 0 means that there is no
    // such line.
    static long kib(std::string const& field)
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(field, 0) == 0)
                return std::stol(line.substr(field.size()));
        return 0;
    }
    static std::chrono::microseconds cpuTime()
    {
        timespec now{};
        // The thread's own processor time doesn't grow while the thread waits or other processes
        // run, so a busy machine disturbs the bound less than wall time would.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds(now.tv_nsec));
    }
    long m_startMemory = 0;
    std::chrono::microseconds m_startTime{0};
};

// Each call uses a new decoder, so no earlier frame can influence the result. Expand is called
// only when ReadInput has taken the frame.
bool decodes(std::string const& frame)
{
    CJ2KExpand decoder;
    CDibCocoa bitmap;
    return decoder.ReadInput(frame.data(), int(frame.size())) && decoder.Expand(&bitmap);
}

} // namespace

TEST(J2KCodingCheck, FramesAskingForMoreThanTheEncoderWritesAreRefusedOrStayCheap)
{
    std::string const written = encoded(320, 240, 2000);
    Frame const frame(written);
    // Splitting and joining must give the same bytes, so that each case below differs from a good
    // frame only by its own edit.
    ASSERT_EQ(frame.bytes(), written);
    ASSERT_EQ(frame.cod.size(), 10u); // default precincts, as the encoder writes them
    // The setters change the frame in place, so each case starts from a new copy. The copy lives
    // until the end of its expression, long enough for the chained calls and bytes().
    auto rewritten = [&] { return Frame(frame); };
    // Five levels give six resolutions, and each resolution takes one size byte. Both nibbles at
    // 15 mean 2^15 by 2^15, the size that holds when none is written.
    std::string const sixDefaultPrecincts(6, '\xff');
    struct Case {
        char const* name;
        std::string frame;
        // The answer expected both of the check alone and of ReadInput.
        bool accepted;
    } const cases[] = {
        {"as written", written, true},
        {"a thousand layers of 2 x 2 precincts", rewritten().layers(1000).precincts(std::string(6, '\x11')).bytes(), false},
        {"a thousand layers", rewritten().layers(1000).bytes(), false},
        {"four layers", rewritten().layers(4).bytes(), true},
        {"five layers", rewritten().layers(5).bytes(), false},
        {"no layer", rewritten().layers(0).bytes(), false},
        {"the default precincts written out", rewritten().precincts(sixDefaultPrecincts).bytes(), true},
        {"2 x 2 precincts", rewritten().precincts(std::string(6, '\x11')).bytes(), false},
        {"one precinct below the default", rewritten().precincts(std::string(5, '\xff') + "\xfe").bytes(), false},
        {"precinct sizes missing", rewritten().precincts("\xff\xff").bytes(), false},
        {"32 x 32 code-blocks", rewritten().byte(6, 3).byte(7, 3).bytes(), true},
        {"16 x 64 code-blocks", rewritten().byte(6, 2).bytes(), false},
        {"64 x 16 code-blocks", rewritten().byte(7, 2).bytes(), false},
        {"4 x 4 code-blocks", rewritten().byte(6, 0).byte(7, 0).bytes(), false},
        {"seven resolutions", rewritten().byte(5, 6).bytes(), false},
        {"one resolution", rewritten().byte(5, 0).bytes(), true},
        {"resolution-first progression", rewritten().byte(1, 2).bytes(), true},
        {"an unknown progression", rewritten().byte(1, 5).bytes(), false},
        {"packet markers declared", rewritten().byte(0, 6).bytes(), true},
        {"an unknown coding style flag", rewritten().byte(0, 8).bytes(), false},
        {"an unknown code-block style", rewritten().byte(8, char(0x40)).bytes(), false},
        {"a second COD", rewritten().inMainHeader(segment(0xFF52, frame.cod)).bytes(), false},
        {"a COC", rewritten().inMainHeader(segment(0xFF53, "\x01\x00\x05\x04\x04\x00\x00"s)).bytes(), false},
        {"a POC", rewritten().inMainHeader(segment(0xFF5F, "\x00\x00\x00\x01\x06\x03\x00"s)).bytes(), false},
        {"a PPM", rewritten().inMainHeader(segment(0xFF60, "\x00\x00\x00\x00\x01\x80"s)).bytes(), false},
        {"an RGN", rewritten().inMainHeader(segment(0xFF5E, "\x00\x00\x07"s)).bytes(), false},
        {"an unknown marker", rewritten().inMainHeader(segment(0xFF70, "\x00"s)).bytes(), false},
        {"a comment in the main header", rewritten().inMainHeader(segment(0xFF64, "\x00\x01hi"s)).bytes(), true},
        {"a COD in a tile-part header", rewritten().inTilePart(segment(0xFF52, frame.cod)).bytes(), false},
        {"a COC in a tile-part header", rewritten().inTilePart(segment(0xFF53, "\x01\x00\x05\x04\x04\x00\x00"s)).bytes(), false},
        {"a POC in a tile-part header", rewritten().inTilePart(segment(0xFF5F, "\x00\x00\x00\x01\x06\x03\x00"s)).bytes(), false},
        {"a PPT", rewritten().inTilePart(segment(0xFF61, "\x00\x80"s)).bytes(), false},
        {"a comment in a tile-part header", rewritten().inTilePart(segment(0xFF64, "\x00\x01hi"s)).bytes(), true},
        {"a tile-part length inside its own header", rewritten().partLength(5).bytes(), false},
        {"a tile-part length short of the end", rewritten().partLength(rewritten().partLength() - 40).bytes(), false},
        {"no main header after SIZ", written.substr(0, 52), false},
        {"cut in the main header", written.substr(0, 70), false},
        {"cut in the tile-part's data", written.substr(0, written.size() / 2), true},
    };
    auto const timeBound = parlane_test::scaled(std::chrono::microseconds(50000));
    // The shift turns mebibytes into bytes: 20 becomes 20,971,520.
    long const memoryBound = parlane_test::plain_or_sanitized(20L, 100L) << 20;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CJ2KExpand decoder;
        CDibCocoa bitmap;
        // The same decoder first takes a good frame. What that needs is then already in the
        // starting figure, and a refusal is tried on a decoder that holds an earlier frame.
        ASSERT_TRUE(decoder.ReadInput(written.data(), int(written.size())));
        ASSERT_TRUE(decoder.Expand(&bitmap));
        EXPECT_EQ(CJ2KCodingCheck::Accepts(reinterpret_cast<std::uint8_t const*>(c.frame.data()), int(c.frame.size())), c.accepted);
        Cost const cost;
        bool const read = decoder.ReadInput(c.frame.data(), int(c.frame.size()));
        EXPECT_EQ(read, c.accepted);
        // Expand's result is left open, since only the cost matters here; a frame cut in its data
        // may pass the check and still give a poor picture or none.
        if (read)
            decoder.Expand(&bitmap);
        EXPECT_LE(cost.time(), timeBound);
        EXPECT_LE(cost.peakMemoryBytes(), memoryBound);
    }
    // After all the refusals, a new decoder must still decode the good frame.
    EXPECT_TRUE(decodes(written));
}

TEST(J2KCodingCheck, TheEncodersFramesAndTheFuzzSeedsStillDecode)
{
    for (auto [width, height] : {std::pair{320, 240}, {160, 120}})
        for (int budget : {300, 2000, 20000}) {
            SCOPED_TRACE(std::to_string(width) + " at " + std::to_string(budget));
            EXPECT_TRUE(decodes(encoded(width, height, budget)));
        }
    for (int number = 0; number < 3; ++number) {
        SCOPED_TRACE(number);
        EXPECT_TRUE(decodes(webcam_test::j2kFrame(number)));
        EXPECT_TRUE(decodes(webcam_test::j2kFrame(number, 160, 120)));
    }
    int seeds = 0;
    for (auto const& entry : std::filesystem::directory_iterator(PARLANE_TEST_SOURCE_DIR "/fuzz/corpus/J2KExpandFuzzer")) {
        // rfind with position 0 compares only at the start of the name, so this is a test for the
        // prefix; other files in the folder are passed over.
        if (entry.path().filename().string().rfind("frame-", 0) != 0)
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        EXPECT_TRUE(decodes(std::string(std::istreambuf_iterator<char>(in), {})));
        ++seeds;
    }
    // A folder without such files would otherwise let the loop pass with nothing tested.
    EXPECT_GT(seeds, 0);
}
