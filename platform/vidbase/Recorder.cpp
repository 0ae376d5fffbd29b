/*
 * Writes a picture stream to a file, either as raw frames through stdio or as H.264 or H.263
 * through libavformat. The codec's name picks the recorder when it is opened, but both kinds put
 * off their header until the first picture or key frame tells the size. The Matroska recorder
 * settles once whether it keeps received frames or codes pictures itself, and never changes back.
 * Both of its paths end in write(), which keeps the times rising, and its destructor finishes the
 * file.
 */
#include "platform/vidbase/Recorder.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "orvlog/orvlog.h"
#include "platform/vidbase/Coders.h"
#include "platform/vidbase/FFmpeg.h"

namespace vidbase {
namespace {

const char* const log_module = "vidbase";

// Keeps every picture at the size of the first.
class sized {
public:
    // The first call fixes the size. A picture that already has it is returned as the caller's own
    // pointer; another is scaled into scaled_, so that result holds only until the next call.
    const std::uint8_t* fit(const std::uint8_t* picture, int w, int h)
    {
        if (width == 0) {
            width = w;
            height = h;
        }
        if (w == width && h == height)
            return picture;
        scaled_.resize(std::size_t(width) * height * 3 / 2);
        scale_i420(picture, w, h, scaled_.data(), width, height);
        return scaled_.data();
    }
    int width = 0, height = 0;

private:
    std::vector<std::uint8_t> scaled_;
};

// Owns the open file and closes it at the end. The header waits for the first picture because it
// states the size.
class y4m_recorder final : public recorder {
public:
    y4m_recorder(std::FILE* file, int frame_rate) : file_(file), rate_(frame_rate) {}
    ~y4m_recorder() override { std::fclose(file_); }

    void picture(const std::uint8_t* i420, int width, int height) override
    {
        const std::uint8_t* frame = size_.fit(i420, width, height);
        if (!header_) {
            std::fprintf(file_, "YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C420jpeg\n", size_.width, size_.height, rate_);
            header_ = true;
        }
        std::fputs("FRAME\n", file_);
        // For 640 × 480 each chroma plane has 320 × 240 = 76800 bytes, so 307200 + 153600 = 460800
        // bytes follow the FRAME line.
        const std::size_t chroma = std::size_t((size_.width + 1) / 2) * ((size_.height + 1) / 2);
        std::fwrite(frame, 1, std::size_t(size_.width) * size_.height + 2 * chroma, file_);
    }

private:
    std::FILE* file_;
    int rate_;
    bool header_ = false;
    sized size_;
};

// The bytes of an Annex B access unit before its first slice: its parameter sets.
std::vector<std::uint8_t> parameter_sets(const std::vector<std::uint8_t>& unit)
{
    // The bound leaves room to read the byte after the start code, whose low five bits are the NAL
    // unit type; 1 and 5 are slices. Everything ahead of the first slice is returned. The result
    // is empty when a slice comes first or none is found, and callers take that as having no
    // parameter sets.
    for (std::size_t i = 0; i + 3 < unit.size(); ++i) {
        if (unit[i] != 0 || unit[i + 1] != 0 || unit[i + 2] != 1)
            continue;
        const int type = unit[i + 3] & 0x1f;
        if (type == 1 || type == 5) {
            // The extra zero of a four-byte start code belongs to the slice, not to the sets. With
            // 00 00 00 01 65 at offset 40, the match is at 41 and the cut at 40.
            const std::size_t start = i > 0 && unit[i - 1] == 0 ? i - 1 : i;
            return {unit.begin(), unit.begin() + long(start)};
        }
    }
    return {};
}

// Owns the format context and its open file, while the function table is borrowed and must outlive
// it. The mode leaves undecided once: to keeping at the first usable key frame, or to coding at
// the first picture that has to be encoded. A failure sets failed_, after which frames and
// pictures are ignored.
class matroska_recorder final : public recorder {
public:
    // The rate is at least 1 because it later divides the picture count and stands as a
    // denominator.
    matroska_recorder(const ffmpeg::functions& av, AVFormatContext* context, payload::format kind, int frame_rate)
        : av_(av), context_(context), kind_(kind), rate_(std::max(1, frame_rate))
    {
    }
    ~matroska_recorder() override
    {
        // libavformat allows a trailer only after a header. It is written through pb, so it must
        // precede the close, and the context that holds pb goes last.
        if (header_)
            av_.av_write_trailer(context_);
        av_.avio_closep(&context_->pb);
        av_.avformat_free_context(context_);
    }

    bool keeps(payload::format kind) const override { return kind == kind_ && mode_ != mode::coding; }
    // A received frame leaves the recording undecided only when it was passed over for want of
    // a key frame.
    bool awaits_key_frame() const override { return mode_ == mode::undecided && !failed_; }

    void received(const payload::frame& frame, payload::format kind, const std::uint8_t* i420, int width,
                  int height) override
    {
        // While undecided, a frame of another format settles the recording on coding. Once
        // keeping, such frames are dropped and the error is logged for the first one only, since
        // coded pictures cannot be mixed into the kept stream.
        if (!keeps(kind)) {
            if (mode_ == mode::keeping) {
                if (!format_changed_)
                    orvlog_error(log_module, "record", "%s", "the received stream changed its format: not recorded");
                format_changed_ = true;
                return;
            }
            picture(i420, width, height);
            return;
        }
        if (failed_)
            return;
        if (!header_) {
            // A kept stream begins at a key frame; an H.264 one that carries no parameter sets
            // there is coded for the file instead.
            if (!frame.key)
                return;
            if (kind_ == payload::format::h264 && parameter_sets(frame.data).empty()) {
                picture(i420, width, height);
                return;
            }
            // write_header() reads these sides, so they are set before it is called.
            coded_width_ = width;
            coded_height_ = height;
            if (!write_header(frame.data))
                return;
            // Starting from this frame's own time makes the first step zero. Later steps are
            // signed differences, so they survive the wrap: from 2^32 - 1000 to 2000 is 3000
            // units.
            last_timestamp_ = frame.timestamp;
            mode_ = mode::keeping;
        }
        // RTP times run at 90 kHz and wrap; a time that does not move on counts as a millisecond on.
        elapsed_ += std::int32_t(frame.timestamp - last_timestamp_);
        last_timestamp_ = frame.timestamp;
        unit_.assign(frame.data.begin(), frame.data.end()); // the muxer takes a buffer it may change
        // Dividing the running total rather than each step keeps rounding from adding up: steps of
        // 3000 units give 33, 66 and 100 ms.
        write(unit_, elapsed_ / 90, frame.key);
    }

    // Codes one picture: fits it to the first one's size, makes the encoder on first use, scales
    // again if the coded size differs, then encodes and writes. A kept stream ignores pictures, as
    // its frames are already written by received().
    void picture(const std::uint8_t* i420, int width, int height) override
    {
        if (mode_ == mode::keeping || failed_)
            return;
        mode_ = mode::coding;
        const std::uint8_t* frame = size_.fit(i420, width, height);
        if (!encoder_) {
            encoder_settings settings;
            settings.kind = kind_;
            settings.width = size_.width;
            settings.height = size_.height;
            settings.frame_rate = rate_;
            settings.bit_rate = 1000;
            settings.slice_size = 64 * 1024;
            if (kind_ == payload::format::h263)
                h263_size(settings.width, settings.height);
            // Read back after h263_size(), so that a coded size other than the fitted one is
            // noticed and the picture scaled to it below.
            coded_width_ = settings.width;
            coded_height_ = settings.height;
            encoder_ = make_encoder(settings);
            failed_ = !encoder_;
            if (failed_)
                return;
        }
        if (coded_width_ != size_.width || coded_height_ != size_.height) {
            coded_.resize(std::size_t(coded_width_) * coded_height_ * 3 / 2);
            scale_i420(frame, size_.width, size_.height, coded_.data(), coded_width_, coded_height_);
            frame = coded_.data();
        }
        bool key = false;
        // Every picture that reaches the encoder takes a number, even if nothing comes out, so a
        // skipped one leaves a gap instead of moving later ones earlier. At 30 frames a second,
        // number 31 is at 1033 ms.
        const std::int64_t number = frames_++;
        if (!encoder_->encode(frame, std::uint32_t(number * 1000 / rate_), !header_, unit_, key) || unit_.empty())
            return;
        // Until the header is written, output that is not a key frame is discarded, because the
        // file must begin with one and the header takes its parameter sets from it.
        if (!header_ && !(key && write_header(unit_)))
            return;
        write(unit_, number * 1000 / rate_, key);
    }

private:
    enum class mode { undecided, keeping, coding };

    // The stream, with the parameter sets of the first key frame; the muxer needs them up front.
    bool write_header(const std::vector<std::uint8_t>& key_frame)
    {
        AVStream* stream = av_.avformat_new_stream(context_, nullptr);
        if (stream == nullptr)
            return give_up("the stream could not be made");
        // This is only a wish: the muxer may choose another time base while writing the header, so
        // write() rescales to the one it finds in the stream.
        stream->time_base = AVRational{1, 1000};
        AVCodecParameters* p = stream->codecpar;
        p->codec_type = AVMEDIA_TYPE_VIDEO;
        p->codec_id = kind_ == payload::format::h263 ? AV_CODEC_ID_H263 : AV_CODEC_ID_H264;
        p->width = coded_width_;
        p->height = coded_height_;
        if (kind_ == payload::format::h264) {
            const std::vector<std::uint8_t> sets = parameter_sets(key_frame);
            if (sets.empty())
                return give_up("the key frame carries no parameter sets");
            // libavcodec expects zeroed padding after the extradata. The buffer belongs to the
            // stream's parameters and is freed with the context.
            p->extradata = static_cast<std::uint8_t*>(av_.av_mallocz(sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            std::copy(sets.begin(), sets.end(), p->extradata);
            p->extradata_size = int(sets.size());
        }
        if (av_.avformat_write_header(context_, nullptr) < 0)
            return give_up("the file header could not be written");
        // Set only on success, since the destructor writes a trailer on the strength of it.
        header_ = true;
        return true;
    }
    // Ends the recording for good and returns false, so a caller can return its result directly.
    // The context is left for the destructor to free.
    bool give_up(const char* why)
    {
        orvlog_error(log_module, "record", "%s", why);
        failed_ = true;
        encoder_.reset();
        return false;
    }
    // Writes a frame at a time in milliseconds, kept after the previous one's.
    void write(std::vector<std::uint8_t>& unit, std::int64_t milliseconds, bool key)
    {
        // Times must rise strictly: 33, 33, 20 are written as 33, 34, 35. Starting last_time_ at
        // -1 lets the first frame have time 0.
        const std::int64_t time = std::max(milliseconds, last_time_ + 1);
        last_time_ = time;
        AVPacket* packet = av_.av_packet_alloc();
        // The packet only borrows the bytes, so unit must stay unchanged until the write returns;
        // freeing the packet does not free them.
        packet->data = unit.data();
        packet->size = int(unit.size());
        packet->pts = packet->dts = av_.av_rescale_q(time, AVRational{1, 1000}, context_->streams[0]->time_base);
        packet->duration = av_.av_rescale_q(1, AVRational{1, rate_}, context_->streams[0]->time_base);
        packet->flags = key ? AV_PKT_FLAG_KEY : 0;
        packet->stream_index = 0;
        // A failed write costs this frame only; the recording goes on.
        if (av_.av_write_frame(context_, packet) < 0)
            orvlog_error(log_module, "record", "%s", "a frame could not be written");
        av_.av_packet_free(&packet);
    }

    const ffmpeg::functions& av_;
    AVFormatContext* context_;
    payload::format kind_;
    int rate_;
    mode mode_ = mode::undecided;
    bool format_changed_ = false;
    sized size_;
    int coded_width_ = 0, coded_height_ = 0;
    std::unique_ptr<video_encoder> encoder_;
    bool failed_ = false;
    bool header_ = false;
    std::int64_t frames_ = 0;
    std::int64_t last_time_ = -1;
    std::uint32_t last_timestamp_ = 0;
    std::int64_t elapsed_ = 0; // in 90 kHz units since the first kept frame
    std::vector<std::uint8_t> unit_, coded_;
};

// Case is ignored, and the comparison stops at the size of the name field.
bool named(const IOrvCoreVideo::CodecInst& codec, const char* name)
{
    return strncasecmp(codec.plName, name, sizeof codec.plName) == 0;
}

} // namespace

// A rate that is not positive becomes 30. Until the recorder is constructed, each failure path
// must release what it has opened; afterwards the recorder does.
std::unique_ptr<recorder> recorder::open(const std::string& path, const IOrvCoreVideo::CodecInst& codec)
{
    const int rate = codec.frameRate > 0 ? codec.frameRate : 30;
    if (named(codec, "I420")) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr)
            return nullptr;
        return std::make_unique<y4m_recorder>(file, rate);
    }
    const bool h263 = named(codec, "H263");
    if (!h263 && !named(codec, "H264") && !named(codec, "VIZO"))
        return nullptr;
    const ffmpeg::functions* const av = ffmpeg::library();
    AVFormatContext* context = nullptr;
    if (av == nullptr || av->avformat_alloc_output_context2(&context, nullptr, "matroska", path.c_str()) < 0 ||
        context == nullptr)
        return nullptr;
    if (av->avio_open(&context->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
        av->avformat_free_context(context);
        return nullptr;
    }
    return std::make_unique<matroska_recorder>(*av, context, h263 ? payload::format::h263 : payload::format::h264, rate);
}

} // namespace vidbase
