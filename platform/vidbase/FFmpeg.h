// The functions of the codec libraries (libavcodec, libavformat, libavutil, and openh264 for the
// H.264 encoder) that the engine calls. The libraries load at the first coder or recording that
// asks for them, so that a process that codes no video (a messenger between calls) maps none of
// them and what they pull in.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}
#include <wels/codec_api.h>

namespace vidbase::ffmpeg {

// Each function with the library it is found in.
#define VIDBASE_FFMPEG_FUNCTIONS(X)                                                                                  \
    X(avutil, av_frame_alloc)                                                                                        \
    X(avutil, av_frame_free)                                                                                         \
    X(avutil, av_frame_get_buffer)                                                                                   \
    X(avutil, av_frame_make_writable)                                                                                \
    X(avutil, av_frame_unref)                                                                                        \
    X(avutil, av_image_copy_plane)                                                                                   \
    X(avutil, av_log_set_level)                                                                                      \
    X(avutil, av_mallocz)                                                                                            \
    X(avutil, av_opt_set_int)                                                                                        \
    X(avutil, av_rescale_q)                                                                                          \
    X(avcodec, av_packet_alloc)                                                                                      \
    X(avcodec, av_packet_free)                                                                                       \
    X(avcodec, av_packet_unref)                                                                                      \
    X(avcodec, avcodec_alloc_context3)                                                                               \
    X(avcodec, avcodec_find_decoder)                                                                                 \
    X(avcodec, avcodec_find_encoder)                                                                                 \
    X(avcodec, avcodec_free_context)                                                                                 \
    X(avcodec, avcodec_open2)                                                                                        \
    X(avcodec, avcodec_receive_frame)                                                                                \
    X(avcodec, avcodec_receive_packet)                                                                               \
    X(avcodec, avcodec_send_frame)                                                                                   \
    X(avcodec, avcodec_send_packet)                                                                                  \
    X(avformat, av_write_frame)                                                                                      \
    X(avformat, av_write_trailer)                                                                                    \
    X(avformat, avformat_alloc_output_context2)                                                                      \
    X(avformat, avformat_free_context)                                                                               \
    X(avformat, avformat_new_stream)                                                                                 \
    X(avformat, avformat_write_header)                                                                               \
    X(avformat, avio_closep)                                                                                         \
    X(avformat, avio_open)

struct functions {
#define VIDBASE_FFMPEG_MEMBER(library, name) decltype(&::name) name;
    VIDBASE_FFMPEG_FUNCTIONS(VIDBASE_FFMPEG_MEMBER)
#undef VIDBASE_FFMPEG_MEMBER
};

// The functions, the libraries loaded at the first call (with their log output silenced); null,
// after one log line saying why, when a library or one of its functions is not there.
const functions* library();

} // namespace vidbase::ffmpeg

namespace vidbase::openh264 {

struct functions {
    decltype(&::WelsCreateSVCEncoder) WelsCreateSVCEncoder;
    decltype(&::WelsDestroySVCEncoder) WelsDestroySVCEncoder;
};

// As ffmpeg::library, for openh264 (the library of the version the engine was built against).
const functions* library();

} // namespace vidbase::openh264
