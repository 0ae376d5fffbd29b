// The capture path's echo cancellation, noise suppression and voice-activity detection, run over
// seconds of signal block by block.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/flux_audio/Devices.h"
#include "platform/flux_audio/Processing.h"
#include "platform/flux_audio/testing/EchoPath.h"

namespace {

using flux_audio::block_samples;
using flux_audio_testing::energy;

struct EchoCase {
    int delay_ms;
    double attenuation_db;
};

void PrintTo(const EchoCase& c, std::ostream* out) { *out << c.delay_ms << "ms_" << c.attenuation_db << "dB"; }

// The room, with the engine's capture processing cancelling its echo, and noise suppression and
// voice detection on as well, as calls run by default.
class EchoRoom {
public:
    explicit EchoRoom(const EchoCase& c) : room_(c.delay_ms, c.attenuation_db)
    {
        processor_.set_echo(true);
        processor_.set_noise(true, 0);
        processor_.set_vad(true);
    }
    void move_to(const EchoCase& c) { room_.move_to(c.delay_ms, c.attenuation_db); }
    auto step(bool near_talks)
    {
        return room_.step([this](std::span<int16_t> microphone, std::span<const int16_t> played) {
            // A block without speech goes as comfort noise: the far end hears silence.
            if (!processor_.process(microphone, played))
                std::fill(microphone.begin(), microphone.end(), int16_t(0));
        }, near_talks);
    }

private:
    flux_audio::capture_processor processor_;
    flux_audio_testing::echo_room room_;
};

// What the canceller leaves of the echo over 4 s after a convergence of 2 s: the echo return loss
// enhancement, the loudest half second of echo relative to what the far end sent, and with a near
// talker speaking over those 4 s, how the microphone's output compares with the talker.
struct EchoOutcome {
    double enhancement_db = 0;
    double worst_return_db = -200;
    double near_change_db = 0;
};

EchoOutcome measure(EchoRoom& room, bool near_talker)
{
    EchoOutcome outcome;
    flux_audio_testing::echo_room::energies total, window;
    for (int n = 0; n < 400; ++n) {
        const auto e = room.step(near_talker);
        total.add(e);
        window.add(e);
        if (n % 50 == 49) {
            outcome.worst_return_db = std::max(outcome.worst_return_db, 10 * std::log10((window.left + 1) / (window.played + 1)));
            window = {};
        }
    }
    outcome.enhancement_db = 10 * std::log10(total.heard / (total.left + 1));
    outcome.near_change_db = near_talker ? 10 * std::log10(total.left / total.spoken) : 0;
    return outcome;
}

EchoOutcome converge_and_measure(const EchoCase& c, bool near_talker)
{
    EchoRoom room(c);
    for (int n = 0; n < 200; ++n)
        room.step(false);
    return measure(room, near_talker);
}

class EchoPaths : public testing::TestWithParam<EchoCase> {};

TEST_P(EchoPaths, AfterTwoSecondsTheCancellerTakes20DbOffTheEchoAndKeepsItBelowMinus30Db)
{
    const auto outcome = converge_and_measure(GetParam(), false);
    EXPECT_GE(outcome.enhancement_db, 20.0);
    EXPECT_LE(outcome.worst_return_db, -30.0);
    std::printf("[ figures ] enhancement %.1f dB, loudest return %.1f dB\n", outcome.enhancement_db, outcome.worst_return_db);
}

TEST_P(EchoPaths, DoubleTalkKeepsTheNearTalkerWithin3Db)
{
    const auto outcome = converge_and_measure(GetParam(), true);
    EXPECT_LE(std::abs(outcome.near_change_db), 3.0);
    std::printf("[ figures ] near talker %+.1f dB\n", outcome.near_change_db);
}

INSTANTIATE_TEST_SUITE_P(CaptureProcessing, EchoPaths,
                         testing::Values(EchoCase{40, 6}, EchoCase{40, 20}, EchoCase{120, 12}, EchoCase{200, 6},
                                         EchoCase{200, 20}));

// The devices' latency can change in a call (a stall, a buffer cut): the canceller finds the new
// delay and converges again.
TEST(CaptureProcessing, FollowsAnEchoPathWhoseDelayChanges)
{
    EchoRoom room({60, 10});
    for (int n = 0; n < 300; ++n)
        room.step(false);
    room.move_to({180, 10});
    for (int n = 0; n < 200; ++n)
        room.step(false);
    EXPECT_GE(measure(room, false).enhancement_db, 20.0);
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
