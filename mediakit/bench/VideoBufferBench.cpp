// The I420-to-4:2:2 conversion of 640 × 480 frames through addFrameData (pool, conversion and the
// newest-frame hand-over), beside libyuv's I420ToUYVY of the same frames into one buffer.
#include "mediakit/OrvMediaVideoBuffer.h"
#include "testing/BenchPairs.h"

#include <libyuv/convert_from.h>

#include <random>

namespace {

// Takes the frames and drops them, so the timing of addFrameData includes no work by a receiver.
struct Discard : OrvMediaVideoBufferDelegate {
    void videoBufferAddedFrameWithPixelBuffer(OrvMediaVideoBuffer&, OrvPixelBufferRef const&) override {}
    void videoBufferChangedFrameSizeTo(OrvMediaVideoBuffer&, QSizeF) override {}
};

void BM_I420ToUYVY(benchmark::State& state)
{
    int const width = 640, height = 480;
    QByteArray frame(OrvMediaVideoBuffer::frameLength(width, height), Qt::Uninitialized);
    // The fixed seed gives each run the same pixels.
    std::mt19937 random(7);
    for (char& byte : frame)
        byte = char(random());
    Discard discard;
    OrvMediaVideoBuffer buffer;
    buffer.setDelegate(&discard);
    buffer.setSize(QSizeF(width, height));
    // UYVY stores two pixels in four bytes, so a frame needs 640 * 480 * 2 = 614400 bytes.
    std::vector<uint8_t> packed(size_t(width) * height * 2);
    auto const* y = reinterpret_cast<uint8_t const*>(frame.constData());
    // The planes lie one after another: 307200 bytes of Y, then 76800 of U, so V starts at byte
    // 384000.
    uint8_t const* u = y + width * height;
    uint8_t const* v = u + width * height / 4;
    benchpairs::takeTurns(
        state, "I420 to UYVY of 640x480 frames", "frames/s", 1,
        [&] { benchmark::DoNotOptimize(buffer.addFrameData(frame)); },
        [&] {
            // The strides are in bytes: 640 for Y, 320 for each chroma plane and 1280 for the
            // packed rows.
            libyuv::I420ToUYVY(y, width, u, width / 2, v, width / 2, packed.data(), width * 2, width, height);
            benchmark::DoNotOptimize(packed.data());
        });
}
BENCHMARK(BM_I420ToUYVY)->MinTime(2.0);

} // namespace
