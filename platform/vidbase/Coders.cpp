/*
 * Turns I420 pictures into H.264 or H.263 bitstreams and back, and scales them. make_encoder()
 * checks the settings and hands out an encoder only once its open() has succeeded, which encode()
 * relies on; video_decoder::make() does the same for decoders. Both codec libraries are reached
 * through function tables, and a null table means that no coder can be made. After that, a failure
 * concerns a single picture and is reported as false.
 */
#include "platform/vidbase/Coders.h"

#include <libyuv.h>

#include <cstring>

#include "orvlog/orvlog.h"
#include "platform/vidbase/FFmpeg.h"

namespace vidbase {
namespace {

const char* const log_module = "vidbase";

// A full luma plane and two chroma planes of a quarter each: 640x480 takes 307200 * 3 / 2 = 460800
// bytes.
std::size_t picture_size(int width, int height) { return std::size_t(width) * std::size_t(height) * 3 / 2; }

class h264_encoder final : public video_encoder {
public:
    ~h264_encoder() override
    {
        // Null when open() got no encoder; one whose initialisation failed is still destroyed
        // here.
        if (encoder_) {
            encoder_->Uninitialize();
            openh264::library()->WelsDestroySVCEncoder(encoder_);
        }
    }

    bool open(const encoder_settings& s)
    {
        const openh264::functions* const wels = openh264::library();
        if (wels == nullptr || wels->WelsCreateSVCEncoder(&encoder_) != 0 || encoder_ == nullptr)
            return false;
        int trace = WELS_LOG_QUIET;
        encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace);
        SEncParamExt p;
        encoder_->GetDefaultParams(&p);
        p.iUsageType = CAMERA_VIDEO_REAL_TIME;
        p.iPicWidth = width_ = s.width;
        p.iPicHeight = height_ = s.height;
        p.iTargetBitrate = s.bit_rate * 1000;
        // The settings are in kbit/s and openh264 takes bit/s. A maximum below the target, 0
        // included, is raised to it: 300 with 0 gives 300000 for both.
        p.iMaxBitrate = (s.max_bit_rate > s.bit_rate ? s.max_bit_rate : s.bit_rate) * 1000;
        p.iRCMode = RC_BITRATE_MODE;
        p.fMaxFrameRate = float(s.frame_rate);
        p.iSpatialLayerNum = 1;
        p.iTemporalLayerNum = 1;
        p.iMultipleThreadIdc = 1;
        // Rate control may drop a picture to hold the bit rate; encode() reports that as false.
        p.bEnableFrameSkip = true;
        p.uiIntraPeriod = 0; // key frames when asked for
        // Parameter sets keep the same ids from one key frame to the next.
        p.eSpsPpsIdStrategy = CONSTANT_ID;
        p.uiMaxNalSize = unsigned(s.slice_size);
        // openh264 configures each spatial layer by itself, so the only layer repeats the size,
        // frame rate and bit rates given for the whole stream.
        SSpatialLayerConfig& layer = p.sSpatialLayers[0];
        layer.iVideoWidth = s.width;
        layer.iVideoHeight = s.height;
        layer.fFrameRate = float(s.frame_rate);
        layer.iSpatialBitrate = p.iTargetBitrate;
        layer.iMaxSpatialBitrate = p.iMaxBitrate;
        layer.uiProfileIdc = PRO_BASELINE;
        layer.sSliceArgument.uiSliceMode = SM_SIZELIMITED_SLICE;
        layer.sSliceArgument.uiSliceSizeConstraint = unsigned(s.slice_size);
        if (encoder_->InitializeExt(&p) != 0)
            return false;
        int format = videoFormatI420;
        encoder_->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
        return true;
    }

    bool encode(const std::uint8_t* picture, std::uint32_t timestamp_ms, bool force_key,
                std::vector<std::uint8_t>& out, bool& key) override
    {
        if (force_key)
            encoder_->ForceIntraFrame(true);
        SSourcePicture source{};
        source.iColorFormat = videoFormatI420;
        source.iPicWidth = width_;
        source.iPicHeight = height_;
        // The planes are packed without row padding, so the strides are the plane widths. At
        // 640x480 the chroma planes start at bytes 307200 and 384000.
        source.iStride[0] = width_;
        source.iStride[1] = source.iStride[2] = width_ / 2;
        const std::size_t luma = std::size_t(width_) * height_;
        // The cast is needed because SSourcePicture has non-const plane pointers, though the
        // encoder only reads the picture.
        source.pData[0] = const_cast<std::uint8_t*>(picture);
        source.pData[1] = source.pData[0] + luma;
        source.pData[2] = source.pData[1] + luma / 4;
        source.uiTimeStamp = timestamp_ms;
        SFrameBSInfo info{};
        // Returning here leaves out and key as the caller passed them, so they mean nothing after
        // false.
        if (encoder_->EncodeFrame(&source, &info) != cmResultSuccess || info.eFrameType == videoFrameTypeSkip ||
            info.eFrameType == videoFrameTypeInvalid)
            return false;
        out.clear();
        for (int l = 0; l < info.iLayerNum; ++l) {
            const SLayerBSInfo& layer = info.sLayerInfo[l];
            // A layer's NAL units lie back to back in pBsBuf, so the sum of their lengths is the
            // number of bytes to copy. The buffer belongs to the encoder, hence the copy.
            std::size_t size = 0;
            for (int n = 0; n < layer.iNalCount; ++n)
                size += std::size_t(layer.pNalLengthInByte[n]);
            out.insert(out.end(), layer.pBsBuf, layer.pBsBuf + size);
        }
        // Only an IDR picture counts as key, since a plain intra picture does not reset the
        // references.
        key = info.eFrameType == videoFrameTypeIDR;
        return !out.empty();
    }

private:
    ISVCEncoder* encoder_ = nullptr;
    int width_ = 0, height_ = 0;
};

class h263_encoder final : public video_encoder {
public:
    ~h263_encoder() override
    {
        // Without the library nothing was allocated. Otherwise the free functions accept null
        // members, so an encoder that failed halfway through open() is released here too.
        if (av_ == nullptr)
            return;
        av_->av_frame_free(&frame_);
        av_->av_packet_free(&packet_);
        av_->avcodec_free_context(&context_);
    }

    bool open(const encoder_settings& s)
    {
        if (av_ == nullptr)
            return false;
        const AVCodec* codec = av_->avcodec_find_encoder(AV_CODEC_ID_H263);
        if (codec == nullptr || (context_ = av_->avcodec_alloc_context3(codec)) == nullptr)
            return false;
        context_->width = s.width;
        context_->height = s.height;
        context_->pix_fmt = AV_PIX_FMT_YUV420P;
        // One tick is one frame, which matches encode() raising pts by one per picture.
        context_->time_base = AVRational{1, s.frame_rate};
        context_->framerate = AVRational{s.frame_rate, 1};
        context_->bit_rate = std::int64_t(s.bit_rate) * 1000;
        // A key frame takes at most a quarter second of the rate: a few packets, which come through
        // a lossy network far more often than the ten or more an unbounded one takes.
        context_->rc_max_rate = context_->bit_rate;
        // In bits: at 300 kbit/s the buffer is 75000 bits, or 9375 bytes.
        context_->rc_buffer_size = int(context_->bit_rate / 4);
        // Without a forced key frame one still comes at least every ten seconds, after 150 frames
        // at 15 fps.
        context_->gop_size = 10 * s.frame_rate;
        context_->max_b_frames = 0;
        context_->thread_count = 1;
        // Groups of blocks start anew after about a payload's worth, so mode A packets can cut there.
        av_->av_opt_set_int(context_, "ps", std::int64_t(s.slice_size) * 3 / 4, AV_OPT_SEARCH_CHILDREN);
        if (av_->avcodec_open2(context_, codec, nullptr) < 0)
            return false;
        frame_ = av_->av_frame_alloc();
        packet_ = av_->av_packet_alloc();
        if (frame_ == nullptr || packet_ == nullptr)
            return false;
        frame_->format = AV_PIX_FMT_YUV420P;
        frame_->width = s.width;
        frame_->height = s.height;
        return av_->av_frame_get_buffer(frame_, 0) == 0;
    }

    // The timestamp is ignored: pts counts the pictures given to the encoder, whatever time passed
    // between them.
    bool encode(const std::uint8_t* picture, std::uint32_t, bool force_key, std::vector<std::uint8_t>& out,
                bool& key) override
    {
        // The encoder may still hold a reference to the last picture's buffer; this gives the
        // frame a fresh one in that case instead of overwriting it.
        if (av_->av_frame_make_writable(frame_) < 0)
            return false;
        const int w = context_->width, h = context_->height;
        // Rows are copied plane by plane because linesize may be wider than the picture. At
        // 352x288 the source planes start at 0, 101376 and 126720.
        av_->av_image_copy_plane(frame_->data[0], frame_->linesize[0], picture, w, w, h);
        av_->av_image_copy_plane(frame_->data[1], frame_->linesize[1], picture + w * h, w / 2, w / 2, h / 2);
        av_->av_image_copy_plane(frame_->data[2], frame_->linesize[2], picture + w * h * 5 / 4, w / 2, w / 2, h / 2);
        frame_->pts = next_pts_++;
        frame_->pict_type = force_key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        if (av_->avcodec_send_frame(context_, frame_) < 0 || av_->avcodec_receive_packet(context_, packet_) < 0)
            return false;
        // Copied before the unref below gives up the packet's data.
        out.assign(packet_->data, packet_->data + packet_->size);
        key = packet_->flags & AV_PKT_FLAG_KEY;
        av_->av_packet_unref(packet_);
        return !out.empty();
    }

private:
    const ffmpeg::functions* const av_ = ffmpeg::library();
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::int64_t next_pts_ = 0;
};

// Returns the encoder only if it opened; otherwise its destructor releases whatever open() had
// allocated.
template <class Encoder>
std::unique_ptr<video_encoder> opened(const encoder_settings& settings)
{
    auto encoder = std::make_unique<Encoder>();
    if (encoder->open(settings))
        return encoder;
    return nullptr;
}

} // namespace

void h263_size(int& width, int& height)
{
    static constexpr int sizes[][2] = {{1408, 1152}, {704, 576}, {352, 288}, {176, 144}, {128, 96}};
    // The sizes run from large to small, so the first that fits both ways is the largest: 640x480
    // skips 704x576 and becomes 352x288. A wanted size such as 100x80 fits none and is raised to
    // 128x96.
    for (const auto& size : sizes) {
        if (size[0] <= width && size[1] <= height) {
            width = size[0];
            height = size[1];
            return;
        }
    }
    width = 128;
    height = 96;
}

std::unique_ptr<video_encoder> make_encoder(const encoder_settings& settings)
{
    std::unique_ptr<video_encoder> encoder;
    // Sides must be even because the chroma planes have half the width and height, and the frame
    // rate must be positive because it becomes the denominator of the H.263 time base.
    const bool sized = settings.width > 0 && settings.height > 0 && settings.width % 2 == 0 &&
                       settings.height % 2 == 0 && settings.width <= rtp::max_picture_side &&
                       settings.height <= rtp::max_picture_side && settings.frame_rate > 0;
    // Other formats, raw among them, match neither branch and end in the log line and null.
    if (sized && settings.kind == payload::format::h264)
        encoder = opened<h264_encoder>(settings);
    else if (sized && settings.kind == payload::format::h263)
        encoder = opened<h263_encoder>(settings);
    if (!encoder)
        orvlog_error(log_module, "make_encoder", "no encoder for %dx%d at %d fps, %d kbit/s", settings.width,
                     settings.height, settings.frame_rate, settings.bit_rate);
    return encoder;
}

std::unique_ptr<video_decoder> video_decoder::make(payload::format kind)
{
    const ffmpeg::functions* const av = ffmpeg::library();
    if (av == nullptr)
        return nullptr;
    // Every kind but h264 gets the H.263 decoder, so raw frames must be kept away from here, as
    // decode_thread does.
    const AVCodec* codec = av->avcodec_find_decoder(kind == payload::format::h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_H263);
    // The constructor is private, which rules out make_unique. From here on each early return
    // frees what was allocated so far through the destructor.
    std::unique_ptr<video_decoder> decoder(new video_decoder(*av));
    if (codec == nullptr || (decoder->context_ = av->avcodec_alloc_context3(codec)) == nullptr)
        return nullptr;
    // With frame threads libavcodec would return pictures some frames late.
    decoder->context_->thread_count = 1;
    // This bounds the area only: 8192x2048 has as many pixels as 4096x4096 and passes, so decode()
    // checks each side as well.
    decoder->context_->max_pixels = std::int64_t(rtp::max_picture_side) * rtp::max_picture_side;
    if (av->avcodec_open2(decoder->context_, codec, nullptr) < 0)
        return nullptr;
    decoder->packet_ = av->av_packet_alloc();
    decoder->frame_ = av->av_frame_alloc();
    if (decoder->packet_ == nullptr || decoder->frame_ == nullptr)
        return nullptr;
    return decoder;
}

video_decoder::~video_decoder()
{
    av_.av_frame_free(&frame_);
    av_.av_packet_free(&packet_);
    av_.avcodec_free_context(&context_);
}

bool video_decoder::decode(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& picture,
                           int& width, int& height)
{
    if (size == 0 || size > rtp::max_frame_size) {
        error_ = "frame size out of bounds";
        return false;
    }
    // assign() first cuts the buffer to the frame's size, so resize() writes zeros over the whole
    // padding, even where an earlier, longer frame left bytes.
    input_.assign(data, data + size);
    input_.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packet_->data = input_.data();
    packet_->size = int(size);
    const int sent = av_.avcodec_send_packet(context_, packet_);
    // The packet only borrows input_, so the pointer is dropped as soon as the frame is sent.
    packet_->data = nullptr;
    packet_->size = 0;
    if (sent < 0) {
        error_ = "the decoder refused the frame";
        return false;
    }
    // One picture is asked for per frame sent; a decoder that wants more input first also counts
    // as a failure here.
    if (av_.avcodec_receive_frame(context_, frame_) < 0) {
        error_ = "the frame gave no picture";
        return false;
    }
    const int w = frame_->width, h = frame_->height;
    // YUVJ420P has the same plane layout with full-range samples; the difference in range is not
    // passed on to the caller.
    const bool planar420 = frame_->format == AV_PIX_FMT_YUV420P || frame_->format == AV_PIX_FMT_YUVJ420P;
    if (!planar420 || w <= 0 || h <= 0 || w > rtp::max_picture_side || h > rtp::max_picture_side || w % 2 ||
        h % 2) {
        av_.av_frame_unref(frame_);
        error_ = "a picture of a size or format the engine does not take";
        return false;
    }
    // The output is touched only after all checks, so a refused frame leaves picture, width and
    // height unchanged.
    picture.resize(picture_size(w, h));
    std::uint8_t* y = picture.data();
    // Copying by row strips the decoder's line padding, which gives the packed layout that
    // scale_i420() and the encoders read.
    av_.av_image_copy_plane(y, w, frame_->data[0], frame_->linesize[0], w, h);
    av_.av_image_copy_plane(y + w * h, w / 2, frame_->data[1], frame_->linesize[1], w / 2, h / 2);
    av_.av_image_copy_plane(y + w * h * 5 / 4, w / 2, frame_->data[2], frame_->linesize[2], w / 2, h / 2);
    av_.av_frame_unref(frame_);
    width = w;
    height = h;
    return true;
}

// Both pictures are packed and need even sides, and the target must already hold to_width *
// to_height * 3 / 2 bytes. The second chroma plane starts at 5/4 of the luma size, 384000 for
// 640x480.
void scale_i420(const std::uint8_t* from, int from_width, int from_height, std::uint8_t* to, int to_width,
                int to_height)
{
    const std::size_t from_luma = std::size_t(from_width) * from_height, to_luma = std::size_t(to_width) * to_height;
    libyuv::I420Scale(from, from_width, from + from_luma, from_width / 2, from + from_luma * 5 / 4, from_width / 2,
                      from_width, from_height, to, to_width, to + to_luma, to_width / 2, to + to_luma * 5 / 4,
                      to_width / 2, to_width, to_height, libyuv::kFilterBox);
}

} // namespace vidbase
