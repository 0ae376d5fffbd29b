/*
 * Parses ring tone text into a header and notes and plays them in time. The constructor reads the
 * header and keeps the position where the notes begin. From there main() parses each note only
 * when its turn comes, so an error in a later one shows after the earlier ones have played. Parsed
 * notes go through the callback to play_note, whose false result ends the walk. stop() reaches
 * main() through a flag and the event its waits sleep on.
 */
#include "orvcl/rtttl.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "orvcl/exception.h"

namespace orvcl::rtttl {
namespace {

[[noreturn]] void fail(const char* file, int line, const char* message)
{
    do_throw<exception>(file, line, "ORVCL", get_log_context(), true)(message);
}
#define RTTTL_FAIL(message) fail(__FILE__, __LINE__, message)

std::string trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(WHITE_SPACES);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(WHITE_SPACES) - first + 1);
}

// Reads the decimal digits at `at`, moving past them; false when there are none. A number too
// large for an int reads as INT_MAX, which every range check refuses.
bool read_number(const std::string& text, size_t& at, int& value)
{
    size_t end = at;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
        ++end;
    if (end == at)
        return false;
    if (std::from_chars(text.data() + at, text.data() + end, value).ec != std::errc())
        value = std::numeric_limits<int>::max();
    at = end;
    return true;
}

// Applies one item such as "d=8" to the header. An item without '=' is taken whole as the key and,
// being longer than two characters here, fails the one-letter check.
void apply_default(model& header, const std::string& item)
{
    if (item.size() <= 2)
        RTTTL_FAIL("rtttl::parser - invalid default value format");
    const size_t equals = item.find('=');
    const std::string key = trim(item.substr(0, equals));
    if (key.size() != 1)
        RTTTL_FAIL("rtttl::parser - invalid default value type");
    std::string text = equals == std::string::npos ? std::string() : item.substr(equals + 1);
    text.erase(0, text.find_first_not_of(WHITE_SPACES) == std::string::npos ? text.size() : text.find_first_not_of(WHITE_SPACES));
    int value = 0;
    const char* begin = text.data();
    const auto [end, error] = std::from_chars(begin, begin + text.size(), value);
    if (end == begin || value == -1)
        RTTTL_FAIL("rtttl::parser - invalid default value");
    // On overflow from_chars leaves value at 0, so it is replaced by one that the range checks
    // refuse.
    if (error != std::errc())
        value = std::numeric_limits<int>::max();
    switch (key[0]) {
    case 'd':
        check_duration(value);
        header.duration = value;
        break;
    case 'o':
        check_octave(value);
        header.octave = value;
        break;
    case 'b':
        if (value < 25 || value > 900)
            RTTTL_FAIL("rtttl::parser - bpm value is out of range");
        header.bpm = value;
        break;
    default:
        RTTTL_FAIL("rtttl::parser - unknown default value type");
    }
}

// Reads the parts in a fixed order: duration, letter, sharp, octave, dot. "8c#5." gives 8, c,
// sharp, 5 and dotted; in "c" the duration and octave stay -1, and the header's defaults are used
// later.
note_info parse_note(const std::string& token)
{
    note_info note;
    size_t at = 0;
    int number = 0;
    if (read_number(token, at, number)) {
        check_duration(number);
        note.duration = number;
    }
    if (at >= token.size())
        RTTTL_FAIL("rtttl::parse_note: invalid note format 1");
    note.note = char(std::tolower(static_cast<unsigned char>(token[at++])));
    if ((note.note < 'a' || note.note > 'h') && note.note != 'p')
        RTTTL_FAIL("rtttl::parse_note: only a-g,h and p are valid notes");
    if (at < token.size() && token[at] == '#') {
        note.sharp = true;
        ++at;
    }
    if (read_number(token, at, number)) {
        check_octave(number);
        note.octave = number;
    }
    if (at < token.size()) {
        if (token[at] != '.')
            RTTTL_FAIL("rtttl::parse_note: invalide note format 2");
        note.dotted = true;
    }
    return note;
}

} // namespace

const char* get_log_context() { return "RTTTL"; }

// A delimiter at the very end also returns the text's length, so callers that loop up to the
// length get no empty last token: "8c," yields just "8c".
size_t parse_token(std::string& out, const std::string& source, size_t start, const char* delimiters)
{
    if (start >= source.size()) {
        out.clear();
        return source.size();
    }
    const size_t end = source.find_first_of(delimiters, start);
    out = trim(source.substr(start, end == std::string::npos ? std::string::npos : end - start));
    return end == std::string::npos ? source.size() : end + 1;
}

size_t parse_headers(model& header, const std::string& text)
{
    const size_t after_name = parse_token(header.name, text, 0, ":");
    std::string defaults;
    const size_t after_defaults = parse_token(defaults, text, after_name, ":");
    // Without a second colon, what follows the name is taken as notes: "x:8c,8d" has its notes at
    // 2 and the model keeps its defaults.
    if (after_defaults >= text.size())
        return after_name;
    if (defaults.empty())
        return after_defaults;
    size_t at = 0;
    std::string item;
    do {
        at = parse_token(item, defaults, at, ",");
        apply_default(header, item);
    } while (at < defaults.size());
    // The loop ends before the empty item behind a trailing comma, so "d=4," needs this call to be
    // refused.
    if (defaults.back() == ',')
        apply_default(header, std::string());
    return after_defaults;
}

void parse_notes(const std::string& text, size_t start, note_function fn, void* user)
{
    std::string token;
    for (size_t at = start; at < text.size();) {
        at = parse_token(token, text, at, ",");
        if (!fn(parse_note(token), user))
            return;
    }
}

// The lower bound also keeps the divisor in note_length_ms above zero.
void check_duration(int value)
{
    if (value < 1 || value > 32)
        RTTTL_FAIL("rtttl::parser - duration value is out of range");
}

void check_octave(int value)
{
    if (value < 4 || value > 8)
        RTTTL_FAIL("rtttl::parser - octave value is out of range");
}

int note_length_ms(const model& header, const note_info& note)
{
    const int duration = note.duration == -1 ? header.duration : note.duration;
    // A whole note is four beats, 240000000 microseconds at one beat per minute, and a dot adds
    // half. A quarter at 63 gives 240000000 / 252, about 952381, cut to 952 ms; dotted it lasts
    // 1428 ms.
    const double us = (note.dotted ? 360000000.0 : 240000000.0) / (double(duration) * header.bpm);
    return int(us / 1000);
}

double note_frequency(const model& header, const note_info& note)
{
    static constexpr int semitones[] = {9, 11, 0, 2, 4, 5, 7, 11}; // a to h
    if (note.sharp && (note.note == 'b' || note.note == 'h'))
        throw std::runtime_error("rtttl::player::play_note- pitch 'B' cannot have '#'");
    if (note.sharp && note.note == 'e')
        throw std::runtime_error("rtttl::player::play_note- pitch 'E' cannot have '#'");
    if (note.sharp && note.note == 'p')
        throw std::runtime_error("rtttl::player::play_note- pause 'P' cannot have '#'");
    if (note.note < 'a' || note.note > 'h')
        throw std::runtime_error("rtttl::player::play_note- unknown note");
    const int semitone = semitones[note.note - 'a'] + (note.sharp ? 1 : 0);
    const int octave = note.octave == -1 ? header.octave : note.octave;
    // Counts semitones from a4, with octaves starting at c: c5 gives (0 - 9) / 12 + 1 = 0.25, so
    // 440 * 2^0.25, about 523.25 Hz.
    return 440.0 * std::pow(2.0, (semitone - 9) / 12.0 + (octave - 4));
}

player::player(const std::string& text, bool loop, tone_output* output) : text_(text), loop_(loop), output_(output)
{
    notes_start_ = parse_headers(model_, text_);
}

void player::main()
{
    try {
        for (;;) {
            notes_in_pass_ = 0;
            parse_notes(text_, notes_start_, &player::cb_parsed_note, this);
            if (!loop_ || stop_flag_)
                return;
            // A tune without notes would loop without ever waiting.
            if (notes_in_pass_ == 0 && stop_event_.wait(100))
                return;
        }
    } catch (...) {
        // A bad note ends the tune where it stands.
    }
}

void player::stop()
{
    // The flag goes first: a player woken by the event must find it set, or a looping main() could
    // start another pass.
    stop_flag_ = true;
    stop_event_.set();
}

bool player::play_note(const note_info& note)
{
    ++notes_in_pass_;
    const int length = note_length_ms(model_, note);
    if (note.note == 'p' && !note.sharp)
        return !stop_event_.wait(length);
    // Worked out before the output is looked at, so a note without a valid pitch ends the tune
    // even when nothing sounds.
    const double hz = note_frequency(model_, note);
    if (output_ == nullptr)
        return !stop_event_.wait(0);
    output_->start(hz, length);
    const bool stopped = stop_event_.wait(length);
    // Runs whether the time is up or a stop came, so the tone does not outlast its note.
    output_->stop();
    return !stopped;
}

bool player::cb_parsed_note(const note_info& note, void* self) { return static_cast<player*>(self)->play_note(note); }

} // namespace orvcl::rtttl
