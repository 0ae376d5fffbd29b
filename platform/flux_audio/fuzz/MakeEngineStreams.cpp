// Writes the seeds of the engine's receive-path fuzz target (EngineReceiveFuzzer.cpp): what an
// engine's own sending side makes on the manual clock from a speech-like signal, its RTP and RTCP
// packets in the target's form, with the blocks that passed between them.
//
//   make_engine_streams <folder>
//
// The streams: G.711 speech with a digit, Speex speech whose pauses go as comfort noise, G.711
// with a hold (the output stopped and started again) and the sender report after five seconds, and
// with a change of source (a new output
// pin carrying on from the old one's state under its own SSRC).
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string_view>

#include "platform/flux_audio/Wav.h"
#include "platform/flux_audio/fuzz/EngineFuzzing.h"

namespace {

using flux_audio::fuzzing::packet;

// Two seconds of voiced syllables (a 140 Hz pitch with falling harmonics under a 4 Hz envelope)
// with two pauses.
std::vector<int16_t> speech(int rate)
{
    std::vector<int16_t> samples(size_t(rate) * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / rate;
        const bool pause = (t > 0.6 && t < 0.9) || (t > 1.4 && t < 1.6);
        const double envelope = pause ? 0 : std::pow(std::sin(std::numbers::pi * 4 * t), 2);
        double voice = 0;
        for (int harmonic = 1; harmonic <= 12; ++harmonic)
            voice += std::sin(2 * std::numbers::pi * 140 * harmonic * t * (1 + 0.05 * std::sin(3 * t))) / harmonic;
        samples[i] = int16_t(6000 * envelope * voice);
    }
    return samples;
}

// The packets of an engine's output pin, each with the blocks worked after it.
struct Recording {
    struct Sent {
        bool rtcp;
        std::vector<uint8_t> bytes;
        int blocks_after = 0;
    };
    std::vector<Sent> sent;

    static void take(int code, void* data, void* user)
    {
        auto* event = static_cast<flux_audio_data_event*>(data);
        const auto* bytes = static_cast<const uint8_t*>(event->data);
        static_cast<Recording*>(user)->sent.push_back({code == flux_audio_event_rtcp_out, {bytes, bytes + event->length}});
        event->given = event->length;
    }
    // A block passed; a run of blocks longer than one packet can tell goes after an empty packet,
    // which the engine drops.
    void block()
    {
        if (sent.empty())
            return;
        if (sent.back().blocks_after == flux_audio::fuzzing::most_blocks_after)
            sent.push_back({true, {}});
        ++sent.back().blocks_after;
    }
    std::vector<uint8_t> stream() const
    {
        std::vector<uint8_t> out;
        for (const Sent& s : sent)
            flux_audio::fuzzing::append_packet(out, packet{s.rtcp, s.blocks_after, s.bytes});
        return out;
    }
};

struct Stream {
    const char* name;
    std::vector<std::string_view> codecs;
    bool vad;
    int blocks;
    // Called before each block with the block's number, the engine and its output pin (which it may replace).
    std::function<void(int, tag_service_handle, tag_pin_dummy*&, Recording&)> at_block;
};

tag_pin_dummy* output_pin(tag_service_handle engine, const flux_audio_codec_list& codecs, Recording& recording)
{
    const flux_audio_output_pin_info info{FLUX_AUDIO_PIN_RTP_OUTPUT, 9, 1, 0, 0, true};
    tag_pin_dummy* out = flux_audio_create_transport_output_pin(engine, &info);
    flux_audio_pin_register_cb(engine, out, &Recording::take, &recording);
    flux_audio_update_send_codec(engine, out, &codecs);
    return out;
}

std::vector<uint8_t> record(const Stream& stream, tag_service_handle microphone)
{
    const auto codecs = flux_audio::fuzzing::codecs_where([&](const flux_audio_codec_info& info) {
        for (std::string_view name : stream.codecs)
            if (name == info.payload_name)
                return true;
        return false;
    });
    tag_service_handle engine = flux_audio::fuzzing::manual_engine(nullptr, microphone);
    Recording recording;
    const flux_audio_level_pin_info levels{20};
    tag_pin_dummy* capture = flux_audio_create_capture_pin(engine, &levels);
    tag_pin_dummy* out = output_pin(engine, codecs, recording);
    const flux_audio_vad_info vad{stream.vad, 1, 0};
    flux_audio_set_vad_info(engine, &vad);
    flux_audio_pin_start(engine, capture);
    flux_audio_pin_start(engine, out);
    flux_audio_start(engine);
    for (int block = 0; block < stream.blocks; ++block) {
        if (stream.at_block)
            stream.at_block(block, engine, out, recording);
        flux_audio::testing::advance(engine, 1);
        recording.block();
    }
    flux_audio_stop(engine);
    flux_audio_release(engine);
    return recording.stream();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_engine_streams <folder>\n");
        return 2;
    }
    flux_audio::fuzzing::scratch_devices devices;
    const std::string voice = devices.path("speech.wav");
    const auto samples = speech(16000);
    const auto wav = flux_audio::build_wav(16000, samples);
    std::ofstream(voice, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    flux_audio_testing::name_virtual_devices("file:" + voice);
    flux_audio_init();

    const auto digit = [](int block, tag_service_handle engine, tag_pin_dummy*& out, Recording&) {
        if (block == 40) {
            const flux_audio_dtmf_info key{out, 5};
            flux_audio_send_dtmf(engine, &key);
        }
    };
    const auto hold = [](int block, tag_service_handle engine, tag_pin_dummy*& out, Recording&) {
        if (block == 50)
            flux_audio_pin_stop(engine, out);
        if (block == 300)
            flux_audio_pin_start(engine, out);
    };
    const auto new_source = [](int block, tag_service_handle engine, tag_pin_dummy*& out, Recording& recording) {
        if (block != 100)
            return;
        flux_audio_send_state state{};
        flux_audio_pin_get_send_state(engine, out, &state);
        flux_audio_codec_list codecs = flux_audio::fuzzing::codecs_where(
            [](const flux_audio_codec_info& info) { return std::string_view(info.payload_name) == "PCMU"; });
        flux_audio_release_pin(engine, out);
        out = output_pin(engine, codecs, recording);
        state.ssrc += 0x01010101;
        flux_audio_pin_set_send_state(engine, out, &state);
        flux_audio_pin_start(engine, out);
    };
    const Stream streams[] = {
        {"g711-speech-and-digit", {"PCMU", "telephone-event"}, false, 200, digit},
        {"speex-speech-and-comfort-noise", {"speex", "CN"}, true, 200, {}},
        {"g711-hold-and-report", {"PCMA", "CN"}, true, 520, hold},
        {"g711-new-source", {"PCMU"}, false, 200, new_source},
    };
    for (const Stream& stream : streams) {
        const auto bytes = record(stream, devices.device(prldm_device_input, "file:" + voice));
        const std::string file = std::string(argv[1]) + "/" + stream.name;
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::printf("%s: %zu bytes\n", file.c_str(), bytes.size());
    }
    return 0;
}
