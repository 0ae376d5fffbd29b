// The receive path on arbitrary bytes: RTP and RTCP reading, the payloads of every codec, and the
// jitter buffer that holds them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/flux_audio/Codecs.h"
#include "platform/flux_audio/JitterBuffer.h"
#include "platform/flux_audio/Rtp.h"

// Reads the same input as RTCP and as RTP, and when it is RTP, passes its payload through the
// jitter buffer, a new coder for each codec and both payload parsers, whatever payload type the
// packet names.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    flux_audio::read_rtcp(bytes);
    const auto packet = flux_audio::read_rtp(bytes);
    if (!packet)
        return 0;
    // The buffer outlives the call, so pushes and pops from earlier inputs shape what this one
    // meets, unlike the coders, which start afresh.
    static flux_audio::jitter_buffer buffer(8000);
    buffer.push(packet->sequence, {packet->payload_type, packet->timestamp, packet->marker,
                                   std::vector<uint8_t>(packet->payload.begin(), packet->payload.end())});
    bool lost = false;
    buffer.pop(40, lost);
    for (const auto& codec : flux_audio::codecs()) {
        if (auto coder = flux_audio::make_coder(codec)) {
            std::vector<int16_t> samples;
            coder->decode(packet->payload, samples);
        }
    }
    flux_audio::comfort_noise noise;
    flux_audio::parse_comfort_noise(packet->payload, noise);
    std::vector<flux_audio::telephone_event> events;
    flux_audio::parse_telephone_events(packet->payload, events);
    return 0;
}
