// The capture path's signal processing, speexdsp's: echo cancellation against what the same
// engine played, noise suppression and voice-activity detection, each switched on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace flux_audio {

// Where in what was played the microphone's echo starts: the lag of the largest normalised
// cross-correlation of the two, taken at 2 kHz (whitened by a first difference) and smoothed over
// about a second. The canceller's filter then covers the room's tail from there, not the whole
// delay through the devices and the room, and so converges several times faster.
class echo_delay_finder {
public:
    static constexpr int decimation = 8;
    static constexpr int max_lags = 400; // 400 ms at 16 kHz

    echo_delay_finder();
    void add(std::span<const int16_t> microphone, std::span<const int16_t> played);
    // The delay in samples at the engine's rate, when one lag stands out.
    std::optional<int> delay() const;
    void reset();

private:
    static void decimate(std::span<const int16_t> block, float& last, std::vector<float>& out);

    std::vector<float> played_; // the decimated history, newest last
    std::vector<float> correlation_, played_energy_;
    float microphone_energy_ = 0;
    float last_microphone_ = 0, last_played_ = 0;
};

class capture_processor {
public:
    capture_processor();
    ~capture_processor();
    capture_processor(const capture_processor&) = delete;
    capture_processor& operator=(const capture_processor&) = delete;

    void set_echo(bool enabled);
    void set_noise(bool enabled, int level); // level 0 mild to 3 strong
    void set_vad(bool enabled);
    bool active() const { return echo_ || noise_ || vad_; }

    // Processes one 10-ms block of the microphone in place, with the block the speaker played
    // last as the echo's reference; true when the block holds speech (always, without VAD).
    bool process(std::span<int16_t> microphone, std::span<const int16_t> speaker);

private:
    void configure();
    void cancel_echo(std::span<int16_t> microphone, std::span<const int16_t> speaker);
    // Moves the reference to the delay found when the echo has left the filter's reach.
    void follow_delay();
    // The detector's decision on the block just processed.
    bool holds_speech();

    void* echo_state_ = nullptr;
    void* preprocess_ = nullptr;
    bool echo_ = false, noise_ = false, vad_ = false;
    bool was_speech_ = false; // the last block's decision, which a weaker chance keeps
    int noise_level_ = 1;
    echo_delay_finder finder_;
    std::vector<int16_t> played_; // what the speaker played, newest last, up to the longest delay
    int offset_ = 0;              // how far back in it the canceller's reference starts
    std::optional<int> proposed_; // a new offset, and for how many blocks the finder has kept it
    int proposed_blocks_ = 0;
};

} // namespace flux_audio
