// The video buffer: frame sizes and lengths as a table, the pool built once per size, the
// conversion against ffmpeg's I420-to-UYVY conversion of the same frames, and the newest frame
// handed over once per refresh when frames come faster.
#include "mediakit/OrvMediaVideoBuffer.h"
#include "testing/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <condition_variable>
#include <fstream>
#include <random>

namespace {

using namespace std::chrono_literals;

// Keeps what the buffer tells; the frames' first luma byte identifies them.
struct Receiver : OrvMediaVideoBufferDelegate {
    void videoBufferAddedFrameWithPixelBuffer(OrvMediaVideoBuffer&, OrvPixelBufferRef const& pixels) override
    {
        std::lock_guard lock(mutex);
        frames.push_back(pixels->baseAddress()[1]);
        added.notify_all();
    }
    void videoBufferChangedFrameSizeTo(OrvMediaVideoBuffer&, QSizeF size) override
    {
        std::lock_guard lock(mutex);
        sizes.push_back(size);
    }
    // Whether the frame is handed over within the bound.
    bool receives(uint8_t frame, std::chrono::milliseconds bound)
    {
        std::unique_lock lock(mutex);
        return added.wait_for(lock, bound, [&] { return !frames.empty() && frames.back() == frame; });
    }
    std::mutex mutex;
    std::condition_variable added;
    std::vector<uint8_t> frames;
    std::vector<QSizeF> sizes;
};

QByteArray randomFrame(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray frame(OrvMediaVideoBuffer::frameLength(width, height), Qt::Uninitialized);
    for (char& byte : frame)
        byte = char(random());
    return frame;
}

TEST(OrvMediaVideoBuffer, SizesAndFrameLengths)
{
    const struct {
        int width, height;
        bool pool;
        qsizetype length;  // what a frame of the size holds
    } rows[] = {
        {320, 240, true, 115200},
        {321, 241, true, 321 * 241 + 2 * 161 * 121},
        {1, 1, true, 3},
        {8192, 2, true, 8192 * 2 + 2 * 4096},
        {0, 240, false, 0},
        {8193, 2, false, 0},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        Receiver receiver;
        OrvMediaVideoBuffer buffer;
        buffer.setDelegate(&receiver);
        EXPECT_EQ(buffer.setSize(QSizeF(row.width, row.height)), row.pool);
        EXPECT_EQ(buffer.pixelBufferPool() != nullptr, row.pool);
        EXPECT_EQ(receiver.sizes.size(), row.pool ? 1u : 0u);
        if (!row.pool) {
            EXPECT_FALSE(buffer.addFrameData(randomFrame(row.width, row.height, 1))) << "no pool takes no frame";
            continue;
        }
        EXPECT_EQ(OrvMediaVideoBuffer::frameLength(row.width, row.height), row.length);
        QByteArray frame = randomFrame(row.width, row.height, 2);
        EXPECT_FALSE(buffer.addFrameData(frame.left(frame.size() - 1))) << "one byte short";
        EXPECT_EQ(buffer.lastFramePixelBuffer(), nullptr);
        EXPECT_FALSE(buffer.addFrameData(frame + "x")) << "one byte long";
        EXPECT_TRUE(buffer.addFrameData(frame));
        ASSERT_NE(buffer.lastFramePixelBuffer(), nullptr);
        EXPECT_EQ(buffer.lastFramePixelBuffer()->width(), row.width);
    }
}

// The same size twice builds one pool; another size a new one. After a size the pool refuses,
// frames of the old size are dropped until a size succeeds again.
TEST(OrvMediaVideoBuffer, OnePoolPerSize)
{
    Receiver receiver;
    OrvMediaVideoBuffer buffer;
    buffer.setDelegate(&receiver);
    buffer.setSize(QSizeF(320, 240));
    std::shared_ptr<OrvPixelBufferPool> const first = buffer.pixelBufferPool();
    buffer.setSize(QSizeF(320, 240));
    EXPECT_EQ(buffer.pixelBufferPool(), first);
    buffer.setSize(QSizeF(320, 180));
    EXPECT_NE(buffer.pixelBufferPool(), first);
    EXPECT_EQ(receiver.sizes, (std::vector<QSizeF>{QSizeF(320, 240), QSizeF(320, 180)}));
    EXPECT_FALSE(buffer.setSize(QSizeF(0, 0)));
    EXPECT_FALSE(buffer.addFrameData(randomFrame(320, 180, 3))) << "a frame of the old size";
    EXPECT_TRUE(buffer.setSize(QSizeF(320, 180)));
    EXPECT_TRUE(buffer.addFrameData(randomFrame(320, 180, 3)));
}

// The packed bytes are ffmpeg's for the same 4:2:0 frames (its plain conversion: one thread, no
// chroma interpolation).
TEST(OrvMediaVideoBuffer, ConversionIsFfmpegsUYVY)
{
    std::string const ffmpeg = peer_test::findProgram("ffmpeg");
    if (ffmpeg.empty())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir folder;
    for (auto const& [width, height] : std::vector<std::pair<int, int>>{{320, 240}, {640, 480}, {176, 144}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        QByteArray const frame = randomFrame(width, height, unsigned(width));
        std::string const in = folder.filePath("in.yuv").toStdString(), out = folder.filePath("out.uyvy").toStdString();
        std::ofstream(in, std::ios::binary).write(frame.constData(), frame.size());
        std::string const size = std::to_string(width) + "x" + std::to_string(height);
        ASSERT_EQ(peer_test::runToEnd({ffmpeg, "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p",
                                         "-s", size, "-i", in, "-filter_threads", "1", "-sws_flags", "neighbor", "-f", "rawvideo",
                                         "-pix_fmt", "uyvy422", out}),
                  0);
        std::ifstream converted(out, std::ios::binary);
        std::string const expected((std::istreambuf_iterator<char>(converted)), std::istreambuf_iterator<char>());

        OrvPixelBuffer pixels(width, height);
        OrvMediaVideoBuffer::convertI420(reinterpret_cast<uint8_t const*>(frame.constData()), pixels);
        ASSERT_EQ(pixels.bytesPerRow(), 2 * width);
        ASSERT_EQ(expected.size(), size_t(2 * width * height));
        EXPECT_EQ(std::memcmp(pixels.baseAddress(), expected.data(), expected.size()), 0);
    }
}

// An odd size takes the chroma of its last column and row from rounded-up planes and repeats
// the last column's luma.
TEST(OrvMediaVideoBuffer, OddSizesRepeatTheirLastColumn)
{
    int const width = 3, height = 3;
    // Luma 1..9, Cb planes of 2 × 2: 20..23, Cr: 30..33.
    uint8_t const frame[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 20, 21, 22, 23, 30, 31, 32, 33};
    ASSERT_EQ(OrvMediaVideoBuffer::frameLength(width, height), qsizetype(sizeof frame));
    OrvPixelBuffer pixels(width, height);
    OrvMediaVideoBuffer::convertI420(frame, pixels);
    std::vector<uint8_t> const expected = {20, 1, 30, 2, 21, 3, 31, 3,   // row 0
                                           20, 4, 30, 5, 21, 6, 31, 6,   // row 1
                                           22, 7, 32, 8, 23, 9, 33, 9};  // row 2
    EXPECT_EQ(std::vector<uint8_t>(pixels.baseAddress(), pixels.baseAddress() + 24), expected);
}

// Frames faster than the refresh: the delegate gets fewer, each newer than the last, and the
// newest in the end. Without a frame the running link tells nothing.
TEST(OrvMediaVideoBuffer, TheNewestFrameOncePerRefresh)
{
    Receiver receiver;
    OrvMediaVideoBuffer buffer;
    buffer.setDelegate(&receiver);
    buffer.setSize(QSizeF(64, 48));
    ASSERT_NE(buffer.displayLink(), nullptr);
    EXPECT_FALSE(receiver.receives(0, 100ms)) << "no frame, nothing handed over";
    QByteArray frame(OrvMediaVideoBuffer::frameLength(64, 48), '\0');
    int const sent = 200;
    for (int index = 1; index <= sent; ++index) {
        std::memset(frame.data(), index, 64 * 48);  // the luma identifies the frame
        ASSERT_TRUE(buffer.addFrameData(frame));
    }
    ASSERT_TRUE(receiver.receives(uint8_t(sent), 2s)) << "the newest frame arrives";
    std::lock_guard lock(receiver.mutex);
    EXPECT_LT(receiver.frames.size(), size_t(sent / 2));
    EXPECT_TRUE(std::is_sorted(receiver.frames.begin(), receiver.frames.end()));
    EXPECT_EQ(std::adjacent_find(receiver.frames.begin(), receiver.frames.end()), receiver.frames.end())
        << "no frame twice";
}

// Direct calls of the link's output: nothing when no frame is new, one call with the newest.
TEST(OrvMediaVideoBuffer, TheLinksOutputHandsOverOnlyANewFrame)
{
    Receiver receiver;
    OrvMediaVideoBuffer buffer;
    buffer.setDelegate(&receiver);
    EXPECT_EQ(OrvMediaVideoBuffer::displayLinkOutputCallback(&buffer), 0);
    EXPECT_TRUE(receiver.frames.empty());
    auto pixels = std::make_shared<OrvPixelBuffer>(2, 2);
    pixels->baseAddress()[1] = 7;
    buffer.addPixelBuffer(pixels);
    EXPECT_TRUE(buffer.isDirty());
    OrvMediaVideoBuffer::displayLinkOutputCallback(&buffer);
    OrvMediaVideoBuffer::displayLinkOutputCallback(&buffer);
    EXPECT_EQ(receiver.frames, std::vector<uint8_t>{7});
    EXPECT_FALSE(buffer.isDirty());
}

} // namespace
