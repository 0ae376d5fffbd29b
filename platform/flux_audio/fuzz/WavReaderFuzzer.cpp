// The WAVE reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "platform/flux_audio/Wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    flux_audio::read_wav({data, size});
    return 0;
}
