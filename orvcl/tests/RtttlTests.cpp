// Ring tones: headers and notes of good and bad tunes, note lengths and pitches, and the player's
// notes, loop and stop across threads.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvcl/exception.h"
#include "orvcl/rtttl.h"
#include "orvcl/tests/TestSupport.h"

namespace rt = orvcl::rtttl;

namespace {

// The notes of a tune as "duration letter sharp octave dot" words, e.g. "8c#5." or "-a-".
std::string describe(const rt::note_info& n)
{
    // A value of -1 means that the tune did not give it, and it prints as "-". So "4p." becomes
    // "4p-.": duration 4, a pause, no octave, dotted.
    return (n.duration == -1 ? "-" : std::to_string(n.duration)) + n.note + (n.sharp ? "#" : "") +
           (n.octave == -1 ? "-" : std::to_string(n.octave)) + (n.dotted ? "." : "");
}

struct parsed {
    rt::model header;
    std::vector<std::string> notes;
};

// parse_headers fills the header and returns the position where the notes begin, which parse_notes
// then starts from. Errors of either pass through to the caller, which the tests of bad tunes rely
// on.
parsed parse(const std::string& text)
{
    parsed out;
    const size_t start = rt::parse_headers(out.header, text);
    rt::parse_notes(text, start, [](const rt::note_info& n, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(describe(n));
        return true;
    }, &out.notes);
    return out;
}

} // namespace

TEST(RingTones, GoodTunesGiveTheirHeaderAndNotes)
{
    struct Case {
        std::string text;
        std::string name;
        int duration, octave, bpm;
        std::vector<std::string> notes;
    };
    // With a single colon, what follows it is notes, not defaults. Missing defaults are 4, 6 and
    // 63. Spaces around names and values are dropped, note letters become lower case, and text
    // after a note's dot is ignored, so "16g4.x" gives "16g4.". A default given twice takes the
    // later value: d=8, then d=16, leaves 16. A comma at the very end adds no note. The lowest and
    // highest tempo, 25 and 900, are both accepted.
    const Case cases[] = {
        {"Name only", "Name only", 4, 6, 63, {}},
        {"One colon:c,d", "One colon", 4, 6, 63, {"-c-", "-d-"}},
        {" Tune : d=8,o=5,b=100 : 8p, C#5, 4p., e, 16g4.x", "Tune", 8, 5, 100, {"8p-", "-c#5", "4p-.", "-e-", "16g4."}},
        {"Empty defaults::a", "Empty defaults", 4, 6, 63, {"-a-"}},
        {"Override:d=8, d=16, o=7:h8,", "Override", 16, 7, 63, {"-h8"}},
        {"Sharp e parses:b=25:e#", "Sharp e parses", 4, 6, 25, {"-e#-"}},
        {"Limits:d=32,o=4,b=900:32a8", "Limits", 32, 4, 900, {"32a8"}},
    };
    for (const auto& c : cases) {
        const parsed p = parse(c.text);
        EXPECT_EQ(p.header.name, c.name) << c.text;
        EXPECT_EQ(p.header.duration, c.duration) << c.text;
        EXPECT_EQ(p.header.octave, c.octave) << c.text;
        EXPECT_EQ(p.header.bpm, c.bpm) << c.text;
        EXPECT_EQ(p.notes, c.notes) << c.text;
    }
}

TEST(RingTones, BadTunesRaiseTheirErrorText)
{
    // The tempos 24 and 901 lie just outside the range. Default letters must be lower case, unlike
    // note letters, and a number too long for any integer type counts as out of range. An empty
    // note between two commas is an error, although a comma after the last note is not. Messages
    // are compared whole, so changing a letter in one breaks its case.
    const std::pair<std::string, std::string> cases[] = {
        {"t:b=901:a", "rtttl::parser - bpm value is out of range"},
        {"t:b=24:a", "rtttl::parser - bpm value is out of range"},
        {"t:x=5:a", "rtttl::parser - unknown default value type"},
        {"t:D=5:a", "rtttl::parser - unknown default value type"},
        {"t:dd=5:a", "rtttl::parser - invalid default value type"},
        {"t:d=:a", "rtttl::parser - invalid default value format"},
        {"t:d=8,:a", "rtttl::parser - invalid default value format"},
        {"t:d=x8:a", "rtttl::parser - invalid default value"},
        {"t:d=-1:a", "rtttl::parser - invalid default value"},
        {"t:d=33:a", "rtttl::parser - duration value is out of range"},
        {"t:d=99999999999999999999:a", "rtttl::parser - duration value is out of range"},
        {"t:o=3:a", "rtttl::parser - octave value is out of range"},
        {"t:d=4:a,,b", "rtttl::parse_note: invalid note format 1"},
        {"t:d=4:8", "rtttl::parse_note: invalid note format 1"},
        {"t:d=4:i", "rtttl::parse_note: only a-g,h and p are valid notes"},
        {"t:d=4:a9", "rtttl::parser - octave value is out of range"},
        {"t:d=4:0a", "rtttl::parser - duration value is out of range"},
        {"t:d=4:4c5x", "rtttl::parse_note: invalide note format 2"},
        {"t:d=4:c-5", "rtttl::parse_note: invalide note format 2"},
    };
    for (const auto& [text, error] : cases) {
        try {
            parse(text);
            ADD_FAILURE() << text << " parsed";
        } catch (const orvcl::exception& e) {
            EXPECT_EQ(e.what(), error) << text;
        }
    }
}

TEST(RingTones, ErrorsAreLoggedUnderTheRingToneContext)
{
    orvcl_test::CapturedLog log;
    EXPECT_THROW(parse("t:b=901:a"), orvcl::exception);
    EXPECT_TRUE(log.contains("RTTTL")) << log.text();
}

TEST(RingTones, NoteLengthsAndPitches)
{
    // A whole note lasts 240000 / bpm milliseconds. At 100 bpm that is 2400, so an eighth is 300
    // and a dotted quarter 600 + 300 = 900. The standard header has quarters at 63 bpm: 60000 / 63
    // = 952.38, cut to 952.
    const rt::model fast{"", 4, 6, 100}, standard{};
    EXPECT_EQ(rt::note_length_ms(fast, {'p', 8, -1, false, false}), 300);
    EXPECT_EQ(rt::note_length_ms(fast, {'p', 4, -1, false, true}), 900);
    EXPECT_EQ(rt::note_length_ms(standard, {'p', -1, -1, false, false}), 952);

    // Pitches are equally tempered around a = 440 Hz in octave 4, and each octave doubles them. c
    // lies nine semitones below a, 440 / 2^(9/12) = 261.626, and c# eight. h is another name for
    // b; two octaves up, 493.883 * 4 gives 1975.53.
    const std::pair<rt::note_info, double> pitches[] = {
        {{'a', -1, 4, false, false}, 440.0},
        {{'a', -1, 5, false, false}, 880.0},
        {{'c', -1, 4, false, false}, 261.626},
        {{'c', -1, 4, true, false}, 277.183},
        {{'h', -1, 4, false, false}, 493.883},
        {{'b', -1, -1, false, false}, 1975.53}, // the header's octave 6
    };
    for (const auto& [note, hz] : pitches)
        EXPECT_NEAR(rt::note_frequency(standard, note), hz, 0.01) << describe(note);

    // The parser lets "e#" through, as the good tunes show; such notes are refused only when
    // played. h is reported under the name B.
    const std::pair<rt::note_info, std::string> refused[] = {
        {{'b', -1, -1, true, false}, "rtttl::player::play_note- pitch 'B' cannot have '#'"},
        {{'h', -1, -1, true, false}, "rtttl::player::play_note- pitch 'B' cannot have '#'"},
        {{'e', -1, -1, true, false}, "rtttl::player::play_note- pitch 'E' cannot have '#'"},
        {{'p', -1, -1, true, false}, "rtttl::player::play_note- pause 'P' cannot have '#'"},
        {{'z', -1, -1, false, false}, "rtttl::player::play_note- unknown note"},
    };
    // play_note is called directly, so the player's own tune is never started.
    rt::player player("t::a", false);
    for (const auto& [note, error] : refused) {
        try {
            player.play_note(note);
            ADD_FAILURE() << describe(note) << " played";
        } catch (const orvcl::exception&) {
            ADD_FAILURE() << "a pitch error is a standard runtime error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), error);
        }
    }
}

namespace {

// What the player sounded, as pitch and the time each tone lasted.
class RecordingOutput : public rt::tone_output {
public:
    // Opens an entry with length 0 that stop() completes. Each stop() needs a start() before it,
    // since it writes to the last entry.
    void start(double hz, int) override
    {
        std::lock_guard hold(lock_);
        started_ = std::chrono::steady_clock::now();
        tones.push_back({hz, 0});
    }
    void stop() override
    {
        std::lock_guard hold(lock_);
        tones.back().second = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
    }
    // Written under the lock but public without it: read it only once the player has finished, as
    // the test does after main() returns.
    std::vector<std::pair<double, double>> tones;

private:
    std::mutex lock_;
    std::chrono::steady_clock::time_point started_;
};

} // namespace

TEST(RingTonePlayer, SoundsEachNoteAtItsPitchForItsLengthAndStopsAtABadNote)
{
    RecordingOutput output;
    // At 300 bpm a whole note lasts 800 ms, so a sixteenth takes 50. The rest "8p" passes without
    // a tone, and e# ends main() without an exception reaching the test, which leaves two tones: a
    // in octave 4 and a5.
    rt::player player("t:d=16,o=4,b=300:a,8p,a5,e#,c", false, &output);
    player.main();
    ASSERT_EQ(output.tones.size(), 2u) << "e# ends the tune before c";
    EXPECT_NEAR(output.tones[0].first, 440.0, 0.01);
    EXPECT_NEAR(output.tones[1].first, 880.0, 0.01);
    // One millisecond is allowed for rounding. There is no upper limit, because a busy machine may
    // hold a tone longer.
    for (const auto& tone : output.tones)
        EXPECT_GE(tone.second, 49.0) << "a sixteenth at 300 bpm lasts 50 ms";
}

TEST(RingTonePlayer, StopEndsALoopingTuneWithinOneRest)
{
    // A whole rest at 25 bpm lasts 9600 ms, so the first tune spends its time in long waits. The
    // second has nothing to wait on between rounds, and the third goes round in notes of about 8
    // ms.
    const std::string tunes[] = {"long rests:d=1,b=25:p,p", "no notes", "notes without output:b=900:32a,32b"};
    for (const auto& tune : tunes) {
        rt::player player(tune, true);
        auto running = std::async(std::launch::async, [&] { player.main(); });
        // This may come before main() has begun on the other thread, and the tune must end in that
        // case too. The future's destructor waits for main(), so the player, declared earlier,
        // outlives its use there.
        player.stop();
        EXPECT_EQ(running.wait_for(orvcl_test::bound), std::future_status::ready) << tune;
    }
}
