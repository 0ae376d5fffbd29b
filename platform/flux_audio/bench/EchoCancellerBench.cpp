// The capture path's echo canceller beside bare speexdsp as the engine used to call it (one
// 400-ms filter, the reference as played): the echo return loss enhancement on speech-like bursts
// over each echo path, after 2 s of convergence, and the processing rate of 10-ms blocks.
#include <speex/speex_echo.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/flux_audio/Devices.h"
#include "platform/flux_audio/Processing.h"
#include "platform/flux_audio/testing/EchoPath.h"
#include "testing/BenchPairs.h"

namespace {

using flux_audio::block_samples;
using flux_audio::engine_rate;

// Takes the same arguments as OurCanceller, so that the echo helpers can drive either one.
class BareCanceller {
public:
    // The filter length is in samples: at 16 kHz, 16000 * 2 / 5 = 6400, which is 400 ms.
    BareCanceller() : state_(speex_echo_state_init(block_samples, engine_rate * 2 / 5))
    {
        // The control call takes the address of an int; without it the state keeps the library's 8
        // kHz default.
        int rate = engine_rate;
        speex_echo_ctl(state_, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    }
    ~BareCanceller() { speex_echo_state_destroy(state_); }
    // A copy would destroy the same state twice.
    BareCanceller(const BareCanceller&) = delete;
    BareCanceller& operator=(const BareCanceller&) = delete;

    // Speex reads block_samples values from each pointer and is given no length, so both spans
    // must hold at least that many.
    void operator()(std::span<int16_t> microphone, std::span<const int16_t> played)
    {
        // Speex writes to a separate buffer, copied back so that the caller's block changes in
        // place.
        std::vector<int16_t> cleaned(microphone.size());
        speex_echo_cancellation(state_, microphone.data(), played.data(), cleaned.data());
        std::copy(cleaned.begin(), cleaned.end(), microphone.begin());
    }

private:
    SpeexEchoState* state_;
};

class OurCanceller {
public:
    OurCanceller() { processor_.set_echo(true); }
    void operator()(std::span<int16_t> microphone, std::span<const int16_t> played) { processor_.process(microphone, played); }

private:
    flux_audio::capture_processor processor_;
};

void Enhancement(benchmark::State& state)
{
    const int delay_ms = int(state.range(0));
    const double attenuation_db = double(state.range(1));
    double ours = 0, peer = 0;
    for (auto _ : state) {
        // Both start untrained in each pass, so neither gains from an earlier path.
        OurCanceller our_canceller;
        BareCanceller bare_canceller;
        ours = flux_audio_testing::enhancement_db(delay_ms, attenuation_db, our_canceller);
        peer = flux_audio_testing::enhancement_db(delay_ms, attenuation_db, bare_canceller);
    }
    const std::string pair = "echo return loss enhancement, " + std::to_string(delay_ms) + " ms " +
                             std::to_string(int(attenuation_db)) + " dB path";
    benchpairs::record(pair, benchpairs::Side::Ours, ours, "dB", state.iterations());
    benchpairs::record(pair, benchpairs::Side::Peer, peer, "dB", state.iterations());
}
// Arguments are the delay in ms, then the attenuation in dB. One pass will do, as the result is a
// level and not a time.
BENCHMARK(Enhancement)->Args({40, 6})->Args({40, 20})->Args({120, 12})->Args({200, 6})->Args({200, 20})->Iterations(1);

void Blocks(benchmark::State& state)
{
    OurCanceller ours;
    BareCanceller bare;
    // Each canceller has its own room with equal settings, so one side's steps do not advance the
    // other's.
    flux_audio_testing::echo_room our_room(120, 12), bare_room(120, 12);
    benchpairs::takeTurns(
        state, "echo canceller 10-ms blocks at 16 kHz", "blocks/s", 1, benchpairs::Clock::ThreadCpu,
        [&] { our_room.step(ours); }, [&] { bare_room.step(bare); }, [] {});
}
BENCHMARK(Blocks);

} // namespace
