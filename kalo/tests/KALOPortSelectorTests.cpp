#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Transport/KALOPortSelector.h"
#include "kalo/tests/TransportTestSupport.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/tests/ManualTimerClock.h"
#include "testing/LoopbackPeer.h"

#include <gtest/gtest.h>

namespace {

using namespace transport_test;

class RecordingObserver : public KALOPortSelectorObserver {
public:
    NyxSharedPtr<KALONetworkController> selected;
    short port = 0;
    std::vector<std::string> failures;

    void onColoPortSelected(NyxSharedPtr<KALONetworkController> route, short selectedPort) override
    {
        selected = route;
        port = selectedPort;
    }
    void onColoPortFailed(NyxError const& error) override { failures.push_back(error.error()); }
};

class KALOPortSelectorTest : public net_test::NetworkTest {
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        silent.setAnswerPortChecks(false);
        ASSERT_TRUE(silent.start());
        ASSERT_TRUE(answering.start());
        configuration->setConnectionServer(str("127.0.0.1"));
    }
    void TearDown() override
    {
        if (observer->selected)
            observer->selected->endSession();
        selector.reset();
        silent.stop();
        answering.stop();
        clock.restoreRealClock();
        NetworkTest::TearDown();
    }

    // The connection port first, then the client-server ports.
    void poll(short connectionPort, KALOPortList const& others)
    {
        configuration->setConnectionServerPort(connectionPort);
        configuration->setCSPortList(others);
        selector = NyxSharedPtr<KALOPortSelector>(
            new KALOPortSelector(configuration, {}, NyxWeakPtr<KALOPortSelectorObserver>(observer.get()), 7));
        NyxError error;
        selector->pollPorts(error);
        ASSERT_EQ(error, NyxError(NyxCommonErrors::FND_none));
    }
    bool decided() const { return observer->selected || !observer->failures.empty(); }
    static short closedPort() { return static_cast<short>(peer_test::freeLoopbackPort()); }

    ManualTimerClock clock;
    KaloLoopbackServer silent;     // accepts, but never answers the port check
    KaloLoopbackServer answering;  // answers the port check
    NyxSharedPtr<KALOConfigurationDatabase> configuration{new KALOConfigurationDatabaseUniversal};
    NyxSharedPtr<RecordingObserver> observer{new RecordingObserver};
    NyxSharedPtr<KALOPortSelector> selector;
};

TEST_F(KALOPortSelectorTest, APortThatNeverAnswersGetsTenSeconds)
{
    poll(static_cast<short>(silent.port()), {static_cast<short>(answering.port())});
    ASSERT_TRUE(pumpUntil([&] { return silent.waitForConnections(1, 0ms); }));
    clock.advance(9900ms);
    EXPECT_TRUE(staysFalse([&] { return decided(); }, 100ms));
    clock.advance(200ms);
    ASSERT_TRUE(pumpUntil([&] { return decided(); }));
    ASSERT_TRUE(observer->selected);
    EXPECT_EQ(static_cast<unsigned short>(observer->port), answering.port());
    EXPECT_TRUE(observer->selected->isConnected());
    EXPECT_TRUE(pumpUntil([&] { return silent.waitForClosed(0, 0ms); })) << "the timed-out route was ended";
}

TEST_F(KALOPortSelectorTest, ARefusedPortHandsOverAtOnce)
{
    poll(closedPort(), {static_cast<short>(answering.port())});
    ASSERT_TRUE(pumpUntil([&] { return decided(); }));
    ASSERT_TRUE(observer->selected);
    EXPECT_EQ(static_cast<unsigned short>(observer->port), answering.port());
}

TEST_F(KALOPortSelectorTest, AfterTheLastPortTheFailureComesWithTheTimer)
{
    poll(closedPort(), {closedPort()});
    EXPECT_TRUE(staysFalse([&] { return decided(); }, 200ms));
    clock.advance(10100ms);
    ASSERT_TRUE(pumpUntil([&] { return decided(); }));
    EXPECT_EQ(observer->failures, std::vector<std::string>{"KALO.PortSelectorTimeout"});
}

TEST_F(KALOPortSelectorTest, OnlyTheClientServerPortsWhenTheConnectionPortIsZero)
{
    poll(0, {static_cast<short>(answering.port())});
    ASSERT_TRUE(pumpUntil([&] { return decided(); }));
    EXPECT_EQ(static_cast<unsigned short>(observer->port), answering.port());
}

TEST_F(KALOPortSelectorTest, EventsOfRoutesThatAreNotLiveChangeNothing)
{
    poll(static_cast<short>(silent.port()), {static_cast<short>(answering.port())});
    // A connect from some other route: no selection, and the live route keeps its time-out.
    NyxSharedPtr<KALONetworkController> stranger(new KALONetworkController(7));
    selector->processEvent(NyxSharedPtr<NyxEvent>(
        new NyxEvent(NyxWeakPtr<NyxEventEmitter>(stranger.get()), ITransport::OrvTE_Connect)));
    EXPECT_FALSE(decided());
    clock.advance(10100ms);
    ASSERT_TRUE(pumpUntil([&] { return decided(); }));
    EXPECT_EQ(static_cast<unsigned short>(observer->port), answering.port());
}

TEST_F(KALOPortSelectorTest, NoPortsIsAnInvalidParameter)
{
    configuration->setConnectionServerPort(0);
    configuration->setCSPortList({});
    KALOPortSelector empty(configuration, {}, NyxWeakPtr<KALOPortSelectorObserver>(observer.get()), 7);
    NyxError error;
    empty.pollPorts(error);
    EXPECT_EQ(error, NyxError(NyxCommonErrors::FND_commonInvalidParameter));
    EXPECT_FALSE(decided());
}

}  // namespace
