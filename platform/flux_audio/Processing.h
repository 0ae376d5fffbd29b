// The capture path's signal processing, speexdsp's: echo cancellation against what the same
// engine played, noise suppression and voice-activity detection, each switched on its own.
#pragma once

#include <cstdint>
#include <span>

namespace flux_audio {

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

    void* echo_state_ = nullptr;
    void* preprocess_ = nullptr;
    bool echo_ = false, noise_ = false, vad_ = false;
    bool vad_applied_ = false;
    int noise_level_ = 1;
};

} // namespace flux_audio
