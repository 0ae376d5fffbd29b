// The engine's encoders and decoders: openh264 encodes H.264 (constrained baseline, one thread,
// slices of at most a packet's payload), libavcodec encodes H.263 and decodes both. Pictures are
// I420 in one buffer: the luma plane, then the two chroma planes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vidbase/Payload.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace vidbase {
namespace ffmpeg {
struct functions;
}

struct encoder_settings {
    payload::format kind = payload::format::h264;
    int width = 0, height = 0;
    int frame_rate = 30;
    int bit_rate = 300;     // kbit/s
    int max_bit_rate = 0;   // kbit/s; 0: the bit rate
    std::size_t slice_size = 1200; // bytes a NAL unit or H.263 group of blocks aims at
};

class video_encoder {
public:
    virtual ~video_encoder() = default;
    // Encodes one picture of the encoder's size; a forced key frame is coded intra. Returns
    // false when the encoder skipped the picture (or failed), which then sends nothing.
    virtual bool encode(const std::uint8_t* picture, std::uint32_t timestamp_ms, bool force_key,
                        std::vector<std::uint8_t>& out, bool& key) = 0;
};

// An encoder for the settings, or null (after a log line) when none can be made for them.
std::unique_ptr<video_encoder> make_encoder(const encoder_settings& settings);

// The H.263 picture size (of sub-QCIF, QCIF, CIF, 4CIF, 16CIF) that a wanted size is coded at:
// the largest that fits inside it, sub-QCIF at the least.
void h263_size(int& width, int& height);

class video_decoder {
public:
    ~video_decoder();
    // Decodes one frame's bitstream into an I420 picture. False when the bitstream is not
    // decodable or gives no picture (error() tells why); pictures above 4096×4096 and other pixel
    // formats are refused.
    bool decode(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& picture, int& width,
                int& height);
    const std::string& error() const { return error_; }

    static std::unique_ptr<video_decoder> make(payload::format kind);

private:
    explicit video_decoder(const ffmpeg::functions& av) : av_(av) {}
    const ffmpeg::functions& av_;
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    std::vector<std::uint8_t> input_; // the bitstream with the padding libavcodec reads past its end
    std::string error_;
};

// Scales an I420 picture (libyuv, box filter).
void scale_i420(const std::uint8_t* from, int from_width, int from_height, std::uint8_t* to, int to_width,
                int to_height);

} // namespace vidbase
