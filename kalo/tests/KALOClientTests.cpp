#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Core/KALOErrors.h"
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Service/KALOClient.h"
#include "kalo/tests/TransportTestSupport.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "testing/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace transport_test;

// Every call as one line of text.
class RecordingClientObserver : public KALOClientObserver {
public:
    std::vector<std::string> calls;
    bool has(std::string const& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }

    void onConnect(short port) override { calls.push_back("connect " + std::to_string(port)); }
    void onConnectionError(NyxError error) override { calls.push_back(std::string("connection error ") + error.error()); }
    void onDisconnect(NyxError error) override { calls.push_back(std::string("disconnect ") + error.error()); }
    void onReceiveMURALMessage(NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<KALOIdentity> sender,
                               NyxSharedPtr<NyxString> muralId, int muralFlag) override
    {
        calls.push_back("mural " + who(recipient) + " from " + who(sender) + " " + utf8(muralId) + " " + std::to_string(muralFlag));
    }
    void onReceiveMURAL_RPCMessage(NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<KALOIdentity> sender,
                                   NyxSharedPtr<NyxString> muralId, int flag, NyxSharedPtr<NyxString> text) override
    {
        calls.push_back("mural call " + who(recipient) + " from " + who(sender) + " " + utf8(muralId) + " " +
                        std::to_string(flag) + " " + utf8(text));
    }
    static std::string who(NyxSharedPtr<KALOIdentity> const& identity)
    {
        return utf8(identity->username()) + ":" + std::to_string(static_cast<int>(identity->cloud()));
    }
    void onReceiveAddressBookChanged(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> data, int flag) override
    {
        calls.push_back("address book " + utf8(identity->username()) + " " + utf8(data) + " " + std::to_string(flag));
    }
    void onReceiveMessage(NyxSharedPtr<KALOMessage> message) override
    {
        calls.push_back("message " + std::to_string(message->header.service));
    }
    void onConnectionFeedback(NyxSharedPtr<NyxString>, unsigned int) override {}
    void onMessageSent(NyxSharedPtr<KALOMessage> message) override
    {
        calls.push_back("sent " + std::to_string(message->header.service));
    }
    void onMessageFailed(NyxSharedPtr<KALOMessage>, NyxError const&) override {}
    void onResendMessage(NyxSharedPtr<KALOMessage>) override {}
    void onResendMessage(NyxSharedPtr<KALOMessage>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>) override {}
};

class KALOClientTest : public LoopbackServiceTest {
protected:
    void SetUp() override
    {
        LoopbackServiceTest::SetUp();
        client->initLogger({}, NyxString::make("alice"));
        client->setObserver(NyxWeakPtr<KALOClientObserver>(observer.get()));
    }
    void TearDown() override
    {
        client->disconnect();
        client.reset();
        LoopbackServiceTest::TearDown();
    }
    // The port as the protocol's signed 16-bit value.
    std::string connected() const { return "connect " + std::to_string(static_cast<short>(server.port())); }
    bool waitFor(std::string const& call)
    {
        return pumpUntil([&] { return observer->has(call); });
    }

    NyxSharedPtr<KALOClient> client{new KALOClient(3)};
    NyxSharedPtr<RecordingClientObserver> observer{new RecordingClientObserver};
};

TEST_F(KALOClientTest, ADirectConnectionReportsItsPortItsPacketsAndTheServersClose)
{
    server.setScript({kalo_test::expect(6),
                      kalo_test::send(packet(SVC_ADDRESS_BOOK_CHANGED, 1).field(5, "bob").field(13, "2").field(203, "card")),
                      kalo_test::send(packet(SVC_ADDRESS_BOOK_CHANGED, 1).field(5, "bob")),
                      kalo_test::send(packet(SVC_ADDRESS_BOOK_CHANGED, 2).field(5, "bob").field(13, "2")),
                      kalo_test::close()});
    NyxError error;
    client->connect(configuration, {}, 0, error);
    ASSERT_EQ(error, NyxError(NyxCommonErrors::FND_none));
    ASSERT_TRUE(waitFor(connected()));
    observer->calls.clear();
    client->sendMessage(message(6, {{14, "go"}}));
    ASSERT_TRUE(waitFor("disconnect " + std::string(KALO_ServerClosedConnection)));
    // Only the first notice names a user and a flag with a status that is read. The written
    // report of the message may race the close, so it is left out.
    std::erase(observer->calls, "sent 6");
    EXPECT_EQ(observer->calls, (std::vector<std::string>{"message 196", "address book bob card 2",
                                                         "message 196", "message 196",
                                                         "disconnect KALO.ServerClosedConnection"}));
}

TEST_F(KALOClientTest, ChatscapeDataGoesThroughTheServerBothWays)
{
    // Received data-through packets: the chatscape ones between two named users are reported,
    // by their mural flag; the last one only marks the end.
    auto const data = [](std::int32_t status, char const* sender, char const* application, char const* muralFlag) {
        kalo_test::Packet p = packet(SVC_SEND_DATA_THRU, status);
        if (*sender)
            p.field(4, sender).field(241, "2");
        return p.field(5, "alice").field(13, "7").field(14, "draw").field(49, application).field(63, "m-1").field(64, muralFlag);
    };
    server.setScript({kalo_test::expect(SVC_SEND_DATA_THRU, 0,
                                        {{1, "alice"}, {5, "bob"}, {241, "2"}, {49, "CHATSCAPE"}, {14, " "}, {13, "0"},
                                         {63, "m-9"}, {64, "6"}}),
                      kalo_test::expect(SVC_SEND_DATA_THRU, 0,
                                        {{1, "alice"}, {5, "bob"}, {241, "2"}, {49, "CHATSCAPE"}, {14, "line 1,2"},
                                         {13, "3"}, {63, "m-9"}, {64, "1"}}),
                      kalo_test::send(data(1, "bob", "CHATSCAPE", "6")),
                      kalo_test::send(data(1, "bob", "CHATSCAPE", "1")),
                      kalo_test::send(data(1, "bob", "CHATSCAPE", "0")),
                      kalo_test::send(data(1, "bob", "CHATSCAPE", "2")),
                      kalo_test::send(data(0, "bob", "CHATSCAPE", "6")),
                      kalo_test::send(data(1, "bob", "OTHER", "6")),
                      kalo_test::send(data(1, "", "CHATSCAPE", "6")),
                      kalo_test::send(packet(SVC_ADDRESS_BOOK_CHANGED, 1).field(5, "end").field(13, "0"))});
    NyxSharedPtr<KALOIdentity> const alice = KALOIdentity::make("alice"), bob = KALOIdentity::make("bob", str("2"));
    client->sendMURALMessage(alice, bob, 6, NyxString::make("m-9"));  // no route yet: dropped
    NyxError error;
    client->connect(configuration, {}, 0, error);
    ASSERT_TRUE(waitFor(connected()));
    observer->calls.clear();
    client->sendMURALMessage(alice, bob, 6, NyxString::make("m-9"));
    client->sendMURAL_RPC(alice, bob, NyxString::make("m-9"), 3, NyxString::make("line 1,2"));
    ASSERT_TRUE(waitFor("address book end  0"));
    ASSERT_TRUE(server.waitForScriptEnd(0));
    EXPECT_TRUE(server.scriptErrors().empty());
    std::erase_if(observer->calls, [](std::string const& call) { return call.rfind("sent", 0) == 0; });
    EXPECT_EQ(observer->calls, (std::vector<std::string>{
                                   "message 77", "mural alice:0 from bob:2 m-1 6",
                                   "message 77", "mural call alice:0 from bob:2 m-1 7 draw",
                                   "message 77", "mural alice:0 from bob:2 m-1 0",
                                   "message 77", "message 77", "message 77", "message 77",
                                   "message 196", "address book end  0"}));
}

TEST_F(KALOClientTest, PortRotationHandsOverTheSelectedRouteAndSendsThroughIt)
{
    server.setScript({kalo_test::expect(6, 0, {{14, "hi"}})});
    NyxError error;
    client->startPortRotation(configuration, {}, error);
    ASSERT_EQ(error, NyxError(NyxCommonErrors::FND_none));
    ASSERT_TRUE(waitFor(connected()));
    client->sendMessage(message(6, {{14, "hi"}}));
    ASSERT_TRUE(waitFor("sent 6"));
    ASSERT_TRUE(server.waitForScriptEnd(0));
    EXPECT_TRUE(server.scriptErrors().empty());
    EXPECT_NE(client->getSessionID(), 0u);
}

TEST_F(KALOClientTest, AfterDisconnectNothingMoreIsReportedAndSendsAreDropped)
{
    NyxError error;
    client->connect(configuration, {}, 0, error);
    ASSERT_TRUE(waitFor(connected()));
    observer->calls.clear();
    client->disconnect();
    client->sendMessage(message(6, {{14, "lost"}}));
    EXPECT_TRUE(staysFalse([&] { return !observer->calls.empty(); }));
    EXPECT_EQ(client->getSessionID(), 0u);
}

TEST_F(KALOClientTest, ARefusedConnectionIsAConnectionError)
{
    peer_test::RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    configuration->setConnectionServerPort(static_cast<short>(refusing.port()));
    NyxError error;
    client->connect(configuration, {}, 0, error);
    EXPECT_TRUE(waitFor(std::string("connection error ") + NyxCommonErrors::FND_netConnectionFailure));
}

TEST(KALOClient, PortsAreReadFromConnectionStrings)
{
    EXPECT_EQ(KALOClient::parsePortFromConnectionString(str("127.0.0.1:5050")), 5050);
    EXPECT_EQ(KALOClient::parsePortFromConnectionString(str("127.0.0.1")), 0);
    EXPECT_EQ(KALOClient::parsePortFromConnectionString(str("")), 0);
    EXPECT_EQ(KALOClient::parsePortFromConnectionString({}), 0);
}

} // namespace
