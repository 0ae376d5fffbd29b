/*
 * Converts a gapless I420 picture into one of the numbered layouts by handing plane pointers to
 * libyuv. One table of half bytes per pixel decides both which numbers are known and how large the
 * output is, so convert can refuse a number and size its buffer before libyuv writes into it. The
 * plane offsets are plain halves of the sides, which is why both must be even.
 */
#include "platform/vidbase/PixelFormats.h"

#include <libyuv.h>

#include <cstring>

namespace vidbase::pixels {
namespace {

// The bytes a pixel takes, halves for the 4:2:0 formats.
int half_bytes_per_pixel(int format)
{
    // Counting in halves keeps the 1.5 bytes of 4:2:0 a whole number: 640 × 480 × 3 / 2 is 460800
    // bytes. A format entered here but given no case in convert would count as known and return
    // true with its buffer unfilled.
    switch (format) {
    case i420: case yv12: case nv12: case nv21: return 3;
    case yuy2: case uyvy: case rgb565: return 4;
    case bgr24: case rgb24: return 6;
    case bgra: case rgba: case argb: return 8;
    default: return 0;
    }
}

} // namespace

bool known(int format) { return half_bytes_per_pixel(format) != 0; }

std::size_t frame_bytes(int format, int width, int height)
{
    return std::size_t(width) * std::size_t(height) * std::size_t(half_bytes_per_pixel(format)) / 2;
}

bool convert(const std::uint8_t* picture, int width, int height, int format, std::vector<std::uint8_t>& out)
{
    if (!known(format))
        return false;
    // The resize may move the buffer, so it has to come before dst is taken from it.
    out.resize(frame_bytes(format, width, height));
    const int chroma_width = width / 2;
    const std::uint8_t* y = picture;
    // For 640 × 480, Cb begins at 307200 and Cr at 307200 + 320 × 240 = 384000.
    const std::uint8_t* u = y + std::size_t(width) * height;
    const std::uint8_t* v = u + std::size_t(chroma_width) * (height / 2);
    std::uint8_t* dst = out.data();
    std::uint8_t* dst_chroma = dst + std::size_t(width) * height;
    const int w = width, h = height, cw = chroma_width;
    switch (format) {
    case i420:
        std::memcpy(dst, picture, out.size());
        break;
    case yv12:
        // The two chroma destinations are swapped: Cb goes to the second plane and Cr to the
        // first.
        libyuv::I420Copy(y, w, u, cw, v, cw, dst, w, dst_chroma + std::size_t(cw) * (h / 2), cw, dst_chroma, cw, w, h);
        break;
    case nv12:
        libyuv::I420ToNV12(y, w, u, cw, v, cw, dst, w, dst_chroma, w, w, h);
        break;
    case nv21:
        libyuv::I420ToNV21(y, w, u, cw, v, cw, dst, w, dst_chroma, w, w, h);
        break;
    case yuy2:
        libyuv::I420ToYUY2(y, w, u, cw, v, cw, dst, w * 2, w, h);
        break;
    case uyvy:
        libyuv::I420ToUYVY(y, w, u, cw, v, cw, dst, w * 2, w, h);
        break;
    case bgr24: // libyuv names formats by the little-endian word: its RGB24 is B G R in memory
        libyuv::I420ToRGB24(y, w, u, cw, v, cw, dst, w * 3, w, h);
        break;
    case rgb24:
        libyuv::I420ToRAW(y, w, u, cw, v, cw, dst, w * 3, w, h);
        break;
    case bgra:
        // A libyuv ARGB word has blue in its lowest byte, so it lies in memory as B G R A; the two
        // other four-byte cases are crossed in the same way.
        libyuv::I420ToARGB(y, w, u, cw, v, cw, dst, w * 4, w, h);
        break;
    case rgba:
        libyuv::I420ToABGR(y, w, u, cw, v, cw, dst, w * 4, w, h);
        break;
    case rgb565:
        libyuv::I420ToRGB565(y, w, u, cw, v, cw, dst, w * 2, w, h);
        break;
    case argb:
        libyuv::I420ToBGRA(y, w, u, cw, v, cw, dst, w * 4, w, h);
        break;
    }
    return true;
}

} // namespace vidbase::pixels
