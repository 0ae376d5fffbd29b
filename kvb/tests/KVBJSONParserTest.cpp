/*
 * Parses JSON texts and mostly checks the outcome as one string: reparsed feeds a text to the
 * parser as a stream and has the generator write the resulting tree, or gives the error code in
 * angle brackets. The tables of inputs and expected texts rest on that path, so they exercise
 * parser and generator together. Other tests hold on to the tree itself to check kinds, lifetimes
 * and use from two threads, or drive the parser with a scripted stream to pin down how it treats
 * short, empty and failing reads.
 */
#include "kvb/tests/KVBTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// Makes a new parser for each call, so no limit or state carries over from an earlier text. The
// error goes in as well as out: one that is already set makes the parse return null and is kept.
Value parse(NyxSharedPtr<NyxStream> const& stream, NyxError& error)
{
    NyxSharedPtr<NyxString> unused;
    return KVBJSONParser().parse(stream, unused, error);
}

// The generator's text for the parse of `input`, or "<error CODE>".
std::string reparsed(std::string const& input)
{
    NyxError error;
    Value tree = parse(streamOf(input), error);
    // A JSON null is parsed into an object of its own, so a null pointer here means failure and
    // nothing else.
    return tree.get() ? json(tree) : "<error " + codeOf(error) + ">";
}

// Nests depth lists with the innermost one empty: 2 gives [[]].
std::string deepList(int depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

// The input is a std::string so that it can carry NUL bytes. The output is compared as a C string,
// so a NUL expected in the result has to be written as its escape.
struct RoundTrip {
    std::string input;
    char const* output;
};

TEST(KVBJSONParser, ParsedTextGeneratesBack)
{
    // Whole numbers stay integers while they fit in 64 signed bits: 9007199254740993 is 2^53 + 1,
    // which would lose its last digit as a double. Past that range they become doubles, so
    // 18446744073709551615 comes back rounded to 2^64, with a .0 that marks its kind. For a
    // repeated key the last value wins, unlike KVBMap::add, which keeps the first. Keys come back
    // sorted, and an escaped surrogate pair comes back as the four UTF-8 bytes of one character.
    RoundTrip const cases[] = {
        {"null", "null"},
        {" true ", "true"},
        {"-12", "-12"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"9007199254740993", "9007199254740993"},
        {"9223372036854775808", "9223372036854775808.0"},
        {"18446744073709551615", "18446744073709551616.0"},
        {"[18446744073709551616]", "[\n  18446744073709551616.0\n]"},
        {"-9223372036854775809", "-9223372036854775808.0"},
        {"[-100000000000000000000, \"-100000000000000000000\", 1e300]", "[\n  -1e+20,\n  \"-100000000000000000000\",\n  1e+300\n]"},
        {"{\"\\\"\": 100000000000000000000}", "{\n  \"\\\"\": 1e+20\n}"},
        {"1.5", "1.5"},
        {"3.0", "3.0"},
        {"1E20", "1e+20"},
        {"0.1", "0.1"},
        {"\"a\\\"b\\\\c\\nd\\/\"", "\"a\\\"b\\\\c\\nd/\""},
        {"\"\\u00e9\\ud83d\\ude00\\u001F\"", "\"\xC3\xA9\xF0\x9F\x98\x80\\u001f\""},
        {"[]", "[\n]"},
        {"{}", "{\n}"},
        {"{\"b\":1,\"a\":[true,null,{}]}", "{\n  \"a\": [\n    true,\n    null,\n    {\n    }\n  ],\n  \"b\": 1\n}"},
        {"{\"a\":1,\"a\":2}", "{\n  \"a\": 2\n}"},
        {"[{\"a\":1,\"a\":\"s\"},[null,true,\"t\",2.5],[]]",
         "[\n  {\n    \"a\": \"s\"\n  },\n  [\n    null,\n    true,\n    \"t\",\n    2.5\n  ],\n  [\n  ]\n]"},
        {"\"a\\u0000b\"", "\"a\\u0000b\""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(reparsed(c.input), c.output) << c.input;
}

TEST(KVBJSONParser, BuildsEachKind)
{
    NyxError error;
    // The kind follows from how the number is written: 7 has to become an Integer and 2.5 a
    // Double.
    Value tree = parse(streamOf("{\"b\":false,\"d\":2.5,\"i\":7,\"l\":[],\"m\":{},\"n\":null,\"s\":\"x\"}"), error);
    ASSERT_NE(tree.get(), nullptr) << codeOf(error);
    EXPECT_TRUE(tree->has("b", KVBObject::Bool));
    EXPECT_TRUE(tree->has("d", KVBObject::Double));
    EXPECT_TRUE(tree->has("i", KVBObject::Integer));
    EXPECT_TRUE(tree->has("l", KVBObject::List));
    EXPECT_TRUE(tree->has("m", KVBObject::Map));
    EXPECT_TRUE(tree->has("n", KVBObject::Null));
    EXPECT_TRUE(tree->has("s", KVBObject::String));
}

TEST(KVBJSONParser, DoublesReadBackExactly)
{
    // Compared with ==, so the generator must write enough digits: 0.1 + 0.2 needs 17 of them.
    // Whole values such as 3.0 must also keep a mark of their kind, since a plain 3 would be read
    // back as an Integer and fail isDouble. 5e-324 and DBL_MAX are the smallest and largest
    // positive doubles.
    for (double value : {3.0, 0.1 + 0.2, 1.0 / 3, -2.5e-300, 5e-324, DBL_MAX, 123456789012345680.0}) {
        NyxError error;
        Value back = parse(streamOf(json(real(value))), error);
        ASSERT_TRUE(back.get() && back->isDouble()) << json(real(value));
        EXPECT_EQ(kvbCast<KVBDouble>(back.get())->value(), value);
    }
}

// The code is bare here; the loops put it into the "<error CODE>" form that reparsed returns.
struct Failure {
    std::string input;
    char const* code;
};

TEST(KVBJSONParser, InvalidTextGetsItsCode)
{
    // KVB.0103 means that the text ended too soon, KVB.0101 that a wrong byte or value stands in
    // it. A lone \xE2 at the end is therefore unfinished, while \xE2\x82 followed by the closing
    // quote is wrong. When a bad string byte comes before an unfinished end, as in the case with
    // \xFF and no closing bracket, KVB.0103 is expected. Numbers too large for a double, such as
    // 1e400, are refused rather than turned into infinity. Maps count towards maxDepth as lists
    // do, so one map around maxDepth lists is a level too deep.
    Failure const cases[] = {
        {"[1, 2", "KVB.0103"},
        {"{\"a\":", "KVB.0103"},
        {"\"open", "KVB.0103"},
        {"   ", "KVB.0103"},
        {"[1,, 2]", "KVB.0101"},
        {"[1,]", "KVB.0101"},
        {"{\"a\":1,}", "KVB.0101"},
        {"[1] x", "KVB.0101"},
        {"[1][2]", "KVB.0101"},
        {"'a'", "KVB.0101"},
        {"\"\\x\"", "KVB.0101"},
        {"\"\xFF\"", "KVB.0101"},
        {"\"\xC0\xAF\"", "KVB.0101"},
        {"\"\xE2\x82\"", "KVB.0101"},
        {"{\"\xED\xA0\x80\":1}", "KVB.0101"},
        {"\"\xE2", "KVB.0103"},
        {"[\"\xFF\", 1", "KVB.0103"},
        {"\"\\ud800\"", "KVB.0101"},
        {"\"\\udc00 \"", "KVB.0101"},
        {"\"\\ud800\\u0041\"", "KVB.0101"},
        {"NaN", "KVB.0101"},
        {"[-Infinity]", "KVB.0101"},
        {"1e400", "KVB.0101"},
        {"[1, \"x\", 1e400]", "KVB.0101"},
        {"{\"a\": {\"b\": [2, -1e400]}, \"c\": 3}", "KVB.0101"},
        {deepList(KVBJSONParser::maxDepth + 1), "KVB.0104"},
        {"{\"a\":" + deepList(KVBJSONParser::maxDepth) + "}", "KVB.0104"},
        {deepList(100000), "KVB.0104"},
    };
    // The message shows 40 characters at most, as the deepest input is 200000 long.
    for (auto const& c : cases)
        EXPECT_EQ(reparsed(c.input), std::string("<error ") + c.code + ">") << c.input.substr(0, 40);
}

// Texts along RFC 8259's grammar: each rule's forms that it allows, then what it forbids.
TEST(KVBJSONParser, AcceptsExactlyWhatTheGrammarAllows)
{
    std::string const allowed[] = {
        // value = false / null / true / object / array / number / string, with ws around it
        "false", "null", "true", "{}", "[]", "0", "\"\"", " \t\n\r[ \t\n\r] \t\n\r",
        // number = [ minus ] int [ frac ] [ exp ]; int = zero / ( digit1-9 *DIGIT )
        "-0", "10", "-1.5", "0.0", "1e5", "1E+5", "1e-5", "0e0", "-0.0e-0", "123456.789E10",
        // object and array members
        "{\"a\":1}", "{ \"a\" : 1 , \"b\" : [ ] }", "[1,\"a\",true,null,{},[]]",
        // char = unescaped / escape ( \" \\ \/ \b \f \n \r \t uXXXX ), a pair for a surrogate
        "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\u0041\\u00e9\\uD83D\\uDE00\"", "\"\\u0000\"",
        "\"\x7f \xC3\xA9 \xF0\x9F\x98\x80\"", "{\"\\u0041\":1}", "{\"\xC3\xA9\":\"\xF0\x9F\x98\x80\"}",
        deepList(KVBJSONParser::maxDepth),
    };
    // rfind with position 0 tests the start of the text only. A string value cannot be mistaken
    // for an error, because its text begins with a quote.
    for (auto const& text : allowed)
        EXPECT_EQ(reparsed(text).rfind("<error", 0), std::string::npos) << text.substr(0, 40);

    // Where a number or literal breaks off decides the code: "1." ends where a digit is due and
    // gives KVB.0103, while in "[1.]" a bracket stands in that place and gives KVB.0101. In the
    // same way "nul" is unfinished and "nulL" is wrong. A text of no bytes has its own code,
    // KVB.0102, but one of blanks alone gives KVB.0103.
    Failure const forbidden[] = {
        // int: no leading zero, no plus, digits required; frac and exp need digits
        {"01", "KVB.0101"}, {"-01", "KVB.0101"}, {"00", "KVB.0101"}, {"+1", "KVB.0101"}, {".5", "KVB.0101"},
        {"-.5", "KVB.0101"}, {"1.e5", "KVB.0101"}, {"1.5.2", "KVB.0101"}, {"0x10", "KVB.0101"},
        {"1e+-2", "KVB.0101"}, {"[1.]", "KVB.0101"}, {"[1e]", "KVB.0101"}, {"[-]", "KVB.0101"},
        {"1.", "KVB.0103"}, {"1e", "KVB.0103"}, {"-", "KVB.0103"},
        // literals are lower case and whole
        {"TRUE", "KVB.0101"}, {"nul", "KVB.0103"}, {"nulL", "KVB.0101"}, {"truex", "KVB.0101"},
        // strings: double quotes only, no raw control characters, known escapes only
        {"'a'", "KVB.0101"}, {"\"a\tb\"", "KVB.0101"}, {"\"a\nb\"", "KVB.0101"}, {"\"\x01\"", "KVB.0101"},
        {"\"\\a\"", "KVB.0101"}, {"\"\\u12G4\"", "KVB.0101"}, {"\"\\U0041\"", "KVB.0101"},
        {"\"\\uD83D\\n\"", "KVB.0101"}, {"\"\\uD83Dx\"", "KVB.0101"}, {"\"\\u12", "KVB.0103"},
        // objects: string keys, a colon, a value after each comma; arrays likewise
        {"{a:1}", "KVB.0101"}, {"{\"a\" 1}", "KVB.0101"}, {"{1:1}", "KVB.0101"}, {"{\"a\":}", "KVB.0101"},
        {"{,}", "KVB.0101"}, {"[,]", "KVB.0101"}, {"[1 2]", "KVB.0101"}, {"[1;2]", "KVB.0101"},
        // one value and nothing after it, no comments, no byte-order mark, no other white space
        {"1 2", "KVB.0101"}, {"[]]", "KVB.0101"}, {"/* c */ 1", "KVB.0101"}, {"[1] // c", "KVB.0101"},
        {"\xEF\xBB\xBF[]", "KVB.0101"}, {"\f[]", "KVB.0101"}, {"[\v]", "KVB.0101"}, {"", "KVB.0102"},
    };
    for (auto const& c : forbidden)
        EXPECT_EQ(reparsed(c.input), std::string("<error ") + c.code + ">") << c.input.substr(0, 40);
}

// The parser reads every byte it is given: a NUL byte is no white space and no string character,
// so it ends nothing and is refused wherever it stands; an escaped NUL is kept in a value, and in a
// key, which a map cannot hold, it gets its own code.
TEST(KVBJSONParser, NulBytesAreRefusedAndEscapedNulsKeptInValues)
{
    using namespace std::string_literals;
    // The s suffix keeps the bytes from the first NUL on: "123\0"s has four bytes, where a plain
    // literal would arrive as "123" and parse well. Rows without a raw NUL can do without it.
    RoundTrip const cases[] = {
        {"123\0"s, "<error KVB.0101>"},
        {"[1]\0"s, "<error KVB.0101>"},
        {"{\"a\":1}\0{\"b\":2}"s, "<error KVB.0101>"},
        {"[1]\0[2]"s, "<error KVB.0101>"},
        {"\0"s, "<error KVB.0101>"},
        {"\0 1"s, "<error KVB.0101>"},
        {" \0"s, "<error KVB.0101>"},
        {"[1,\0 2]"s, "<error KVB.0101>"},
        {"[1\0"s, "<error KVB.0101>"},
        {"tr\0e"s, "<error KVB.0101>"},
        {"\"a\0b\""s, "<error KVB.0101>"},
        {"{\"a\0\":1}"s, "<error KVB.0101>"},
        {"\"\\\0\""s, "<error KVB.0101>"},
        {"\"\\u00\0\0\""s, "<error KVB.0101>"},
        {"\"a\\u0000b\"", "\"a\\u0000b\""},
        {"{\"s\":[\"\\u0000\", \"\\u0000\\u0000\"]}", "{\n  \"s\": [\n    \"\\u0000\",\n    \"\\u0000\\u0000\"\n  ]\n}"},
        {"{\"\\u0000\":1}", "<error KVB.0105>"},
        {"{\"a\\u0000\":1}", "<error KVB.0105>"},
        {"[{\"ok\":1},{\"a\\u0000b\":\"\\u0000\"}]", "<error KVB.0105>"},
    };
    // PrintToString writes NUL bytes as escapes, so the inputs can be told apart in a failure
    // message.
    for (auto const& c : cases)
        EXPECT_EQ(reparsed(c.input), c.output) << testing::PrintToString(c.input);
}

TEST(KVBJSONParser, AStringValueKeepsAnEscapedNul)
{
    NyxError error;
    Value tree = parse(streamOf("{\"s\":\"a\\u0000b\"}"), error);
    ASSERT_NE(tree.get(), nullptr) << codeOf(error);
    NyxSharedPtr<NyxBuffer<char> const> keep;
    auto const* const text = kvbCast<KVBString>(kvbCast<KVBMap>(tree.get())->find("s"));
    ASSERT_NE(text, nullptr);
    // The length is given because a string_view made from the literal alone would end at the NUL
    // and hold just "a".
    EXPECT_EQ(text->utf8(keep), std::string_view("a\0b", 3));
}

// A parsed container holds its numbers and short strings in its own block: each value lives as
// long as its references, whatever happens to the container or to its other values.
TEST(KVBJSONParser, ParsedValuesLiveAsLongAsTheirReferences)
{
    // Long enough not to count as a short string, so the list mixes values kept in its block with
    // one that is not.
    std::string const longText(300, 'z');
    NyxError error;
    Value tree = parse(streamOf("{\"l\": [1, \"one\", 2.5, \"" + longText + "\"], \"m\": {\"k\": \"v\", \"n\": -7}}"), error);
    ASSERT_NE(tree.get(), nullptr) << codeOf(error);
    // A raw pointer, good only while the tree holds the list; items and members must not be used
    // once tree is reset below.
    auto* const items = kvbCast<KVBList>(tree->get("l").get());
    Value const one = items->value(1);
    Value const longString = items->value(3);
    Value const n = tree->get("m/n");

    // The containers change around their held values: they outgrow their own storage, and lose
    // values that others still hold.
    auto* const members = kvbCast<KVBMap>(tree->get("m").get());
    // n still refers to this value, so removing the entry must not end its life. The map goes from
    // 2 entries to 1, and the five added keys make 6.
    EXPECT_EQ(members->kill("n"), 1);
    for (char const* key : {"a", "b", "c", "d", "e"})
        members->add(key, integer(0));
    items->prepend(text("first"));
    items->append(null());
    EXPECT_EQ(json(tree->get("l")), "[\n  \"first\",\n  1,\n  \"one\",\n  2.5,\n  \"" + longText + "\",\n  null\n]");
    EXPECT_EQ(members->size(), 6u);

    // Gives up the root, so from here on the three held values must keep alive whatever storage
    // they need.
    tree = Value();
    EXPECT_EQ(json(one), "\"one\"");
    EXPECT_EQ(json(longString), "\"" + longText + "\"");
    EXPECT_EQ(json(n), "-7");
}

TEST(KVBJSONParser, ValuesOfOneContainerMayGoOnDifferentThreads)
{
    std::string input = "[";
    // Each round adds a number and a string, so the 2000 items alternate: even indexes are
    // integers, odd ones strings.
    for (int i = 0; i < 1000; ++i)
        input += (i ? ", " : "") + std::to_string(i) + ", \"s" + std::to_string(i) + "\"";
    NyxError error;
    Value tree = parse(streamOf(input + "]"), error);
    ASSERT_NE(tree.get(), nullptr) << codeOf(error);
    auto* const items = kvbCast<KVBList>(tree.get());
    std::vector<Value> mine, theirs;
    // Splits neighbours between the two threads, so that both release references to values of the
    // same list.
    for (unsigned i = 0; i < items->size(); ++i)
        (i % 2 ? theirs : mine).push_back(items->value(i));
    // The thread reads and clears theirs by reference, so this thread must leave that vector alone
    // until the join.
    std::thread other([&theirs] {
        for (Value& value : theirs)
            EXPECT_TRUE(value->isString());
        theirs.clear();
    });
    // Dropped while the other thread may still be running, so the last reference into the list's
    // storage can go on either thread.
    tree = Value();
    for (Value& value : mine)
        EXPECT_TRUE(value->isInteger());
    mine.clear();
    other.join();
}

TEST(KVBJSONParser, ReadsTheStreamInAsManyReadsAsItTakes)
{
    // The read that returns 0 is taken as the end of the text, so the "2]" behind it does not
    // complete the list.
    NyxSharedPtr<ScriptedStream> stream = script()->bytes("[1, ")->result(0)->bytes("2]");
    NyxError error;
    Value first = parse(stream, error);
    EXPECT_EQ(codeOf(error), "KVB.0103") << "a read that stops early leaves the text unfinished";

    stream = script()->bytes("[1, ")->bytes("2]")->bytes(" ");
    NyxError fine;
    EXPECT_EQ(json(parse(stream, fine)), "[\n  1,\n  2\n]");
    // Three reads bring the chunks and the fourth finds the script finished. The parser has to ask
    // again after a complete list, since more text would be an error.
    EXPECT_EQ(stream->reads, 4);
}

struct StreamCase {
    char const* name;
    NyxSharedPtr<ScriptedStream> stream;
    char const* held;
    char const* code;
};

TEST(KVBJSONParser, EmptyOrFailingStreamsAreErrors)
{
    // An end of stream before the first byte gives KVB.0102, whereas a first read of 0 counts as
    // unfinished text. An error set by the stream comes through with its own code instead of
    // KVB.0103. An error held beforehand is kept even though the text "1" is valid.
    StreamCase const cases[] = {
        {"ends at once", script(), nullptr, "KVB.0102"},
        {"nothing yet", script()->result(0), nullptr, "KVB.0103"},
        {"fails", script()->bytes("[1")->failure(KVBErrors::KVB_streamError), nullptr, "KVB.7023"},
        {"error held before", script()->bytes("1"), KVBErrors::KVB_dataNoSuchChild, "KVB.0016"},
    };
    for (auto const& c : cases) {
        NyxError error = c.held ? NyxError(c.held) : NyxError();
        EXPECT_EQ(parse(c.stream, error).get(), nullptr) << c.name;
        EXPECT_EQ(codeOf(error), c.code) << c.name;
    }
    NyxError error;
    EXPECT_EQ(parse(NyxSharedPtr<NyxStream>(), error).get(), nullptr);
    EXPECT_EQ(codeOf(error), "FND.0002");
}

TEST(KVBJSONParser, RefusesTextOverItsLimit)
{
    KVBJSONParser parser;
    // The limit is inclusive: "[1, 2]" has exactly 6 bytes and passes, "[1, 23]" has 7 and is
    // refused.
    parser.setMaxTextLength(6);
    NyxSharedPtr<NyxString> text = NyxString::make("untouched");
    NyxError fits;
    EXPECT_NE(parser.parse(streamOf("[1, 2]"), text, fits).get(), nullptr);
    EXPECT_EQ(utf8(text), "untouched");
    NyxError over;
    EXPECT_EQ(parser.parse(streamOf("[1, 23]"), text, over).get(), nullptr);
    EXPECT_EQ(codeOf(over), "FND.0211");
}

} // namespace
