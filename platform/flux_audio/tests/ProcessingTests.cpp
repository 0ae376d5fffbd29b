// The capture path's echo cancellation, noise suppression and voice-activity detection, run over
// seconds of signal block by block.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>

#include "platform/flux_audio/Devices.h"
#include "platform/flux_audio/Processing.h"

namespace {

using flux_audio::block_samples;

double energy(const std::vector<int16_t>& block)
{
    double e = 1;
    for (int16_t s : block)
        e += double(s) * s;
    return e;
}

// A speech-like far end: noise through a slowly changing gain.
std::vector<int16_t> far_block(std::mt19937& random, int n)
{
    std::normal_distribution<double> noise(0, 3000);
    std::vector<int16_t> block(static_cast<size_t>(block_samples));
    const double gain = 0.6 + 0.4 * std::sin(n / 7.0);
    for (auto& s : block)
        s = int16_t(std::clamp(noise(random) * gain, -32000.0, 32000.0));
    return block;
}

TEST(CaptureProcessing, CancelsAnEchoDelayedBy40MsByAtLeast15Db)
{
    flux_audio::capture_processor processor;
    processor.set_echo(true);
    std::mt19937 random(7);
    std::deque<std::vector<int16_t>> path(4, std::vector<int16_t>(size_t(block_samples), 0)); // 40 ms
    double before = 0, after = 0;
    for (int n = 0; n < 400; ++n) { // 4 s
        auto played = far_block(random, n);
        path.push_back(played);
        auto microphone = path.front();
        path.pop_front();
        for (auto& s : microphone)
            s = int16_t(s / 2); // the room returns half of it
        const double in = energy(microphone);
        processor.process(microphone, played);
        if (n >= 300) {
            before += in;
            after += energy(microphone);
        }
    }
    EXPECT_GE(10 * std::log10(before / after), 15.0);
}

TEST(CaptureProcessing, SuppressesSteadyNoiseAndDetectsNoVoiceInSilence)
{
    flux_audio::capture_processor processor;
    processor.set_noise(true, 3);
    std::mt19937 random(3);
    std::normal_distribution<double> hiss(0, 300);
    double before = 0, after = 0;
    for (int n = 0; n < 200; ++n) {
        std::vector<int16_t> block(static_cast<size_t>(block_samples));
        for (auto& s : block)
            s = int16_t(hiss(random));
        const double in = energy(block);
        processor.process(block, {});
        if (n >= 100) {
            before += in;
            after += energy(block);
        }
    }
    EXPECT_GE(10 * std::log10(before / after), 6.0);

    const std::vector<int16_t> zeros(static_cast<size_t>(block_samples), 0);
    auto silence = zeros;
    EXPECT_TRUE(processor.process(silence, {})); // no VAD: every block counts as speech
    processor.set_vad(true);
    bool speech = true;
    for (int n = 0; n < 50; ++n)
        speech = processor.process(silence, {});
    EXPECT_FALSE(speech);
}

} // namespace
