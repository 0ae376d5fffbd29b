// Local-play pins: WAVE and MP3 data pulled through event 5, played on the speaker or into the
// call, with events 2, 3 and 4 in order, and files that lie refused with event 1 and silence.
#include "platform/flux_audio/tests/EngineFixture.h"

namespace {

using namespace flux_audio_test;

// Answers event 5 from a byte string, as a host's player reads its file.
struct Feeder {
    std::vector<uint8_t> bytes;
    size_t at = 0;
    static void answer(int code, void* data, void* user)
    {
        if (code != flux_audio_event_data_wanted)
            return;
        auto* self = static_cast<Feeder*>(user);
        auto* event = static_cast<flux_audio_data_event*>(data);
        const size_t n = std::min(size_t(event->length), self->bytes.size() - self->at);
        std::memcpy(event->data, self->bytes.data() + self->at, n);
        self->at += n;
        event->given = int32_t(n);
    }
};

std::vector<uint8_t> tone_wav(int rate, int channels, int bits, double seconds, double hz = 1000)
{
    std::vector<uint8_t> data;
    for (int i = 0; i < int(rate * seconds); ++i) {
        const double x = 0.5 * std::sin(2 * std::numbers::pi * hz * i / rate);
        for (int c = 0; c < channels; ++c) {
            if (bits == 8) {
                data.push_back(uint8_t(128 + int(x * 127)));
            } else {
                const auto s = int16_t(x * 32767);
                data.push_back(uint8_t(s));
                data.push_back(uint8_t(uint16_t(s) >> 8));
            }
        }
    }
    std::vector<uint8_t> out{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0};
    const auto put = [&](uint32_t v, int size) {
        for (int i = 0; i < size; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    put(uint32_t(channels), 2);
    put(uint32_t(rate), 4);
    put(uint32_t(rate * channels * bits / 8), 4);
    put(uint32_t(channels * bits / 8), 2);
    put(uint32_t(bits), 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put(uint32_t(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

class LocalPlayTest : public EngineTest {
protected:
    // Plays the bytes on a speaker-only pin of an engine with a sink; the codes of its events.
    std::vector<int> play(const std::vector<uint8_t>& bytes, int format, const std::string& sink)
    {
        set_devices("sink:" + path(sink));
        Engine engine(device(prldm_device_output, "sink:" + path(sink)));
        Feeder feeder{bytes};
        flux_audio_register_callback(engine, &Feeder::answer, &feeder);
        const flux_audio_local_play_info info{format, 0, 0, 100, 1.0f, false};
        auto* pin = flux_audio_create_local_play_pin(engine, &info);
        EXPECT_TRUE(flux_audio_pin_start(engine, pin));
        EXPECT_TRUE(flux_audio_start(engine));
        EXPECT_TRUE(engine.events.wait([](const auto& seen) {
            return count_of(seen, flux_audio_event_play_ended) + count_of(seen, flux_audio_event_pin_error) > 0;
        }));
        engine.release();
        std::vector<int> codes;
        for (int code : {flux_audio_event_play_started, flux_audio_event_play_position, flux_audio_event_play_ended, flux_audio_event_pin_error})
            for (const auto& e : engine.events.of(code))
                codes.push_back(e.code);
        positions = engine.events.of(flux_audio_event_play_position);
        return codes;
    }
    // The strongest frequency of the sink's louder part, 0 when it kept silence.
    double heard(const std::string& sink)
    {
        int rate = 0;
        auto samples = read_samples(path(sink), rate);
        std::vector<int16_t> loud;
        for (int16_t s : samples)
            if (!loud.empty() || std::abs(s) > 1000)
                loud.push_back(s);
        if (loud.size() < size_t(rate) / 5)
            return 0;
        loud.resize(size_t(rate) / 5);
        return strongest(loud, rate, 500, 1500);
    }
    std::vector<Events::event> positions;
};

TEST_F(LocalPlayTest, WaveFilesOfEveryShapePlayOnTheSpeakerWithStartPositionsAndEnd)
{
    struct shape {
        int rate, channels, bits;
    };
    for (const auto& s : std::vector<shape>{{8000, 1, 8}, {22050, 2, 8}, {44100, 2, 16}, {48000, 1, 16}}) {
        SCOPED_TRACE(std::to_string(s.rate) + "/" + std::to_string(s.channels) + "/" + std::to_string(s.bits));
        const auto codes = play(tone_wav(s.rate, s.channels, s.bits, 0.4), FLUX_AUDIO_FORMAT_WAV, "out.wav");
        ASSERT_GE(codes.size(), 3u);
        EXPECT_EQ(codes.front(), flux_audio_event_play_started);
        EXPECT_EQ(codes.back(), flux_audio_event_play_ended);
        ASSERT_FALSE(positions.empty());
        EXPECT_EQ(positions.back().words[3], 400); // ms in all
        EXPECT_LE(positions.front().words[2], positions.back().words[2]);
        EXPECT_NEAR(heard("out.wav"), 1000, 10);
    }
}

TEST_F(LocalPlayTest, StereoMp3sFromFfmpegPlayAtEveryRate)
{
    for (const int rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000}) {
        SCOPED_TRACE(rate);
        const std::string mp3 = path("tone.mp3");
        const std::string command = "ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=1000:duration=0.5 -ac 2 -ar " + std::to_string(rate) +
                                    " -b:a 32k -y '" + mp3 + "'";
        if (std::system(command.c_str()) != 0)
            GTEST_SKIP() << "ffmpeg made no MP3";
        std::ifstream in(mp3, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto codes = play(bytes, FLUX_AUDIO_FORMAT_MP3, "mp3.wav");
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.front(), flux_audio_event_play_started);
        EXPECT_EQ(codes.back(), flux_audio_event_play_ended);
        ASSERT_FALSE(positions.empty());
        EXPECT_NEAR(positions.back().words[3], 500, 60); // ms in all, with the encoder's padding
        EXPECT_NEAR(heard("mp3.wav"), 1000, 10);
    }
}

TEST_F(LocalPlayTest, AFileThatLiesRaisesAnErrorAndPlaysSilence)
{
    auto lying = tone_wav(8000, 1, 16, 0.4);
    lying[40] = 0xff; // the data chunk claims far more than the file holds
    for (const auto& [name, bytes, format] : std::vector<std::tuple<const char*, std::vector<uint8_t>, int>>{
             {"lying data size", lying, FLUX_AUDIO_FORMAT_WAV},
             {"truncated header", std::vector<uint8_t>(lying.begin(), lying.begin() + 30), FLUX_AUDIO_FORMAT_WAV},
             {"no MP3 frames", std::vector<uint8_t>(4000, 0x41), FLUX_AUDIO_FORMAT_MP3},
         }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(play(bytes, format, "bad.wav"), std::vector<int>{flux_audio_event_pin_error});
        EXPECT_EQ(heard("bad.wav"), 0);
    }
}

TEST_F(LocalPlayTest, ASoundIntoTheCallReachesThePeer)
{
    set_devices("tone:440;sink:" + path("b.wav"));
    Engine a(nullptr, device(prldm_device_input, "tone:440"));
    Engine b(device(prldm_device_output, "sink:" + path("b.wav")));
    Leg leg_a, leg_b;
    leg_a.engine = a;
    leg_b.engine = b;
    leg_a.peer = &leg_b;
    const auto codecs = codec_list({{"PCMU", 8000}});
    leg_a.make(codecs);
    leg_b.make(codecs);
    ASSERT_TRUE(flux_audio_pin_set_mute(a, leg_a.capture, true)); // only the sound is sent
    Feeder feeder{tone_wav(16000, 1, 16, 1.0)};
    flux_audio_register_callback(a, &Feeder::answer, &feeder);
    const flux_audio_local_play_info info{FLUX_AUDIO_FORMAT_WAV, 0, 0, 0, 1.0f, true};
    auto* sound = flux_audio_create_local_play_pin(a, &info);
    leg_a.start();
    leg_b.start();
    ASSERT_TRUE(flux_audio_pin_start(a, sound));
    ASSERT_TRUE(a.events.wait([](const auto& seen) { return count_of(seen, flux_audio_event_play_ended) == 1; }));
    a.release();
    b.release();
    EXPECT_NEAR(heard("b.wav"), 1000, 10);
}

} // namespace
