// The SDK's sound players on the engine's virtual devices: the choice of a device, file players
// once, looping and torn down mid-sound, the data requests they answer, the format rules of the
// file players and of the call's sound player, the ringing players on their own output device,
// and an RTTTL tune heard at its pitches and lengths.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <streambuf>

#include "orvcl/exception.h"
#include "platform/flux_audio/FluxAudioTesting.h"
#include "prlsdk/prlsdk/sound_players.h"
#include "testing/prlsdk/SoundFixture.h"

namespace {

namespace fa = flux::audio;
namespace seam = flux_audio::testing;
using namespace sound_test;

// Plays sounds on virtual sinks and judges them by what the sinks recorded and which events and
// engine calls were counted. A typical test writes a sound file, opens a channel on sink_a,
// creates a player, waits on its Codes for an event, destroys the player, closes the channel and
// only then reads the recording. Tests of players that open their own engine skip the channel
// steps and read the sink once the player is gone. The seam's call counts are shared by the whole
// process, so they are cleared before and after each test.
class SoundPlayersTest : public SoundTest {
protected:
    SoundPlayersTest()
    {
        sink_a = path("a.wav");
        sink_b = path("b.wav");
        // The 1 is a zero-based index that makes sink_b the default device. A sound or name found
        // at sink_b therefore shows the fallback at work, while sink_a is reached only when it is
        // named.
        set_devices("sink:" + sink_a + ";sink:" + sink_b, 1);
        seam::clear();
    }
    ~SoundPlayersTest() override { seam::clear(); }

    // The device manager's name of a virtual sink.
    static std::string name_of(const std::string& sink) { return "sink:" + sink + "\t1"; }
    static std::string name_of(const prlsdk::prldm_audio_device_ptr& device)
    {
        tag_prldm_audio_device_info info{};
        prldm_audio_device_get_info(device->handle, &info);
        return info.name_;
    }

    // An engine of the test's own on the sink, as a call's channel.
    void open_channel(const std::string& sink)
    {
        // Held in a member rather than a local, because the engine is given this device's handle
        // and goes on using it after this function returns.
        device = prlsdk::create_prldm_audio_device({prlsdk::device_kind_named, name_of(sink)}, false);
        ch.info.thread_priority = 1;
        ch.info.speaker_kind = FLUX_AUDIO_DEVICE_SERVICE;
        ch.info.speaker = device->handle;
        ch.info.microphone_kind = FLUX_AUDIO_DEVICE_DEFAULT;
        ch.handle = flux_audio_create(&ch.info);
        ch.owned = true;
        ASSERT_TRUE(flux_audio_start(ch.handle));
    }
    // Closes the engine, which writes what its sink kept.
    void close_channel()
    {
        flux_audio_stop(ch.handle);
        flux_audio_release(ch.handle);
        // Cleared so that ch no longer refers to the released engine.
        ch.handle = nullptr;
    }
    // Splits the recording into loud runs and replaces each start_ms by whichever of 440, 880 and
    // 1000 Hz is strongest, so callers compare start_ms with a pitch and must not use it as a
    // time. The engine playing to the sink has to be closed first, or the recording is not yet
    // written.
    std::vector<run> heard(const std::string& sink)
    {
        int rate = 0;
        const auto samples = read_samples(sink, rate);
        auto runs = loud_runs(samples, rate);
        for (auto& r : runs)
            r.start_ms = strongest(r.samples, rate, {440, 880, 1000}); // the pitch, in place of the start
        return runs;
    }

    std::string sink_a, sink_b;
    // Declared before ch and so destroyed after it, since members go in reverse order and ch.info
    // holds this device's handle.
    prlsdk::prldm_audio_device_ptr device;
    fa::channel ch;
    Codes codes;
};

TEST_F(SoundPlayersTest, DeviceChoiceByNameFallsBackToTheDefaultAndFailsWithoutOne)
{
    // Each row is the kind asked for, the name asked for and the name expected. The unknown name
    // in the second row has to end at sink_b, the default, not at the first device.
    const std::tuple<int, std::string, std::string> cases[] = {
        {prlsdk::device_kind_named, name_of(sink_a), name_of(sink_a)},
        {prlsdk::device_kind_named, "no such device", name_of(sink_b)},
        {prlsdk::device_kind_default, "", name_of(sink_b)},
    };
    for (const auto& [kind, name, chosen] : cases)
        EXPECT_EQ(name_of(prlsdk::create_prldm_audio_device({kind, name}, false)), chosen) << name;

    // Where the machine has no default, the first test device of the side is the default; where
    // the side has no device at all, nothing is chosen.
    set_devices("sink:" + sink_a, std::nullopt);
    EXPECT_EQ(name_of(prlsdk::create_prldm_audio_device({prlsdk::device_kind_named, "no such device"}, false)), name_of(sink_a));
    // A tone device is no sink, so the output side is left without a device.
    set_devices("tone:440", std::nullopt);
    // Caught by hand rather than with EXPECT_THROW because the message is checked too.
    try {
        prlsdk::create_prldm_audio_device({prlsdk::device_kind_named, "no such device"}, false);
        ADD_FAILURE() << "a device was chosen";
    } catch (const orvcl::exception& e) {
        EXPECT_STREQ(e.what(), "Unable to create the device by type");
    }
}

TEST_F(SoundPlayersTest, AFilePlaysOnceAndStaysSilentUntilDestroyed)
{
    write_file(path("ring.wav"), tone_wav(440, 0.3));
    open_channel(sink_a);
    {
        // The inner scope destroys the player while the engine is still running; the channel is
        // closed only afterwards.
        auto player = prlsdk::create_file_player(ch, path("ring.wav"), false, codes.recorder());
        ASSERT_TRUE(codes.wait_for(flux_audio_event_play_ended, 1));
        EXPECT_EQ(seam::calls("flux_audio_create_local_play_pin"), 1);
    }
    // Counted after the destructor has run, so the total covers both the natural end and the
    // destruction: the two together may stop the pin only once.
    EXPECT_EQ(seam::calls("flux_audio_pin_stop"), 1) << "the file player stops the pin once";
    close_channel();
    const auto runs = heard(sink_a);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].start_ms, 440);
    EXPECT_NEAR(runs[0].length_ms, 300, 40);
}

TEST_F(SoundPlayersTest, ALoopingFileRestartsWithANewPinUntilDestroyedMidSound)
{
    write_file(path("short.wav"), tone_wav(440, 0.1));
    open_channel(sink_a);
    auto player = prlsdk::create_file_player(ch, path("short.wav"), true, codes.recorder());
    // Three starts of a 0.1 s file mean two restarts.
    ASSERT_TRUE(codes.wait_for(flux_audio_event_play_started, 3));
    player.reset();
    const auto started = codes.of(flux_audio_event_play_started);
    // Only neighbouring plays are compared, so a later play may reuse the value of a pin before
    // the last.
    EXPECT_NE(started[0].pin, started[1].pin);
    EXPECT_NE(started[1].pin, started[2].pin);

    write_file(path("long.wav"), tone_wav(440, 30));
    // Drops the counts of the short file's pins, so the single release expected below belongs to
    // the long file alone.
    seam::clear();
    // A fresh recorder, because the starts already in codes would satisfy the next wait at once.
    Codes long_codes;
    player = prlsdk::create_file_player(ch, path("long.wav"), true, long_codes.recorder());
    ASSERT_TRUE(long_codes.wait_for(flux_audio_event_play_started, 1));
    // The sound lasts 30 s and has only just started, so this destroys the player in mid-sound:
    // its pin must be released without a play-ended event being reported.
    player.reset();
    EXPECT_TRUE(long_codes.of(flux_audio_event_play_ended).empty());
    EXPECT_EQ(seam::calls("flux_audio_release_pin"), 1);
}

TEST_F(SoundPlayersTest, AnMp3FromFfmpegLoopsAndIsHeard)
{
    const std::string mp3 = path("ring.mp3");
    const std::string command = "ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=440:duration=0.2 -ar 16000 -y '" + mp3 + "'";
    // The file is looked for as well as the exit status, so an ffmpeg that cannot make MP3 skips
    // the test instead of failing it.
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(mp3))
        GTEST_SKIP() << "ffmpeg made no MP3";
    open_channel(sink_a);
    {
        auto player = prlsdk::create_file_player(ch, mp3, true, codes.recorder());
        // The third end can come only after two restarts.
        ASSERT_TRUE(codes.wait_for(flux_audio_event_play_ended, 3));
        EXPECT_TRUE(codes.of(flux_audio_event_pin_error).empty());
    }
    close_channel();
    const auto runs = heard(sink_a);
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs[0].start_ms, 440);
}

TEST_F(SoundPlayersTest, AnErrorEndsTheLoopAndAMissingFileRaises)
{
    // The file opens like a WAV but holds no valid one, so creating the player succeeds and the
    // failure arrives later as an event.
    write_file(path("lies.wav"), "RIFF this is no sound at all, only words");
    open_channel(sink_a);
    {
        auto player = prlsdk::create_file_player(ch, path("lies.wav"), true, codes.recorder());
        ASSERT_TRUE(codes.wait_for(flux_audio_event_pin_error, 1));
    }
    EXPECT_EQ(seam::calls("flux_audio_create_local_play_pin"), 1) << "no restart after an error";

    // A restart that fails ends the loop and reaches the owner once, as an error of no pin.
    write_file(path("short.wav"), tone_wav(440, 0.05));
    // Separate from codes, which already holds the error of lies.wav and would end the wait below
    // too early.
    Codes restart;
    {
        auto player = prlsdk::create_file_player(ch, path("short.wav"), true, restart.recorder());
        ASSERT_TRUE(restart.wait_for(flux_audio_event_play_started, 1));
        // Set only after the first start has been seen, so the start that fails is one made by the
        // loop and not the player's first.
        seam::refuse("flux_audio_pin_start");
        ASSERT_TRUE(restart.wait_for(flux_audio_event_pin_error, 1));
    }
    // Read after the player is gone, when no further error can be added, so a size of one really
    // means a single report.
    const auto errors = restart.of(flux_audio_event_pin_error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].pin, 0);
    seam::clear();

    try {
        prlsdk::create_file_player(ch, path("missing.wav"), true, codes.recorder());
        ADD_FAILURE() << "a missing file played";
    } catch (const orvcl::exception& e) {
        EXPECT_EQ(e.what(), "unable to open the wav file: [" + path("missing.wav") + "]");
    }
}

TEST_F(SoundPlayersTest, FormatsFollowTheExtension)
{
    open_channel(sink_a);
    const std::pair<const char*, bool> files[] = {{"ring.MP3", true}, {"ring.mp3", true}, {"ring.wav", false}, {"ring.aiff", false}};
    for (const auto& [name, mp3] : files) {
        // Every name gets the same WAV bytes, so the extension alone decides the type of player,
        // even for the names ending in MP3.
        write_file(path(name), tone_wav(440, 0.05));
        const auto player = prlsdk::create_file_player(ch, path(name), false, {});
        EXPECT_EQ(dynamic_cast<prlsdk::file_player<fa::mp3_player>*>(player.get()) != nullptr, mp3) << name;
    }

    // The call's sound player: WAV by ".wav" in any case (without the repeat count), all else MP3.
    const std::pair<const char*, int> tracks[] = {{"track.WAV", FLUX_AUDIO_FORMAT_WAV}, {"track.wav", FLUX_AUDIO_FORMAT_WAV},
                                                  {"track.MP3", FLUX_AUDIO_FORMAT_MP3}, {"track.aiff", FLUX_AUDIO_FORMAT_MP3}};
    // The fallback is the reverse of the file players': there ".aiff" counts as WAV, here as MP3.
    // Only the MP3 tracks carry the repeat count of 3 and the file's size; for WAV both stay 0.
    for (const auto& [name, format] : tracks) {
        const std::string bytes = tone_wav(440, 0.05);
        write_file(path(name), bytes);
        prlsdk::sound_player track(ch, path(name), {}, false, 0.5f, 3);
        ASSERT_TRUE(track.has_player()) << name;
        const auto& info = *track.play_info();
        EXPECT_EQ(info.format, format) << name;
        EXPECT_EQ(info.repeat, format == FLUX_AUDIO_FORMAT_MP3 ? 3 : 0) << name;
        EXPECT_EQ(info.length, format == FLUX_AUDIO_FORMAT_MP3 ? int(bytes.size()) : 0) << name;
        EXPECT_EQ(info.position_interval_ms, 250);
        EXPECT_FLOAT_EQ(info.volume_scale, 0.5f);
        EXPECT_TRUE(info.into_call);
    }
}

TEST_F(SoundPlayersTest, TheSoundBoardsVolumeIsLockedAndAMissingFileDoesNothing)
{
    write_file(path("board.wav"), tone_wav(440, 0.05));
    open_channel(sink_a);
    for (const bool locked : {true, false}) {
        // Cleared on each pass so that the count below is that of one board.
        seam::clear();
        prlsdk::sound_player board(ch, path("board.wav"), {}, locked, 1.0f, 0);
        board.start();
        board.set_volume(0.2f);
        // Zero calls when locked also shows that start() does not set the volume through this
        // call.
        EXPECT_EQ(seam::calls("flux_audio_pin_set_audio_volume_scale"), locked ? 0 : 1);
    }
    seam::clear();
    // Unlike create_file_player, which throws for a missing file, this constructor succeeds and
    // leaves an object without a player, on which each call must be harmless.
    prlsdk::sound_player missing(ch, path("missing.wav"), codes.recorder(), false, 1.0f, 0);
    EXPECT_FALSE(missing.has_player());
    missing.start();
    missing.set_volume(0.5f);
    missing.stop();
    EXPECT_EQ(seam::calls("flux_audio_create_local_play_pin") + seam::calls("flux_audio_pin_start"), 0);
}

// A stream whose reads fail after `good` bytes.
class FailingBuffer : public std::streambuf {
public:
    // Makes the good bytes the whole read area, so underflow is first called when a read goes past
    // them.
    explicit FailingBuffer(size_t good) : data_(good, 'x') { setg(data_.data(), data_.data(), data_.data() + data_.size()); }

protected:
    // std::istream catches what a buffer throws and sets badbit; it passes the exception on only
    // if the stream's exceptions() mask includes badbit.
    int_type underflow() override { throw std::runtime_error("the disk went away"); }

private:
    std::string data_;
};

TEST_F(SoundPlayersTest, DataRequestsAnswerWhatTheStreamHolds)
{
    // The engine is created but never started and the players are not started either: the test
    // itself plays the engine's part by calling on_event.
    ch.handle = flux_audio_create(&ch.info);
    ch.owned = true;
    const fa::local_play_info info{FLUX_AUDIO_FORMAT_WAV, 0, 0, 250, 1.0f, false};
    char buffer[100];
    const auto request = [&](fa::player& player, int length) {
        // The answer starts at -1, so a handler that leaves it untouched cannot be mistaken for
        // one that gave 0 bytes.
        flux_audio_data_event event{0, flux_audio_pin_word(player.pin), length, buffer, -1};
        player.on_event(flux_audio_event_data_wanted, &event);
        return event.given;
    };

    // With 150 bytes, the first request for 100 is filled and the second gets the remaining 50.
    // Running short at the end of the stream is not an error, as the empty list below shows.
    std::istringstream sound(std::string(150, 's'));
    fa::wav_player player(ch, sound, info, codes.recorder());
    EXPECT_EQ(request(player, 0), 0);
    EXPECT_EQ(request(player, 100), 100);
    EXPECT_EQ(request(player, 100), 50) << "the bytes that remained";
    EXPECT_TRUE(codes.of(flux_audio_event_pin_error).empty());

    FailingBuffer failing(30);
    std::istream broken(&failing);
    // Makes the failed read surface as an exception rather than only as a stream state.
    broken.exceptions(std::ios::badbit);
    fa::wav_player reader(ch, broken, info, codes.recorder());
    // The 30 bytes read before the failure are still handed over, and the error is reported
    // besides.
    EXPECT_EQ(request(reader, 100), 30);
    const auto errors = codes.of(flux_audio_event_pin_error);
    ASSERT_EQ(errors.size(), 1u);
    // This error names the reader's own pin, unlike that of a failed restart, which carries 0.
    EXPECT_EQ(errors[0].pin, flux_audio_pin_word(reader.pin));
}

TEST_F(SoundPlayersTest, TheAudioPlayerRingsOnTheNamedDeviceOrTheDefault)
{
    write_file(path("ring.wav"), tone_wav(440, 0.3));
    const std::pair<std::string, std::string> cases[] = {{name_of(sink_a), sink_a}, {"gone", sink_b}};
    for (const auto& [name, sink] : cases) {
        Codes heard_codes;
        {
            // This player opens its own engine, so leaving the scope is what closes it and writes
            // the sink's file; no open_channel or close_channel is needed.
            prlsdk::audio_player ring({prlsdk::device_kind_named, name}, path("ring.wav"), false, heard_codes.recorder());
            ASSERT_TRUE(heard_codes.wait_for(flux_audio_event_play_ended, 1));
        }
        const auto runs = heard(sink);
        ASSERT_EQ(runs.size(), 1u) << name;
        EXPECT_EQ(runs[0].start_ms, 440);
        std::remove(sink.c_str());
    }
    EXPECT_THROW(prlsdk::audio_player({prlsdk::device_kind_default, ""}, path("missing.wav"), false, {}), orvcl::exception);
}

TEST_F(SoundPlayersTest, AnRtttlTuneIsHeardAtItsPitchesAndLengths)
{
    // Eighths at 120 bpm: 250 ms each. The sink keeps what was played, mostly without the rest
    // between: on a loaded machine a silence may part the notes, so the runs are joined.
    write_file(path("tune.rtl"), "tune:d=8,o=4,b=120:a,p,a5");
    const auto began = std::chrono::steady_clock::now();
    {
        prlsdk::rtttl_player tune(path("tune.rtl"), false);
        tune.wait();
    }
    // Two notes and a rest of 250 ms each make 750 ms. There is only a lower bound, as a loaded
    // machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(750));
    int rate = 0;
    const auto samples = read_samples(sink_b, rate);
    const auto runs = loud_runs(samples, rate);
    ASSERT_FALSE(runs.empty());
    std::vector<int16_t> sound;
    double total = 0;
    for (const auto& r : runs) {
        sound.insert(sound.end(), r.samples.begin(), r.samples.end());
        total += r.length_ms;
    }
    EXPECT_NEAR(total, 500, 40) << "two notes of 250 ms";
    // A note is a quarter of a second of samples and the edge 20 ms. At 8000 Hz that is 2000 and
    // 160, so the first note is judged on samples 160 to 1840 and the second on 2160 to 3840,
    // clear of the join between them.
    const size_t note = size_t(rate) / 4, edge = size_t(rate) / 50;
    // Must stop the test when it fails, because the iterators below reach up to 2 * note - edge.
    ASSERT_GE(sound.size(), 2 * note - edge);
    const std::vector<int16_t> first(sound.begin() + long(edge), sound.begin() + long(note - edge));
    const std::vector<int16_t> second(sound.begin() + long(note + edge), sound.begin() + long(2 * note - edge));
    // The octaves on either side are offered too, so a tune played an octave off is noticed.
    EXPECT_EQ(strongest(first, rate, {220, 440, 880}), 440);
    EXPECT_EQ(strongest(second, rate, {220, 440, 880}), 880);
}

TEST_F(SoundPlayersTest, AnRtttlFileThatCannotBeReadOrIsTooLargeKeepsSilent)
{
    // The tune itself is short and the rest is padding, so the size is what sets this file apart.
    write_file(path("huge.rtl"), "huge:d=8,o=4,b=120:a" + std::string(70 * 1024, ' '));
    for (const char* name : {"missing.rtl", "huge.rtl"}) {
        // Created as looping, yet wait() has to return, since there is nothing to play.
        prlsdk::rtttl_player tune(path(name), true);
        tune.wait();
    }
    EXPECT_FALSE(std::filesystem::exists(sink_b)) << "no channel was opened";
    // This file can be read but its header is wrong, and that throws instead of keeping silent.
    write_file(path("bad.rtl"), "bad:b=901:a");
    EXPECT_THROW(prlsdk::rtttl_player(path("bad.rtl"), false), orvcl::exception) << "a header error reaches the creator";
}

} // namespace
