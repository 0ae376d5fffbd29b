#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Core/KALOErrors.h"
#include "kalo/Transport/KALONetworkController.h"
#include "kalo/Transport/KALOTransportEvents.h"
#include "kalo/tests/TestStrings.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Network/NyxTCPConnection.h"
#include "nyx/tests/ManualTimerClock.h"
#include "kalo/tests/TransportTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace transport_test;

// Reliable messaging that keeps what it is handed, to show which way messages go.
class RecordingReliableMessaging : public KALOReliableMessaging {
public:
    std::vector<int> received;
    std::vector<int> rerouted;
    int registrations = 0;

    int addNotifier(NyxWeakPtr<INetworkControllerNotifier> route, unsigned int routeId) override
    {
        ++registrations;
        return KALOReliableMessaging::addNotifier(route, routeId);
    }
    int receiveMessage(unsigned int, NyxSharedPtr<KALOMessage> message) override
    {
        received.push_back(message->header.service);
        return 0;
    }
    int sendMessageToDefaultNotifier(unsigned int, NyxSharedPtr<KALOMessage> message) override
    {
        rerouted.push_back(message->header.service);
        return 1;
    }
    void deliver(unsigned int routeId, NyxSharedPtr<KALOMessage> message) { getNotifier(routeId)->onReceiveMessage(message); }
};

class KALONetworkControllerTest : public net_test::ListeningTest {
protected:
    static constexpr unsigned int serviceId = 4711;

    void SetUp() override
    {
        ListeningTest::SetUp();
        ASSERT_TRUE(server.start());
        configuration->setConnectionServer(str("127.0.0.1"));
        configuration->setConnectionServerPort(static_cast<short>(server.port()));
    }
    void TearDown() override
    {
        if (route)
            route->endSession();
        route.reset();
        KALOReliableMessaging::removeInstance(serviceId);
        server.stop();
        ListeningTest::TearDown();
    }

    void openRoute()
    {
        route = listened(new KALONetworkController(serviceId));
        NyxError error;
        route->createTransport(configuration, {}, 0, error);
        route->initLogger({}, NyxString::make("test"));
        route->beginSession(error);
        ASSERT_EQ(error, NyxError(NyxCommonErrors::FND_none));
        ASSERT_TRUE(log->waitFor(ITransport::OrvTE_Connect));
    }
    static NyxSharedPtr<KALOMessage> message(std::uint16_t service) { return transport_test::message(service, {{14, "text"}}); }
    std::vector<std::string> failures() const
    {
        std::vector<std::string> errors;
        for (auto const& event : log->events())
            if (event.code == ITransport::OrvTE_SendFailed)
                errors.push_back(std::to_string(event.payload.dynamicCast<MessageFailureInfo>()->message()->header.service) +
                                 " " + event.payload.dynamicCast<MessageFailureInfo>()->error().error());
        return errors;
    }

    KaloLoopbackServer server;
    NyxSharedPtr<KALOConfigurationDatabase> configuration{new KALOConfigurationDatabaseUniversal};
    NyxSharedPtr<KALONetworkController> route;
};

TEST(KALONetworkController, RouteIdsAreNeverShared)
{
    NyxSharedPtr<KALONetworkController> first(new KALONetworkController(1));
    NyxSharedPtr<KALONetworkController> second(new KALONetworkController(1));
    EXPECT_EQ(second->getID(), first->getID() + 1);
    EXPECT_EQ(first->getServiceInstanceId(), 1u);
}

TEST_F(KALONetworkControllerTest, WithoutReliableMessagingMessagesGoStraightThrough)
{
    server.setScript({kalo_test::expect(6, 0, {{14, "text"}}), kalo_test::send(packet(6, 1).field(14, "back"))});
    openRoute();
    EXPECT_EQ(utf8(route->connectionString()), server.connectionString());
    EXPECT_TRUE(route->isConnected());
    EXPECT_TRUE(route->sendMessage(message(6)));
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_PacketReceived));
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_SendSucceeded, 2));  // the port check and the message
    EXPECT_TRUE(server.scriptErrors().empty());
    EXPECT_EQ(route->getSessionID(), KaloLoopbackServer::sessionOf(0));
}

TEST_F(KALONetworkControllerTest, EndSessionFailsWhatTheRateLimiterStillHolds)
{
    ManualTimerClock clock;
    openRoute();
    for (std::uint16_t service : {10, 11, 12, 13})
        route->sendMessage(message(service));
    route->endSession();
    // Delivered before endSession returned: the rate limiter's queue in order; the first had
    // been written out by the transport and is reported as sent.
    EXPECT_EQ(failures(), (std::vector<std::string>{"11 KALO.OperationCancelled", "12 KALO.OperationCancelled",
                                                    "13 KALO.OperationCancelled"}));
    ASSERT_EQ(log->count(ITransport::OrvTE_SendSucceeded), 1u);
    route.reset();
    clock.restoreRealClock();
}

TEST_F(KALONetworkControllerTest, ReliableMessagingSeesReceivedPacketsFirst)
{
    NyxSharedPtr<RecordingReliableMessaging> engine(new RecordingReliableMessaging);
    KALOReliableMessaging::addInstance(serviceId, engine);
    openRoute();
    EXPECT_GE(engine->registrations, 2);  // at beginSession and on the connect event

    server.sendPacket(0, packet(20).field(14, "incoming"));
    ASSERT_TRUE(pumpUntil([&] { return engine->received.size() == 1; }));
    EXPECT_FALSE(log->has(ITransport::OrvTE_PacketReceived));
    engine->deliver(route->getID(), message(21));
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_PacketReceived));

    // Cancelled sends are rerouted as well as reported; other failures are only reported.
    route->processEvent(NyxSharedPtr<NyxEvent>(new NyxEvent(
        {}, ITransport::OrvTE_SendFailed, NyxSharedPtr<NyxObject>(new MessageFailureInfo(message(30), KALO_OperationCancelled)), 0)));
    route->processEvent(NyxSharedPtr<NyxEvent>(new NyxEvent(
        {}, ITransport::OrvTE_SendFailed, NyxSharedPtr<NyxObject>(new MessageFailureInfo(message(31), KALO_NetworkFailure)), 0)));
    EXPECT_EQ(engine->rerouted, std::vector<int>{30});
    EXPECT_EQ(failures().size(), 2u);
}

TEST_F(KALONetworkControllerTest, OpenConnectionRoutesDoNotSpaceMessages)
{
    ManualTimerClock clock;
    NyxSharedPtr<NyxNetworkConnection> connection(new NyxTCPConnection);
    connection->setListener(log->weak());
    NyxError error;
    connection->connect(str(server.connectionString()), 1, error);
    ASSERT_TRUE(pumpUntil([&] { return connection->isConnected() != 0; }));
    route = listened(new KALONetworkController(serviceId));
    route->createRawTransport(connection, {});
    route->beginSession(error);
    for (std::uint16_t service : {10, 11, 12})
        route->sendMessage(message(service));
    EXPECT_TRUE(route->isConnected());
    // No port check, and no interval between the three even though the clock stands still.
    ASSERT_TRUE(pumpUntil([&] { return server.received(0).size() == 3; }));
    EXPECT_EQ(server.received(0)[0].service, 10);
    EXPECT_EQ(server.received(0)[2].service, 12);
    route->endSession();
    route.reset();
    clock.restoreRealClock();
}

}  // namespace
