// KALO packets over HTTP POST: the answer's control word and packets, the cookies, retries and
// replaced requests, against scripted HTTP answers on loopback.

#include "kalo/HTTP/KALOHTTPTransport.h"

#include "http/OrvHTTPClient.h"

#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Core/KALOErrors.h"
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Transport/KALOTransportConfigurator.h"
#include "kalo/Transport/KALOTransportEvents.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/tests/NetworkTestSupport.h"
#include "testing/HttpPeers.h"
#include "testing/kalo/KaloLoopbackServer.h"

#include <gtest/gtest.h>

namespace {

using namespace net_test;
using kalo_test::encode;
using kalo_test::packet;

constexpr auto peerBound = 30s;

NyxSharedPtr<NyxString> str(std::string const& text) { return NyxString::make(text.c_str()); }

std::string text(NyxSharedPtr<NyxString> const& s) {
    if (!s)
        return "<none>";
    auto const bytes = s->toUTF8();
    return bytes->data() ? std::string(bytes->data(), bytes->length()) : std::string();
}

std::string controlWord(unsigned char count, unsigned char minutes, unsigned int seconds) {
    return std::string{static_cast<char>(count), static_cast<char>(minutes), static_cast<char>(seconds & 0xFF),
                       static_cast<char>(seconds >> 8)};
}

std::string answer(std::string const& body, std::string const& status = "200 OK") {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

NyxSharedPtr<KALOMessage> message(std::uint16_t service) {
    NyxSharedPtr<KALOMessage> made(new KALOMessage());
    made->header = KALOMessage::newHeader();
    made->header.service = service;
    made->appendField(1, NyxString::make("someone"));
    return made;
}

class KALOHTTPTransportTest : public ListeningTest {
protected:
    static void SetUpTestSuite() {
        ListeningTest::SetUpTestSuite();
        OrvHTTPClient::nyxInit();
    }
    void SetUp() override {
        ListeningTest::SetUp();
        transport = listened(new KALOHTTPTransport());
        transport->setPostResource(NyxString::make("/notify"));
        transport->setConfigurator(NyxSharedPtr<KALOTransportConfigurator>(new KALOTransportConfigurator(configuration, {})));
    }
    // Connected to a server that answers every POST with the bytes.
    bool connectTo(peer_test::ScriptedServer& server, std::vector<std::string> const& answer) {
        if (!server.start(m_dir, answer))
            return false;
        transport->setConnectionString(NyxString::make(("127.0.0.1:" + std::to_string(server.port)).c_str()));
        NyxError error;
        transport->beginSession(error);
        return error == NyxError();
    }
    std::vector<NyxSharedPtr<KALOMessage>> received() const {
        std::vector<NyxSharedPtr<KALOMessage>> messages;
        for (auto const& event : log->events())
            if (event.code == ITransport::OrvTE_PacketReceived)
                messages.push_back(event.payload.dynamicCast<KALOMessage>());
        return messages;
    }
    std::vector<unsigned int> feedback(char const* name) const {
        std::vector<unsigned int> seconds;
        for (auto const& event : log->events())
            if (event.code == ITransport::OrvTE_ConnectionFeedback && text(event.payload.dynamicCast<NyxString>()) == name)
                seconds.push_back(event.parameter);
        return seconds;
    }
    // Lets the posted events arrive.
    void settle() { pumpUntil([] { return false; }, 20ms); }

    NyxSharedPtr<KALOConfigurationDatabaseUniversal> configuration{new KALOConfigurationDatabaseUniversal};
    NyxSharedPtr<KALOHTTPTransport> transport;
    peer_test::TempDir m_dir;
};

TEST_F(KALOHTTPTransportTest, BeginSessionNeedsAHostAndPort) {
    NyxError error;
    transport->beginSession(error);
    EXPECT_EQ(error, NyxError(NyxCommonErrors::FND_commonInvalidParameter));
    transport->setConnectionString(NyxString::make("no-port"));
    NyxError again;
    transport->beginSession(again);
    EXPECT_NE(again, NyxError());
    EXPECT_FALSE(transport->sendMessage(message(SVC_USER_LOGIN))) << "no session";
    settle();
    EXPECT_TRUE(log->events().empty());
}

TEST_F(KALOHTTPTransportTest, TheCookieHeaderJoinsTheLoginCookiesAndTheList) {
    EXPECT_EQ(transport->cookieText(), "");
    transport->setCookieList({str("B=2"), str("A=1")});
    EXPECT_EQ(transport->cookieText(), "A=1; B=2");
    transport->setCookies(str("tee"), str("oh"));
    EXPECT_EQ(transport->cookieText(), "T=tee; O=oh; A=1; B=2");
    transport->setCookies(str(""), str("oh"));
    transport->setCookieList({});
    EXPECT_EQ(transport->cookieText(), "O=oh");
}

TEST_F(KALOHTTPTransportTest, TheControlWordSetsAndWithdrawsThePollingIntervals) {
    std::string const filler(20, 'x');
    transport->parseAnswer(controlWord(0, 2, 0).data(), 4);
    transport->parseAnswer((controlWord(0, 2, 0) + std::string(16, 'x')).data(), 20);
    settle();
    EXPECT_TRUE(log->events().empty()) << "a body of 20 bytes or less is ignored";

    transport->parseAnswer((controlWord(0, 2, 0) + filler).data(), 24);
    transport->parseAnswer((controlWord(0, 0, 0) + filler).data(), 24);
    transport->parseAnswer((controlWord(0, 0, 12) + filler).data(), 24);
    transport->parseAnswer((controlWord(0, 0, 0) + filler).data(), 24);
    transport->parseAnswer((controlWord(0, 0, 2) + filler).data(), 24);
    settle();
    EXPECT_EQ(feedback("HTTPStatusPollingInterval"), (std::vector<unsigned int>{120, 300}));
    EXPECT_EQ(feedback("HTTPMsgPollingInterval"), (std::vector<unsigned int>{12, 5}))
        << "withdrawn, the interval stays at most 5 s and a later 2 is not taken over";
    EXPECT_EQ(transport->lastServerMessageInterval(), 2u);
    EXPECT_TRUE(received().empty());
}

TEST_F(KALOHTTPTransportTest, PacketsAfterTheControlWordAreDeliveredUntilOneIsCutShort) {
    std::string const one = encode(packet(SVC_USER_LOGIN).field(24, "web-7"));
    std::string const two = encode(packet(6).field(14, "hello"));
    std::string const body = controlWord(3, 5, 30) + one + two + two.substr(0, 25);
    transport->parseAnswer(body.data(), body.size());
    settle();
    auto const messages = received();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1]->header.service, 6);
    EXPECT_EQ(text(messages[1]->getField(14)), "hello");
    EXPECT_EQ(transport->statusPollingInterval(), 300u);
    EXPECT_EQ(transport->messagePollingInterval(), 30u);
    EXPECT_EQ(transport->lastServerMessageInterval(), 30u);
    EXPECT_TRUE(feedback("HTTPStatusPollingInterval").empty());
    EXPECT_TRUE(feedback("HTTPMsgPollingInterval").empty());
}

TEST_F(KALOHTTPTransportTest, ChunkedPiecesMakeOneMessage) {
    std::string const first = kalo_test::encodeWith(packet(6, SVC_STATUS_CHUNKING), std::string("14\xC0\x80" "ab", 6) + '\0');
    std::string const second = kalo_test::encodeWith(packet(6, SVC_STATUS_CHUNKING), std::string("cd", 2) + '\0');
    std::string const last = kalo_test::encodeWith(packet(6), std::string("ef\xC0\x80", 4));
    std::string const body = controlWord(3, 0, 0) + first + second + last;
    transport->parseAnswer(body.data(), body.size());
    settle();
    auto const messages = received();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0]->isChunked());
    EXPECT_EQ(text(messages[0]->getField(14)), "abcdef");
}

TEST_F(KALOHTTPTransportTest, PostsThePacketAndLearnsCookiesAndWebIdFromTheAnswer) {
    std::string const prelogin = encode(packet(SVC_PRELOGIN_DATA)
                                            .field(KALO_FLD_COOKIE, "T\tfrom-server-t")
                                            .field(KALO_FLD_COOKIE, "O\tfrom-server-o")
                                            .field(KALO_FLD_WEB_ID, "web-9"));
    peer_test::ScriptedServer server;
    ASSERT_TRUE(connectTo(server, {answer(controlWord(1, 0, 0) + prelogin)}));
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_Connect));
    ASSERT_TRUE(transport->sendMessage(message(SVC_USER_LOGIN)));
    ASSERT_TRUE(pumpUntil([&] { return log->has(ITransport::OrvTE_SendSucceeded); }, peerBound));
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(server.received().substr(0, server.received().find("\r\n")), "POST /notify HTTP/1.1");

    log->clear();
    ASSERT_TRUE(transport->sendMessage(message(6)));
    ASSERT_TRUE(pumpUntil([&] { return log->has(ITransport::OrvTE_SendSucceeded); }, peerBound));
    std::string const second = server.received().substr(server.received().rfind("POST "));
    EXPECT_NE(second.find("Cookie: T=from-server-t; O=from-server-o\r\n"), std::string::npos) << second;
    auto const sent = log->events().back().payload.dynamicCast<KALOMessage>();
    ASSERT_TRUE(sent);
    EXPECT_EQ(text(sent->getField(KALO_FLD_WEB_ID)), "web-9") << "the learned web id goes with every message";
}

TEST_F(KALOHTTPTransportTest, AnAnswerOtherThan200IsRetriedThreeTimesThenFails) {
    peer_test::ScriptedServer server;
    ASSERT_TRUE(connectTo(server, {answer("<html>portal</html>", "404 Not Found")}));
    log->react = [&](NyxSharedPtr<NyxEvent> const& event) {
        if (event->eventCode() == ITransport::OrvTE_RetryQueueMessage)
            transport->sendMessage(event->eventData().dynamicCast<KALOMessage>());
    };
    ASSERT_TRUE(transport->sendMessage(message(6)));
    ASSERT_TRUE(pumpUntil([&] { return log->has(ITransport::OrvTE_SendFailed); }, peerBound));
    EXPECT_EQ(log->count(ITransport::OrvTE_RetryQueueMessage), 3u);
    EXPECT_EQ(log->count(ITransport::OrvTE_SendSucceeded), 0u);
    auto const failure = log->events().back().payload.dynamicCast<MessageFailureInfo>();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error(), NyxError(NyxCommonErrors::FND_netProtocolError));
}

TEST_F(KALOHTTPTransportTest, PostsGoThroughTheConfiguredProxy) {
    peer_test::ScriptedServer server;
    ASSERT_TRUE(connectTo(server, {answer(controlWord(0, 0, 0))}));
    peer_test::TinyProxy proxy;
    if (!proxy.start(m_dir, {server.port}))
        GTEST_SKIP() << "tinyproxy is not installed";
    // Read afresh for every POST.
    configuration->setHttpProxyEnabled(1);
    configuration->setHttpProxyServer(str("127.0.0.1"));
    configuration->setHttpProxyPort(static_cast<short>(proxy.port));
    ASSERT_TRUE(transport->sendMessage(message(6)));
    ASSERT_TRUE(pumpUntil([&] { return log->has(ITransport::OrvTE_SendSucceeded); }, peerBound));
    std::string const head = server.received();
    EXPECT_EQ(head.rfind("POST /notify ", 0), 0u) << head;
    EXPECT_NE(head.find("Host: 127.0.0.1:" + std::to_string(server.port) + "\r\n"), std::string::npos) << head;
    // The proxy rewrites the client's "Connection: Close" in its own spelling.
    EXPECT_NE(head.find("Connection: close\r\n"), std::string::npos) << head;
}

TEST_F(KALOHTTPTransportTest, NothingIsSentWithoutAConfigurator) {
    peer_test::ScriptedServer server;
    ASSERT_TRUE(connectTo(server, {answer(controlWord(0, 0, 0))}));
    transport->setConfigurator({});
    EXPECT_FALSE(transport->sendMessage(message(6)));
    settle();
    EXPECT_EQ(log->count(ITransport::OrvTE_SendFailed) + log->count(ITransport::OrvTE_SendSucceeded), 0u);
}

TEST_F(KALOHTTPTransportTest, ASecondSendEndsTheFirstWithAnEvent) {
    peer_test::ScriptedServer server;
    ASSERT_TRUE(connectTo(server, {answer(controlWord(0, 0, 0))}));
    NyxSharedPtr<KALOMessage> const first = message(6);
    NyxSharedPtr<KALOMessage> const second = message(7);
    ASSERT_TRUE(transport->sendMessage(first));
    ASSERT_TRUE(transport->sendMessage(second));
    ASSERT_TRUE(pumpUntil([&] { return log->has(ITransport::OrvTE_SendSucceeded); }, peerBound));
    EXPECT_TRUE(staysFalse([&] { return log->count(ITransport::OrvTE_SendSucceeded) > 1; }));
    std::vector<std::pair<std::string, KALOMessage*>> outcomes;
    for (auto const& event : log->events()) {
        if (event.code == ITransport::OrvTE_SendFailed)
            outcomes.emplace_back("failed", event.payload.dynamicCast<MessageFailureInfo>()->message().get());
        else if (event.code == ITransport::OrvTE_SendSucceeded)
            outcomes.emplace_back("sent", event.payload.dynamicCast<KALOMessage>().get());
    }
    EXPECT_EQ(outcomes, (std::vector<std::pair<std::string, KALOMessage*>>{{"failed", first.get()},
                                                                            {"sent", second.get()}}));
}

}  // namespace
