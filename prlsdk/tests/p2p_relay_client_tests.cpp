// Relay requests as the client builds them, and responses taken from the front of received bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "prlsdk/tests/p2p_test_support.h"
#include "prlsdk/p2p/OrvTurnRelyClt.h"

namespace {

using p2p_test::bytes;

std::string attr(std::uint16_t type, const std::string& value)
{
    return bytes({type >> 8, type & 255, static_cast<int>(value.size() >> 8), static_cast<int>(value.size() & 255)}) +
           value;
}

std::string u32(unsigned v)
{
    return bytes({static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255),
                  static_cast<int>(v & 255)});
}

std::string header(std::uint16_t type, std::size_t length, const std::string& id = std::string(16, '\0'))
{
    return bytes({type >> 8, type & 255, static_cast<int>(length >> 8), static_cast<int>(length & 255)}) + id;
}

std::string padded(std::string text)
{
    text.resize((text.size() + 3) / 4 * 4, '0');
    return text;
}

using Build = std::function<int(char*, unsigned&)>;

std::string built(const Build& build, unsigned capacity = 2048)
{
    std::vector<char> out(capacity);
    unsigned length = capacity;
    EXPECT_EQ(build(out.data(), length), 0);
    return std::string(out.data(), length);
}

const OrvTurnRelyClt& client()
{
    return OrvTurnRelyClt::Instance();
}

} // namespace

TEST(RelayClient, BuildsEachRequestWithItsAttributesInWireOrder)
{
    unsigned parity = 1, count = 0, protocol = 1, none = 0, three = 3;
    AttrAddress4 destination{9, 9, 5004, 0x7f000001};
    const std::string token = "tok123", session = "sess";
    const std::string tokenAttr = attr(TokenAttr, padded(token));
    const std::string sessionAttr = attr(SessionIdAttr, padded(session));
    struct Case {
        const char* name;
        Build build;
        std::uint16_t type;
        std::string id;
        std::string body;
    } cases[] = {
        {"allocate", [&](char* o, unsigned& l) { return client().Allocate(o, l, "tok123", parity, count, protocol, 258); },
         AllocateRequestMsg, bytes({2, 1}) + std::string(14, '\0'),
         tokenAttr + attr(ProtocolAttr, u32(1)) + attr(PortCountAttr, u32(0)) + attr(PortParityAttr, u32(1))},
        {"open without content type", [&](char* o, unsigned& l) { return client().OpenSession(o, l, "tok123", none, 0, 7000); },
         OpenSessionRequestMsg, std::string(16, '\0'), tokenAttr + attr(AllocPortAttr, u32(7000))},
        {"open with content type", [&](char* o, unsigned& l) { return client().OpenSession(o, l, "tok123", three, 0, 7000); },
         OpenSessionRequestMsg, std::string(16, '\0'),
         tokenAttr + attr(ContentTypeAttr, u32(3)) + attr(AllocPortAttr, u32(7000))},
        {"associate", [&](char* o, unsigned& l) { return client().Associate(o, l, "tok123", "sess", three, 1, 7000); },
         AssociateRequestMsg, bytes({1}) + std::string(15, '\0'),
         tokenAttr + sessionAttr + attr(ContentTypeAttr, u32(3)) + attr(AllocPortAttr, u32(7000))},
        {"send", [&](char* o, unsigned& l) { return client().SendRequest(o, l, "tok123", 7000, destination, "sess", 0, false); },
         SendRequestMsg, std::string(16, '\0'),
         tokenAttr + sessionAttr + attr(AllocPortAttr, u32(7000)) +
             attr(DestinationAttr, bytes({0, 1, 5004 >> 8, 5004 & 255, 127, 0, 0, 1}))},
        {"re-connect", [&](char* o, unsigned& l) { return client().SendRequest(o, l, "tok123", 7000, destination, "sess", 5, true); },
         ReconnectSendRequestMsg, std::string(16, '\xff'),
         tokenAttr + sessionAttr + attr(AllocPortAttr, u32(7000)) +
             attr(DestinationAttr, bytes({0, 1, 5004 >> 8, 5004 & 255, 127, 0, 0, 1}))},
        {"close without cookie", [&](char* o, unsigned& l) { return client().CloseSession(o, l, "tok123", "sess", 0, 7000); },
         CloseSessionRequestMsg, std::string(16, '\0'),
         tokenAttr + attr(CookieAttr, "") + sessionAttr + attr(AllocPortAttr, u32(7000))},
        {"echo", [&](char* o, unsigned& l) { std::uint16_t n = 3; return client().Echo(4, o, l, "abc", n); },
         EchoRequestMsg, bytes({4}) + std::string(15, '\0'), attr(DataAttr, "abc")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(built(c.build), header(c.type, c.body.size(), c.id) + c.body);
    }
}

TEST(RelayClient, CutsTextsAt512Bytes)
{
    unsigned none = 0;
    const std::string token(600, 'k');
    const std::string wire = built([&](char* o, unsigned& l) { return client().OpenSession(o, l, token.c_str(), none, 0, 1); });
    EXPECT_EQ(wire.substr(20, 4 + 512), attr(TokenAttr, token.substr(0, 512)));
}

TEST(RelayClient, RefusesNullTextsTooSmallBuffersAndOversizedEchoData)
{
    unsigned none = 0;
    AttrAddress4 destination{};
    char out[2048];
    const std::string big(1025, 'x');
    const std::uint16_t bigLength = 1025, fits = 1024;
    struct Case {
        const char* name;
        unsigned capacity;
        std::function<int(unsigned&)> build;
        int expected;
    } cases[] = {
        {"null session id", 2048, [&](unsigned& l) { return client().Associate(out, l, "t", nullptr, none, 0, 1); }, -2},
        {"null token", 2048, [&](unsigned& l) { return client().SendRequest(out, l, nullptr, 1, destination, "s", 0, false); }, -2},
        {"null buffer", 2048, [&](unsigned& l) { return client().CloseSession(nullptr, l, "t", "s", 0, 1); }, -2},
        {"capacity below the request", 30, [&](unsigned& l) { return client().OpenSession(out, l, "token", none, 0, 1); }, -1},
        {"echo above 1024 bytes", 2048, [&](unsigned& l) { return client().Echo(0, out, l, big.data(), bigLength); }, -1},
        {"echo of 1024 bytes", 2048, [&](unsigned& l) { return client().Echo(0, out, l, big.data(), fits); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned length = c.capacity;
        EXPECT_EQ(c.build(length), c.expected);
        if (c.expected != 0) {
            EXPECT_EQ(length, c.capacity);
        }
    }
}

TEST(RelayClient, TakesOneResponseAtATimeFromTheFront)
{
    const std::string first = header(AllocateResponseMsg, 12) + attr(RelayAddressAttr, bytes({0, 1, 0x1f, 0x40, 10, 0, 0, 1}));
    const std::string second = header(OpenSessionErrorResponseMsg, 0);
    std::string joined = first + second;
    char* cursor = joined.data();
    unsigned remaining = static_cast<unsigned>(joined.size());
    OrvTurnMessage m;
    ASSERT_EQ(client().HandleResponseMsg(cursor, remaining, m), 0);
    EXPECT_EQ(m.type, AllocateResponseMsg);
    EXPECT_EQ(m.relayAddress.port, 8000);
    EXPECT_EQ(cursor, joined.data() + first.size());
    EXPECT_EQ(remaining, second.size());
    ASSERT_EQ(client().HandleResponseMsg(cursor, remaining, m), 0);
    EXPECT_EQ(m.type, OpenSessionErrorResponseMsg);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(remaining, 0u);
}

TEST(RelayClient, LeavesPartialResponsesAndConsumesMalformedOnes)
{
    struct Case {
        const char* name;
        std::string wire;
        int expected;
        unsigned left;
    } cases[] = {
        {"ten bytes", std::string(10, '\0'), -2, 10},
        {"header announces more", header(AllocateResponseMsg, 20) + std::string(10, '\0'), -2, 30},
        {"request-only attribute", header(AllocateResponseMsg, 8) + attr(AllocPortAttr, u32(1)), -1, 0},
        {"attribute longer than the message", header(AllocateResponseMsg, 4) + bytes({0, 1, 0, 8}), -1, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        char* cursor = c.wire.data();
        unsigned remaining = static_cast<unsigned>(c.wire.size());
        OrvTurnMessage m;
        EXPECT_EQ(client().HandleResponseMsg(cursor, remaining, m), c.expected);
        EXPECT_EQ(remaining, c.left);
    }
}

TEST(RelayClient, AnswerMatchesOnlyItsRequestsResponseTypesAndTransactionId)
{
    OrvTurnMessage request;
    request.type = OpenSessionRequestMsg;
    OrvTurnRelyClt::TransactionId(7, request.transactionId);
    OrvTurnMessage answer = request;
    answer.type = OpenSessionResponseMsg;
    EXPECT_TRUE(OrvTurnRelyClt::IsAnswerTo(request, answer));
    answer.type = OpenSessionErrorResponseMsg;
    EXPECT_TRUE(OrvTurnRelyClt::IsAnswerTo(request, answer));
    answer.type = AssociateResponseMsg;
    EXPECT_FALSE(OrvTurnRelyClt::IsAnswerTo(request, answer));
    answer.type = OpenSessionResponseMsg;
    answer.transactionId[0] = 8;
    EXPECT_FALSE(OrvTurnRelyClt::IsAnswerTo(request, answer));
}

TEST(RelayClient, DescriptionsCarryNoAttributeValues)
{
    OrvTurnMessage m;
    m.type = AllocateRequestMsg;
    m.hasToken = true;
    std::strcpy(m.token.text, "secret-token");
    m.token.length = 12;
    m.hasSessionId = true;
    std::strcpy(m.sessionId.text, "secret-session");
    m.sessionId.length = 14;
    const std::string line = OrvTurnRelyClt::Describe(m);
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    EXPECT_NE(line.find("0x1002"), std::string::npos) << line;
}
