#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Core/KALOErrors.h"
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Service/KALOClient.h"
#include "kalo/tests/TransportTestSupport.h"
#include "nyx/Errors/NyxCommonErrors.h"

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
    KaloLoopbackServer gone;
    ASSERT_TRUE(gone.start());
    configuration->setConnectionServerPort(static_cast<short>(gone.port()));
    gone.stop();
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
