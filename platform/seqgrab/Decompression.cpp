/*
 * Turns I420 frames into three-byte R, G, B pixels in the caller's image, through sequences known
 * by number. DecompressSequenceBegin files the source size, the port and the destination size
 * under a new id; DecompressSequenceFrameS looks that id up, scales when the sizes differ and
 * converts into the port; CDSequenceEnd drops the entry. The table and the id counter share one
 * lock, which is held through the whole conversion, so frames of different sequences take turns.
 */
#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/seqgrab/SequenceGrabber.h"

namespace seqgrab {
namespace {

// The port is copied, but its pixel memory is not: it must stay valid until CDSequenceEnd.
struct Sequence {
    ImageDescription source;
    PixelWorld port;
    int width = 0; // of the destination
    int height = 0;
    std::vector<std::uint8_t> scaled; // I420 at the destination's size
};

std::mutex g_lock;
std::map<ImageSequence, Sequence> g_sequences;
ImageSequence g_last = 0;

long i420_size(int width, int height)
{
    // Chroma planes round up for odd sizes: 5 x 3 needs 15 + 2 * 3 * 2 = 27 bytes.
    return long(width) * height + 2L * ((width + 1) / 2) * ((height + 1) / 2);
}

} // namespace

int DecompressSequenceBegin(ImageSequence* sequence, ImageDescription const& description, PixelWorld const& port,
                            Bounds const& destination)
{
    if (sequence == nullptr || description.width < 1 || description.height < 1 || port.pixels == nullptr)
        return paramErr;
    Sequence made{description, port, destination.width(), destination.height(), {}};
    // The output is written at three bytes a pixel, so the destination must fit the port's size
    // and its row length.
    if (made.width < 1 || made.height < 1 || made.width > port.width || made.height > port.height ||
        port.rowBytes < made.width * 3)
        return paramErr;
    std::lock_guard hold(g_lock);
    // Zero is never given out, and an id still in use is passed over.
    do
        ++g_last;
    while (g_last == 0 || g_sequences.count(g_last));
    g_sequences.emplace(g_last, std::move(made));
    *sequence = g_last;
    return noErr;
}

int DecompressSequenceFrameS(ImageSequence id, std::uint8_t const* data, long length)
{
    std::lock_guard hold(g_lock);
    auto const found = g_sequences.find(id);
    if (found == g_sequences.end())
        return paramErr;
    Sequence& sequence = found->second;
    int const sw = sequence.source.width, sh = sequence.source.height;
    if (data == nullptr || length < i420_size(sw, sh))
        return badSampleData;
    int const dw = sequence.width, dh = sequence.height;
    std::uint8_t const* y = data;
    std::uint8_t const* u = y + std::size_t(sw) * sh;
    std::uint8_t const* v = u + std::size_t((sw + 1) / 2) * ((sh + 1) / 2);
    int yStride = sw, uvStride = (sw + 1) / 2;
    if (sw != dw || sh != dh) {
        sequence.scaled.resize(std::size_t(i420_size(dw, dh)));
        std::uint8_t* sy = sequence.scaled.data();
        std::uint8_t* su = sy + std::size_t(dw) * dh;
        std::uint8_t* sv = su + std::size_t((dw + 1) / 2) * ((dh + 1) / 2);
        libyuv::I420Scale(y, yStride, u, uvStride, v, uvStride, sw, sh, sy, dw, su, (dw + 1) / 2, sv, (dw + 1) / 2, dw, dh,
                          libyuv::kFilterBilinear);
        y = sy, u = su, v = sv, yStride = dw, uvStride = (dw + 1) / 2;
    }
    // libyuv's "RAW" is R, G, B in memory order.
    return libyuv::I420ToRAW(y, yStride, u, uvStride, v, uvStride, sequence.port.pixels, sequence.port.rowBytes, dw, dh) == 0
               ? noErr
               : badSampleData;
}

int CDSequenceEnd(ImageSequence id)
{
    std::lock_guard hold(g_lock);
    return g_sequences.erase(id) ? noErr : paramErr;
}

} // namespace seqgrab
