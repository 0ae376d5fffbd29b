#include "platform/flux_audio/Devices.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <numbers>
#include <utility>

#include "platform/flux_audio/Wav.h"

namespace flux_audio {

rate_converter::rate_converter(int from, int to) : from_(from), to_(to)
{
    if (from != to)
        state_ = speex_resampler_init(1, spx_uint32_t(from), spx_uint32_t(to), SPEEX_RESAMPLER_QUALITY_VOIP, nullptr);
}

rate_converter::~rate_converter()
{
    if (state_ != nullptr)
        speex_resampler_destroy(static_cast<SpeexResamplerState*>(state_));
}

void rate_converter::convert(std::span<const int16_t> in, std::vector<int16_t>& out)
{
    if (state_ == nullptr) {
        out.insert(out.end(), in.begin(), in.end());
        return;
    }
    const size_t at = out.size();
    spx_uint32_t in_length = spx_uint32_t(in.size());
    spx_uint32_t out_length = spx_uint32_t(in.size() * size_t(to_) / size_t(from_) + 16);
    out.resize(at + out_length);
    speex_resampler_process_int(static_cast<SpeexResamplerState*>(state_), 0, in.data(), &in_length, out.data() + at, &out_length);
    out.resize(at + out_length);
}

void rate_buffer::put(std::span<const int16_t> samples)
{
    converted_.clear();
    converter_.convert(samples, converted_);
    chunks_.put = std::max(chunks_.put, converted_.size());
    held_.insert(held_.end(), converted_.begin(), converted_.end());
    if (const size_t most = bound(); held_.size() > most)
        held_.erase(held_.begin(), held_.begin() + long(held_.size() - most));
}

void rate_buffer::take(std::span<int16_t> out)
{
    chunks_.take = std::max(chunks_.take, out.size());
    flowing_ = flowing_ || held_.size() >= cushion();
    const size_t n = flowing_ ? std::min(out.size(), held_.size()) : 0;
    flowing_ = n == out.size();
    std::copy_n(held_.begin(), n, out.begin());
    std::fill(out.begin() + long(n), out.end(), int16_t(0));
    held_.erase(held_.begin(), held_.begin() + long(n));
    after_take(out.size());
}

void rate_buffer::after_take(size_t asked)
{
    least_held_ = std::min(least_held_, held_.size());
    ran_dry_ = ran_dry_ || !flowing_;
    window_taken_ += asked;
    if (window_taken_ < window_)
        return;
    if (const size_t need = largest_take() / 2; !ran_dry_ && least_held_ > need)
        held_.erase(held_.begin(), held_.begin() + long(least_held_ - need));
    last_chunks_ = std::exchange(chunks_, {});
    window_taken_ = 0;
    least_held_ = SIZE_MAX;
    ran_dry_ = false;
}

namespace {

// A sine at half of full scale, made at its own rate and converted to the engine's.
class tone_source final : public sound_source {
public:
    tone_source(double hz, int rate) : hz_(hz), rate_(rate), converter_(rate, engine_rate) {}
    void read(std::span<int16_t> block) override
    {
        while (pending_.size() < block.size()) {
            std::vector<int16_t> made(static_cast<size_t>(rate_ / 100));
            for (auto& s : made) {
                s = int16_t(16383.0 * std::sin(phase_));
                phase_ = std::fmod(phase_ + 2 * std::numbers::pi * hz_ / rate_, 2 * std::numbers::pi);
            }
            converter_.convert(made, pending_);
        }
        std::copy_n(pending_.begin(), block.size(), block.begin());
        pending_.erase(pending_.begin(), pending_.begin() + long(block.size()));
    }

private:
    double hz_;
    int rate_;
    double phase_ = 0;
    rate_converter converter_;
    std::vector<int16_t> pending_;
};

// A WAVE file played once, then silence.
class file_source final : public sound_source {
public:
    explicit file_source(const wav_sound& sound)
    {
        rate_converter converter(sound.rate, engine_rate);
        converter.convert(sound.samples, samples_);
    }
    void read(std::span<int16_t> block) override
    {
        for (auto& s : block)
            s = at_ < samples_.size() ? samples_[at_++] : 0;
    }

private:
    std::vector<int16_t> samples_;
    size_t at_ = 0;
};

// Everything written, kept as a WAVE file at the engine's rate when the sink closes. The sink is
// one device: opened again over the file that an earlier opening kept (a call's ring-back, media
// and disconnect tone each open it), it goes on after that recording instead of wiping it.
class file_sink final : public sound_sink {
public:
    explicit file_sink(std::string path) : path_(std::move(path))
    {
        std::ifstream in(path_, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (auto kept = read_wav(bytes); kept && kept->rate == engine_rate)
            samples_ = std::move(kept->samples);
    }
    ~file_sink() override
    {
        const auto bytes = build_wav(engine_rate, samples_);
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void write(std::span<const int16_t> block) override
    {
        if (samples_.size() < size_t(engine_rate) * 600) // ten minutes at most
            samples_.insert(samples_.end(), block.begin(), block.end());
    }

private:
    std::string path_;
    std::vector<int16_t> samples_;
};

bool parse_number(std::string_view text, int& out)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

std::unique_ptr<sound_source> open_tone(std::string_view text)
{
    const auto at = text.find('@');
    int hz = 0, rate = engine_rate;
    if (!parse_number(text.substr(0, at), hz) || (at != std::string_view::npos && !parse_number(text.substr(at + 1), rate)))
        return nullptr;
    if (hz <= 0 || rate < 8000 || rate > 192000 || hz * 2 >= rate)
        return nullptr;
    return std::make_unique<tone_source>(hz, rate);
}

} // namespace

std::unique_ptr<sound_source> open_source(const std::string& id, int port)
{
    if (id.starts_with("tone:"))
        return open_tone(std::string_view(id).substr(5));
    if (id.starts_with("file:")) {
        std::ifstream in(id.substr(5), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto sound = read_wav(bytes);
        return sound ? std::make_unique<file_source>(*sound) : nullptr;
    }
    bool no_server = false;
    auto opened = open_server_source(id, port, no_server);
    return opened || !no_server ? std::move(opened) : open_alsa_source(id);
}

std::unique_ptr<sound_sink> open_sink(const std::string& id, int port)
{
    if (id.starts_with("sink:"))
        return id.size() > 5 ? std::make_unique<file_sink>(id.substr(5)) : nullptr;
    bool no_server = false;
    auto opened = open_server_sink(id, port, no_server);
    return opened || !no_server ? std::move(opened) : open_alsa_sink(id);
}

} // namespace flux_audio
