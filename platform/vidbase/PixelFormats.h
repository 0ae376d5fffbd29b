// The pixel formats in which the engine hands frames and snapshots to the host, numbered 1 to
// 12. Every picture starts as I420 with no gap between its planes; the others are converted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vidbase::pixels {

enum format : int {
    i420 = 1,   // planar 4:2:0: Y, then Cb, then Cr
    yv12 = 2,   // planar 4:2:0: Y, then Cr, then Cb
    nv12 = 3,   // Y, then interleaved Cb Cr
    nv21 = 4,   // Y, then interleaved Cr Cb
    yuy2 = 5,   // packed 4:2:2: Y0 Cb Y1 Cr
    uyvy = 6,   // packed 4:2:2: Cb Y0 Cr Y1
    bgr24 = 7,  // three bytes a pixel: B G R
    rgb24 = 8,  // three bytes a pixel: R G B
    bgra = 9,   // four bytes a pixel: B G R A
    rgba = 10,  // four bytes a pixel: R G B A
    rgb565 = 11, // two bytes a pixel, little-endian, red in the high bits
    argb = 12   // four bytes a pixel: A R G B
};

// Bytes of a width × height picture in the format; 0 for a format that is not known.
std::size_t frame_bytes(int format, int width, int height);
bool known(int format);
// Converts an I420 picture (exactly frame_bytes(i420, width, height) bytes, even sides) into
// the format; false for a format that is not known.
bool convert(const std::uint8_t* picture, int width, int height, int format, std::vector<std::uint8_t>& out);

} // namespace vidbase::pixels
