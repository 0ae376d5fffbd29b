// What the engine keeps of each pin, and the small helpers its parts share.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/flux_audio/Codecs.h"
#include "platform/flux_audio/Devices.h"
#include "platform/flux_audio/Engine.h"
#include "platform/flux_audio/JitterBuffer.h"

namespace flux_audio {

constexpr int block_ms = 10;
constexpr int rtcp_interval_blocks = 500;

inline const char* engine_module() { return "flux_audio"; }
uint32_t random32();
// The middle 32 bits of the NTP time now.
uint32_t ntp_middle();
int64_t now_ms();
inline int32_t word_of(uintptr_t id) { return int32_t(id); }

// What the engine keeps of each pin; the fields a kind does not use stay at their defaults.
struct pin {
    uintptr_t id;
    pin_kind kind;
    bool released = false; // by a callback, while the engine walks its pins
    bool started = false;
    int start_failed = 0; // the code of an event 1 due for a start that failed
    bool muted = false;
    int volume = 255;
    float scale = 1.0f;

    // Level events (capture and rendering).
    int32_t level_interval_ms = 0;
    double level_energy = 0;
    int64_t level_samples = 0;
    int level_elapsed_ms = 0;

    // Packets out (events 7 and 8).
    flux_audio_callback_fn fn = nullptr;
    void* user = nullptr;

    // RTP output.
    bool rtcp = false;
    const codec_description* send_codec = nullptr;
    int packet_samples = 0;
    int cn_type = -1;
    int event_type = -1;
    std::unique_ptr<voice_coder> encoder;
    std::unique_ptr<rate_converter> down;
    std::vector<int16_t> pending;
    uint32_t ssrc = random32();
    uint16_t sequence = uint16_t(random32());
    uint32_t timestamp = random32();
    bool talk_start = true;
    int silent_packets = 0;
    bool heard_speech = false; // in a block of the packet being gathered
    uint32_t packets_sent = 0, octets_sent = 0;
    int dtmf_key = -1;
    int dtmf_duration = 0;
    int dtmf_end_sent = 0;
    uint32_t dtmf_timestamp = 0;
    std::deque<int> dtmf_waiting; // keys sent while one was still going out, in order
    uint32_t last_sr_sent = 0;

    // Local play: loaded through event 5 when started, then played block by block.
    enum class play_state { waiting, playing, ended } play = play_state::waiting;
    int format = 0;
    bool into_call = false;
    int position_interval_ms = 0;
    std::vector<int16_t> sound; // at the engine's rate
    size_t played = 0;
    int plays_left = 1; // of the sound, this one among them
    int repeat = 1;
    int position_elapsed_ms = 0;

    // Transport input.
    int no_data_seconds = 0;
    int64_t last_packet_ms = 0;
    bool no_data_reported = false;
    std::map<int, const codec_description*> receive_codecs;
    jitter_buffer buffer;
    int64_t newest_audio_ms = 0; // when the buffer last took a packet of audio, on the arrival clock
    int decoder_type = -1;
    std::unique_ptr<voice_coder> decoder;
    std::unique_ptr<rate_converter> up;
    std::vector<int16_t> decoded;
    int last_packet_samples = 160;
    noise_generator noise;
    bool in_noise = false;
    std::optional<uint32_t> remote_ssrc; // the source heard: of the RTP, or of an RTCP input's reports
    int64_t base_sequence = 0, max_sequence = 0;
    uint32_t received = 0, octets_received = 0, dropped = 0;
    uint32_t expected_prior = 0, received_prior = 0;
    double jitter = 0;
    std::optional<uint32_t> transit; // arrival less timestamp, modulo 2^32
    std::optional<uint32_t> last_event_timestamp;
    uint32_t remote_sr = 0;
    uint32_t remote_sr_timestamp = 0; // the RTP time of the sender report's NTP time
    int64_t remote_sr_at_ms = 0;
    // Just past the last sample decoded, in RTP time; none until a packet was decoded.
    std::optional<uint32_t> decoded_end;
    int round_trip_ms = 0;

    int receive_rate = 8000;

    int clock_rate() const { return send_codec ? send_codec->clock_rate : 8000; }
    int buffer_rate() const { return receive_rate; }
};

} // namespace flux_audio
