#include "platform/flux_audio/Processing.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/flux_audio/Devices.h"

namespace flux_audio {

namespace {

// The canceller's filter covers 128 ms of the room's tail, from 10 ms before the echo's start as
// the finder places it (up to 400 ms back in what was played). The reference must not lead the
// echo by much: speexdsp's filter takes the silence before a delayed echo's onset for a changed
// room, and at every burst of far speech loses 15-20 dB of its enhancement.
constexpr int reach_samples = engine_rate * 128 / 1000; // 128 ms
constexpr int lead_samples = engine_rate / 100;         // 10 ms: how far the reference leads the echo
constexpr int settle_blocks = 20;    // a new delay is followed once the finder has kept it this long
constexpr int delay_slack = engine_rate / 500; // 2 ms: what the finder may wander by meanwhile
constexpr float smoothing = 0.99f; // per block: about a second of memory
constexpr int decimated_block = block_samples / echo_delay_finder::decimation;
constexpr int max_delay = echo_delay_finder::max_lags * echo_delay_finder::decimation;

double power_of(std::span<const int16_t> block)
{
    double sum = 0;
    for (int16_t s : block)
        sum += double(s) * s;
    return sum;
}

SpeexEchoState* echo_of(void* state) { return static_cast<SpeexEchoState*>(state); }
SpeexPreprocessState* preprocess_of(void* state) { return static_cast<SpeexPreprocessState*>(state); }

} // namespace

echo_delay_finder::echo_delay_finder() { reset(); }

void echo_delay_finder::reset()
{
    played_.assign(size_t(max_lags + decimated_block), 0.0f);
    correlation_.assign(size_t(max_lags), 0.0f);
    played_energy_.assign(size_t(max_lags), 0.0f);
    microphone_energy_ = last_microphone_ = last_played_ = 0;
}

void echo_delay_finder::decimate(std::span<const int16_t> block, float& last, std::vector<float>& out)
{
    for (size_t at = 0; at + decimation <= block.size(); at += decimation) {
        const float mean = float(std::accumulate(block.begin() + long(at), block.begin() + long(at + decimation), 0))
                           / float(decimation);
        out.push_back(mean - last);
        last = mean;
    }
}

void echo_delay_finder::add(std::span<const int16_t> microphone, std::span<const int16_t> played)
{
    played_.erase(played_.begin(), played_.begin() + decimated_block);
    decimate(played, last_played_, played_);
    std::vector<float> heard;
    decimate(microphone, last_microphone_, heard);

    // The played energy over each lag's window, from running sums of squares.
    std::vector<float> squares(played_.size() + 1, 0.0f);
    for (size_t i = 0; i < played_.size(); ++i)
        squares[i + 1] = squares[i] + played_[i] * played_[i];
    const size_t now = played_.size() - size_t(decimated_block); // where this block starts
    for (size_t lag = 0; lag < size_t(max_lags); ++lag) {
        float sum = 0;
        for (size_t i = 0; i < heard.size(); ++i)
            sum += heard[i] * played_[now + i - lag];
        correlation_[lag] = smoothing * correlation_[lag] + sum;
        played_energy_[lag] = smoothing * played_energy_[lag] + squares[now + heard.size() - lag] - squares[now - lag];
    }
    float energy = 0;
    for (float h : heard)
        energy += h * h;
    microphone_energy_ = smoothing * microphone_energy_ + energy;
}

std::optional<int> echo_delay_finder::delay() const
{
    // The share of the microphone's energy that each lag's played signal explains.
    double best = 0, total = 0;
    size_t best_lag = 0;
    for (size_t lag = 0; lag < size_t(max_lags); ++lag) {
        const double c = correlation_[lag];
        const double share = c * c / (double(played_energy_[lag]) * microphone_energy_ + 1.0);
        total += share;
        if (share > best) {
            best = share;
            best_lag = lag;
        }
    }
    const bool stands_out = best >= 0.02 && best >= 4.0 * total / max_lags;
    if (!stands_out)
        return std::nullopt;
    return int(best_lag) * decimation;
}

capture_processor::capture_processor()
{
    echo_state_ = speex_echo_state_init(block_samples, reach_samples);
    int rate = engine_rate;
    speex_echo_ctl(echo_of(echo_state_), SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    preprocess_ = speex_preprocess_state_init(block_samples, engine_rate);
    configure();
}

capture_processor::~capture_processor()
{
    speex_preprocess_state_destroy(preprocess_of(preprocess_));
    speex_echo_state_destroy(echo_of(echo_state_));
}

void capture_processor::set_echo(bool enabled)
{
    if (enabled && !echo_) {
        speex_echo_state_reset(echo_of(echo_state_));
        finder_.reset();
        played_.assign(size_t(max_delay + block_samples), 0);
        offset_ = 0;
        proposed_.reset();
    }
    echo_ = enabled;
    configure();
}

void capture_processor::set_noise(bool enabled, int level)
{
    noise_ = enabled;
    noise_level_ = std::clamp(level, 0, 3);
    configure();
}

void capture_processor::set_vad(bool enabled)
{
    vad_ = enabled;
    configure();
}

void capture_processor::configure()
{
    auto* state = preprocess_of(preprocess_);
    int denoise = noise_ ? 1 : 0;
    int suppress = -15 - 10 * noise_level_; // dB
    speex_preprocess_ctl(state, SPEEX_PREPROCESS_SET_DENOISE, &denoise);
    speex_preprocess_ctl(state, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
    speex_preprocess_ctl(state, SPEEX_PREPROCESS_SET_ECHO_STATE, echo_ ? echo_state_ : nullptr);
}

void capture_processor::cancel_echo(std::span<int16_t> microphone, std::span<const int16_t> speaker)
{
    played_.erase(played_.begin(), played_.begin() + block_samples);
    if (speaker.size() == microphone.size())
        played_.insert(played_.end(), speaker.begin(), speaker.end());
    else
        played_.insert(played_.end(), size_t(block_samples), 0);
    finder_.add(microphone, std::span(played_).last(size_t(block_samples)));
    follow_delay();

    const auto start = played_.end() - offset_ - block_samples;
    const std::vector<int16_t> reference(start, start + block_samples);
    std::vector<int16_t> cleaned(microphone.size());
    speex_echo_cancellation(echo_of(echo_state_), microphone.data(), reference.data(), cleaned.data());
    // Taking an echo away leaves less: a louder block is the filter gone astray (a pure tone on
    // both sides can lead it there), adding what was played instead, and the microphone goes as
    // it was.
    if (power_of(cleaned) <= power_of(microphone))
        std::copy(cleaned.begin(), cleaned.end(), microphone.begin());
}

void capture_processor::follow_delay()
{
    const auto delay = finder_.delay();
    if (!delay || (*delay >= offset_ && *delay - offset_ <= 2 * lead_samples)) {
        proposed_.reset();
        return;
    }
    const int wanted = std::max(0, *delay - lead_samples);
    if (proposed_ && std::abs(*proposed_ - wanted) <= delay_slack) {
        if (++proposed_blocks_ < settle_blocks)
            return;
        offset_ = wanted;
        speex_echo_state_reset(echo_of(echo_state_));
        proposed_.reset();
        return;
    }
    proposed_ = wanted;
    proposed_blocks_ = 1;
}

bool capture_processor::process(std::span<int16_t> microphone, std::span<const int16_t> speaker)
{
    if (!active() || microphone.size() != size_t(block_samples))
        return true;
    if (echo_)
        cancel_echo(microphone, speaker);
    speex_preprocess_run(preprocess_of(preprocess_), microphone.data());
    return !vad_ || holds_speech();
}

// Speech starts above one chance and goes on above a lower one, as the library's own detector
// decides; that detector is not switched on, since the library writes a warning to the console
// each time it is.
bool capture_processor::holds_speech()
{
    const int start_percent = 35, continue_percent = 20;
    int chance = 0;
    speex_preprocess_ctl(preprocess_of(preprocess_), SPEEX_PREPROCESS_GET_PROB, &chance);
    was_speech_ = chance > start_percent || (was_speech_ && chance > continue_percent);
    return was_speech_;
}

} // namespace flux_audio
