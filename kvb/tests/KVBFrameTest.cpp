/*
 * Checks the binary frame format from both sides: what the generator writes, and what the parser
 * returns or reports for good, malformed and cut-off input. frameOf() produces frames with the
 * generator, while the header() helpers assemble them by hand, so that wrong signatures and
 * lengths can be made too. Streams are either whole byte strings or scripts that decide what each
 * read yields. Errors are compared by their code text.
 */
#include "kvb/KVBBinGenerator.h"
#include "kvb/KVBBinParser.h"
#include "kvb/tests/KVBTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A failed generation gives the empty string, which no real frame equals since a frame has at
// least its header.
std::string frameOf(Value const& value, std::uint32_t appData = 0)
{
    KVBBinGenerator generator;
    generator.setAppData(appData);
    NyxError error;
    NyxSharedPtr<NyxBuffer<char>> frame = generator.generate(value, error);
    return frame.get() ? std::string(frame->data(), frame->length()) : "";
}

// A header's 16 bytes: signature, application data, length, reserved.
std::string header(std::uint32_t signature, std::uint32_t length, std::uint32_t appData = 0)
{
    KVBBinProtoHeader fields;
    fields.signature = signature;
    fields.appData = appData;
    fields.length = length;
    KVBBinProtoHeader::Bytes const bytes = fields.encoded();
    return std::string(bytes.begin(), bytes.end());
}

// Unlike the overload above, this gives a complete frame: a header with the right signature and
// the length of `text`, followed by `text` itself.
std::string header(std::string const& text)
{
    return header(KVBBinProtoHeader::g_signature, static_cast<std::uint32_t>(text.size())) + text;
}

Value parse(KVBBinParser& parser, NyxSharedPtr<NyxStream> const& stream, NyxError& error)
{
    NyxSharedPtr<NyxString> unused;
    return parser.parse(stream, unused, error);
}

TEST(KVBFrame, WritesTheHeaderBigEndianBeforeTheText)
{
    // The 19 bytes are 16 of header and 3 of text, and the length field counts the text alone. The
    // size is passed explicitly because the literal contains NUL bytes, at the first of which it
    // would otherwise end.
    EXPECT_EQ(frameOf(map({}), 7), std::string("SMM\0" "\0\0\0\x07" "\0\0\0\x03" "\0\0\0\0" "{\n}", 19));
    NyxError held(KVBErrors::KVB_serialEOF);
    EXPECT_EQ(KVBBinGenerator().generate(map({}), held).get(), nullptr);
    NyxError refused;
    EXPECT_EQ(KVBBinGenerator().generate(real(std::nan("")), refused).get(), nullptr);
    EXPECT_EQ(codeOf(refused), "FND.0002");
}

TEST(KVBFrame, FramesFollowEachOtherOnOneStream)
{
    NyxSharedPtr<ScriptedStream> stream = script();
    std::string const all = frameOf(map({}), 7) + frameOf(list({integer(1)})) + frameOf(text("last"));
    for (char byte : all)  // one byte per read: every read loop must carry on
        stream->bytes(std::string(1, byte));
    KVBBinParser parser;
    // Nothing separates the frames, so each parse must take exactly the announced number of bytes
    // for the next header to be found.
    for (char const* expected : {"{\n}", "[\n  1\n]", "\"last\""}) {
        NyxError error;
        EXPECT_EQ(json(parse(parser, stream, error)), expected);
        EXPECT_EQ(codeOf(error), "FND.0000");
    }
    // With all frames consumed, the stream ends before any header byte, which is KVB.0102 and not
    // the KVB.0103 of a frame cut short.
    NyxError end;
    EXPECT_EQ(parse(parser, stream, end).get(), nullptr);
    EXPECT_EQ(codeOf(end), "KVB.0102");
}

TEST(KVBFrame, ReadHeaderGivesHostOrderAndKeepsReservedAsRead)
{
    KVBBinParser parser;
    NyxError error;
    NyxSharedPtr<KVBBinProtoHeader> read =
        parser.readHeader(streamOf(std::string("SMM\0" "\x01\x02\x03\x04" "\0\0\0\x05" "\xAA\xBB\xCC\xDD", 16)), error);
    ASSERT_NE(read.get(), nullptr);
    EXPECT_EQ(read->signature, 0x534D4D00u);
    EXPECT_EQ(read->appData, 0x01020304u);
    EXPECT_EQ(read->length, 5u);
    // The reserved field is compared as bytes in memory, because it is kept unconverted and its
    // integer value would depend on the host's byte order.
    unsigned char const* reserved = reinterpret_cast<unsigned char const*>(&read->reserved);
    EXPECT_EQ(std::string(reserved, reserved + 4), "\xAA\xBB\xCC\xDD");
}

struct Malformed {
    char const* name;
    std::string bytes;
    char const* code;
};

TEST(KVBFrame, MalformedFramesGetTheirCode)
{
    std::uint32_t const smm = KVBBinProtoHeader::g_signature;
    // Where the input stops decides the code: nothing at all after a header that announces 4 bytes
    // is KVB.0102, while "nu" is KVB.0103. The case over the limit supplies no text, so the
    // refusal must come from the announced length alone. In the last case the frame is complete,
    // its length 2 matching "[1", and it is the JSON inside that is unfinished.
    Malformed const cases[] = {
        {"empty", "", "KVB.0102"},
        {"ten bytes", std::string(10, 'S'), "KVB.0103"},
        {"signature", header(0x534D4D01, 4) + "null", "KVB.0100"},
        {"no text", header(smm, 4), "KVB.0102"},
        {"short text", header(smm, 4) + "nu", "KVB.0103"},
        {"length 0", header(smm, 0) + "null", "KVB.0103"},
        {"over the limit", header(smm, KVBParser::defaultMaxTextLength + 1), "FND.0211"},
        {"bad JSON", header("[1,]"), "KVB.0101"},
        {"text ends inside", header("[1"), "KVB.0103"},
    };
    for (auto const& c : cases) {
        KVBBinParser parser;
        NyxError error;
        EXPECT_EQ(parse(parser, streamOf(c.bytes), error).get(), nullptr) << c.name;
        EXPECT_EQ(codeOf(error), c.code) << c.name;
    }
}

TEST(KVBFrame, EveryFrameGetsAFreshHeader)
{
    KVBBinParser parser;
    // The first frame has a wrong signature and length 0, so it is just 16 bytes and the good
    // frame follows directly. The second parse succeeds only if the refused header is not used
    // again.
    NyxSharedPtr<NyxStream> stream = streamOf(header(0x12345678, 0) + header("1"));
    NyxError wrong;
    EXPECT_EQ(parse(parser, stream, wrong).get(), nullptr);
    EXPECT_EQ(codeOf(wrong), "KVB.0100");
    NyxError next;
    EXPECT_EQ(json(parse(parser, stream, next)), "1");

    // The frame is good, so the null result comes from the held error alone, whose code must stay
    // as it was.
    NyxError held(KVBErrors::KVB_serialEOF);
    EXPECT_EQ(parse(parser, streamOf(header("1")), held).get(), nullptr);
    EXPECT_EQ(codeOf(held), "KVB.0102");
}

TEST(KVBFrame, AGivenHeaderIsUsedForTheNextFrameOnly)
{
    KVBBinParser parser;
    NyxSharedPtr<KVBBinProtoHeader> given(new KVBBinProtoHeader());
    given->signature = KVBBinProtoHeader::g_signature;
    given->length = 4;
    parser.setHeader(given);
    // The stream opens with bare text, whose length 4 the given header announces. Were that header
    // kept for the second parse, the "SMM\0" of the next header would be read as text.
    NyxSharedPtr<NyxStream> stream = streamOf("true" + header("null"));
    NyxError error;
    EXPECT_EQ(json(parse(parser, stream, error)), "true");
    EXPECT_EQ(json(parse(parser, stream, error)), "null");
}

TEST(KVBFrame, ALimitCanBeRaisedOrLowered)
{
    KVBBinParser parser;
    parser.setMaxTextLength(3);
    NyxError error;
    EXPECT_EQ(parse(parser, streamOf(header("null")), error).get(), nullptr);
    EXPECT_EQ(codeOf(error), "FND.0211");
    // The limit is inclusive: the four bytes of "null" are refused at 3 and accepted at 4.
    parser.setMaxTextLength(4);
    // A fresh error is needed, since a parse with one already set returns null without reading.
    NyxError fits;
    EXPECT_EQ(json(parse(parser, streamOf(header("null")), fits)), "null");
}

TEST(KVBFrame, AStreamFailureInTheHeaderBecomesAFrameError)
{
    KVBBinParser parser;
    NyxError error;
    // Three header bytes arrive before the stream fails. The caller sees the code for a frame cut
    // short, not the stream's own error.
    EXPECT_EQ(parser.readHeader(script()->bytes("SMM")->failure(KVBErrors::KVB_streamError), error).get(), nullptr);
    EXPECT_EQ(codeOf(error), "KVB.0103");
}

} // namespace
