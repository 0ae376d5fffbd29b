/*
 * Exercises the regex wrapper through its public calls: compile errors, captured groups, flags,
 * replacement, broken UTF-16 and resource limits. Small helpers turn UTF-8 literals into NyxString
 * and back and build a compiled regex. The flag and replace tests run one body over a table, so a
 * new case is one more row. An error that is set makes later calls do nothing, so a check that
 * follows an expected failure takes a fresh NyxError.
 */
#include "platform/Patmatch/PatmatchRegex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

NyxSharedPtr<NyxString const> text(char const* utf8)
{
    return NyxSharedPtr<NyxString const>(NyxString::make(utf8));
}

std::string utf8(NyxSharedPtr<NyxString> const& s)
{
    // A null string becomes visible text, so a failed comparison prints it instead of crashing.
    return s.get() ? std::string(s->toUTF8()->data(), s->toUTF8()->length()) : "<null>";
}

// A pattern that fails to compile is reported here but the regex is still returned; later calls on
// it then fail with NotCompiled.
NyxSharedPtr<PatmatchRegex> compiled(char const* pattern, int flags = 0)
{
    NyxSharedPtr<PatmatchRegex> regex(new PatmatchRegex());
    NyxError error;
    EXPECT_TRUE(regex->compile(pattern, flags, error, nullptr)) << pattern;
    EXPECT_TRUE(error == NyxError());
    return regex;
}

TEST(PatmatchRegex, InvalidPatternSetsErrorAndDetail)
{
    PatmatchRegex regex;
    NyxError error;
    char const* detail = nullptr;
    // The group is left open, which makes the pattern invalid.
    EXPECT_FALSE(regex.compile("a(b", 0, error, &detail));
    EXPECT_TRUE(error == NyxError(PatmatchErrors::InvalidPattern));
    ASSERT_NE(detail, nullptr);
    EXPECT_NE(std::string(detail), "");

    // A separate error is needed: the first one holds InvalidPattern and would make match return
    // before it looks for a compiled program.
    NyxError matchError;
    EXPECT_EQ(regex.match(text("ab"), 0, matchError).get(), nullptr);
    EXPECT_TRUE(matchError == NyxError(PatmatchErrors::NotCompiled));
}

TEST(PatmatchRegex, ErrorAlreadySetDoesNothing)
{
    NyxSharedPtr<PatmatchRegex> regex = compiled("b");
    // "b" does occur in "abc", so the null match and the unchanged text below can come only from
    // the error set beforehand.
    NyxError error(PatmatchErrors::MatchFailed);
    EXPECT_EQ(regex->match(text("abc"), 0, error).get(), nullptr);
    EXPECT_EQ(utf8(regex->replace(text("abc"), text("x"), 1, nullptr, error)), "abc");
    EXPECT_FALSE(regex->compile("c", 0, error, nullptr));
    // Still the first pattern, because the refused compile returned before touching it.
    EXPECT_EQ(utf8(regex->asString()), "b");
}

TEST(PatmatchRegex, MatchGivesWholeMatchAndGroupsFromStart)
{
    NyxSharedPtr<PatmatchRegex> regex = compiled("(\\w+)=(\\d+)?");
    NyxError error;
    // Index 2 is the "a", just after "x ", so the match covers units 2 to 5.
    NyxSharedPtr<PatmatchRegexMatch> m = regex->match(text("x a=12 b="), 2, error);
    ASSERT_NE(m.get(), nullptr);
    EXPECT_EQ(utf8(m->capturedString(0)), "a=12");
    EXPECT_EQ(utf8(m->capturedString(1)), "a");
    EXPECT_EQ(utf8(m->capturedString(2)), "12");
    EXPECT_EQ(m->capturedStart(0), 2);
    EXPECT_EQ(m->capturedLength(0), 4);

    // From index 4 the search sees "12 b=". The digits are word characters but a space follows
    // them, not "=", so the match is found at "b".
    m = regex->match(text("x a=12 b="), 4, error);
    ASSERT_NE(m.get(), nullptr);
    EXPECT_EQ(utf8(m->capturedString(0)), "b=");
    m = regex->match(text("b="), 0, error);
    ASSERT_NE(m.get(), nullptr);
    EXPECT_EQ(m->capturedStart(2), -1); // the optional group took no part
    EXPECT_EQ(utf8(m->capturedString(2)), "");
    // The pattern has entries 0 to 2, so 9 is out of range and gives an empty string too.
    EXPECT_EQ(utf8(m->capturedString(9)), "");
    EXPECT_EQ(regex->match(text("b="), 3, error).get(), nullptr); // start past the end
    EXPECT_TRUE(error == NyxError());
}

struct FlagCase {
    char const* pattern;
    int flags;
    char const* subject;
    char const* expected; // whole match, or null for none
};

// GoogleTest finds this by argument type, so it has to stay in the namespace of FlagCase; failures
// then show a readable case rather than raw bytes.
void PrintTo(FlagCase const& c, std::ostream* os)
{
    *os << '/' << c.pattern << "/ " << c.flags << " on \"" << c.subject << '"';
}

class PatmatchFlags : public testing::TestWithParam<FlagCase> {};

TEST_P(PatmatchFlags, MatchesAsTheFlagsSay)
{
    FlagCase const& c = GetParam();
    NyxError error;
    NyxSharedPtr<PatmatchRegexMatch> m = compiled(c.pattern, c.flags)->match(text(c.subject), 0, error);
    EXPECT_TRUE(error == NyxError());
    // The error was checked first, which pins down that finding no match does not count as an
    // error.
    if (!c.expected) {
        EXPECT_EQ(m.get(), nullptr);
        return;
    }
    // An assertion, since the next line would dereference a null match.
    ASSERT_NE(m.get(), nullptr);
    EXPECT_EQ(utf8(m->capturedString(0)), c.expected);
}

// Flagged rows follow a row with the same pattern and no flag, showing that the flag makes the
// difference. In the row with escaped bytes, the dot must take a character that fills two UTF-16
// units as one.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatmatchFlags,
    testing::Values(FlagCase{"^basic", 0, "Basic realm=x", nullptr},
                    FlagCase{"^basic", PatmatchRegex::CaseInsensitive, "Basic realm=x", "Basic"},
                    FlagCase{"^b$", 0, "a\nb\nc", nullptr},
                    FlagCase{"^b$", PatmatchRegex::Multiline, "a\nb\nc", "b"},
                    FlagCase{"a.b", 0, "a\nb", nullptr},
                    FlagCase{"a.b", PatmatchRegex::DotAll, "a\nb", "a\nb"},
                    FlagCase{"\xC3\xA9.", 0, "x\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
                    FlagCase{"^/files/", 0, "/files/a.txt", "/files/"}));

struct ReplaceCase {
    char const* pattern;
    char const* subject;
    char const* replacement;
    int all;
    char const* expected;
    int count;
};

void PrintTo(ReplaceCase const& c, std::ostream* os)
{
    *os << '/' << c.pattern << "/ on \"" << c.subject << "\" all " << c.all;
}

class PatmatchReplace : public testing::TestWithParam<ReplaceCase> {};

TEST_P(PatmatchReplace, ReplacesFirstOrEveryMatch)
{
    ReplaceCase const& c = GetParam();
    NyxError error;
    // Starts at a value no row expects, so a replace that left count alone would be noticed.
    int count = -1;
    NyxSharedPtr<NyxString> result =
        compiled(c.pattern)->replace(text(c.subject), text(c.replacement), c.all, &count, error);
    EXPECT_TRUE(error == NyxError());
    EXPECT_EQ(utf8(result), c.expected);
    EXPECT_EQ(count, c.count);
}

// For the blank subject the first alternative takes all three spaces and nothing is left for the
// second, hence a count of 1. The last row's result outgrows subject plus replacement plus one,
// which drives replace into its second pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatmatchReplace,
    testing::Values(ReplaceCase{"^\\s+|\\s+$", " \t hello  world \r\n", "", 1, "hello  world", 2},
                    ReplaceCase{"^\\s+|\\s+$", "   ", "", 1, "", 1},
                    ReplaceCase{"^\\s+|\\s+$", "no-space", "", 1, "no-space", 0},
                    ReplaceCase{"^\\s+", "  lead and trail  ", "", 1, "lead and trail  ", 1},
                    ReplaceCase{"o", "foo boo", "0", 0, "f0o boo", 1},
                    ReplaceCase{"o", "foo boo", "0", 1, "f00 b00", 4},
                    ReplaceCase{"(\\w+)@(\\w+)", "me@home", "$2 at $1", 1, "home at me", 1},
                    ReplaceCase{"x", "", "y", 1, "", 0},
                    ReplaceCase{"a", "aaaa", "bbbbbbbbbbbbbbbbbbbb", 1,
                                "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", 4}));

TEST(PatmatchRegex, LoneSurrogatesDoNotFailTheMatch)
{
    // 0xD800 is the first half of a surrogate pair with no second half after it. It still counts
    // as one unit, so "b" is at index 2.
    unsigned short units[] = {'a', 0xD800, 'b', 0};
    NyxSharedPtr<NyxString const> subject(NyxString::make(units));
    NyxError error;
    NyxSharedPtr<PatmatchRegexMatch> m = compiled("b")->match(subject, 0, error);
    EXPECT_TRUE(error == NyxError());
    ASSERT_NE(m.get(), nullptr);
    EXPECT_EQ(m->capturedStart(0), 2);
}

TEST(PatmatchRegex, AsStringGivesThePattern)
{
    EXPECT_EQ(utf8(compiled("^/status$")->asString()), "^/status$");
    // Asks a regex that was never compiled.
    EXPECT_EQ(utf8(PatmatchRegex().asString()), "");
}

} // namespace

namespace {

// Catastrophic backtracking stops at the limit and reports it, in match and in replace alike.
TEST(PatmatchRegex, LimitsStopRunawayBacktracking)
{
    // Nested repeats can split a run of "a" in very many ways, 8 for four of them and twice as
    // many for each one more. The closing "b" makes every split fail.
    NyxSharedPtr<PatmatchRegex> regex = compiled("^(a+)+$");
    regex->setLimits(10000, 1000);
    NyxSharedPtr<NyxString const> subject = text("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab");
    NyxError error;
    EXPECT_EQ(regex->match(subject, 0, error).get(), nullptr);
    EXPECT_TRUE(error == NyxError(PatmatchErrors::MatchFailed));
    NyxError replaceError;
    // On failure replace gives back the text, so the result is compared with the subject itself.
    EXPECT_EQ(utf8(regex->replace(subject, text("x"), 1, nullptr, replaceError)), utf8(NyxString::make(subject)));
    EXPECT_TRUE(replaceError == NyxError(PatmatchErrors::MatchFailed));

    // The same limits leave room for a short subject that matches: they bound the work and do not
    // switch the pattern off.
    NyxError fine;
    EXPECT_TRUE(regex->match(text("aaaa"), 0, fine).get());
}

}  // namespace
