// The voice engine's receive path as a call drives it: a list of packets (EngineFuzzing.h) into
// a started engine's RTP and RTCP inputs through its entry from the network, on the manual clock
// that the target advances between packets, with every codec the engine offers agreed. The engine
// decodes, conceals, fills in comfort noise, reads telephone events and plays each block into a
// virtual speaker as its device would take it, so that sequence numbers, timestamps, SSRC changes
// and the jitter buffer carry state from one packet to the next. The seeds are streams of the
// engine's own sending side (MakeEngineStreams.cpp).
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/flux_audio/fuzz/EngineFuzzing.h"

namespace {

void discard(int, void* data, void*)
{
    auto* event = static_cast<flux_audio_data_event*>(data);
    event->given = event->length;
}

struct Setup {
    flux_audio::fuzzing::scratch_devices devices;
    std::string sink = devices.path("speaker.wav");
    tag_service_handle speaker = nullptr;
    flux_audio_codec_list codecs{};

    Setup()
    {
        flux_audio_testing::name_virtual_devices("sink:" + sink);
        flux_audio_init();
        speaker = devices.device(prldm_device_output, "sink:" + sink);
        codecs = flux_audio::fuzzing::codecs_where([](const flux_audio_codec_info&) { return true; });
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    tag_service_handle engine = flux_audio::fuzzing::manual_engine(setup.speaker, nullptr);
    const flux_audio_level_pin_info levels{20};
    const flux_audio_input_pin_info rtp{FLUX_AUDIO_PIN_RTP_INPUT, 9, 1, 0, 0, 8};
    const flux_audio_input_pin_info rtcp{FLUX_AUDIO_PIN_RTCP_INPUT, 9, 1, 0, 0, 5};
    const flux_audio_output_pin_info output{FLUX_AUDIO_PIN_RTP_OUTPUT, 9, 1, 0, 0, true};
    tag_pin_dummy* render = flux_audio_create_rendering_pin(engine, &levels);
    tag_pin_dummy* rtp_in = flux_audio_create_transport_input_pin(engine, &rtp);
    tag_pin_dummy* rtcp_in = flux_audio_create_transport_input_pin(engine, &rtcp);
    tag_pin_dummy* out = flux_audio_create_transport_output_pin(engine, &output);
    flux_audio_pin_register_cb(engine, out, &discard, nullptr);
    flux_audio_update_send_codec(engine, out, &setup.codecs);
    flux_audio_update_recv_codec(engine, rtp_in, &setup.codecs);
    for (tag_pin_dummy* pin : {render, rtp_in, rtcp_in, out})
        flux_audio_pin_start(engine, pin);
    flux_audio_start(engine);

    flux_audio::fuzzing::for_each_packet({data, size}, [&](const flux_audio::fuzzing::packet& p) {
        const flux_audio_transport_data bytes{int32_t(p.bytes.size()), p.bytes.data()};
        flux_audio_recieved_transport_data(engine, p.rtcp ? rtcp_in : rtp_in, &bytes, 0);
        flux_audio::testing::advance(engine, p.blocks_after);
    });
    // What the jitter buffer still holds plays out.
    flux_audio::testing::advance(engine, 30);
    flux_audio_playout_info playout{};
    flux_audio_get_playout_info(engine, &playout);

    flux_audio_stop(engine);
    flux_audio_release(engine);
    std::filesystem::remove(setup.sink);
    return 0;
}
