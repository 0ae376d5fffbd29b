/*
 * Draws a numbered picture into three colour planes and runs OpenJPEG over it, collecting the
 * codestream in memory. The encoder writes through three callbacks that share one Output, a byte
 * string with a write position. The same number and size draw the same picture, and a new number
 * shifts the pattern.
 */
#pragma once
// Webcam frames as a camera's encoder gives them: synthetic 320x240 pictures (a gradient that moves
// with the picture's number, and a square) encoded as JPEG 2000 codestreams with OpenJPEG, so that
// tests carry frames of real sizes and contents. Empty when the encoder fails.

#include <openjpeg.h>

#include <cstring>
#include <string>

namespace webcam_test {

namespace j2k_detail {

// Works like a file in memory: at may lie before the end after a seek, and the next write then
// overwrites.
struct Output {
    std::string bytes;
    std::size_t at = 0;
};

inline OPJ_SIZE_T write(void* buffer, OPJ_SIZE_T size, void* data)
{
    Output& out = *static_cast<Output*>(data);
    // Grows only past the end: with 10 bytes held, 3 written at 4 replace bytes 4 to 6, while 3
    // written at 10 make 13.
    if (out.bytes.size() < out.at + size)
        out.bytes.resize(out.at + size);
    std::memcpy(out.bytes.data() + out.at, buffer, size);
    out.at += size;
    return size;
}
inline OPJ_OFF_T skip(OPJ_OFF_T size, void* data)
{
    Output& out = *static_cast<Output*>(data);
    out.at += static_cast<std::size_t>(size);
    // The skipped gap is filled with zero bytes, so at never passes the end of the string.
    if (out.bytes.size() < out.at)
        out.bytes.resize(out.at);
    return size;
}
inline OPJ_BOOL seek(OPJ_OFF_T to, void* data)
{
    Output& out = *static_cast<Output*>(data);
    out.at = static_cast<std::size_t>(to);
    if (out.bytes.size() < out.at)
        out.bytes.resize(out.at);
    return OPJ_TRUE;
}

}  // namespace j2k_detail

// Picture `number` as a JPEG 2000 codestream, compressed about 20 times.
inline std::string j2kFrame(int number, int width = 320, int height = 240)
{
    opj_image_cmptparm_t components[3];
    std::memset(components, 0, sizeof components);
    for (auto& c : components) {
        // No subsampling, so all three planes have the same size and one index serves them all.
        c.dx = c.dy = 1;
        c.w = static_cast<OPJ_UINT32>(width);
        c.h = static_cast<OPJ_UINT32>(height);
        c.prec = 8;
    }
    opj_image_t* image = opj_image_create(3, components, OPJ_CLRSPC_SRGB);
    if (!image)
        return {};
    // opj_image_create sizes the planes but leaves the image's extent to the caller.
    image->x1 = static_cast<OPJ_UINT32>(width);
    image->y1 = static_cast<OPJ_UINT32>(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The centre wraps at the width: picture 0 has it at 40, covering x 11 to 69, and
            // picture 13 at 339 % 320 = 19, cut off by the left edge.
            bool const square = std::abs(x - (40 + number * 23) % width) < 30 && std::abs(y - height / 2) < 30;
            int const at = y * width + x;
            image->comps[0].data[at] = square ? 255 : (x + number * 7) & 0xFF;
            image->comps[1].data[at] = square ? 40 : (y * 2 + number * 11) & 0xFF;
            image->comps[2].data[at] = ((x ^ y) + number * 13) & 0xFF;
        }

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    // A ratio, not a size: 320 x 240 x 3 = 230400 bytes come out near 11520. cp_disto_alloc makes
    // the encoder allocate by this rate.
    parameters.tcp_rates[0] = 20;
    parameters.cp_disto_alloc = 1;
    j2k_detail::Output out;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    opj_stream_t* stream = opj_stream_default_create(OPJ_FALSE);
    // No free function is given because out lives on this stack frame; it must outlive the stream.
    opj_stream_set_user_data(stream, &out, nullptr);
    opj_stream_set_write_function(stream, &j2k_detail::write);
    opj_stream_set_skip_function(stream, &j2k_detail::skip);
    opj_stream_set_seek_function(stream, &j2k_detail::seek);
    bool const ok = opj_setup_encoder(codec, &parameters, image) && opj_start_compress(codec, image, stream) &&
                    opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok ? out.bytes : std::string();
}

}  // namespace webcam_test
