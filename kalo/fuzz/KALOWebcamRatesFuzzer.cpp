// Reads an upload configuration record, the frame width, the quality and the two connection
// classes from arbitrary bytes and computes the upload rates: whatever the server and the peer
// send, the computation must neither divide by zero nor overflow, and what it gives is a positive
// rate of at most 1000 frames a second.
#include "kalo/Modules/WebCam/KALOWebcamBroadcastPolicy.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    KALOWebcamUplCfgJ2K config;
    if (size < static_cast<size_t>(config.GetSize()) + 4 * sizeof(std::int32_t) + 2)
        return 0;
    config.Read(reinterpret_cast<char const*>(data));
    std::int32_t numbers[4];
    std::memcpy(numbers, data + config.GetSize(), sizeof numbers);
    std::uint8_t const flags = data[config.GetSize() + sizeof numbers];
    kalo_webcam::RateInputs const inputs{numbers[0], numbers[1], (flags & 1) != 0, (flags & 2) != 0, numbers[2], numbers[3]};
    if (auto const rates = kalo_webcam::broadcastRates(config, inputs)) {
        if (!(rates->framesPerSecond > 0 && rates->framesPerSecond <= 1000 && rates->bytesPerFrame >= 0))
            std::abort();
    }
    return 0;
}
