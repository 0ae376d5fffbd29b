/*
 * Wraps the 16-bit PCRE2 library for NyxString text. Compiling leaves a program in m_code;
 * matching runs it and copies the subject and the group ranges into a result object, while
 * replacing uses the engine's own substitution. These share m_code and the optional m_context, so
 * a successful compile has to come before a match or replace, and limits count for calls made
 * after they are set. Failures travel through the NyxError argument, and a call that finds one
 * already set does not run the engine.
 */
#include "platform/Patmatch/PatmatchRegex.h"

// Has to come before the include: pcre2.h stops the build when no unit width is defined.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <memory>

char const* const PatmatchErrors::InvalidPattern = "PMR.0001";
char const* const PatmatchErrors::NotCompiled = "PMR.0002";
char const* const PatmatchErrors::MatchFailed = "PMR.0003";

namespace {

// The UTF-16 units of a string, kept alive by the string's own buffer.
struct Units {
    // Keeps the converted text alive, so data stays usable for as long as this struct is.
    NyxSharedPtr<NyxBuffer<unsigned short> const> buffer;
    PCRE2_SPTR16 data;
    PCRE2_SIZE length;
};

// The data pointer is never null here: null or empty text gives a pointer to a single zero unit
// and length 0, so callers can hand both to the engine unchecked.
Units unitsOf(NyxSharedPtr<NyxString const> const& text)
{
    // Static because the returned struct still points at it after the function has ended.
    static const PCRE2_UCHAR16 empty[1] = {0};
    Units units{{}, empty, 0};
    if (!text.get() || text->isEmpty())
        return units;
    units.buffer = text->toUnicode();
    units.length = static_cast<PCRE2_SIZE>(text->length());
    // Without converted data the pointer stays on the one-unit array, so the length has to go back
    // to 0 or the engine would read past it.
    if (units.buffer.get() && units.buffer->data())
        units.data = reinterpret_cast<PCRE2_SPTR16>(units.buffer->data());
    else
        units.length = 0;
    return units;
}

NyxSharedPtr<NyxString> makeString(PCRE2_SPTR16 data, PCRE2_SIZE length)
{
    // make gets a pointer and no length, so the copy needs a closing zero unit to mark its end.
    std::vector<unsigned short> units(data, data + length);
    units.push_back(0);
    return NyxString::make(units.data());
}

struct MatchDataDeleter {
    void operator()(pcre2_match_data_16* data) const { pcre2_match_data_free_16(data); }
};
using MatchData = std::unique_ptr<pcre2_match_data_16, MatchDataDeleter>;

} // namespace

// The index is unsigned, so the one comparison covers an index out of range; that gives -1, just
// as a group that took no part does.
int PatmatchRegexMatch::capturedStart(unsigned int index) const
{
    return index < m_ranges.size() ? m_ranges[index].start : -1;
}

int PatmatchRegexMatch::capturedLength(unsigned int index) const
{
    return index < m_ranges.size() ? m_ranges[index].length : -1;
}

NyxSharedPtr<NyxString> PatmatchRegexMatch::capturedString(unsigned int index) const
{
    // A skipped group is stored as start -1, which must be caught before the pointer arithmetic
    // below or the read would begin ahead of the buffer.
    if (index >= m_ranges.size() || m_ranges[index].start < 0)
        return NyxSharedPtr<NyxString>(new NyxString());
    auto const* data = reinterpret_cast<PCRE2_SPTR16>(m_subject.data());
    return makeString(data + m_ranges[index].start, static_cast<PCRE2_SIZE>(m_ranges[index].length));
}

// Starts with an empty string, so asString has something to work from before the first compile.
PatmatchRegex::PatmatchRegex() : m_pattern(new NyxString()) {}

PatmatchRegex::~PatmatchRegex()
{
    // Both calls accept null, so a regex that was never compiled or never given limits needs no
    // check.
    pcre2_code_free_16(m_code);
    pcre2_match_context_free_16(m_context);
}

bool PatmatchRegex::compile(char const* pattern, int flags, NyxError& error, char const** detail)
{
    return compile(NyxSharedPtr<NyxString const>(NyxString::make(pattern)), flags, error, detail);
}

bool PatmatchRegex::compile(NyxSharedPtr<NyxString const> pattern, int flags, NyxError& error,
                            char const** detail)
{
    // Tested before the old program is freed, so a call refused here leaves the earlier pattern
    // working.
    if (error != NyxError())
        return false;
    // Cleared at once: if the new pattern fails, match and replace see null and report NotCompiled
    // instead of using freed memory.
    pcre2_code_free_16(m_code);
    m_code = nullptr;
    m_pattern = NyxString::make(pattern);

    // UTF mode with invalid sequences (lone surrogates) treated as unmatchable units rather than
    // failing the whole match: strings may hold them.
    uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    // The flags are bits and combine: 3 turns on both CaseInsensitive and Multiline.
    if (flags & CaseInsensitive)
        options |= PCRE2_CASELESS;
    if (flags & Multiline)
        options |= PCRE2_MULTILINE;
    if (flags & DotAll)
        options |= PCRE2_DOTALL;

    Units units = unitsOf(pattern);
    int code = 0;
    PCRE2_SIZE offset = 0;
    m_code = pcre2_compile_16(units.data, units.length, options, &code, &offset, nullptr);
    if (!m_code) {
        PCRE2_UCHAR16 message[256];
        // The size is counted in units, not bytes: 512 bytes / 2 = 256. A negative result means no
        // complete message, and the text is then left empty.
        int length = pcre2_get_error_message_16(code, message, sizeof message / sizeof message[0]);
        m_errorText.assign(message, message + (length > 0 ? length : 0)); // the messages are ASCII
        // Points into a member rather than the local buffer, so the message outlives this call.
        if (detail)
            *detail = m_errorText.c_str();
        error = NyxError(PatmatchErrors::InvalidPattern);
        return false;
    }
    pcre2_jit_compile_16(m_code, PCRE2_JIT_COMPLETE); // optional speed-up; the interpreter remains
    return true;
}

NyxSharedPtr<PatmatchRegexMatch> PatmatchRegex::match(NyxSharedPtr<NyxString const> text,
                                                      unsigned int start, NyxError& error) const
{
    NyxSharedPtr<PatmatchRegexMatch> none;
    if (error != NyxError())
        return none;
    if (!m_code) {
        error = NyxError(PatmatchErrors::NotCompiled);
        return none;
    }
    Units units = unitsOf(text);
    // A start equal to the length is allowed, since an empty match can sit at the very end. Past
    // it the answer is no match; the engine would report a bad offset, which would turn into
    // MatchFailed.
    if (start > units.length)
        return none;
    // Sized from the pattern, so there is a pair for the whole match and one for each group.
    MatchData data(pcre2_match_data_create_from_pattern_16(m_code, nullptr));
    // Passing start as an offset, not as a moved pointer, lets lookbehind and "^" see the text
    // before it: "^" does not match at 2 merely because the search begins there. A null m_context
    // means the engine's default limits.
    int result = pcre2_match_16(m_code, units.data, units.length, start, 0, data.get(), m_context);
    // Finding nothing is a normal outcome, so it is split off before the negative codes that count
    // as errors.
    if (result == PCRE2_ERROR_NOMATCH)
        return none;
    if (result < 0) {
        error = NyxError(PatmatchErrors::MatchFailed);
        return none;
    }

    NyxSharedPtr<PatmatchRegexMatch> found(new PatmatchRegexMatch());
    // The match keeps its own copy, so its ranges stay usable after the caller's text is gone.
    found->m_subject.assign(reinterpret_cast<char16_t const*>(units.data), units.length);
    uint32_t pairs = pcre2_get_ovector_count_16(data.get());
    uint32_t groups = 0;
    pcre2_pattern_info_16(m_code, PCRE2_INFO_CAPTURECOUNT, &groups);
    PCRE2_SIZE const* ovector = pcre2_get_ovector_pointer_16(data.get());
    for (uint32_t i = 0; i <= groups && i < pairs; ++i) {
        // result is the highest group that was set, plus one. For (\w+)=(\d+)? on "b=" it is 2, so
        // index 2 becomes {-1, -1} and the count is still 3. Pairs hold start and end: 2 and 6
        // become start 2, length 4.
        if (ovector[2 * i] == PCRE2_UNSET || i >= static_cast<uint32_t>(result))
            found->m_ranges.push_back({-1, -1});
        else
            found->m_ranges.push_back({static_cast<int>(ovector[2 * i]),
                                       static_cast<int>(ovector[2 * i + 1] - ovector[2 * i])});
    }
    return found;
}

NyxSharedPtr<NyxString> PatmatchRegex::replace(NyxSharedPtr<NyxString const> text,
                                               NyxSharedPtr<NyxString const> replacement, int all,
                                               int* count, NyxError& error) const
{
    // Written before the early returns, so a failed call reports 0 replacements.
    if (count)
        *count = 0;
    if (error != NyxError())
        return NyxString::make(text);
    if (!m_code) {
        error = NyxError(PatmatchErrors::NotCompiled);
        return NyxString::make(text);
    }
    Units subject = unitsOf(text);
    Units with = unitsOf(replacement);
    // The overflow option makes the engine carry on counting when the buffer is full, so that it
    // can report the room needed.
    uint32_t options = PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | (all ? PCRE2_SUBSTITUTE_GLOBAL : 0);

    // First pass into a buffer the size of the subject (enough whenever the text shrinks, as
    // trimming does); when it is too small the engine reports the size it needs.
    std::vector<PCRE2_UCHAR16> output(subject.length + with.length + 1);
    // Goes in as the capacity and comes back as the length written without the closing zero or, on
    // NOMEMORY, as the size needed with it.
    PCRE2_SIZE length = output.size();
    int result = pcre2_substitute_16(m_code, subject.data, subject.length, 0, options, nullptr,
                                     m_context, with.data, with.length, output.data(), &length);
    if (result == PCRE2_ERROR_NOMEMORY) {
        output.resize(length);
        // length already equals the new size, so it serves as the capacity again.
        result = pcre2_substitute_16(m_code, subject.data, subject.length, 0, options, nullptr,
                                     m_context, with.data, with.length, output.data(), &length);
    }
    if (result < 0) {
        error = NyxError(PatmatchErrors::MatchFailed);
        return NyxString::make(text);
    }
    if (count)
        *count = result;
    if (result == 0)
        return NyxString::make(text);
    return makeString(output.data(), length);
}

void PatmatchRegex::setLimits(unsigned int matchLimit, unsigned int depthLimit)
{
    // Created on first use and kept when another pattern is compiled, so the limits carry over to
    // it.
    if (!m_context)
        m_context = pcre2_match_context_create_16(nullptr);
    if (!m_context)
        return;
    pcre2_set_match_limit_16(m_context, matchLimit);
    pcre2_set_depth_limit_16(m_context, depthLimit);
}

NyxSharedPtr<NyxString> PatmatchRegex::asString() const
{
    return NyxString::make(NyxSharedPtr<NyxString const>(m_pattern));
}
