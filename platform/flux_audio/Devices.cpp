/*
 * Opens the engine's sound sources and sinks by id and matches their sample rates. The prefix of
 * an id selects a simulated device (tone, file, room or recording); any other id goes to the sound
 * server and, if there is none, to ALSA. The simulated sources produce blocks at the engine's
 * rate, using rate_converter where their material has another. rate_buffer joins two sides that
 * run at their own pace: put converts and stores, take hands out, and after_take trims delay that
 * has proved unnecessary.
 */
#include "platform/flux_audio/Devices.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <utility>

#include "platform/flux_audio/Wav.h"

namespace flux_audio {

rate_converter::rate_converter(int from, int to) : from_(from), to_(to)
{
    // Equal rates need no resampler; state_ stays null and convert copies the samples through.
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
    // Room for the scaled length and some slack, as the resampler's output per call varies with
    // its history: 80 samples from 8000 to 48000 get 496 places. The call replaces out_length with
    // the count written, and the second resize trims to it.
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
    // Over the bound the oldest samples go, so the delay cannot grow without limit when nobody
    // takes.
    if (const size_t most = bound(); held_.size() > most)
        held_.erase(held_.begin(), held_.begin() + long(held_.size() - most));
}

void rate_buffer::take(std::span<int16_t> out)
{
    chunks_.take = std::max(chunks_.take, out.size());
    // Nothing flows until cushion() samples are held, and from then on until a take falls short.
    // If 480 are asked and 300 held, 300 go out with 180 zeros, and the next takes are silent
    // until the cushion has built up again.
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
    // The smallest amount left after any take in the window is delay that no take needed.
    least_held_ = std::min(least_held_, held_.size());
    ran_dry_ = ran_dry_ || !flowing_;
    window_taken_ += asked;
    if (window_taken_ < window_)
        return;
    // Runs once per window and only if it never ran dry. With a least of 700 and a need of 240,
    // the oldest 460 samples are dropped. At least least_held_ samples are still held here, so the
    // erase stays in range.
    if (const size_t need = no_margin_ ? 0 : largest_take() / 2; !ran_dry_ && least_held_ > need)
        held_.erase(held_.begin(), held_.begin() + long(least_held_ - need));
    // The finished window's chunk sizes are kept while the new window starts counting from zero.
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
                // Wrapping at a full turn keeps the phase small, so a long tone loses no
                // precision.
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
        // The whole file is converted at once, so the converter is not needed after construction.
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
        // A file that is missing, unreadable as WAVE or at another rate is not continued, and
        // closing replaces it.
        if (auto kept = read_wav(bytes); kept && kept->rate == engine_rate)
            samples_ = std::move(kept->samples);
    }
    // Nothing reaches the disk before this point; the samples collect in memory and the whole file
    // is written anew.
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

// A simulated room for the echo canceller's tests: what its speaker ("room:<name>") plays comes
// back into its microphone ("room:<name>,<delay ms>,<attenuation dB>[,<talker's wav>]") that much
// later and quieter, over the talker's voice. Both ends of a room are the same engine's, read and
// written on its thread, and find each other by the name.
struct room {
    std::mutex lock;
    std::vector<int16_t> played; // by the speaker since the microphone last took it
};

std::shared_ptr<room> room_named(const std::string& name)
{
    // The map holds weak pointers, so a room lives only as long as a speaker or microphone holds
    // it. The lock covers lookup and creation together, so two ends opening at the same moment get
    // the same room.
    static std::mutex lock;
    static std::map<std::string, std::weak_ptr<room>> rooms;
    std::lock_guard hold(lock);
    auto& known = rooms[name];
    auto found = known.lock();
    if (!found)
        known = found = std::make_shared<room>();
    return found;
}

class room_speaker final : public sound_sink {
public:
    explicit room_speaker(std::shared_ptr<room> r) : room_(std::move(r)) {}
    void write(std::span<const int16_t> block) override
    {
        std::lock_guard hold(room_->lock);
        if (room_->played.size() < size_t(engine_rate)) // a second at most, when no microphone listens
            room_->played.insert(room_->played.end(), block.begin(), block.end());
    }

private:
    std::shared_ptr<room> room_;
};

class room_microphone final : public sound_source {
public:
    room_microphone(std::shared_ptr<room> r, int delay_ms, int attenuation_db, std::unique_ptr<sound_source> talker)
        : room_(std::move(r)), delayed_(size_t(delay_ms) * engine_rate / 1000, 0),
          gain_(std::pow(10.0, -attenuation_db / 20.0)), talker_(std::move(talker))
    {
    }
    void read(std::span<int16_t> block) override
    {
        {
            // The lock is held just for the hand-over, not while the talker is read.
            std::lock_guard hold(room_->lock);
            delayed_.insert(delayed_.end(), room_->played.begin(), room_->played.end());
            room_->played.clear();
        }
        std::fill(block.begin(), block.end(), int16_t(0));
        if (talker_)
            talker_->read(block);
        for (auto& s : block) {
            const double echo = delayed_.empty() ? 0.0 : delayed_.front() * gain_;
            if (!delayed_.empty())
                delayed_.pop_front();
            s = int16_t(std::clamp(s + std::lround(echo), -32768L, 32767L));
        }
    }

private:
    std::shared_ptr<room> room_;
    std::deque<int16_t> delayed_;
    double gain_;
    std::unique_ptr<sound_source> talker_;
};

// The whole text must be a number: "12" passes, "12x" and an empty text do not.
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
    // A tone at half its rate or above cannot be represented, so 4000 Hz at 8000 is refused.
    if (hz <= 0 || rate < 8000 || rate > 192000 || hz * 2 >= rate)
        return nullptr;
    return std::make_unique<tone_source>(hz, rate);
}

std::unique_ptr<sound_source> open_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto sound = read_wav(bytes);
    return sound ? std::make_unique<file_source>(*sound) : nullptr;
}

// "<name>,<delay ms>,<attenuation dB>[,<talker's wav>]"
std::unique_ptr<sound_source> open_room_microphone(std::string_view text)
{
    std::vector<std::string_view> fields;
    // Splits at no more than three commas, so the talker's path may contain some itself:
    // "a,50,20,x,y.wav" has "x,y.wav" as its fourth field.
    for (size_t comma = 0; fields.size() < 3 && (comma = text.find(',')) != std::string_view::npos;) {
        fields.push_back(text.substr(0, comma));
        text.remove_prefix(comma + 1);
    }
    fields.push_back(text);
    int delay_ms = 0, attenuation_db = 0;
    if (fields.size() < 3 || fields[0].empty() || !parse_number(fields[1], delay_ms) || !parse_number(fields[2], attenuation_db)
        || delay_ms < 0 || delay_ms > 2000 || attenuation_db < 0)
        return nullptr;
    std::unique_ptr<sound_source> talker;
    // A talker that was named but cannot be read fails the whole open, rather than leaving a room
    // with echo alone.
    if (fields.size() == 4 && !(talker = open_file(std::string(fields[3]))))
        return nullptr;
    return std::make_unique<room_microphone>(room_named(std::string(fields[0])), delay_ms, attenuation_db, std::move(talker));
}

} // namespace

std::unique_ptr<sound_source> open_source(const std::string& id, int port)
{
    if (id.starts_with("tone:"))
        return open_tone(std::string_view(id).substr(5));
    if (id.starts_with("file:"))
        return open_file(id.substr(5));
    if (id.starts_with("room:"))
        return open_room_microphone(std::string_view(id).substr(5));
    bool no_server = false;
    auto opened = open_server_source(id, port, no_server);
    // ALSA is tried only when no_server was set. If a server is there but the open failed, the
    // caller gets null.
    return opened || !no_server ? std::move(opened) : open_alsa_source(id);
}

std::unique_ptr<sound_sink> open_sink(const std::string& id, int port)
{
    // A bare prefix without a path or room name gives null.
    if (id.starts_with("sink:"))
        return id.size() > 5 ? std::make_unique<file_sink>(id.substr(5)) : nullptr;
    if (id.starts_with("room:"))
        return id.size() > 5 ? std::make_unique<room_speaker>(room_named(id.substr(5))) : nullptr;
    bool no_server = false;
    auto opened = open_server_sink(id, port, no_server);
    return opened || !no_server ? std::move(opened) : open_alsa_sink(id);
}

} // namespace flux_audio
