// Devices on a private sound server: a sine source as one engine's microphone reaches the other
// engine's speaker, a null sink.
#include "platform/flux_audio/tests/EngineFixture.h"
#include "prldm/audio/tests/PulseServer.h"

namespace {

using namespace flux_audio_test;

TEST_F(EngineTest, ServerDevicesCarryTheCall)
{
    ::unsetenv("PULSE_SERVER"); // the fixture's stand-in; the server sets its own
    prldm_test::PulseServer server({"load-module module-null-sink sink_name=speaker",
                                    "load-module module-sine-source source_name=microphone rate=16000 frequency=1000"});
    if (!server.running())
        GTEST_SKIP() << "no sound server";
    audiohw::set_backend(nullptr); // the server's devices
    Engine a(nullptr, device(prldm_device_input, "microphone"));
    Engine b(device(prldm_device_output, "speaker"));
    Leg leg_a, leg_b;
    leg_a.engine = a;
    leg_b.engine = b;
    leg_a.peer = &leg_b;
    const auto codecs = codec_list({{"PCMA", 8000}});
    leg_a.make(codecs);
    leg_b.make(codecs);
    leg_a.start();
    leg_b.start();
    const auto loud = [](int side) {
        return [side](const auto& seen) {
            return count_of(seen, flux_audio_event_level, [&](const auto& e) { return e.words[0] == side && e.words[2] > 2; }) >= 5;
        };
    };
    EXPECT_TRUE(a.events.wait(loud(FLUX_AUDIO_SIDE_CAPTURE)));
    EXPECT_TRUE(b.events.wait(loud(FLUX_AUDIO_SIDE_RENDER)));
    EXPECT_TRUE(a.events.of(flux_audio_event_error).empty());
    EXPECT_TRUE(b.events.of(flux_audio_event_error).empty());
}

} // namespace
