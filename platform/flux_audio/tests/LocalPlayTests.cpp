// Local-play pins: WAVE and MP3 data pulled through event 5, played on the speaker or into the
// call, with events 2, 3 and 4 in order, and files that lie refused with event 1 and silence.
#include "platform/flux_audio/tests/EngineFixture.h"

namespace {

using namespace flux_audio_test;

// Each test plays a generated or encoded sound through a local-play pin, then checks both the
// events raised and the audio that reached a sink file. play() runs an engine until the pin ends
// or fails, releases it, and returns the event codes while leaving the position events in a shared
// member. heard() then reads the same sink by name, so it has to follow the play() whose output it
// judges. The last test builds two connected engines instead and uses heard() on the receiving
// side.
class LocalPlayTest : public EngineTest {
protected:
    // Plays the bytes on a speaker-only pin of an engine with a sink; the codes of its events.
    std::vector<int> play(const std::vector<uint8_t>& bytes, int format, const std::string& sink, int repeat = 0)
    {
        set_devices("sink:" + path(sink));
        Engine engine(device(prldm_device_output, "sink:" + path(sink)));
        // The engine gets this local by address. It is declared after the engine and so destroyed
        // before it, which is why the engine is released explicitly while the feeder still exists.
        Feeder feeder{bytes};
        flux_audio_register_callback(engine, &Feeder::answer, &feeder);
        const flux_audio_local_play_info info{format, 0, repeat, 100, 1.0f, false};
        auto* pin = flux_audio_create_local_play_pin(engine, &info);
        EXPECT_TRUE(flux_audio_pin_start(engine, pin));
        EXPECT_TRUE(flux_audio_start(engine));
        // Either outcome ends the wait, so a refused file returns its error code here instead of
        // waiting for an end that does not come.
        EXPECT_TRUE(engine.events.wait([](const auto& seen) {
            return count_of(seen, flux_audio_event_play_ended) + count_of(seen, flux_audio_event_pin_error) > 0;
        }));
        engine.release();
        std::vector<int> codes;
        // Codes are grouped by kind, not by arrival: starts, positions, ends, then errors. A front
        // of play_started shows that a start was raised, and a back of play_ended shows that an
        // end was raised and no error was.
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
        // Once one sample exceeds 1000, quieter ones are kept too. Dropping them would cut out the
        // zero crossings and distort the measured frequency.
        for (int16_t s : samples)
            if (!loud.empty() || std::abs(s) > 1000)
                loud.push_back(s);
        // At least 200 ms must follow the first loud sample, 1600 samples at 8000 Hz; anything
        // shorter counts as silence.
        if (loud.size() < size_t(rate) / 5)
            return 0;
        loud.resize(size_t(rate) / 5);
        return strongest(loud, rate, 500, 1500);
    }
    // Overwritten by each play(), so it describes the latest sound only.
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

// The repeat count is how often the sound plays, one after the other, before it ends.
TEST_F(LocalPlayTest, ASoundPlaysAsOftenAsItsRepeatCountSays)
{
    // Counts 0 and 1 both play once; a count of 3 turns the 0.2 s tone into 0.6 s.
    for (const auto& [repeat, plays] : std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {3, 3}}) {
        SCOPED_TRACE(repeat);
        const std::string sink = "again" + std::to_string(repeat) + ".wav";
        const auto codes = play(tone_wav(8000, 1, 16, 0.2), FLUX_AUDIO_FORMAT_WAV, sink, repeat);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), flux_audio_event_play_ended), 1);
        int rate = 0;
        const auto samples = read_samples(path(sink), rate);
        const auto loud = [](int16_t s) { return std::abs(s) > 1000; };
        const auto first = std::find_if(samples.begin(), samples.end(), loud);
        // Searching backwards, base() of the result is one past the last loud sample, so the
        // distance spans the whole sound. Gaps between repeats would lengthen it beyond the 20 ms
        // tolerance.
        const auto last = std::find_if(samples.rbegin(), samples.rend(), loud);
        ASSERT_NE(first, samples.end());
        EXPECT_NEAR(double(std::distance(first, last.base())) / rate, 0.2 * plays, 0.02);
    }
}

TEST_F(LocalPlayTest, StereoMp3sFromFfmpegPlayAtEveryRate)
{
    // These rates span MPEG-1 (32000 and up), MPEG-2 (16000 and 22050) and the MPEG-2.5 extension
    // (8000 and 11025).
    for (const int rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000}) {
        SCOPED_TRACE(rate);
        const std::string mp3 = path("tone.mp3");
        const std::string command = "ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=1000:duration=0.5 -ac 2 -ar " + std::to_string(rate) +
                                    " -b:a 32k -y '" + mp3 + "'";
        if (std::system(command.c_str()) != 0)
            GTEST_SKIP() << "ffmpeg made no MP3";
        std::ifstream in(mp3, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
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
    // The 4000 bytes of 0x41 contain no 0xff, with which an MP3 frame sync begins.
    for (const auto& [name, bytes, format] : std::vector<std::tuple<const char*, std::vector<uint8_t>, int>>{
             {"lying data size", lying, FLUX_AUDIO_FORMAT_WAV},
             {"truncated header", std::vector<uint8_t>(lying.begin(), lying.begin() + 30), FLUX_AUDIO_FORMAT_WAV},
             {"no MP3 frames", std::vector<uint8_t>(4000, 0x41), FLUX_AUDIO_FORMAT_MP3},
         }) {
        SCOPED_TRACE(name);
        // The whole list is compared, so a start, position or end event beside the single error
        // also fails.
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
    // The microphone's 440 Hz also lies outside the 500 to 1500 Hz that heard() searches.
    ASSERT_TRUE(flux_audio_pin_set_mute(a, leg_a.capture, true)); // only the sound is sent
    Feeder feeder{tone_wav(16000, 1, 16, 1.0)};
    flux_audio_register_callback(a, &Feeder::answer, &feeder);
    const flux_audio_local_play_info info{FLUX_AUDIO_FORMAT_WAV, 0, 0, 0, 1.0f, true};
    auto* sound = flux_audio_create_local_play_pin(a, &info);
    leg_a.start();
    leg_b.start();
    ASSERT_TRUE(flux_audio_pin_start(a, sound));
    ASSERT_TRUE(a.events.wait([](const auto& seen) { return count_of(seen, flux_audio_event_play_ended) == 1; }));
    // leg_a points to leg_b, so the sending engine is released while the receiving one still
    // exists.
    a.release();
    b.release();
    EXPECT_NEAR(heard("b.wav"), 1000, 10);
}

} // namespace
