#include "platform/flux_audio/Processing.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <vector>

#include "platform/flux_audio/Devices.h"

namespace flux_audio {

namespace {

constexpr int tail_samples = engine_rate * 2 / 5; // an echo path of up to 400 ms

SpeexEchoState* echo_of(void* state) { return static_cast<SpeexEchoState*>(state); }
SpeexPreprocessState* preprocess_of(void* state) { return static_cast<SpeexPreprocessState*>(state); }

} // namespace

capture_processor::capture_processor()
{
    echo_state_ = speex_echo_state_init(block_samples, tail_samples);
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
    if (enabled && !echo_)
        speex_echo_state_reset(echo_of(echo_state_));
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
    if (vad_ != vad_applied_) { // the library complains each time it is set
        int vad = vad_ ? 1 : 0;
        speex_preprocess_ctl(state, SPEEX_PREPROCESS_SET_VAD, &vad);
        vad_applied_ = vad_;
    }
    speex_preprocess_ctl(state, SPEEX_PREPROCESS_SET_ECHO_STATE, echo_ ? echo_state_ : nullptr);
}

bool capture_processor::process(std::span<int16_t> microphone, std::span<const int16_t> speaker)
{
    if (!active() || microphone.size() != size_t(block_samples))
        return true;
    if (echo_ && speaker.size() == microphone.size()) {
        std::vector<int16_t> cleaned(microphone.size());
        speex_echo_cancellation(echo_of(echo_state_), microphone.data(), speaker.data(), cleaned.data());
        std::copy(cleaned.begin(), cleaned.end(), microphone.begin());
    }
    const int speech = speex_preprocess_run(preprocess_of(preprocess_), microphone.data());
    return !vad_ || speech != 0;
}

} // namespace flux_audio
