// The MP3 decoder fed arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "platform/flux_audio/Sound.h"
#include "platform/flux_audio/flux_audio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    flux_audio::decode_sound(FLUX_AUDIO_FORMAT_MP3, {data, size});
    return 0;
}
