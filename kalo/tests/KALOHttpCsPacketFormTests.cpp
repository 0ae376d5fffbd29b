/*
 * Checks how a message becomes the text carried inside the XML of the HTTP client-server form, and
 * how that text is read back. The first tests give bytes to the encoder, the decoder and the
 * packet builder separately and compare exact output. The reader tests pass hand-written session
 * documents to the answer reader and look at what it accepts and what it leaves in its packet
 * list. The round trip joins both sides: a built element is wrapped in a session, read, and
 * compared with the bytes that went in. No connection is opened and no state is shared, so each
 * test stands alone.
 */
#include "kalo/Core/KALOMessage.h"
#include "kalo/Transport/KALOHttpCsAnswerReader.h"
#include "kalo/Transport/KALOHttpCsPacketBuilder.h"
#include "kalo/tests/TestStrings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

std::string escaped(std::string const& value)
{
    NyxBuffer<char> out;
    // for_each takes its function object by value and hands back the copy that saw the bytes.
    // finish() has to be called on that returned encoder: after "a\xC0" it cannot yet know whether
    // an 0x80 follows, and the end of input decides for "&#192;".
    MessageEncoder encoder = std::for_each(value.begin(), value.end(), MessageEncoder(out));
    encoder.finish();
    return out.length() ? std::string(out.data(), out.length()) : std::string();
}

// The same through the writer of runs that the packet builder uses.
std::string escapedInRuns(std::string const& value)
{
    NyxBuffer<char> out;
    MessageEncoder encoder(out);
    // The whole value goes in as one call instead of byte by byte, so runs of plain bytes and the
    // escapes between them meet inside a single write.
    encoder.write(reinterpret_cast<unsigned char const*>(value.data()), value.size());
    encoder.finish();
    return out.length() ? std::string(out.data(), out.length()) : std::string();
}

std::string decoded(std::string const& text) { return HttpCsPayloadDecoder::decodeText(text); }

// Builds a message into a fresh buffer and returns whatever text is there. The text alone does not
// tell whether the build succeeded; a caller testing the limit must pass built. A limit of 0 means
// no limit.
std::string written(KALOMessage const& message, unsigned int limit = 0, bool* built = nullptr)
{
    NyxSharedPtr<NyxBuffer<char>> target(new NyxBuffer<char>);
    KALOHttpCsPacketBuilder builder(0, target, limit);
    bool const ok = message.buildPacket(builder);
    if (built)
        *built = ok;
    return target->length() ? std::string(target->data(), target->length()) : std::string();
}

TEST(KALOHttpCsPacketForm, EscapingTable)
{
    // Control bytes become a caret and a letter: 0x01 to 0x1A give A to Z, and the count goes on
    // at 0x1B with a, so 0x1F is e. The pair C0 80 is the field separator and becomes ^$. Other
    // bytes from 0x80 up become decimal references, so 0xE9 is &#233;. Literals such as "\xC0" "A"
    // are split because a hex escape would otherwise swallow the A.
    struct Case {
        std::string value;
        std::string text;
    } const cases[] = {
        {std::string(1, '\0'), "^@"},
        {"\x01\x1A", "^A^Z"},
        {"\x1B\x1F", "^a^e"},
        {"^", "^^"},
        {"<>&\"'", "&lt;&gt;&amp;&quot;&apos;"},
        {"\xC0\x80", "^$"},
        {"a\xC0", "a&#192;"},
        {"\xC0" "A", "&#192;A"},
        {"\xC0\xC0\x80", "&#192;^$"},
        {"\xE9\xFF\x80", "&#233;&#255;&#128;"},
        {"\x7F $", "\x7F $"},
        {"plain text", "plain text"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(escaped(c.value), c.text) << c.text;
        EXPECT_EQ(escapedInRuns(c.value), c.text) << c.text;
    }
    // Every byte value, each after a plain byte and after a C0.
    std::string all;
    // Four bytes per turn, 1024 in all. At byte 0x80 the part after C0 forms a separator, and at
    // 0xC0 several lead bytes stand in a row, so both writers must agree on a C0 that is held back
    // and then resolved.
    for (int byte = 0; byte < 256; ++byte)
        all += std::string("a") + char(byte) + "\xC0" + char(byte);
    EXPECT_EQ(escapedInRuns(all), escaped(all));
}

TEST(KALOHttpCsPacketForm, DecodingUndoesTheEscapes)
{
    // The explicit length 8 in the first row keeps the leading zero byte, at which a plain literal
    // would end: five control bytes, the caret and the two separator bytes.
    struct Case {
        std::string text;  // as the XML parser hands it over, references replaced
        std::string bytes;
    } const cases[] = {
        {"^@^A^Z^a^e^^^$", std::string("\0\x01\x1A\x1B\x1F^\xC0\x80", 8)},
        {"x^", "x"},            // a caret at the end gives nothing
        {"^?y", "y"},           // an unknown escape is dropped
        {"\u00e9\u00ff", "\xE9\xFF"},  // U+0080..U+00FF fold back into single bytes
        {"\u20ac", "\xE2\x82\xAC"},    // other characters stay UTF-8
    };
    for (auto const& c : cases)
        EXPECT_EQ(decoded(c.text), c.bytes) << c.text;
}

TEST(KALOHttpCsPacketForm, KaloElementByteForByte)
{
    // Version and VendorId are not set here, so 16 and 0 are the values of a fresh header. Each
    // field is its number, a separator, the escaped value and a separator.
    KALOMessage message;
    message.header.service = 6;
    message.header.status = -1;
    message.header.sessionId = 7;
    message.appendField(1, str("abc"));
    message.appendField(5, str("x<y"));
    EXPECT_EQ(written(message), "<Kalo Command=\"6\" Status=\"-1\" Version=\"16\" VendorId=\"0\" SessionId=\"7\" >"
                                "1^$abc^$5^$x&lt;y^$</Kalo>");
    message.header.status = 0x5A55AA56;
    // Status is written as a signed decimal number: 0x5A55AA56 reads 1515563606.
    EXPECT_NE(written(message).find("Status=\"1515563606\""), std::string::npos);

    // Five digits for each 16-bit number, eleven characters for the lowest status and ten digits
    // for the session id and the field key. Space set aside for the start tag or a key must hold
    // these.
    KALOMessage widest;  // every number at its longest
    widest.header.service = 0xFFFF;
    widest.header.status = INT32_MIN;
    widest.header.version = 0xFFFF;
    widest.header.vendorId = 0xFFFF;
    widest.header.sessionId = UINT32_MAX;
    widest.appendField(UINT32_MAX, str("v"));
    EXPECT_EQ(written(widest), "<Kalo Command=\"65535\" Status=\"-2147483648\" Version=\"65535\" VendorId=\"65535\" "
                               "SessionId=\"4294967295\" >4294967295^$v^$</Kalo>");

    // A value that is itself C0 80 is written with the same ^$ as the separators around it, which
    // gives three in a row after the key.
    KALOMessage separator;
    separator.appendFieldBytes(0, "\xC0\x80");
    EXPECT_NE(written(separator).find(">0^$^$^$</Kalo>"), std::string::npos);
}

TEST(KALOHttpCsPacketForm, CountsTheRawSizeAndHonoursTheLimit)
{
    KALOMessage message;
    message.appendField(0, str(""));       // 1 + 4
    message.appendField(123, str("<<"));   // 3 + 2 + 4: the raw bytes, not the entities
    // Without a target buffer the builder just counts, and packet() stays null. The size is 20 for
    // the header plus, for each field, the key's digits, the raw value and 4 for two separators:
    // 20 + 5 + 9 = 34.
    KALOHttpCsPacketBuilder counter(1, {}, 0);
    EXPECT_TRUE(message.buildPacket(counter));
    EXPECT_EQ(counter.size(), 20u + 5 + 9);
    EXPECT_EQ(counter.packet().get(), nullptr);

    // The limit is inclusive: 34 bytes pass a limit of 34 and fail one of 33.
    bool built = true;
    written(message, 20 + 5 + 9, &built);
    EXPECT_TRUE(built);
    written(message, 20 + 5 + 8, &built);
    EXPECT_FALSE(built);
}

TEST(KALOHttpCsPacketForm, Base16)
{
    // The length is given because the first byte is zero, where a view made from the bare literal
    // would end.
    EXPECT_EQ(base16Text(std::string_view("\x00\x9f\xff\x10", 4)), "009FFF10");
    EXPECT_EQ(base16Text(""), "");
}

// ---- answers ----

KALOHttpCsAnswer read(std::string const& xml, char const* held = nullptr, unsigned int numeric = 0)
{
    // Without a held id the reader gets a null pointer, not an empty string, which stands for a
    // session that has no id yet.
    return KALOHttpCsAnswerReader::read(xml.data(), xml.size(),
                                        held ? str(held) : NyxSharedPtr<NyxString const>(), numeric, {});
}

TEST(KALOHttpCsAnswerReader, RefusedAnswers)
{
    // The "changed session" row holds a complete element on a known channel, so the differing id
    // alone causes the refusal, and its packet must not come through. Only the exact "invalid
    // request" message sets the flag; "busy" is a plain refusal.
    struct Case {
        char const* name;
        std::string xml;
        char const* held;
        bool invalidRequest;
    } const cases[] = {
        {"not XML", "<Session", nullptr, false},
        {"empty", "", nullptr, false},
        {"invalid request", "<Error Message=\"invalid request\"/>", nullptr, true},
        {"other error", "<Error Message=\"busy\"/>", nullptr, false},
        {"changed session", "<S SessionId=\"x-2\" Channel=\"ClientPost\"><Kalo Command=\"6\">1^$a^$</Kalo></S>", "x-1", false},
        {"no channel", "<S SessionId=\"x-1\"><Kalo Command=\"6\"/></S>", nullptr, false},
        {"unknown channel", "<S Channel=\"Sideways\"><Kalo Command=\"6\"/></S>", nullptr, false},
        {"server post without sequence", "<S Channel=\"ServerPost\"><Kalo Command=\"6\"/></S>", nullptr, false},
        {"no Kalo", "<S Channel=\"ClientPost\"></S>", nullptr, false},
    };
    for (auto const& c : cases) {
        KALOHttpCsAnswer const answer = read(c.xml, c.held);
        EXPECT_FALSE(answer.accepted) << c.name;
        EXPECT_EQ(answer.invalidRequest, c.invalidRequest) << c.name;
        EXPECT_TRUE(answer.packets.empty()) << c.name;
    }
}

TEST(KALOHttpCsAnswerReader, ReadsSessionAndPackets)
{
    KALOHttpCsAnswer const answer =
        read("<Session SessionId=\"abc-4711\" Channel=\"ServerPost\" ServerSeqno=\"3\" >"
             "<Kalo Command=\"6\" Status=\"-1\" Version=\"16\" VendorId=\"100\" SessionId=\"9\" >1^$caf&#233; &amp; ^^^$5^$^@^$^@</Kalo>"
             "<Kalo Command=\"5001\"></Kalo></Session>");
    ASSERT_TRUE(answer.accepted);
    EXPECT_EQ(utf8(answer.newSessionId), "abc-4711");
    EXPECT_EQ(answer.numericSessionId, 4711u);
    EXPECT_EQ(answer.serverSeqno, 3);
    ASSERT_EQ(answer.packets.size(), 2u);
    // The element says session 9, but the header gets 4711, the digits that end the transport's
    // id. The reference &#233; arrives as one character and folds back into the single byte E9.
    KALOHttpCsAnswer::Packet const& first = answer.packets[0];
    EXPECT_EQ(first.header.service, 6);
    EXPECT_EQ(first.header.status, -1);
    EXPECT_EQ(first.header.vendorId, 100);
    EXPECT_EQ(first.header.sessionId, 4711u) << "the transport's number, not the element's";
    // The trailing zero byte is dropped; the one inside the field stays.
    EXPECT_EQ(std::string(first.payload->view()), std::string("1\xC0\x80" "caf\xE9 & ^\xC0\x80" "5\xC0\x80\0\xC0\x80", 19));
    EXPECT_TRUE(first.validCommand);
    // The second element stays in the list and does not spoil the answer, so whoever walks the
    // packets has to look at validCommand.
    EXPECT_FALSE(answer.packets[1].validCommand);
    EXPECT_EQ(answer.packets[1].payload->length(), 0u);

    // The same session passes; a held session is not replaced.
    KALOHttpCsAnswer const same = read("<S SessionId=\"abc-4711\" Channel=\"ClientPost\"><Kalo Command=\"6\"/></S>", "abc-4711", 4711);
    EXPECT_TRUE(same.accepted);
    // A null newSessionId tells the caller that there is nothing to take over.
    EXPECT_EQ(same.newSessionId.get(), nullptr);
}

TEST(KALOHttpCsAnswerReader, BytesOutsideUtf8ReadAsTheirSubstitute)
{
    // A bare 0xFF is not valid UTF-8 and becomes U+FFFD. That lies above U+00FF, so it does not
    // fold into one byte but stays as the three bytes EF BF BD. Written as &#255; the byte would
    // survive.
    KALOHttpCsAnswer const answer = read("<S Channel=\"ClientPost\"><Kalo Command=\"6\">1^$a\xFF" "b^$</Kalo></S>");
    ASSERT_TRUE(answer.accepted);
    ASSERT_EQ(answer.packets.size(), 1u);
    EXPECT_EQ(std::string(answer.packets[0].payload->view()), "1\xC0\x80" "a\xEF\xBF\xBD" "b\xC0\x80");
}

TEST(KALOHttpCsAnswerReader, AnOversizedElementStopsTheRest)
{
    std::string const big(65536, 'x');
    KALOHttpCsAnswer const answer = read("<S Channel=\"ClientPost\"><Kalo Command=\"1\">1^$a^$</Kalo><Kalo Command=\"2\">" + big +
                                         "</Kalo><Kalo Command=\"3\"/></S>");
    // Refusal does not imply an empty list: the element before the oversized one has already been
    // read and stays, while the third is not reached.
    EXPECT_FALSE(answer.accepted);
    ASSERT_EQ(answer.packets.size(), 1u);
    EXPECT_EQ(answer.packets[0].header.service, 1);
}

TEST(KALOHttpCsPacketForm, RoundTripThroughTheReader)
{
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    KALOMessage message;
    message.header.service = 6;
    // Key 14 puts two digits and a two-byte separator before the value, so the comparison below
    // covers 4 + 256 = 260 bytes of the payload.
    message.appendFieldBytes(14, all);
    message.appendFieldBytes(2, "\xC0\x80 in the middle \xC0");
    std::string const xml = "<Session Channel=\"ClientPost\" >" + written(message) + "</Session>";
    KALOHttpCsAnswer const answer = read(xml);
    ASSERT_TRUE(answer.accepted);
    ASSERT_EQ(answer.packets.size(), 1u);
    KALOMessage back;
    back.setFromData(answer.packets[0].header, reinterpret_cast<char const*>(answer.packets[0].payload->buffer()), {},
                     answer.packets[0].payload->length());
    // The raw form cannot carry a zero byte, so the field with every byte is cut at its first one;
    // the escaped text carried it all.
    EXPECT_EQ(std::string(answer.packets[0].payload->view()).substr(0, 4 + all.size()), "14\xC0\x80" + all);
}

}  // namespace
