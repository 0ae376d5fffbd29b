/*
 * Checks the C string helpers for splitting, unquoting, trimming, quoting and appending. Several
 * of them take writable text, so the tests hand them a std::string copy of each literal and look
 * at the result while that copy is alive. The appending test instead starts from a null pointer
 * and frees the grown string itself.
 */
#include "kvb/KVBStringUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes the text by value because split gets it as writable memory. The pieces are read as C
// strings and copied out before that memory goes away. The extra slot keeps the array from being
// empty when max is 0.
std::vector<std::string> splitOf(std::string text, char const* separator, unsigned max)
{
    std::vector<char*> pieces(max + 1);
    unsigned const count = split(text.data(), separator, pieces.data(), max);
    return std::vector<std::string>(pieces.begin(), pieces.begin() + count);
}

// Five pieces come from the four separators of "/a//b/". At max 2 the last piece is "b", not
// "b/c": the remainder is dropped.
TEST(KVBStringUtils, SplitKeepsEmptyPiecesAndStopsAtMax)
{
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(splitOf("a/b/c", "/", 32), (Pieces{"a", "b", "c"}));
    EXPECT_EQ(splitOf("a/b/c", "/", 2), (Pieces{"a", "b"}));
    EXPECT_EQ(splitOf("", "/", 32), (Pieces{""}));
    EXPECT_EQ(splitOf("/a//b/", "/", 32), (Pieces{"", "a", "", "b", ""}));
    EXPECT_EQ(splitOf("a::b:c", "::", 32), (Pieces{"a", "b:c"}));
    EXPECT_EQ(splitOf("a/b", "/", 0), Pieces{});
}

struct Rewrite {
    char const* input;
    char const* output;
};

TEST(KVBStringUtils, DequoteUnwrapsOneQuotedText)
{
    // Text after the closing quote is dropped, a missing closing quote is accepted, and a lone
    // backslash at the end vanishes. Text that does not begin with a quote stays as it is.
    Rewrite const cases[] = {
        {"\"abc\"", "abc"},
        {"'a\\'b' rest", "a'b"},
        {"\"a\\\\b\\", "a\\b"},
        {"\"open", "open"},
        {"plain \"x\"", "plain \"x\""},
        {"", ""},
    };
    for (auto const& c : cases) {
        std::string text = c.input;
        EXPECT_STREQ(dequote(text.data()), c.output) << c.input;
    }
    EXPECT_EQ(dequote(nullptr), nullptr);
}

TEST(KVBStringUtils, ChompTrimsCLocaleWhiteSpace)
{
    Rewrite const cases[] = {{" \t\na b\v\f\r ", "a b"}, {"   ", ""}, {"x", "x"}, {"\xC2\xA0x", "\xC2\xA0x"}};
    for (auto const& c : cases) {
        std::string text = c.input;
        chomp(text.data());
        // Read through c_str, since chomp shortens the characters but not the size the std::string
        // reports.
        EXPECT_STREQ(text.c_str(), c.output) << c.input;
    }
}

TEST(KVBStringUtils, QuoteEscapesOnlyTheQuote)
{
    auto quoted = [](char const* text) {
        NyxSharedPtr<NyxBuffer<char>> out = quote(text, '\'', '\\');
        return std::string(out->data(), out->length());
    };
    EXPECT_EQ(quoted("it's \"x\""), "'it\\'s \"x\"'");
    EXPECT_EQ(quoted(nullptr), "''");
}

TEST(KVBStringUtils, AppendGrowsAHeapString)
{
    // The address of the pointer is passed because the first append allocates and later ones may
    // move the block. Negative lengths and null pieces add nothing.
    char* text = nullptr;
    strAppend(&text, "ab");
    strAppendLen(&text, "cdef", 2);
    strAppendLen(&text, "g\0hi", 4);
    strAppendLen(&text, "zz", -3);
    strAppend(&text, nullptr);
    strAppendLen(&text, nullptr, 3);
    EXPECT_STREQ(text, "abcdg");
    MPFree(text);
}

} // namespace
