// The engine's codecs: G.711 (our own), Speex (libspeex), comfort noise and telephone events,
// with the capability records the SDK reads.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/flux_audio/Devices.h"
#include "platform/flux_audio/flux_audio.h"

namespace flux_audio {

enum class codec_kind { pcmu, pcma, speex, cn, telephone_event };

struct codec_description {
    codec_kind kind;
    int payload_type; // the static or customary dynamic type
    const char* name;
    int clock_rate;
    std::vector<int> packet_ms;
    uint32_t flags;
};

// In the order they are offered.
const std::vector<codec_description>& codecs();
const codec_description* find_codec(const char* name, int clock_rate);
void fill_info(const codec_description& codec, flux_audio_codec_info& info);
void fill_capability(const codec_description& codec, flux_audio_codec_capability& capability);

// Turns frames of samples at the codec's clock rate into payloads and back.
class voice_coder {
public:
    virtual ~voice_coder() = default;
    // Samples per frame the coder takes (a payload holds whole frames).
    virtual int frame_samples() const = 0;
    virtual void encode(std::span<const int16_t> samples, std::vector<uint8_t>& payload) = 0;
    // Appends the payload's samples; false when the payload does not fit the codec.
    virtual bool decode(std::span<const uint8_t> payload, std::vector<int16_t>& samples) = 0;
    // Appends count samples that stand in for lost ones.
    virtual void conceal(std::vector<int16_t>& samples, size_t count) = 0;
};

// A coder for a voice codec (G.711 or Speex); null for another kind.
std::unique_ptr<voice_coder> make_coder(const codec_description& codec);

// G.711 on its own, for the coders and the tests.
uint8_t linear_to_ulaw(int16_t sample);
int16_t ulaw_to_linear(uint8_t code);
uint8_t linear_to_alaw(int16_t sample);
int16_t alaw_to_linear(uint8_t code);

// Comfort noise (RFC 3389): a level of -dBov and up to 12 reflection coefficients of the noise's
// spectrum, each a byte q for k = (q - 127) / 128.
struct comfort_noise {
    int level_dbov = 127;
    std::vector<uint8_t> coefficients;
};
// False when the payload is empty or longer than a level and 12 coefficients.
bool parse_comfort_noise(std::span<const uint8_t> payload, comfort_noise& out);
// The payload that describes a frame of silence: its level and the reflection coefficients of a
// tenth-order model of its spectrum.
std::vector<uint8_t> comfort_noise_payload(std::span<const int16_t> frame);

// Noise at a description's level, shaped by the all-pole filter of its coefficients at the
// clock rate they were made for, and delivered at the engine's rate. The filter keeps its state
// from block to block and across new descriptions, so the noise has no seams.
class noise_generator {
public:
    void describe(const comfort_noise& noise, int clock_rate);
    void fill(std::span<int16_t> block);

private:
    std::vector<double> predictor_; // a(1)..a(p) of A(z) = 1 + sum a(j) z^-j
    std::vector<double> history_;   // the filter's last outputs, newest first
    double excitation_peak_ = 0;
    uint32_t seed_ = 1;
    int clock_rate_ = 0;
    std::unique_ptr<rate_converter> up_;
    std::vector<int16_t> made_, pending_;
};

// A telephone event (RFC 4733).
struct telephone_event {
    int key = 0;
    bool end = false;
    int volume = 0;
    int duration = 0;
};
// False unless the payload is whole events of 4 bytes; the events in order.
bool parse_telephone_events(std::span<const uint8_t> payload, std::vector<telephone_event>& out);
std::vector<uint8_t> telephone_event_payload(const telephone_event& event);

} // namespace flux_audio
