/*
 * Pins down the exact text the JSON generator writes for containers, scalars and keys, and the
 * cases in which it gives no text. Most tests build a small tree with the support helpers and
 * compare its whole output, so a change in spacing, escaping or number format shows up here. The
 * others call the generator directly to look at its error or at the static kvbToJSON().
 */
#include "kvb/tests/KVBTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>

namespace {

TEST(KVBJSONGenerator, WritesContainersIndentedLineByLine)
{
    EXPECT_EQ(json(map({{"count", integer(2)}, {"tags", list({boolean(1), null()})}})),
              "{\n"
              "  \"count\": 2,\n"
              "  \"tags\": [\n"
              "    true,\n"
              "    null\n"
              "  ]\n"
              "}");
    // Empty containers keep the line break between their brackets. When nested, the closing
    // bracket is indented like the opening one.
    EXPECT_EQ(json(list({})), "[\n]");
    EXPECT_EQ(json(map({})), "{\n}");
    EXPECT_EQ(json(list({list({integer(1), integer(2)}), list({})})),
              "[\n"
              "  [\n"
              "    1,\n"
              "    2\n"
              "  ],\n"
              "  [\n"
              "  ]\n"
              "]");
}

struct ScalarCase {
    Value value;
    char const* text;
};

TEST(KVBJSONGenerator, WritesScalarsExactly)
{
    // Any non-zero boolean is true, and both an absent value and an explicit null give null. A
    // whole double keeps its ".0", which sets it apart from an integer, and 0.1 + 0.2 needs 17
    // digits to stay distinct from 0.3. Control characters below 0x20 are escaped, while 0x7F and
    // non-ASCII text pass through unchanged. A string value holding a null reference gives empty
    // quotes.
    ScalarCase const cases[] = {
        {integer(-5), "-5"},
        {integer(LLONG_MIN), "-9223372036854775808"},
        {integer(5'000'000'000), "5000000000"},
        {boolean(5), "true"},
        {boolean(0), "false"},
        {null(), "null"},
        {Value(), "null"},
        {real(3.0), "3.0"},
        {real(-0.0), "-0.0"},
        {real(0.1), "0.1"},
        {real(1e20), "1e+20"},
        {real(3.14159265), "3.14159265"},
        {real(0.1 + 0.2), "0.30000000000000004"},
        {real(DBL_MAX), "1.7976931348623157e+308"},
        {real(5e-324), "5e-324"},
        {text("plain"), "\"plain\""},
        {text("q\" b\\ n\n"), "\"q\\\" b\\\\ n\\n\""},
        {text("\b\r\t\x01\x1f\x7f"), "\"\\b\\r\\t\\u0001\\u001f\x7f\""},
        {text("caf\xC3\xA9 \xF0\x9F\x98\x80"), "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
        {Value(new KVBString(NyxSharedPtr<NyxString>())), "\"\""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(json(c.value), c.text);
}

TEST(KVBJSONGenerator, EscapesKeysLikeStrings)
{
    EXPECT_EQ(json(map({{"a\"b\n", integer(1)}})), "{\n  \"a\\\"b\\n\": 1\n}");
}

TEST(KVBJSONGenerator, RefusesNumbersWithoutJSONForm)
{
    // The bad number follows a good one inside a list, so the null result shows that no partial
    // text is handed out.
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        NyxError error;
        EXPECT_EQ(KVBJSONGenerator().generate(list({integer(1), real(bad)}), error).get(), nullptr);
        EXPECT_EQ(codeOf(error), "FND.0002");
    }
    // toString() has no such restriction and still prints an infinity.
    EXPECT_TRUE(std::string(real(HUGE_VAL)->toString(1)).ends_with("(Double): inf"));
}

TEST(KVBJSONGenerator, DoesNothingWithAHeldError)
{
    NyxError error(KVBErrors::KVB_dataTypeMismatch);
    EXPECT_EQ(KVBJSONGenerator().generate(integer(1), error).get(), nullptr);
    EXPECT_EQ(codeOf(error), "KVB.0017");
}

TEST(KVBJSONGenerator, WritesANamedValueByItsParent)
{
    auto named = [](Value const& parent, int depth) {
        NyxSharedPtr<NyxBuffer<char>> out(new NyxBuffer<char>());
        EXPECT_TRUE(KVBJSONGenerator::kvbToJSON(out, NyxString::make("k"), parent, integer(1), depth));
        return std::string(out->data(), out->length());
    };
    // The parent decides the form: a map gives a JSON member, indented two spaces per level of
    // depth, and a list drops the name. Without a parent, or with a scalar one, the name is joined
    // by " = ".
    EXPECT_EQ(named(map({}), 1), "  \"k\": 1");
    EXPECT_EQ(named(list({}), 0), "1");
    EXPECT_EQ(named(Value(), 0), "\"k\" = 1");
    EXPECT_EQ(named(integer(0), 0), "\"k\" = 1");
}

} // namespace
