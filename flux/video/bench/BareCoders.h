// The bare codecs the benchmarks measure the pipeline against: openh264 set up as the engine sets
// up its H.264 encoder (constrained baseline, one thread, 1200-byte slices, key frames only when
// asked), and libavcodec's H.264 decoder in one thread, as the engine's, copying out the planes.
#pragma once

#include <wels/codec_api.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

namespace flux_bench {

class bare_encoder {
public:
    bare_encoder(int width, int height, int kilobits, int frame_rate = 30) : width_(width), height_(height)
    {
        WelsCreateSVCEncoder(&encoder_);
        SEncParamExt p;
        encoder_->GetDefaultParams(&p);
        p.iUsageType = CAMERA_VIDEO_REAL_TIME;
        p.iPicWidth = width;
        p.iPicHeight = height;
        p.iTargetBitrate = p.iMaxBitrate = kilobits * 1000;
        p.iRCMode = RC_BITRATE_MODE;
        p.fMaxFrameRate = float(frame_rate);
        p.iSpatialLayerNum = 1;
        p.iTemporalLayerNum = 1;
        p.iMultipleThreadIdc = 1;
        p.bEnableFrameSkip = true;
        p.uiIntraPeriod = 0;
        p.eSpsPpsIdStrategy = CONSTANT_ID;
        p.uiMaxNalSize = 1200;
        SSpatialLayerConfig& layer = p.sSpatialLayers[0];
        layer.iVideoWidth = width;
        layer.iVideoHeight = height;
        layer.fFrameRate = float(frame_rate);
        layer.iSpatialBitrate = layer.iMaxSpatialBitrate = p.iTargetBitrate;
        layer.uiProfileIdc = PRO_BASELINE;
        layer.sSliceArgument.uiSliceMode = SM_SIZELIMITED_SLICE;
        layer.sSliceArgument.uiSliceSizeConstraint = 1200;
        int quiet = WELS_LOG_QUIET;
        encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
        encoder_->InitializeExt(&p);
    }
    ~bare_encoder()
    {
        encoder_->Uninitialize();
        WelsDestroySVCEncoder(encoder_);
    }
    bare_encoder(const bare_encoder&) = delete;
    bare_encoder& operator=(const bare_encoder&) = delete;

    // Codes an I420 picture into an Annex B access unit; false when the encoder skipped it.
    bool encode(const std::uint8_t* picture, std::uint32_t timestamp_ms, std::vector<std::uint8_t>& out)
    {
        SSourcePicture source{};
        source.iColorFormat = videoFormatI420;
        source.iPicWidth = width_;
        source.iPicHeight = height_;
        source.iStride[0] = width_;
        source.iStride[1] = source.iStride[2] = width_ / 2;
        source.pData[0] = const_cast<std::uint8_t*>(picture);
        source.pData[1] = source.pData[0] + width_ * height_;
        source.pData[2] = source.pData[1] + width_ * height_ / 4;
        source.uiTimeStamp = timestamp_ms;
        SFrameBSInfo info{};
        out.clear();
        if (encoder_->EncodeFrame(&source, &info) != cmResultSuccess || info.eFrameType == videoFrameTypeSkip)
            return false;
        for (int l = 0; l < info.iLayerNum; ++l) {
            const SLayerBSInfo& layer = info.sLayerInfo[l];
            int size = 0;
            for (int n = 0; n < layer.iNalCount; ++n)
                size += layer.pNalLengthInByte[n];
            out.insert(out.end(), layer.pBsBuf, layer.pBsBuf + size);
        }
        return !out.empty();
    }

private:
    ISVCEncoder* encoder_ = nullptr;
    int width_, height_;
};

class bare_decoder {
public:
    bare_decoder()
    {
        av_log_set_level(AV_LOG_QUIET);
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        context_ = avcodec_alloc_context3(codec);
        context_->thread_count = 1;
        avcodec_open2(context_, codec, nullptr);
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
    }
    ~bare_decoder()
    {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&context_);
    }
    bare_decoder(const bare_decoder&) = delete;
    bare_decoder& operator=(const bare_decoder&) = delete;

    // The bytes libavcodec may read past the end of an access unit.
    static constexpr std::size_t padding = AV_INPUT_BUFFER_PADDING_SIZE;

    // Decodes an access unit that is followed by `padding` readable bytes and copies the picture
    // into one I420 buffer; false when it gave none.
    bool decode(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& picture)
    {
        packet_->data = const_cast<std::uint8_t*>(data);
        packet_->size = int(size);
        const int sent = avcodec_send_packet(context_, packet_);
        if (sent < 0 || avcodec_receive_frame(context_, frame_) < 0)
            return false;
        const int w = frame_->width, h = frame_->height;
        picture.resize(std::size_t(w) * h * 3 / 2);
        std::uint8_t* y = picture.data();
        av_image_copy_plane(y, w, frame_->data[0], frame_->linesize[0], w, h);
        av_image_copy_plane(y + w * h, w / 2, frame_->data[1], frame_->linesize[1], w / 2, h / 2);
        av_image_copy_plane(y + w * h * 5 / 4, w / 2, frame_->data[2], frame_->linesize[2], w / 2, h / 2);
        av_frame_unref(frame_);
        return true;
    }

    // An access unit copied with its padding.
    static std::vector<std::uint8_t> padded(const std::vector<std::uint8_t>& unit)
    {
        std::vector<std::uint8_t> copy(unit.size() + padding, 0);
        std::memcpy(copy.data(), unit.data(), unit.size());
        return copy;
    }

private:
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
};

} // namespace flux_bench
