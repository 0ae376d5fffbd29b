// The relay protocol's messages: layouts both ways, framing on a stream, and malformed input.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "prlsdk/tests/p2p_test_support.h"
#include "prlsdk/p2p/OrvTurn.h"

namespace {

using p2p_test::bytes;

// Checks the relay codec by building wire images by hand and comparing them with what OrvTurn
// encodes or parses. Attributes are joined into a body, and the body goes behind a 20-byte header
// whose length field counts the body alone. Some tests go from a record to bytes, some from bytes
// to a record, and a table feeds cut or oversized input together with the limits beside it. The
// codec is reached through its shared instance; the tests keep their own state in local records.
std::string header(std::uint16_t type, std::size_t length)
{
    return bytes({type >> 8, type & 255, static_cast<int>(length >> 8), static_cast<int>(length & 255)}) +
           std::string(16, '\0');
}

std::string message(std::uint16_t type, const std::string& body)
{
    // The length leaves out the 20 header bytes: a body of 8 bytes gives a 28-byte message with 8
    // in the length field. Tests that need a length that disagrees with the bytes call header()
    // themselves.
    return header(type, body.size()) + body;
}

std::string attribute(std::uint16_t type, const std::string& value)
{
    return bytes({type >> 8, type & 255, static_cast<int>(value.size() >> 8), static_cast<int>(value.size() & 255)}) +
           value;
}

void setText(AttrString& slot, const std::string& text)
{
    // The caller must pass a text that fits the slot's array, as its full size is copied; the
    // longest used here is 512 bytes.
    std::memcpy(slot.text, text.data(), text.size());
    slot.length = static_cast<std::uint16_t>(text.size());
}

std::string encoded(const OrvTurnMessage& m)
{
    std::vector<char> buffer(2048);
    const int length = OrvTurn::Instance().EncodeOrvTurnMessage(m, buffer.data(), static_cast<unsigned>(buffer.size()));
    // A refusal comes back as an empty string, which cannot pass for a message, since even an
    // empty body leaves a 20-byte header.
    return length < 0 ? std::string() : std::string(buffer.data(), static_cast<std::size_t>(length));
}

int parse(const std::string& wire, OrvTurnMessage& m)
{
    std::vector<char> exact(wire.begin(), wire.end()); // ends where the heap block ends
    return OrvTurn::Instance().ParseOrvTurnMessage(exact.data(), static_cast<unsigned>(exact.size()), m);
}

} // namespace

TEST(RelayMessage, EncodesAttributesInTheFixedOrderWithPaddedTexts)
{
    OrvTurnMessage m;
    m.type = OpenSessionRequestMsg;
    m.transactionId[0] = 0x2a;
    m.hasData = true;
    m.data = std::make_shared<AttrData>();
    m.data->length = 3;
    std::memcpy(m.data->bytes, "xyz", 3);
    m.hasRelayAddress = true;
    m.relayAddress = {9, 7, 0x1234, 0x0a000001};
    m.hasPortParity = true;
    m.portParity.value = 1;
    m.hasProtocol = true;
    m.protocol.value = 1;
    m.hasToken = true;
    setText(m.token, "abcde");

    // The 5-byte token is filled up to 8 with the character '0', and its length field counts the
    // filling. Data stays at 3 bytes without it. The relay address was given 7 as its second field
    // and yet goes out with 1.
    std::string body = attribute(TokenAttr, "abcde000") + attribute(ProtocolAttr, bytes({0, 0, 0, 1})) +
                       attribute(PortParityAttr, bytes({0, 0, 0, 1})) +
                       attribute(RelayAddressAttr, bytes({9, 1, 0x12, 0x34, 10, 0, 0, 1})) + attribute(DataAttr, "xyz");
    std::string expected = message(OpenSessionRequestMsg, body);
    // Bytes 0 to 3 are type and length, so byte 4 is the first of the transaction id.
    expected[4] = 0x2a;
    EXPECT_EQ(encoded(m), expected);
}

TEST(RelayMessage, ReadsBackWhatItWrites)
{
    OrvTurnMessage m;
    m.type = AllocateResponseMsg;
    m.hasSessionId = true;
    setText(m.sessionId, "session-7");
    m.hasContentType = true;
    m.contentType.value = 3;
    m.hasPortCount = true;
    m.portCount.value = 2;
    m.hasRelayAddress = true;
    m.relayAddress = {0, 1, 3478, 0x7f000001};
    unsigned short type = AllocateErrorResponseMsg;
    // The call turns the record into an error: the type set above is replaced, as the check on
    // read.type shows, while the attributes already set stay.
    OrvTurn::Instance().CreateErrorResponse(m, type, 4, 37, "no room");
    m.hasUnknownAttributes = true;
    m.unknownAttributes.count = 2;
    m.unknownAttributes.attributes[0] = 0x7001;
    m.unknownAttributes.attributes[1] = 0x7002;

    OrvTurnMessage read;
    ASSERT_EQ(parse(encoded(m), read), 0);
    EXPECT_EQ(read.type, AllocateErrorResponseMsg);
    EXPECT_STREQ(read.sessionId.text, "session-7000"); // the padding stays part of the text
    EXPECT_EQ(read.contentType.value, 3u);
    EXPECT_EQ(read.portCount.value, 2u);
    EXPECT_EQ(read.relayAddress.port, 3478);
    EXPECT_EQ(read.relayAddress.address, 0x7f000001u);
    ASSERT_TRUE(read.hasError);
    EXPECT_EQ(read.error.errorClass, 4);
    EXPECT_EQ(read.error.number, 37);
    EXPECT_STREQ(read.error.reason, "no room");
    EXPECT_EQ(read.unknownAttributes.count, 2);
    EXPECT_EQ(read.unknownAttributes.attributes[1], 0x7002);
}

TEST(RelayMessage, TimestampsAndDataAreRead)
{
    // A timestamp is two 32-bit words, high byte first: 0, 0, 1, 0 reads as 256 seconds.
    const std::string wire = message(EchoRequestMsg, attribute(FirstTimestampAttr, bytes({0, 0, 0, 5, 0, 0, 0, 6})) +
                                                         attribute(SecondTimestampAttr, bytes({0, 0, 1, 0, 0, 0, 0, 1})) +
                                                         attribute(DataAttr, std::string(1000, 'd')));
    OrvTurnMessage read;
    ASSERT_EQ(parse(wire, read), 0);
    EXPECT_EQ(read.firstTimestamp.seconds, 5u);
    EXPECT_EQ(read.firstTimestamp.microseconds, 6u);
    EXPECT_EQ(read.secondTimestamp.seconds, 256u);
    // The flag alone does not mean that there is a record to read: after a parse the pointer stays
    // empty, so code has to test the pointer before following it.
    EXPECT_TRUE(read.hasData);
    EXPECT_FALSE(read.data); // only its presence is recorded
}

TEST(RelayMessage, EncoderRespectsCapacityAndTheRecordsRoom)
{
    OrvTurnMessage m;
    m.type = CloseSessionRequestMsg;
    m.hasToken = m.hasCookie = m.hasSessionId = m.hasAllocPort = true;
    for (AttrString* text : {&m.token, &m.cookie, &m.sessionId})
        setText(*text, std::string(512, 't'));
    const std::string whole = encoded(m);
    EXPECT_EQ(whole.size(), 20u + 3 * (4 + 512) + 8); // a 512-byte text goes unpadded
    // The whole message is 20 + 3 * 516 + 8 = 1576 bytes; with room for 1575 the encoder must fail
    // and not return a shortened message.
    std::vector<char> small(whole.size() - 1);
    EXPECT_EQ(OrvTurn::Instance().EncodeOrvTurnMessage(m, small.data(), static_cast<unsigned>(small.size())), -1);

    // Lengths that claim more than the records hold are cut to what they hold.
    OrvTurnMessage liar;
    liar.hasToken = true;
    liar.token.length = 9000;
    liar.hasData = true;
    liar.data = std::make_shared<AttrData>();
    liar.data->length = 60000;
    // 9000 becomes 512 and 60000 becomes 1024, which gives 1564 bytes; copying by the claimed
    // lengths would read past the end of both records.
    EXPECT_EQ(encoded(liar).size(), 20u + 4 + 512 + 4 + 1024);
}

TEST(RelayMessage, FramesMessagesOnAStream)
{
    const OrvTurn& codec = OrvTurn::Instance();
    const std::string wire = header(AllocateResponseMsg, 0) + "more";
    unsigned available = static_cast<unsigned>(wire.size());
    // Framing goes by the header and ignores what follows: 24 bytes are there, the message is the
    // first 20. The parser wants exactly one message, so a stream reader has to cut by this length
    // before it parses.
    EXPECT_EQ(codec.GetMessageLength(wire.data(), available), 20);
    OrvTurnMessage m;
    EXPECT_EQ(parse(wire, m), -1); // 24 bytes are not 20 + length

    const std::string longer = header(AllocateResponseMsg, 1024);
    available = static_cast<unsigned>(longer.size());
    EXPECT_EQ(codec.GetMessageLength(longer.data(), available), -2);
    // -2 means that more bytes are needed. With a complete header this call gives 1024, here both
    // the declared body length and the bytes still to come; with 19 bytes there is no complete
    // header to take it from, so it gives -2 as well.
    EXPECT_EQ(codec.GetPartialMessageLength(longer.data(), available), 1024);
    available = 19;
    EXPECT_EQ(codec.GetMessageLength(longer.data(), available), -2);
    EXPECT_EQ(codec.GetPartialMessageLength(longer.data(), available), -2);
}

// One row of the table. The result may also be 0: such rows hold a size that is still accepted
// next to one that is refused.
struct MalformedRelay {
    const char* name;
    std::string wire;
    int result;
};

class RelayMalformed : public testing::TestWithParam<MalformedRelay> {};

TEST_P(RelayMalformed, IsRefusedWithoutReadingPastTheInput)
{
    OrvTurnMessage m;
    EXPECT_EQ(parse(GetParam().wire, m), GetParam().result) << GetParam().name;
}

// Neighbouring rows fix the limits: a token passes with 508 bytes and fails with 512, an error
// passes with a reason of 512 and fails with 513. Destination, cookie and allocated port are
// refused in a send response although their lengths agree with the bytes. For the two unknown
// types the top bit decides: 0x8001 is skipped, while 0x7001 refuses the message even with an
// empty value.
INSTANTIATE_TEST_SUITE_P(
    Table, RelayMalformed,
    testing::Values(
        MalformedRelay{"empty", message(AllocateResponseMsg, ""), 0},
        MalformedRelay{"19 bytes", message(AllocateResponseMsg, "").substr(0, 19), -1},
        MalformedRelay{"length beyond the bytes", header(AllocateResponseMsg, 8) + "abcd", -1},
        MalformedRelay{"attribute header cut", message(AllocateResponseMsg, bytes({0x10, 0x02})), -1},
        MalformedRelay{"attribute longer than the message", message(AllocateResponseMsg, bytes({0x10, 0x02, 0, 8}) + "abcd"), -1},
        MalformedRelay{"token of 5 bytes", message(AllocateResponseMsg, attribute(TokenAttr, "abcde")), -1},
        MalformedRelay{"token of 508 bytes", message(AllocateResponseMsg, attribute(TokenAttr, std::string(508, 't'))), 0},
        MalformedRelay{"token of 512 bytes", message(AllocateResponseMsg, attribute(TokenAttr, std::string(512, 't'))), -1},
        MalformedRelay{"address family 2", message(AllocateResponseMsg, attribute(RelayAddressAttr, bytes({0, 2, 0, 1, 1, 2, 3, 4}))), -1},
        MalformedRelay{"address of 6 bytes", message(AllocateResponseMsg, attribute(RelayAddressAttr, bytes({0, 1, 0, 1, 1, 2}))), -1},
        MalformedRelay{"error of 3 bytes", message(AllocateErrorResponseMsg, attribute(ErrorAttr, bytes({0, 0, 4}))), -1},
        MalformedRelay{"error reason of 512 bytes", message(AllocateErrorResponseMsg, attribute(ErrorAttr, bytes({0, 0, 4, 1}) + std::string(512, 'r'))), 0},
        MalformedRelay{"error reason of 513 bytes", message(AllocateErrorResponseMsg, attribute(ErrorAttr, bytes({0, 0, 4, 1}) + std::string(513, 'r'))), -1},
        MalformedRelay{"unknown attributes of 6 bytes", message(AllocateErrorResponseMsg, attribute(UnknownAttributesAttr, std::string(6, 0))), -1},
        MalformedRelay{"unknown attributes of 8 bytes", message(AllocateErrorResponseMsg, attribute(UnknownAttributesAttr, std::string(8, 0))), 0},
        MalformedRelay{"unknown attributes of 20 bytes", message(AllocateErrorResponseMsg, attribute(UnknownAttributesAttr, std::string(20, 0))), -1},
        MalformedRelay{"protocol of 2 bytes", message(AllocateResponseMsg, attribute(ProtocolAttr, bytes({0, 1}))), -1},
        MalformedRelay{"timestamp of 4 bytes", message(AllocateResponseMsg, attribute(FirstTimestampAttr, bytes({0, 0, 0, 1}))), -1},
        MalformedRelay{"destination", message(SendResponseMsg, attribute(DestinationAttr, bytes({0, 1, 0, 1, 1, 2, 3, 4}))), -1},
        MalformedRelay{"cookie", message(SendResponseMsg, attribute(CookieAttr, "abcd")), -1},
        MalformedRelay{"allocated port", message(SendResponseMsg, attribute(AllocPortAttr, bytes({0, 0, 0, 1}))), -1},
        MalformedRelay{"optional type 0x8001", message(SendResponseMsg, attribute(0x8001, "xyz")), 0},
        MalformedRelay{"mandatory type 0x7001", message(SendResponseMsg, attribute(0x7001, "")), -1}),
    p2p_test::caseName<testing::TestParamInfo<MalformedRelay>>);
