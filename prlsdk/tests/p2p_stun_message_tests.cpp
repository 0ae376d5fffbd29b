// The STUN codec: byte layouts both ways, the responder, credentials, and malformed input.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "prlsdk/tests/p2p_test_support.h"
#include "prlsdk/p2p/p2p_stun.h"

using namespace p2p_stun;

namespace {

using p2p_test::bytes;

// A header of the type with the body behind it and the id 1..16.
std::string message(std::uint16_t type, const std::string& body)
{
    std::string text = bytes({type >> 8, type & 255, static_cast<int>(body.size() >> 8), static_cast<int>(body.size() & 255)});
    for (int i = 1; i <= 16; ++i)
        text += static_cast<char>(i);
    return text + body;
}

std::string attribute(std::uint16_t type, const std::string& value)
{
    return bytes({type >> 8, type & 255, static_cast<int>(value.size() >> 8), static_cast<int>(value.size() & 255)}) + value;
}

std::string addressValue(int family, std::uint16_t port, std::uint32_t ip)
{
    return bytes({0, family, port >> 8, port & 255, static_cast<int>(ip >> 24), static_cast<int>((ip >> 16) & 255),
                  static_cast<int>((ip >> 8) & 255), static_cast<int>(ip & 255)});
}

StunAtrString text(const std::string& value)
{
    StunAtrString result{};
    std::memcpy(result.value, value.data(), value.size());
    result.sizeValue = static_cast<std::uint16_t>(value.size());
    return result;
}

StunMessage zero()
{
    StunMessage m;
    std::memset(&m, 0, sizeof m);
    return m;
}

std::string encoded(const StunMessage& m, const StunAtrString& key = StunAtrString{})
{
    char buffer[STUN_MAX_MESSAGE_SIZE];
    const unsigned length = stunEncodeMessage(m, buffer, sizeof buffer, key, false);
    return std::string(buffer, length);
}

constexpr std::uint32_t ip(int a, int b, int c, int d)
{
    return (std::uint32_t(a) << 24) | (b << 16) | (c << 8) | d;
}

// What the responder makes of a request.
struct Answer {
    bool answered = false;
    StunMessage response = zero();
    StunAddress4 destination{};
    bool changePort = false;
    bool changeIp = false;
};

Answer respond(const std::string& wire, StunAddress4 from = {1, 1}, StunAddress4 me = {2, 2})
{
    Answer answer;
    StunAtrString key{};
    answer.answered = stunServerProcessMsg(wire.data(), static_cast<unsigned>(wire.size()), from, me, {3, 3},
                                           &answer.response, &answer.destination, &key, &answer.changePort,
                                           &answer.changeIp, false);
    return answer;
}

} // namespace

TEST(StunMessage, EncodesAttributesInTheirFixedOrderWithTheFinalLength)
{
    StunMessage m = zero();
    m.msgType = BindResponseMsg;
    for (int i = 0; i < 16; ++i)
        m.id.octet[i] = static_cast<unsigned char>(i + 1);
    m.hasXorMappedAddress = true; // filled first, written late
    m.xorMappedAddress.ipv4 = {0x1234, ip(1, 2, 3, 4)};
    m.hasMappedAddress = true;
    m.mappedAddress.pad = 7;
    m.mappedAddress.family = 9; // the encoder always writes family 1
    m.mappedAddress.ipv4 = {5000, ip(10, 1, 2, 3)};
    m.hasChangeRequest = true;
    m.changeRequest = ChangeIpFlag | ChangePortFlag;
    m.hasUsername = true;
    m.username = text("abcd");
    m.hasErrorCode = true;
    m.errorCode.errorClass = 4;
    m.errorCode.number = 30;
    m.xorOnly = true;

    const std::string body = bytes({0, 1, 0, 8, 7, 1, 0x13, 0x88, 10, 1, 2, 3}) + bytes({0, 3, 0, 4, 0, 0, 0, 6}) +
                             bytes({0, 6, 0, 4}) + "abcd" + bytes({0, 9, 0, 4, 0, 0, 4, 30}) +
                             bytes({0, 0x20, 0, 8, 0, 1, 0x12, 0x34, 1, 2, 3, 4}) + bytes({0, 0x21, 0, 0});
    EXPECT_EQ(encoded(m), message(BindResponseMsg, body));
}

TEST(StunMessage, IntegrityIsTheFixedValueAddedLastOnlyWithAKey)
{
    StunMessage m = zero();
    stunBuildReqSimple(&m, text("user"), false, false);
    const std::string plain = encoded(m);
    EXPECT_EQ(plain.find(bytes({0, 8, 0, 20})), std::string::npos);

    const std::string keyed = encoded(m, text("key"));
    ASSERT_EQ(keyed.size(), plain.size() + 24);
    EXPECT_EQ(keyed.substr(plain.size(), 4), bytes({0, 8, 0, 20}));
    char fixed[20];
    computeHmac(fixed, "anything", 8, "k", 1);
    EXPECT_EQ(keyed.substr(plain.size() + 4), std::string(fixed, 20));

    StunMessage parsed = zero();
    ASSERT_TRUE(stunParseMessage(keyed.data(), static_cast<unsigned>(keyed.size()), parsed, false));
    EXPECT_TRUE(parsed.hasMessageIntegrity);
    EXPECT_EQ(std::memcmp(parsed.messageIntegrity.hash, fixed, 20), 0);
}

TEST(StunMessage, EncoderRespectsTheCapacity)
{
    StunMessage m = zero();
    stunBuildReqSimple(&m, text("user"), true, true);
    const std::string whole = encoded(m);
    std::vector<char> exact(whole.size());
    EXPECT_EQ(stunEncodeMessage(m, exact.data(), static_cast<unsigned>(exact.size()), StunAtrString{}, false),
              whole.size());
    EXPECT_EQ(stunEncodeMessage(m, exact.data(), static_cast<unsigned>(exact.size() - 1), StunAtrString{}, false), 0u);

    // A record whose string sizes lie never makes the encoder read past the 256-byte value.
    m.username.sizeValue = 60000;
    char buffer[STUN_MAX_MESSAGE_SIZE];
    EXPECT_EQ(stunEncodeMessage(m, buffer, sizeof buffer, StunAtrString{}, false), 20u + 8 + 4 + 256);
}

TEST(StunMessage, ParsesEveryAttributeBackFromTheWire)
{
    StunMessage m = zero();
    m.msgType = BindResponseMsg;
    m.hasMappedAddress = m.hasSourceAddress = m.hasChangedAddress = m.hasReflectedFrom = true;
    m.hasResponseAddress = m.hasXorMappedAddress = m.hasSecondaryAddress = true;
    m.mappedAddress.ipv4 = {1, ip(1, 1, 1, 1)};
    m.secondaryAddress.ipv4 = {7, ip(7, 7, 7, 7)};
    m.hasPassword = m.hasServerName = true;
    m.password = text("pass");
    m.serverName = text("srv-name");
    m.hasUnknownAttributes = true;
    m.unknownAttributes.numAttributes = 2;
    m.unknownAttributes.attrType[0] = 0x30;
    m.unknownAttributes.attrType[1] = 0x31;
    const std::string wire = encoded(m);

    StunMessage parsed = zero();
    ASSERT_TRUE(stunParseMessage(wire.data(), static_cast<unsigned>(wire.size()), parsed, false));
    EXPECT_EQ(parsed.msgType, BindResponseMsg);
    EXPECT_EQ(parsed.mappedAddress.ipv4.addr, ip(1, 1, 1, 1));
    EXPECT_EQ(parsed.secondaryAddress.ipv4.port, 7);
    EXPECT_TRUE(parsed.hasReflectedFrom && parsed.hasResponseAddress && parsed.hasXorMappedAddress);
    EXPECT_STREQ(parsed.password.value, "pass");
    EXPECT_STREQ(parsed.serverName.value, "srv-name");
    ASSERT_TRUE(parsed.hasUnknownAttributes);
    EXPECT_EQ(parsed.unknownAttributes.numAttributes, 2);
    EXPECT_EQ(parsed.unknownAttributes.attrType[1], 0x31);
}

struct MalformedStun {
    const char* name;
    std::string wire;
    bool parses;
};

class StunMalformed : public testing::TestWithParam<MalformedStun> {};

TEST_P(StunMalformed, IsRefusedWithoutReadingPastTheInput)
{
    const auto& c = GetParam();
    // The bytes sit at the very end of a heap block, so a read past them is caught by the sanitizer.
    std::vector<char> exact(c.wire.begin(), c.wire.end());
    StunMessage parsed = zero();
    EXPECT_EQ(stunParseMessage(exact.data(), static_cast<unsigned>(exact.size()), parsed, false), c.parses) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StunMalformed,
    testing::Values(
        MalformedStun{"empty header", message(BindRequestMsg, ""), true},
        MalformedStun{"shorter than a header", message(BindRequestMsg, "").substr(0, 19), false},
        MalformedStun{"header length beyond the datagram", message(BindRequestMsg, attribute(0x8001, "abcd")).substr(0, 22), false},
        MalformedStun{"header length short of the datagram", message(BindRequestMsg, "") + "xx", false},
        MalformedStun{"attribute longer than the message",
                      message(BindRequestMsg, bytes({0, 6, 0, 8}) + "abcd"), false},
        MalformedStun{"attribute header cut", message(BindRequestMsg, bytes({0, 6})), false},
        MalformedStun{"user name of 6 bytes", message(BindRequestMsg, attribute(Username, "abcdef")), false},
        MalformedStun{"user name of 256 bytes", message(BindRequestMsg, attribute(Username, std::string(256, 'u'))), false},
        MalformedStun{"user name of 252 bytes", message(BindRequestMsg, attribute(Username, std::string(252, 'u'))), true},
        MalformedStun{"address of 7 bytes", message(BindRequestMsg, attribute(MappedAddress, addressValue(1, 1, 1).substr(0, 7))), false},
        MalformedStun{"address family 2", message(BindRequestMsg, attribute(MappedAddress, addressValue(2, 1, 1))), false},
        MalformedStun{"address family 3", message(BindRequestMsg, attribute(SourceAddress, addressValue(3, 1, 1))), false},
        MalformedStun{"change request of 2 bytes", message(BindRequestMsg, attribute(ChangeRequest, bytes({0, 6}))), false},
        MalformedStun{"integrity of 19 bytes", message(BindRequestMsg, attribute(MessageIntegrity, std::string(19, 'i'))), false},
        MalformedStun{"error code of 3 bytes", message(BindErrorResponseMsg, attribute(ErrorCode, bytes({0, 0, 4}))), false},
        MalformedStun{"error reason of 255 bytes", message(BindErrorResponseMsg, attribute(ErrorCode, bytes({0, 0, 4, 1}) + std::string(255, 'r'))), true},
        MalformedStun{"error reason of 256 bytes", message(BindErrorResponseMsg, attribute(ErrorCode, bytes({0, 0, 4, 1}) + std::string(256, 'r'))), false},
        MalformedStun{"error value of 262 bytes", message(BindErrorResponseMsg, attribute(ErrorCode, std::string(262, 'r'))), false},
        MalformedStun{"unknown attributes of 6 bytes", message(BindErrorResponseMsg, attribute(UnknownAttribute, std::string(6, 0))), false},
        MalformedStun{"unknown attributes of 20 bytes", message(BindErrorResponseMsg, attribute(UnknownAttribute, std::string(20, 0))), false},
        MalformedStun{"unknown optional type 0x8001", message(BindRequestMsg, attribute(0x8001, "xyz")), true},
        MalformedStun{"unknown mandatory type 0x0030", message(BindRequestMsg, attribute(0x0030, "")), false}),
    p2p_test::caseName<testing::TestParamInfo<MalformedStun>>);

TEST(StunMessage, BuildsBindingRequestsWithChangeFlagsAndId)
{
    StunMessage m = zero();
    stunBuildReqSimple(&m, text(""), true, true, 10);
    EXPECT_EQ(m.msgType, BindRequestMsg);
    EXPECT_EQ(m.id.octet[0], 10);
    EXPECT_TRUE(m.hasChangeRequest);
    EXPECT_EQ(m.changeRequest, 6u);
    EXPECT_FALSE(m.hasUsername);

    stunBuildReqSimple(&m, text("abcd"), false, true);
    EXPECT_EQ(m.changeRequest, ChangeIpFlag);
    EXPECT_TRUE(m.hasUsername);
    EXPECT_STREQ(m.username.value, "abcd");
}

TEST(StunMessage, RespondsToABindingRequestFromItsSender)
{
    StunMessage request = zero();
    stunBuildReqSimple(&request, text("abcd"), false, false);
    const std::string wire = encoded(request);
    const StunAddress4 from{5000, ip(10, 1, 2, 3)};
    const StunAddress4 me{3478, ip(192, 0, 2, 1)};
    const Answer answer = respond(wire, from, me);
    ASSERT_TRUE(answer.answered);
    const StunMessage& response = answer.response;
    const StunAddress4& destination = answer.destination;
    EXPECT_FALSE(answer.changePort || answer.changeIp);
    EXPECT_EQ(destination.addr, from.addr);
    EXPECT_EQ(destination.port, from.port);
    EXPECT_EQ(response.msgType, BindResponseMsg);
    EXPECT_EQ(std::memcmp(response.id.octet, request.id.octet, 16), 0);
    ASSERT_TRUE(response.hasMappedAddress);
    EXPECT_EQ(response.mappedAddress.ipv4.addr, from.addr);
    EXPECT_EQ(response.mappedAddress.ipv4.port, from.port);
    const auto* b = reinterpret_cast<const unsigned char*>(wire.data());
    EXPECT_EQ(response.xorMappedAddress.ipv4.port, from.port ^ ((b[11] << 8) | b[10]));
    EXPECT_EQ(response.xorMappedAddress.ipv4.addr,
              from.addr ^ ((std::uint32_t(b[11]) << 24) | (b[10] << 16) | (b[9] << 8) | b[8]));
    EXPECT_EQ(response.sourceAddress.ipv4.addr, me.addr);
    EXPECT_EQ(response.changedAddress.ipv4.port, me.port);
    EXPECT_STREQ(response.username.value, "abcd");
    EXPECT_FALSE(response.hasErrorCode);
}

TEST(StunMessage, ResponderHonoursResponseAddressXorOnlyAndLongUserNames)
{
    StunMessage request = zero();
    stunBuildReqSimple(&request, text("0a0b0c0d" + std::string(64, 'x')), true, false);
    request.hasResponseAddress = true;
    request.responseAddress.ipv4 = {6000, ip(10, 9, 9, 9)};
    request.xorOnly = true;
    const Answer answer = respond(encoded(request));
    ASSERT_TRUE(answer.answered);
    const StunMessage& response = answer.response;
    EXPECT_TRUE(answer.changePort);
    EXPECT_EQ(answer.destination.port, 6000);
    EXPECT_FALSE(response.hasMappedAddress);
    ASSERT_TRUE(response.hasReflectedFrom);
    EXPECT_EQ(response.reflectedFrom.ipv4.addr, 0x0a0b0c0du);
    EXPECT_EQ(response.reflectedFrom.ipv4.port, 0);
}

TEST(StunMessage, ResponderChecksIntegrityRequests)
{
    struct Case {
        std::string user;
        bool integrity;
        bool hasUser;
        int errorClass, number; // 0 for a success response
    };
    const Case cases[] = {
        {"kofa", true, true, 0, 0},
        {"mole", true, true, 4, 30},
        {"", true, false, 4, 32},
    };
    for (const auto& c : cases) {
        StunMessage request = zero();
        stunBuildReqSimple(&request, text(c.user), false, false);
        const Answer answer = respond(encoded(request, c.integrity ? text("key") : StunAtrString{}));
        ASSERT_TRUE(answer.answered);
        const StunMessage& response = answer.response;
        if (c.errorClass == 0) {
            EXPECT_EQ(response.msgType, BindResponseMsg) << c.user;
            EXPECT_TRUE(response.hasMessageIntegrity);
        } else {
            EXPECT_EQ(response.msgType, BindErrorResponseMsg) << c.user;
            EXPECT_EQ(response.errorCode.errorClass, c.errorClass);
            EXPECT_EQ(response.errorCode.number, c.number);
            EXPECT_EQ(response.errorCode.sizeReason, 0); // error responses carry no reason phrase
        }
    }

    // A corrupted integrity value from the known user is refused with 403.
    StunMessage request = zero();
    stunBuildReqSimple(&request, text("kofa"), false, false);
    std::string wire = encoded(request, text("key"));
    wire.back() ^= 1;
    const Answer answer = respond(wire);
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.response.errorCode.number, 3);
}

TEST(StunMessage, ResponderAnswersNothingButBindingAndSharedSecretRequests)
{
    EXPECT_FALSE(respond("not a stun message at all").answered);
    EXPECT_FALSE(respond(message(BindResponseMsg, "")).answered);

    const Answer answer = respond(message(SharedSecretRequestMsg, ""), {1, ip(10, 0, 0, 1)});
    ASSERT_TRUE(answer.answered);
    const StunMessage& response = answer.response;
    EXPECT_EQ(response.msgType, SharedSecretResponseMsg);
    EXPECT_EQ(response.username.sizeValue, 67);
    EXPECT_EQ(std::string(response.username.value, 9), "0a000001:");
    EXPECT_EQ(response.password.sizeValue, 40);
}

TEST(StunMessage, ServerNamesTakeTheirPortOrTheDefault)
{
    StunAddress4 address{};
    ASSERT_TRUE(stunParseServerName("10.0.0.1", address));
    EXPECT_EQ(address.addr, ip(10, 0, 0, 1));
    EXPECT_EQ(address.port, 3478);
    ASSERT_TRUE(stunParseServerName("10.0.0.1:", address));
    EXPECT_EQ(address.port, 0);
    ASSERT_TRUE(stunParseServerName("127.0.0.1:3479", address));
    EXPECT_EQ(address.addr, ip(127, 0, 0, 1));
    EXPECT_EQ(address.port, 3479);
}

TEST(StunMessage, HelpersFormatAsDocumented)
{
    char hex[7];
    toHex("\x01\xab\xff", 3, hex);
    EXPECT_STREQ(hex, "01abff");
    std::ostringstream out;
    out << StunAddress4{3478, ip(10, 0, 0, 1)};
    EXPECT_EQ(out.str(), "10.0.0.1:3478");
    for (int i = 0; i < 100; ++i) {
        const int port = randomPort();
        EXPECT_GE(port, 16384);
        EXPECT_LE(port, 32767);
    }
}
