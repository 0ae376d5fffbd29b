// RIFF WAVE files of PCM: 8 or 16 bits, one or two channels, 1 to 192000 Hz.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace flux_audio {

struct wav_sound {
    int rate = 0;
    std::vector<int16_t> samples; // mono
};

// None unless the bytes are a whole PCM WAVE whose chunks fit; nothing past the data is read.
std::optional<wav_sound> read_wav(std::span<const uint8_t> bytes);
std::vector<uint8_t> build_wav(int rate, std::span<const int16_t> samples);

} // namespace flux_audio
