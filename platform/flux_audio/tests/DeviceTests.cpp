// Real devices: streams on a private sound server, at each device's own rate, carry a call; and
// without a server, ALSA's devices.
#include "platform/flux_audio/tests/EngineFixture.h"

#include <cstdio>

#include "platform/flux_audio/Devices.h"
#include "prldm/audio/tests/PulseServer.h"

namespace {

using namespace flux_audio_test;

// Waits until the engine has seen that many level reports of the side at or above the level.
bool levels(Engine& engine, int side, int at_least, size_t reports)
{
    return engine.events.wait([&](const auto& seen) {
        return count_of(seen, flux_audio_event_level, [&](const auto& e) { return e.words[0] == side && e.words[2] >= at_least; }) >= reports;
    });
}

// What pactl prints about the server the test runs.
std::string pactl(const std::string& arguments)
{
    std::string out;
    if (std::FILE* pipe = ::popen(("pactl " + arguments + " 2>/dev/null").c_str(), "r")) {
        char chunk[512];
        while (const size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
            out.append(chunk, n);
        ::pclose(pipe);
    }
    return out;
}

class DeviceTest : public EngineTest {
protected:
    // Joins A and B as a call: A's packets reach B and B's reach A.
    void join(tag_service_handle a, tag_service_handle b)
    {
        leg_a.engine = a;
        leg_b.engine = b;
        leg_a.peer = &leg_b;
        leg_b.peer = &leg_a;
        const auto codecs = codec_list({{"PCMU", 8000}});
        leg_a.make(codecs);
        leg_b.make(codecs);
        leg_a.start();
        leg_b.start();
    }
    Leg leg_a, leg_b;
};

TEST_F(DeviceTest, ServerDevicesCarryTheCall)
{
    ::unsetenv("PULSE_SERVER"); // the fixture's stand-in; the server sets its own
    prldm_test::PulseServer server({"load-module module-null-sink sink_name=speaker",
                                    "load-module module-sine-source source_name=microphone rate=16000 frequency=1000"});
    if (!server.running())
        GTEST_SKIP() << "no sound server (Debian package pulseaudio)";
    audiohw::set_backend(nullptr); // the server's devices
    Engine a(nullptr, device(prldm_device_input, "microphone"));
    Engine b(device(prldm_device_output, "speaker"));
    join(a, b);
    EXPECT_TRUE(levels(a, FLUX_AUDIO_SIDE_CAPTURE, 3, 5));
    EXPECT_TRUE(levels(b, FLUX_AUDIO_SIDE_RENDER, 3, 5));
    EXPECT_TRUE(a.events.of(flux_audio_event_error).empty());
    EXPECT_TRUE(b.events.of(flux_audio_event_error).empty());
}

// B plays A's tone on a 48 kHz sink, which the server carries on to a 32 kHz one whose monitor is
// B's microphone, so the tone comes back to A through both of B's streams; a stream at the wrong
// rate or not converted would move it.
TEST_F(DeviceTest, StreamsRunAtTheDevicesOwnRate)
{
    ::unsetenv("PULSE_SERVER");
    prldm_test::PulseServer server({"load-module module-null-sink sink_name=speaker rate=48000",
                                    "load-module module-null-sink sink_name=relay rate=32000",
                                    "load-module module-loopback source=speaker.monitor sink=relay latency_msec=40 rate=32000",
                                    "set-default-source relay.monitor"});
    if (!server.running())
        GTEST_SKIP() << "no sound server (Debian package pulseaudio)";
    audiohw::set_backend(nullptr);
    set_devices("tone:1000;sink:" + path("a.wav"));
    Engine a(device(prldm_device_output, "sink:" + path("a.wav")), device(prldm_device_input, "tone:1000"));
    Engine b(device(prldm_device_output, "speaker")); // the microphone: the server's default
    join(a, b);
    ASSERT_TRUE(levels(a, FLUX_AUDIO_SIDE_RENDER, 3, 10));
    EXPECT_NE(pactl("list short sink-inputs").find("s16le 1ch 48000Hz"), std::string::npos);
    EXPECT_NE(pactl("list short source-outputs").find("s16le 1ch 32000Hz"), std::string::npos);
    a.release();
    int rate = 0;
    auto samples = read_samples(path("a.wav"), rate);
    ASSERT_GT(samples.size(), size_t(rate) / 2);
    samples.erase(samples.begin(), samples.end() - rate * 2 / 5);
    EXPECT_NEAR(strongest(samples, rate, 800, 1200), 1000, 10);
    EXPECT_TRUE(b.events.of(flux_audio_event_error).empty());
}

// A server's microphone says how many blocks it holds after each delivery, which are then there to
// read, so that the engine takes them as they come.
TEST_F(DeviceTest, AServerMicrophoneSaysWhenItHoldsABlock)
{
    ::unsetenv("PULSE_SERVER");
    prldm_test::PulseServer server({"load-module module-sine-source source_name=microphone rate=16000 frequency=1000"});
    if (!server.running())
        GTEST_SKIP() << "no sound server (Debian package pulseaudio)";
    // Declared before the microphone, whose thread may still tell until the microphone is gone.
    std::mutex lock;
    std::condition_variable said;
    size_t blocks = 0;
    bool no_server = false;
    const auto microphone = flux_audio::open_server_source("microphone", 0, no_server);
    ASSERT_NE(microphone, nullptr);
    ASSERT_TRUE(microphone->on_block([&](size_t held) {
        std::lock_guard hold(lock);
        blocks = held;
        said.notify_all();
    }));
    // Read as it says, the tone flows (once the cushion is held) at full scale.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<int16_t> block(flux_audio::block_samples);
    int16_t loudest = 0;
    while (loudest < 8000) {
        std::unique_lock hold(lock);
        ASSERT_TRUE(said.wait_until(hold, deadline, [&] { return blocks > 0; }));
        blocks = 0;
        hold.unlock();
        microphone->read(block);
        loudest = *std::max_element(block.begin(), block.end());
    }
}

// A named device is the server's while one answers: ALSA is not asked for it.
TEST_F(DeviceTest, ADeviceTheServerLacksIsNotLookedForInAlsa)
{
    ::unsetenv("PULSE_SERVER");
    prldm_test::PulseServer server({"load-module module-null-sink sink_name=speaker"});
    if (!server.running())
        GTEST_SKIP() << "no sound server (Debian package pulseaudio)";
    audiohw::set_backend(std::make_unique<ListedHardware>(std::vector<std::string>{"null"}));
    Engine engine(device(prldm_device_output, "null"), device(prldm_device_input, "null"));
    start_devices(engine);
    ASSERT_TRUE(engine.events.wait([](const auto& seen) { return count_of(seen, flux_audio_event_error) >= 2; }));
    EXPECT_EQ(error_codes(engine.events), (std::vector<int>{FLUX_AUDIO_ERROR_MICROPHONE, FLUX_AUDIO_ERROR_SPEAKER}));
}

// Without a sound server, ALSA's devices carry a call: A's microphone reads a 1 kHz tone at 48 kHz
// from a file, B's speaker writes what it plays to one.
TEST_F(DeviceTest, AlsaDevicesCarryACall)
{
    std::vector<int16_t> tone(48000 * 3);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(16000 * std::sin(2 * std::numbers::pi * 1000 * double(i) / 48000));
    std::ofstream(path("talk.raw"), std::ios::binary).write(reinterpret_cast<const char*>(tone.data()), std::streamsize(tone.size() * 2));
    std::ofstream(path("asound.conf")) << "pcm.talk { type file slave.pcm { type null } file \"/dev/null\" infile \"" << path("talk.raw")
                                        << "\" format raw }\npcm.played { type file slave.pcm { type null } file \"" << path("played.raw")
                                        << "\" format raw }\n";
    audiohw::set_backend(std::make_unique<ListedHardware>(std::vector<std::string>{"talk", "played"}));
    Engine a(nullptr, device(prldm_device_input, "talk"));
    Engine b(device(prldm_device_output, "played"));
    join(a, b);
    ASSERT_TRUE(levels(b, FLUX_AUDIO_SIDE_RENDER, 3, 10));
    a.release();
    b.release();
    std::ifstream in(path("played.raw"), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> played(bytes.size() / 2);
    std::memcpy(played.data(), bytes.data(), played.size() * 2);
    ASSERT_GT(played.size(), size_t(48000) / 2);
    played.erase(played.begin(), played.end() - 48000 * 2 / 5);
    EXPECT_NEAR(strongest(played, 48000, 800, 1200), 1000, 10); // played at 48 kHz
    // Only the devices left to the default, which this ALSA lacks, failed.
    EXPECT_EQ(error_codes(a.events), std::vector<int>{FLUX_AUDIO_ERROR_SPEAKER});
    EXPECT_EQ(error_codes(b.events), std::vector<int>{FLUX_AUDIO_ERROR_MICROPHONE});
}

// Without a sound server the devices are ALSA's: its null device opens both ways and carries the
// engine's blocks, and a name ALSA does not know raises the device errors.
// A virtual file sink is one device: a second opening (a call's next channel on the same speaker)
// goes on after what the first kept instead of wiping it.
TEST_F(EngineTest, AFileSinkOpenedAgainGoesOnAfterItsRecording)
{
    const std::string file = path("kept.wav");
    const std::vector<int16_t> loud(flux_audio::block_samples, 8000), quiet(flux_audio::block_samples, 0);
    for (const auto* block : {&loud, &quiet}) {
        auto sink = flux_audio::open_sink("sink:" + file);
        ASSERT_TRUE(sink);
        sink->write(*block);
    }
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto kept = flux_audio::read_wav(bytes);
    ASSERT_TRUE(kept);
    std::vector<int16_t> both = loud;
    both.insert(both.end(), quiet.begin(), quiet.end());
    EXPECT_EQ(kept->samples, both);
}

// A simulated room: its speaker's sound comes back into its microphone after the delay and at
// the attenuation named, and a microphone named without both figures is no device.
TEST_F(EngineTest, ARoomsMicrophoneHearsItsSpeakerLaterAndQuieter)
{
    auto speaker = flux_audio::open_sink("room:test");
    auto microphone = flux_audio::open_source("room:test,20,6");
    ASSERT_TRUE(speaker && microphone);
    std::vector<int16_t> heard;
    for (int n = 0; n < 4; ++n) {
        std::vector<int16_t> block(flux_audio::block_samples);
        microphone->read(block);
        heard.insert(heard.end(), block.begin(), block.end());
        speaker->write(std::vector<int16_t>(flux_audio::block_samples, int16_t(n == 0 ? 8000 : 0)));
    }
    // Played after the first block was read, the loud block is heard 20 ms later, 6 dB down.
    std::vector<int16_t> expected(heard.size(), 0);
    std::fill_n(expected.begin() + 2 * flux_audio::block_samples, flux_audio::block_samples,
                int16_t(std::lround(8000 * std::pow(10.0, -6 / 20.0))));
    EXPECT_EQ(heard, expected);
    for (const char* id : {"room:test", "room:test,20", "room:,20,6", "room:test,x,6", "room:test,20,6,/nowhere.wav"})
        EXPECT_FALSE(flux_audio::open_source(id)) << id;
}

TEST_F(EngineTest, WithoutAServerAlsaDevicesOpen)
{
    audiohw::set_backend(std::make_unique<ListedHardware>(std::vector<std::string>{"null", "nothing"}));
    for (const auto& [name, errors] : std::vector<std::pair<std::string, std::vector<int>>>{
             {"null", {}}, {"nothing", {FLUX_AUDIO_ERROR_MICROPHONE, FLUX_AUDIO_ERROR_SPEAKER}}}) {
        SCOPED_TRACE(name);
        Engine engine(device(prldm_device_output, name), device(prldm_device_input, name));
        start_devices(engine);
        // Device errors come before the first level report, which follows two blocks.
        EXPECT_TRUE(levels(engine, FLUX_AUDIO_SIDE_CAPTURE, 0, 5));
        EXPECT_TRUE(levels(engine, FLUX_AUDIO_SIDE_RENDER, 0, 5));
        EXPECT_EQ(error_codes(engine.events), errors);
    }
}

} // namespace
