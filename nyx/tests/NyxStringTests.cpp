/*
 * Checks NyxString from construction through conversion, comparison, searching and editing,
 * largely with tables of cases. The helpers at the top build strings and turn results back into
 * standard ones, as UTF-8 bytes or UTF-16 units. A text can come in either form, so both are mixed
 * on purpose, while lengths and indexes count UTF-16 units. Buffers handed out have to keep their
 * text when the string changes later. The tests share no state and can run in any order.
 */
#include <climits>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include "nyx/Common/NyxString.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Errors/NyxError.h"

namespace {

using Str = NyxSharedPtr<NyxString>;

// Reads up to the terminating zero, so nothing behind a zero byte shows here; bytes() goes by the
// buffer's length instead. The buffer is a temporary, but it lives until the std::string has been
// made from it.
std::string utf8(NyxString const& string)
{
    return string.toUTF8()->data();
}

std::string utf8(Str const& string)
{
    return utf8(*string);
}

std::u16string units(NyxString const& string)
{
    return std::u16string(reinterpret_cast<char16_t const*>(string.toUnicode()->data()), string.length());
}

Str s(char const* text)
{
    return NyxString::make(text);
}

Str s(std::u16string const& text)
{
    return NyxString::make(reinterpret_cast<unsigned short const*>(text.c_str()));
}

std::string bytes(NyxSharedPtr<NyxBuffer<char> const> const& buffer)
{
    return std::string(buffer->data(), buffer->length());
}

// What the converter library's own UTF-8 converter makes of the same bytes.
std::u16string referenceUnits(std::string const& input)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("UTF-8", &status);
    std::u16string out(input.size() * 2 + 8, u'\0');
    int n = ucnv_toUChars(converter, out.data(), static_cast<int>(out.size()), input.data(), static_cast<int>(input.size()), &status);
    ucnv_close(converter);
    out.resize(n);
    return out;
}

// Storage, forms and conversions.

TEST(NyxString, EmptyStringsFromEveryRoad)
{
    unsigned short const emptyUnits[] = {0};
    NyxString assignedEmptyUnits("x");
    assignedEmptyUnits = emptyUnits;
    // Null pointers of the three unit widths, a null string pointer and a zero character make an
    // empty string, never a null result.
    std::vector<Str> empties = {
        Str(new NyxString()),
        s(""),
        NyxString::make(static_cast<char const*>(nullptr)),
        NyxString::make(static_cast<unsigned short const*>(nullptr)),
        NyxString::make(static_cast<unsigned int const*>(nullptr)),
        NyxString::make(NyxString::ConstPtr()),
        NyxString::make('\0'),
        NyxString::make(assignedEmptyUnits),
    };
    for (auto const& empty : empties) {
        ASSERT_NE(nullptr, empty.get());
        EXPECT_TRUE(empty->isEmpty());
        EXPECT_EQ(0, empty->length());
        EXPECT_EQ(0, empty->lengthInCodePoints());
        EXPECT_EQ(0u, empty->toUTF8()->length());
        EXPECT_EQ(0, empty->toUTF8()->data()[0]);
    }
    EXPECT_TRUE(assignedEmptyUnits.isEmpty());
    EXPECT_EQ(0u, assignedEmptyUnits.toUTF8()->length());

    // Empty strings may share their storage: a change made to one of them reaches no other.
    std::vector<std::function<void(NyxString&)>> const changes = {
        [](NyxString& text) { text.append(NyxString("a")); },
        [](NyxString& text) { text + NyxString("a"); },
        [](NyxString& text) { text.replace(0, 0, NyxString("a")); },
        [](NyxString& text) { text.padEnd(1, 'a'); },
    };
    for (auto const& change : changes) {
        for (auto const& empty : empties) {
            // A copy taken before the edit: change then works on the original, and neither this
            // copy nor a newly made empty string may pick up the "a". The original is emptied
            // again for the next change.
            Str changed = NyxString::make(NyxString::ConstPtr(empty));
            change(*empty);
            EXPECT_EQ("a", utf8(empty));
            EXPECT_TRUE(changed->isEmpty());
            EXPECT_EQ(0u, NyxString().toUTF8()->length());
            EXPECT_EQ("", utf8(s("")));
            *empty = NyxString();
        }
    }
}

TEST(NyxString, MalformedUTF8IsReplacedAsTheConverterDoes)
{
    struct Case {
        char const* name;
        std::string input;
        std::u16string expected;
    };
    // A replacement character stands for the longest piece that could still have begun a valid
    // sequence. F0 9F 98 is such a piece and gives one, whereas E0 cannot be followed by 80, so E0
    // 80 80 gives three. A literal is split where a hex escape would otherwise swallow the next
    // letter.
    Case const cases[] = {
        {"mixed scripts", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", u"a\u00E9\u4E2D\U0001F600"},
        {"edges of the ranges", "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBE\xF4\x8F\xBF\xBF", u"\uD7FF\uE000\uFFFE\U0010FFFF"},
        {"overlong NUL", "\xC0\x80", u"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\x80x", u"\uFFFD\uFFFD\uFFFDx"},
        {"truncated at the end", "a\xF0\x9F\x98", u"a\uFFFD"},
        {"truncated in the middle", "\xE2\x82z", u"\uFFFDz"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"stray continuation", "\x80" "b", u"\uFFFDb"},
        {"invalid byte", "\xFF", u"\uFFFD"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Str made = NyxString::make(c.input.c_str());
        EXPECT_EQ(c.expected, units(*made));
        EXPECT_EQ(referenceUnits(c.input), units(*made));
        Str counted = NyxString::make(c.input.data(), static_cast<unsigned>(c.input.size()));
        EXPECT_EQ(c.expected, units(*counted));
        // Well-formed text keeps its bytes, malformed text reads as the UTF-8 of its mended units.
        EXPECT_EQ(utf8(s(c.expected)), utf8(made));
        EXPECT_EQ(utf8(s(c.expected)), utf8(counted));
    }
}

TEST(NyxString, ByteLengthIsHonouredWithoutReadingFurther)
{
    // There is no terminating zero here, so a read past the given length would pick up the b or
    // leave the array.
    char const text[] = {'a', '\xC3', '\xA9', 'b'};
    EXPECT_EQ(u"a\uFFFD", units(*NyxString::make(text, 2u))) << "a sequence cut by the length is malformed";
    EXPECT_EQ(u"a\u00E9", units(*NyxString::make(text, "UTF-8", 3)));
    Str plain = NyxString::make("abcdef", 3u);
    EXPECT_EQ(u"abc", units(*plain));
    EXPECT_EQ("abc", utf8(plain));

    NyxString assigned(reinterpret_cast<unsigned short const*>(u"old text"));
    assigned.toUTF8();
    assigned.assignUTF8("h\xC3\xA9llo world", 6);
    EXPECT_EQ(u"h\u00E9llo", units(assigned)) << "the UTF-16 form of the old text is gone";
    EXPECT_EQ("h\xC3\xA9llo", utf8(assigned));
    EXPECT_EQ(5, assigned.length());
}

TEST(NyxString, LoneSurrogatesBecomeReplacementCharactersInUTF8)
{
    // D800 is followed by B and DC00 by the end, so neither forms a pair; each counts as one code
    // point and comes out as EF BF BD, the UTF-8 of U+FFFD.
    std::u16string lone = {u'A', char16_t(0xD800), u'B', char16_t(0xDC00)};
    EXPECT_EQ("A\xEF\xBF\xBD" "B\xEF\xBF\xBD", utf8(s(lone)));
    EXPECT_EQ(4, s(lone)->lengthInCodePoints());
}

TEST(NyxString, ZeroByteEndsTheText)
{
    char const text[] = {'a', 'b', 0, 'c'};
    // Length 4 is an upper bound: the zero at index 2 ends the text first.
    Str made = NyxString::make(text, "UTF-8", 4);
    EXPECT_EQ(2, made->length());
    EXPECT_EQ("ab", utf8(made));
}

TEST(NyxString, CodePages)
{
    Str latin = NyxString::make("caf\xE9", "ISO-8859-1");
    ASSERT_NE(nullptr, latin.get());
    EXPECT_EQ("caf\xC3\xA9", utf8(latin));
    EXPECT_EQ("caf\xE9", bytes(latin->toCodepage("latin1")));
    EXPECT_EQ("caf\x1A", bytes(latin->toAscii())) << "the converter's substitution byte, no error";

    // A code page that is unknown or null gives a null pointer, unlike null text, which makes an
    // empty string. Callers have to check.
    EXPECT_EQ(nullptr, NyxString::make("abc", "no-such-codepage").get());
    EXPECT_EQ(nullptr, latin->toCodepage("no-such-codepage").get());
    EXPECT_EQ(nullptr, latin->toCodepage(nullptr).get());
    EXPECT_EQ(nullptr, NyxString::toUnicode("abc", "no-such-codepage").get());

    // Bytes that are invalid in a code page are substituted, not dropped or over-read.
    Str shiftJis = NyxString::make("a\x81", "Shift_JIS");
    ASSERT_NE(nullptr, shiftJis.get());
    EXPECT_EQ(2, shiftJis->length());
    EXPECT_EQ(u'a', units(*shiftJis)[0]);

    NyxSharedPtr<NyxBuffer<char>> big5 = NyxString::toCodepage(reinterpret_cast<unsigned short const*>(u"\u4E2D"), "Big5");
    ASSERT_NE(nullptr, big5.get());
    EXPECT_EQ(u"\u4E2D", units(*NyxString::make(big5->data(), "Big5")));
    EXPECT_EQ(nullptr, NyxString::toCodepage(reinterpret_cast<unsigned short const*>(u"x"), nullptr).get());
}

TEST(NyxString, ConversionsAreCachedUntilTheTextChanges)
{
    NyxString string(reinterpret_cast<unsigned short const*>(u"h\u00E9llo"));
    auto first = string.toUTF8();
    EXPECT_EQ(first.get(), string.toUTF8().get());
    auto ascii = string.toAscii();
    EXPECT_EQ(ascii.get(), string.toAscii().get());
    auto utf32 = string.toUTF32();
    EXPECT_EQ(utf32.get(), string.toUTF32().get());
    auto unicode = string.toUnicode();

    // From here on new buffers are made, while the old ones stay valid for whoever holds them;
    // writing into a shared buffer would break the checks on first, ascii and unicode below.
    string.append(NyxString("!"));
    EXPECT_NE(first.get(), string.toUTF8().get());
    EXPECT_NE(ascii.get(), string.toAscii().get());
    EXPECT_NE(utf32.get(), string.toUTF32().get());
    EXPECT_EQ("h\xC3\xA9llo", std::string(first->data()));
    EXPECT_EQ("h\x1Allo", std::string(ascii->data()));
    EXPECT_EQ(5u * 4, utf32->length());
    EXPECT_EQ(u"h\u00E9llo", std::u16string(reinterpret_cast<char16_t const*>(unicode->data())))
        << "a buffer handed out keeps its text";
    EXPECT_EQ("h\xC3\xA9llo!", utf8(string));

    // ASCII text has the same bytes in ASCII and in UTF-8, so one buffer could serve both forms;
    // it still must not change in the caller's hands.
    NyxString plain("plain");
    auto plainAscii = plain.toAscii();
    plain.append(NyxString("!"));
    EXPECT_EQ("plain", std::string(plainAscii->data())) << "the ASCII form of ASCII text keeps its text too";
    EXPECT_EQ("plain!", std::string(plain.toAscii()->data()));

    NyxString other("x");
    auto held = other.toUTF8();
    other = "replaced";
    EXPECT_EQ("x", std::string(held->data()));
}

TEST(NyxString, UTF32)
{
    unsigned int const marked[] = {0xFEFF, 0x41, 0};
    EXPECT_EQ("A", utf8(NyxString::make(marked)));
    unsigned int const plain[] = {0x1F600, 0x62, 0};
    Str smiley = NyxString::make(plain);
    EXPECT_EQ(u"\U0001F600b", units(*smiley));
    EXPECT_EQ(1 + 1, smiley->lengthInCodePoints());
    EXPECT_EQ(3, smiley->length());

    auto codePoints = smiley->toUTF32();
    ASSERT_EQ(8u, codePoints->length());
    EXPECT_EQ(0x1F600u, codePoints->data()[0]);
    EXPECT_EQ(0x62u, codePoints->data()[1]);
    EXPECT_EQ(0u, codePoints->data()[2]);

    // One value beyond the range and one surrogate: the A behind them must still arrive, so a bad
    // value does not end the text. numUTF32Chars counts such values too and gives 3.
    unsigned int const invalid[] = {0x110000, 0xD800, 0x41, 0};
    Str replaced = NyxString::make(invalid);
    EXPECT_EQ(u'A', units(*replaced).back());
    EXPECT_EQ(std::u16string::npos, units(*replaced).find(char16_t(0xD800)));

    EXPECT_EQ(3, numUTF32Chars(invalid));
    // marked already begins with FEFF and stays at 2 values, 8 bytes; plain gains one and grows to
    // 3 values, 12 bytes.
    auto once = addUTF32Marker(marked);
    EXPECT_EQ(8u, once->length());
    auto added = addUTF32Marker(plain);
    EXPECT_EQ(12u, added->length());
    EXPECT_EQ(utf32Marker, added->data()[0]);
}

TEST(NyxString, NumberTexts)
{
    struct Case {
        Str made;
        char const* text;
    };
    // The argument's type picks the reading: signed and unsigned char are numbers, so 65 gives
    // "65", while plain char is a character and 'A' gives "A". The two long long limits check that
    // no digit or sign is lost.
    Case const cases[] = {
        {NyxString::make(-5), "-5"},
        {NyxString::make(4000000000u), "4000000000"},
        {NyxString::make(short(-1)), "-1"},
        {NyxString::make((unsigned short)65535), "65535"},
        {NyxString::make((signed char)65), "65"},
        {NyxString::make((unsigned char)200), "200"},
        {NyxString::make('A'), "A"},
        {NyxString::make(LLONG_MIN), "-9223372036854775808"},
        {NyxString::make(ULLONG_MAX), "18446744073709551615"},
        {NyxString::make(1.5), "1.5"},
        {NyxString::make(1e20), "1e+20"},
        {NyxString::make(0.1), "0.1"},
        {NyxString::make(NyxError(NyxCommonErrors::FND_netConnectionRefused)), "FND.0202"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.text, utf8(c.made));
    EXPECT_EQ(1, NyxString::make('\xE9')->length()) << "one invalid UTF-8 byte, kept as it is";
    // Made from a single char the byte survives, whereas the same byte in a zero-ended text would
    // have turned into U+FFFD.
    EXPECT_EQ("\xE9", bytes(NyxString::make('\xE9')->toUTF8()));
}

TEST(NyxString, CopiesAndAssignmentsAreIndependent)
{
    NyxString original(reinterpret_cast<unsigned short const*>(u"\u00FCber"));
    NyxString copy(original);
    Str viaPointer = NyxString::make(NyxString::ConstPtr(Str(new NyxString(original))));
    original.append(NyxString("!"));
    EXPECT_EQ("\xC3\xBC" "ber", utf8(copy));
    EXPECT_EQ("\xC3\xBC" "ber", utf8(viaPointer));
    // Holds when the count is 0: copy is a local that no shared pointer owns, and copying took no
    // count from the source.
    EXPECT_EQ(1, copy.strongReferenceCount() + 1) << "the object part is a new identity";

    copy = original;
    EXPECT_EQ("\xC3\xBC" "ber!", utf8(copy));
    copy = copy;
    EXPECT_EQ("\xC3\xBC" "ber!", utf8(copy));
    unsigned int const utf32[] = {'z', 0};
    copy = utf32;
    EXPECT_EQ("z", utf8(copy));

    NyxSharedPtr<NyxString> cloned = Str(new NyxString("clone me")).clone();
    EXPECT_EQ("clone me", utf8(cloned));
}

TEST(NyxString, Description)
{
    NyxSharedPtr<NyxString> string = s("text");
    EXPECT_STREQ(typeid(NyxString).name(), string->toString(0));
    std::string detailed = string->toString(1);
    char prefix[128];
    // The address printed is that of the NyxObject part, which need not be where the NyxString
    // begins, hence the cast. 1/1 holds because string is the sole owner.
    std::snprintf(prefix, sizeof prefix, "%s@%p (1/1 strong/weak refs): text", typeid(NyxString).name(),
        static_cast<void*>(static_cast<NyxObject*>(string.get())));
    EXPECT_EQ(prefix, detailed);
    EXPECT_EQ(detailed, string->stringRepresentation());
}

TEST(NyxString, CodepageNames)
{
    EXPECT_STREQ("UTF-8", getStandardCodepageName("utf8"));
    EXPECT_NE(nullptr, getStandardCodepageName("ASCII"));
    EXPECT_EQ(nullptr, getStandardCodepageName("no-such-codepage"));
    EXPECT_EQ(nullptr, getStandardCodepageName(nullptr));
}

// Comparison and searching.

TEST(NyxString, Compare)
{
    struct Case {
        char const* left;
        char const* right;
        int caseSensitive;
        int expected;
    };
    // The size of the result matters as well as its sign: 2 or -2 when one side is empty, 1 or -1
    // when both have text. Without case, the sharp s folds to ss, so texts of different length can
    // be equal.
    Case const cases[] = {
        {"", "", 0, 0},
        {"", "", 1, 0},
        {"", "x", 1, -2},
        {"x", "", 1, 2},
        {"ABC", "abc", 1, -1},
        {"ABC", "abc", 0, 0},
        {"abd", "abc", 1, 1},
        {"ab", "abc", 1, -1},
        {"abc", "ab", 1, 1},
        {"Stra\xC3\x9F" "e", "STRASSE", 0, 0},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", 1, 0},
        {"\xC3\xA9", "z", 1, 1},
        {"a\xC3\xA8", "a\xC3\xA9", 1, -1},
        // In UTF-16 units U+10000 (a surrogate pair) comes before U+E000, unlike in UTF-8 bytes.
        {"\xF0\x90\x80\x80", "\xEE\x80\x80", 1, -1},
        {"x\xEE\x80\x80", "x\xF0\x90\x80\x80", 1, 1},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.expected, s(c.left)->compare(*s(c.right), c.caseSensitive)) << c.left << " vs " << c.right;

    // A text held as UTF-16 units against one held as UTF-8 bytes.
    unsigned short const units[] = {'a', 'b', 0xE9, 0};
    EXPECT_EQ(-1, s("abc")->compare(*NyxString::make(units)));
    EXPECT_EQ(1, NyxString::make(units)->compare(*s("abc")));
    EXPECT_EQ(0, NyxString::make(units)->compare(*s("ab\xC3\xA9")));

    // A null string sorts below the others, even the empty one, so the result is 2 and not 0.
    EXPECT_EQ(2, s("x")->compare(NyxString::ConstPtr()));
    EXPECT_EQ(2, s("")->compare(NyxString::ConstPtr()));
    EXPECT_EQ(2, s("")->compareNoCase(NyxString::ConstPtr()));
    NyxString same("a");
    EXPECT_TRUE(same == same);
    EXPECT_FALSE(same != same);
    EXPECT_TRUE(*s("a") == *s("a"));
    EXPECT_TRUE(*s("a") != *s("A"));
}

TEST(NyxString, OrderingForMaps)
{
    // On shared pointers < compares the texts, not the addresses; null comes first, and case
    // counts: B (42 hex) is before a (61 hex).
    EXPECT_TRUE(s("") < s("a"));
    EXPECT_FALSE(s("a") < s(""));
    EXPECT_FALSE(s("a") < NyxString::ConstPtr());
    EXPECT_TRUE(NyxString::ConstPtr(s("B")) < s("a"));

    std::map<NyxString::ConstPtr, int, NyxString::less> exact;
    exact[s("Key")] = 1;
    exact[s("key")] = 2;
    exact[s("Key")] = 3;
    EXPECT_EQ(2u, exact.size());
    EXPECT_EQ(3, exact[s("Key")]);

    std::map<NyxString::ConstPtr, int, NyxString::less_ci> folded;
    folded[s("Content-Type")] = 1;
    folded[s("content-type")] = 2;
    EXPECT_EQ(1u, folded.size());
}

TEST(NyxString, PrefixAndSuffix)
{
    Str text = s("abcdef");
    EXPECT_TRUE(text->startsWith(*s("abc")));
    EXPECT_FALSE(text->startsWith(*s("abd")));
    // An empty prefix does not match, not even an empty text, and a null one does not either.
    EXPECT_FALSE(text->startsWith(*s("")));
    EXPECT_FALSE(s("")->startsWith(*s("")));
    EXPECT_FALSE(s("ab")->startsWith(*s("abc")));
    EXPECT_TRUE(text->endsWith(*s("def")));
    EXPECT_TRUE(text->endsWith(*text));
    EXPECT_FALSE(text->endsWith(*s("abcdefg")));
    EXPECT_FALSE(text->endsWith(NyxString::ConstPtr()));
    EXPECT_FALSE(text->startsWith(NyxString::ConstPtr()));
}

TEST(NyxString, FindAndFindLast)
{
    Str text = s("abcbc");
    struct Case {
        bool last;
        char const* needle;
        int start;
        int expected;
    };
    // Indexes are into abcbc, with bc at 1 and 3. For findLast the whole match has to lie at or
    // before start: from 3 the match at 3 to 4 does not fit, so 1 is found, and from 4 it does.
    // The negative starts here search the whole text. A findLast start equal to the length, 5, is
    // still accepted, but 6 gives -1.
    Case const cases[] = {
        {false, "bc", -1, 1},
        {false, "bc", 2, 3},
        {false, "bc", -5, 1},
        {false, "bc", 5, -1},
        {false, "bc", 6, -1},
        {false, "zz", 0, -1},
        {false, "", 0, -1},
        {true, "bc", 3, 1},
        {true, "bc", 4, 3},
        {true, "bc", -1, 3},
        {true, "bc", 5, 3},
        {true, "bc", 6, -1},
        {true, "ab", 0, -1},
        {true, "a", 0, 0},
    };
    for (auto const& c : cases) {
        auto needle = NyxString::ConstPtr(s(c.needle));
        int found = c.last ? text->findLast(needle, c.start) : text->find(needle, c.start);
        EXPECT_EQ(c.expected, found) << (c.last ? "findLast " : "find ") << c.needle << " from " << c.start;
    }
    EXPECT_EQ(-1, text->find(NyxString::ConstPtr()));
    EXPECT_EQ(-1, s("")->find(NyxString::ConstPtr(s("a"))));

    EXPECT_EQ(2, text->find('c'));
    EXPECT_EQ(4, text->findLast('c'));
    EXPECT_EQ(-1, text->find('\0'));
    EXPECT_EQ(3, text->find(static_cast<unsigned short>('b'), 2));
    EXPECT_EQ(-1, text->find(static_cast<unsigned short>(0)));
    EXPECT_EQ(-1, text->findLast(static_cast<unsigned short>(0)));

    // Units are x at 0, a pair at 1 and 2, y at 3, a pair at 4 and 5; a code point is found at the
    // first unit of its pair.
    Str emoji = s(u"x\U0001F600y\U0001F600");
    EXPECT_EQ(1, emoji->find(0x1F600u));
    EXPECT_EQ(4, emoji->findLast(0x1F600u));
    EXPECT_EQ(-1, emoji->find(0u));
    EXPECT_EQ(3, emoji->find(static_cast<unsigned int>('y')));
}

TEST(NyxString, SubstringRangeRule)
{
    struct Case {
        int start;
        int count;
        int adjustedStart;
        int adjustedCount;
    };
    // For length 6 a negative start counts from the end, and a negative count becomes 7 + count,
    // so -1 is all six and -2 is five. The range is then cut to the text: (-10, 5) is -4 up to 1,
    // which leaves (0, 1), and (-7, -1) is -1 up to 5, which leaves (0, 5). The INT_MIN and
    // INT_MAX rows demand that the sums do not overflow.
    Case const cases[] = {
        {2, 3, 2, 3}, {2, 100, 2, 4}, {0, -1, 0, 6}, {-3, -1, 3, 3}, {-3, 2, 3, 2}, {-1, 1, 5, 1},
        {4, -1, 4, 2}, {-7, -1, 0, 5}, {-10, 5, 0, 1}, {-100, 3, 0, 0}, {10, 2, 6, 0}, {0, -2, 0, 5},
        {INT_MIN, INT_MIN, 0, 0}, {INT_MAX, INT_MAX, 6, 0}, {INT_MIN, INT_MAX, 0, 5}, {0, INT_MAX, 0, 6},
    };
    Str text = s("abcdef");
    for (auto const& c : cases) {
        int start = c.start;
        int count = c.count;
        text->adjustSubstringRange(start, count);
        EXPECT_EQ(c.adjustedStart, start) << "(" << c.start << ", " << c.count << ")";
        EXPECT_EQ(c.adjustedCount, count) << "(" << c.start << ", " << c.count << ")";
    }
    EXPECT_EQ("def", utf8(text->substring(-3, -1)));
    EXPECT_EQ("", utf8(text->substring(10, 2)));
    Str empty = s("");
    Str fromEmpty = empty->substring(0, 3);
    EXPECT_NE(empty.get(), fromEmpty.get());
    EXPECT_TRUE(fromEmpty->isEmpty());
}

// Editing.

TEST(NyxString, FindAndReplace)
{
    struct Case {
        char const* text;
        int start;
        int count;
        char const* needle;
        char const* replacement;
        char const* expected;
    };
    // Matches are taken from the left without overlap, so aaa gives ba, and the replacement is not
    // searched again, so aa gives aaaa and stops. A match must lie wholly in the range: in abab,
    // (0, 3) leaves the second ab, which ends at 4, while (0, 4) replaces both.
    Case const cases[] = {
        {"aaa", 0, 3, "aa", "b", "ba"},
        {"aa", 0, 2, "a", "aa", "aaaa"},
        {"abab", 0, 2, "ab", "x", "xab"},
        {"abab", 0, 3, "ab", "x", "xab"},
        {"abab", 0, 4, "ab", "x", "xx"},
        {"abab", 1, -1, "ab", "x", "abx"},
        {"abab", 4, 1, "ab", "x", "abab"},
        {"abAB", 0, 4, "ab", "", "AB"},
        {"", 0, 1, "a", "b", ""},
        {"abc", 0, 3, "", "x", "abc"},
    };
    for (auto const& c : cases) {
        NyxString text(c.text);
        text.findAndReplace(c.start, c.count, *s(c.needle), *s(c.replacement));
        EXPECT_EQ(c.expected, utf8(text)) << c.text << " (" << c.start << ", " << c.count << ")";
    }
    NyxString whole("one two one");
    whole.findAndReplace(*s("one"), *s("1"));
    EXPECT_EQ("1 two 1", utf8(whole));
    whole.findAndReplace(NyxString::ConstPtr(), NyxString::ConstPtr(s("x")));
    EXPECT_EQ("1 two 1", utf8(whole));
}

TEST(NyxString, Replace)
{
    struct Case {
        char const* text;
        int start;
        int count;
        char const* replacement;
        char const* expected;
    };
    // The range follows the substring rule: (-2, -1) in abcdef becomes (4, 2) and replaces ef, and
    // (10, 5) becomes (6, 0), which appends. A count of 0 inserts.
    Case const cases[] = {
        {"abcdef", 1, 2, "XY", "aXYdef"},
        {"abcdef", -2, -1, "!", "abcd!"},
        {"abcdef", 10, 5, "+", "abcdef+"},
        {"abc", 0, 0, ">", ">abc"},
        {"", 7, 9, "new", "new"},
    };
    for (auto const& c : cases) {
        NyxString text(c.text);
        text.replace(c.start, c.count, *s(c.replacement));
        EXPECT_EQ(c.expected, utf8(text)) << c.text;
    }
    NyxString unchanged("abc");
    // A null replacement means no edit, not a deletion.
    unchanged.replace(0, 1, NyxString::ConstPtr());
    EXPECT_EQ("abc", utf8(unchanged));
}

// One in-place edit over a table of texts and what it should make of them.
struct EditCase {
    std::u16string text;
    std::u16string expected;
};

// Takes the edit as a member pointer and reads the text through the reference it returns, so each
// edit passed here has to return the edited string.
void expectEdits(NyxString& (NyxString::*edit)(), std::initializer_list<EditCase> cases)
{
    for (auto const& c : cases) {
        Str text = s(c.text);
        EXPECT_EQ(c.expected, units(((*text).*edit)()));
    }
}

TEST(NyxString, Trim)
{
    // The no-break spaces 00A0, 2007 and 202F stay, while the other spaces and separators here,
    // with controls such as 001C and 001F, go. Trimming stops at the first unit that is not one of
    // them, so inner spaces stay.
    expectEdits(&NyxString::trim, {
        {u" \t\u3000 ", u""},
        {u"\u00A0x\u00A0", u"\u00A0x\u00A0"},
        {u"\n\u2028 mid dle \u205F\r", u"mid dle"},
        {u"\u2007x\u202F", u"\u2007x\u202F"},
        {u" \U0001F600 ", u"\U0001F600"},
        {u"\u0085\u1680\u180E\u2000\u2006\u2008\u200A\u001Cx\u001F", u"x"},
        {u"", u""},
    });
}

TEST(NyxString, CaseMapping)
{
    // Ten units become eleven, as the sharp s turns into SS; going back to lowercase gives ss, so
    // the original is not restored. Both calls edit text in place.
    Str text = s("Stra\xC3\x9F" "e \xC3\x89t\xC3\xA9");
    EXPECT_EQ("STRASSE \xC3\x89T\xC3\x89", utf8(text->toUppercase()));
    EXPECT_EQ(11, text->length()) << "the full mapping may lengthen the text";
    EXPECT_EQ("strasse \xC3\xA9t\xC3\xA9", utf8(text->toLowercase()));
    std::string longText(3000, 'q');
    EXPECT_EQ(std::string(3000, 'Q'), utf8(s(longText.c_str())->toUppercase()));
    EXPECT_TRUE(s("")->toUppercase().isEmpty());
}

TEST(NyxString, ReverseKeepsSurrogatePairsInOrder)
{
    // Units are turned round but a pair keeps its high half first; swapped halves would be two
    // lone surrogates.
    expectEdits(&NyxString::reverse, {
        {u"abc", u"cba"},
        {u"\U0001F600", u"\U0001F600"},
        {u"ab\U0001F600", u"\U0001F600ba"},
        {u"\U0001F600x\U0001F601", u"\U0001F601x\U0001F600"},
        {u"x", u"x"},
    });
}

TEST(NyxString, PaddingAddsUnits)
{
    Str text = s("7");
    // The number is how many units are added, not a width to reach: 2 turns 7 into 007.
    text->padStart(2, '0');
    EXPECT_EQ("007", utf8(text));
    text->padEnd(3);
    EXPECT_EQ("007   ", utf8(text));
    text->padStart(0);
    EXPECT_EQ("007   ", utf8(text));
    EXPECT_EQ(u"\u00B7\u00B7", units(s("")->padEnd(2, 0xB7)));
}

TEST(NyxString, AppendKeepsFormsInStep)
{
    NyxString left("caf");
    left.append(NyxString("\xC3\xA9"));
    EXPECT_EQ("caf\xC3\xA9", utf8(left));
    EXPECT_EQ(4, left.length());

    NyxString units16(reinterpret_cast<unsigned short const*>(u"\u4E2D"));
    units16.append(NyxString("x"));
    units16.append(*s("y"));
    EXPECT_EQ("\xE4\xB8\xAD" "xy", utf8(units16));

    NyxString self("ab");
    // With itself on both sides + leaves the text alone, whereas append doubles it; with another
    // string, + does change its left side.
    self + self;
    EXPECT_EQ("ab", utf8(self));
    self.append(self);
    EXPECT_EQ("abab", utf8(self));
    self + NyxString("c");
    EXPECT_EQ("ababc", utf8(self));
    self.append(NyxString::ConstPtr());
    EXPECT_EQ("ababc", utf8(self));
}

TEST(NyxString, Concatenation)
{
    Str left = s("left");
    NyxString::ConstPtr right = s("right");
    // Between shared pointers + makes a new string, takes null as empty and leaves both operands
    // as they were, unlike + on the strings themselves.
    EXPECT_EQ("leftright", utf8(left + right));
    EXPECT_EQ("left", utf8(left + Str()));
    EXPECT_EQ("right", utf8(Str() + right));
    EXPECT_EQ("rightleft", utf8(right + left));
    EXPECT_EQ("left", utf8(left)) << "operands do not change";
}

} // namespace
