// Microphones and speakers without a sound server: ALSA PCMs opened without blocking and served
// from the engine's thread block by block, at a rate the hardware runs without converting (48 kHz
// or the nearest) and converted to the engine's here. More than one channel is mixed down on the
// way in and copied on the way out.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <optional>

#include "orvlog/orvlog.h"
#include "platform/flux_audio/Devices.h"
#include "platform/flux_audio/Pin.h"

namespace flux_audio {

namespace {

constexpr unsigned preferred_rate = 48000;

class alsa_pcm {
public:
    alsa_pcm(const std::string& name, bool record) : record_(record)
    {
        const std::string device = name.empty() ? "default" : name;
        const int error = snd_pcm_open(&pcm_, device.c_str(), record ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (error < 0) {
            pcm_ = nullptr;
            orvlog_error(engine_module(), "devices", "ALSA device %s: %s", device.c_str(), snd_strerror(error));
            return;
        }
        if (!configure()) {
            orvlog_error(engine_module(), "devices", "ALSA device %s takes no 16-bit stream", device.c_str());
            snd_pcm_close(pcm_);
            pcm_ = nullptr;
        }
    }
    ~alsa_pcm()
    {
        if (pcm_ != nullptr)
            snd_pcm_close(pcm_);
    }
    alsa_pcm(const alsa_pcm&) = delete;
    alsa_pcm& operator=(const alsa_pcm&) = delete;

    bool ok() const { return pcm_ != nullptr; }

    // Capture: what the device holds, up to a block more than the cushion.
    void read(std::span<int16_t> block)
    {
        const auto wanted = snd_pcm_uframes_t(block.size()) * rate_ / engine_rate + 1;
        while (buffer_->size() < microphone_cushion(engine_rate) + block.size()) {
            frames_.resize(wanted * channels_);
            const auto got = snd_pcm_readi(pcm_, frames_.data(), wanted);
            if (got == -EAGAIN || (got < 0 && !recover(int(got))) || got == 0)
                break;
            if (got > 0)
                buffer_->put(mixed_down(snd_pcm_uframes_t(got)));
        }
        buffer_->take(block);
    }

    // Playback: the block at the device's rate, as much as the device takes now; the rest waits
    // for the next block, up to the bound.
    void write(std::span<const int16_t> block)
    {
        converter_->convert(block, pending_);
        if (const size_t bound = speaker_held(int(rate_)); pending_.size() > bound)
            pending_.erase(pending_.begin(), pending_.end() - long(bound));
        while (!pending_.empty()) {
            frames_.resize(pending_.size() * channels_);
            for (size_t i = 0; i < pending_.size(); ++i)
                std::fill_n(frames_.begin() + long(i * channels_), channels_, pending_[i]);
            const auto put = snd_pcm_writei(pcm_, frames_.data(), pending_.size());
            if (put == -EAGAIN || (put < 0 && !recover(int(put))) || put == 0)
                break;
            if (put > 0)
                pending_.erase(pending_.begin(), pending_.begin() + long(put));
        }
    }

private:
    bool configure()
    {
        snd_pcm_hw_params_t* params = nullptr;
        snd_pcm_hw_params_alloca(&params);
        unsigned rate = preferred_rate, channels = 1;
        snd_pcm_uframes_t period = preferred_rate / 100, buffer = preferred_rate / 10;
        if (snd_pcm_hw_params_any(pcm_, params) < 0 || snd_pcm_hw_params_set_access(pcm_, params, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
            snd_pcm_hw_params_set_format(pcm_, params, SND_PCM_FORMAT_S16_LE) < 0 || snd_pcm_hw_params_set_rate_resample(pcm_, params, 0) < 0 ||
            snd_pcm_hw_params_set_channels_near(pcm_, params, &channels) < 0 || snd_pcm_hw_params_set_rate_near(pcm_, params, &rate, nullptr) < 0)
            return false;
        snd_pcm_hw_params_set_period_size_near(pcm_, params, &period, nullptr);
        snd_pcm_hw_params_set_buffer_size_near(pcm_, params, &buffer);
        if (snd_pcm_hw_params(pcm_, params) < 0 || snd_pcm_prepare(pcm_) < 0 || channels == 0 || rate < 8000 || rate > 192000)
            return false;
        rate_ = rate;
        channels_ = channels;
        if (record_)
            buffer_.emplace(int(rate), engine_rate, microphone_held(engine_rate), microphone_cushion(engine_rate));
        else
            converter_.emplace(engine_rate, int(rate));
        return !record_ || snd_pcm_start(pcm_) >= 0;
    }

    // After an overrun, an underrun or a suspend: the stream runs again.
    bool recover(int error)
    {
        if (snd_pcm_recover(pcm_, error, 1) < 0)
            return false;
        return !record_ || snd_pcm_start(pcm_) >= 0;
    }

    std::span<const int16_t> mixed_down(snd_pcm_uframes_t count)
    {
        mono_.resize(count);
        for (size_t i = 0; i < count; ++i) {
            int sum = 0;
            for (unsigned c = 0; c < channels_; ++c)
                sum += frames_[i * channels_ + c];
            mono_[i] = int16_t(sum / int(channels_));
        }
        return mono_;
    }

    bool record_;
    snd_pcm_t* pcm_ = nullptr;
    unsigned rate_ = 0, channels_ = 1;
    std::optional<rate_buffer> buffer_;       // capture
    std::optional<rate_converter> converter_; // playback
    std::vector<int16_t> frames_, mono_, pending_;
};

} // namespace

std::unique_ptr<sound_source> open_alsa_source(const std::string& name)
{
    return source_of(std::make_unique<alsa_pcm>(name, true));
}

std::unique_ptr<sound_sink> open_alsa_sink(const std::string& name)
{
    return sink_of(std::make_unique<alsa_pcm>(name, false));
}

} // namespace flux_audio
