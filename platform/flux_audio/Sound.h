// Sound files played by local-play pins: WAVE (Wav.h) and MP3 (libmpg123), decoded to mono.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/flux_audio/Wav.h"

namespace flux_audio {

// The sound in a whole file of that format (FLUX_AUDIO_FORMAT_WAV or _MP3); none when the bytes
// are not a valid file of it or decode to nothing.
std::optional<wav_sound> decode_sound(int format, std::span<const uint8_t> bytes);

} // namespace flux_audio
