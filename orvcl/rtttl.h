#pragma once
// Ring tones in RTTTL text: "name:d=4,o=6,b=63:notes", the notes a comma-separated list such as
// "8c#5.". The parser checks every part it reads; the player walks the notes in time on its
// owner's thread and answers a stop request from any other.

#include <atomic>
#include <string>

#include "orvcl/sys/event.h"

namespace orvcl {

// The characters trimmed from both ends of a token.
inline constexpr const char* WHITE_SPACES = " \t\r\n";

namespace rtttl {

// The tune's header: the name and the defaults of its notes.
struct model {
    std::string name;
    int duration = 4; // 1/duration of a whole note
    int octave = 6;
    int bpm = 63;
};

// One note as written: the letter (a-g, h, or p for a rest), its own duration and octave (-1
// when it gives none), a sharp and a dot.
struct note_info {
    char note = 'p';
    int duration = -1;
    int octave = -1;
    bool sharp = false;
    bool dotted = false;
};

using note_function = bool (*)(const note_info& note, void* user);

// The context under which the parser's errors are logged.
const char* get_log_context();

// The trimmed text from start up to the first of the delimiters; returns the position after that
// delimiter, or the text's length when none follows.
size_t parse_token(std::string& out, const std::string& source, size_t start, const char* delimiters);
// Fills the model from the header and returns the position where the notes begin.
size_t parse_headers(model& header, const std::string& text);
// Calls fn for each note from start on until the notes end or fn returns false.
void parse_notes(const std::string& text, size_t start, note_function fn, void* user);
void check_duration(int value);
void check_octave(int value);

// How long the note lasts under the header, in milliseconds.
int note_length_ms(const model& header, const note_info& note);
// The pitch of a note other than a rest, in equal temperament with a4 at 440 Hz. Refuses a sharp
// on b, h, e or a rest, and an unknown letter, with std::runtime_error.
double note_frequency(const model& header, const note_info& note);

// Where the notes sound: start begins a tone of that pitch and length, stop ends the one playing.
// Without an output the player only keeps the rests in time.
class tone_output {
public:
    virtual ~tone_output() = default;
    virtual void start(double hz, int length_ms) = 0;
    virtual void stop() = 0;
};

class player {
public:
    // Parses the header at once; a header error leaves the constructor.
    player(const std::string& text, bool loop, tone_output* output = nullptr);
    player(const player&) = delete;
    player& operator=(const player&) = delete;

    // Plays the notes, again and again when looping, until they end, stop() or a bad note.
    void main();
    // From any thread: ends main() within the note or rest that plays.
    void stop();
    // Waits as the note requires; false once a stop was requested.
    bool play_note(const note_info& note);
    static bool cb_parsed_note(const note_info& note, void* self);

    const model& header() const { return model_; }

private:
    std::string text_;
    bool loop_;
    tone_output* output_;
    model model_;
    size_t notes_start_ = 0;
    unsigned notes_in_pass_ = 0;
    orvcl::sys::event stop_event_{false, ""};
    std::atomic<bool> stop_flag_{false};
};

} // namespace rtttl
} // namespace orvcl
