#pragma once
// Regular expressions over NyxString text: compile a pattern once, then find matches with their
// captured groups or replace matches. Matching works on the string's UTF-16 units; positions and
// lengths count UTF-16 units. Classes such as \s and \w are the ASCII ones.

#include "nyx/Common/NyxObject.h"
#include "nyx/Common/NyxString.h"
#include "nyx/Errors/NyxError.h"

#include <string>
#include <vector>

struct pcre2_real_code_16;
struct pcre2_real_match_context_16;

// Error codes of the pattern library.
class PatmatchErrors {
public:
    static char const* const InvalidPattern; // "PMR.0001": the pattern does not compile
    static char const* const NotCompiled;    // "PMR.0002": match or replace before a successful compile
    static char const* const MatchFailed;    // "PMR.0003": the engine gave up (resource limit, bad offset)
};

// One match: the whole match (index 0) and the groups (1 and up) as UTF-16 ranges of the subject.
class PatmatchRegexMatch : public NyxObject {
public:
    // The text of a group; an empty string for a group that took no part in the match or an
    // index beyond the pattern's groups.
    NyxSharedPtr<NyxString> capturedString(unsigned int index) const;
    // Start and length of a group in UTF-16 units; -1 for a group that did not take part.
    int capturedStart(unsigned int index) const;
    int capturedLength(unsigned int index) const;
    // Number of entries: the whole match plus the pattern's groups.
    unsigned int capturedCount() const { return static_cast<unsigned int>(m_ranges.size()); }

private:
    friend class PatmatchRegex;
    struct Range {
        int start;
        int length;
    };
    std::u16string m_subject;
    std::vector<Range> m_ranges;
};

class PatmatchRegex : public NyxObject {
public:
    enum Flags {
        CaseInsensitive = 1,
        Multiline = 2, // "^" and "$" also match at line breaks
        DotAll = 4,    // "." also matches line breaks
    };

    PatmatchRegex();
    ~PatmatchRegex() override;
    PatmatchRegex(PatmatchRegex const&) = delete;
    PatmatchRegex& operator=(PatmatchRegex const&) = delete;

    // Compiles the pattern (replacing an earlier one). An invalid pattern sets InvalidPattern;
    // when detail is not null it then points at the engine's message, valid until the next
    // compile. Does nothing when the error already holds an error. True on success.
    bool compile(char const* pattern, int flags, NyxError& error, char const** detail);
    bool compile(NyxSharedPtr<NyxString const> pattern, int flags, NyxError& error,
                 char const** detail = nullptr);

    // The first match at or after the UTF-16 index start; empty when there is none.
    NyxSharedPtr<PatmatchRegexMatch> match(NyxSharedPtr<NyxString const> text, unsigned int start,
                                           NyxError& error) const;

    // A new string with the first match (all 0) or every match (all 1) replaced. The replacement
    // may name groups as $1 or ${name}; "$$" is a dollar sign. count, when given, receives the
    // number of replacements. On failure the result is a copy of the text.
    NyxSharedPtr<NyxString> replace(NyxSharedPtr<NyxString const> text,
                                    NyxSharedPtr<NyxString const> replacement, int all, int* count,
                                    NyxError& error) const;

    // The pattern as compiled; empty before the first compile.
    NyxSharedPtr<NyxString> asString() const;

    // Bounds the work of every later match and replace: at most matchLimit steps of the engine
    // and backtracking depthLimit deep; past either they fail with MatchFailed. For patterns that
    // come from outside, where a crafted one could otherwise run for ever.
    void setLimits(unsigned int matchLimit, unsigned int depthLimit);

private:
    pcre2_real_code_16* m_code = nullptr;
    pcre2_real_match_context_16* m_context = nullptr;
    NyxSharedPtr<NyxString> m_pattern;
    std::string m_errorText;
};
