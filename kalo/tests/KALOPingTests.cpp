#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Service/KALOService.h"
#include "kalo/tests/SignInTestSupport.h"
#include "kalo/tests/TransportTestSupport.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/tests/ManualTimerClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace transport_test;
using kalo_test::expect;
using kalo_test::Packet;
using kalo_test::send;

// A signed-in session against the loopback service, its timers on the manual clock.
class KALOPingTest : public LoopbackServiceTest {
protected:
    void SetUp() override
    {
        LoopbackServiceTest::SetUp();
        observer->service = NyxWeakPtr<KALOService>(service.get());
        service->addObserver(NyxWeakPtr<KALOServiceObserver>(observer.get()));
        server.setScript({expect(SVC_HELO, 0, {{1, "alice"}}),
                          send(packet(SVC_HELO, 1).field(1, "alice").field(94, "chal").field(13, "1")),
                          expect(SVC_USER_LOGIN_2),
                          send(packet(SVC_BUDDY_INFO, 0).field(0, "alice"))});
        NyxError error;
        service->logon(KALOIdentity::make("alice"), 0, error);
        ASSERT_EQ(error, NyxError(NyxCommonErrors::FND_none));
        // Connecting runs on timers too: let the manual clock move while signing in.
        ASSERT_TRUE(pumpUntil([&] {
            clock.advance(std::chrono::milliseconds(10));
            return observer->has("login alice");
        }));
        ASSERT_TRUE(server.waitForScriptEnd(0));
        signedIn = server.received(0).size();
    }
    void TearDown() override
    {
        service->cleanUpAndClose();
        service.reset();
        LoopbackServiceTest::TearDown();
    }

    // The packets the client sent since signing in.
    std::vector<Packet> sent() const
    {
        std::vector<Packet> all = const_cast<KaloLoopbackServer&>(server).received(0);
        return {all.begin() + static_cast<std::ptrdiff_t>(signedIn), all.end()};
    }
    std::size_t count(std::uint16_t service) const
    {
        std::size_t n = 0;
        for (Packet const& p : sent())
            n += p.service == service;
        return n;
    }
    // Outgoing packets are spaced by the rate limiter, which reads the manual clock too: move
    // it on in small steps, a few seconds at most, far below any period under test, each once
    // the timers due so far have fired (a late alarm thread would see the steps all used up).
    bool waitForCount(std::uint16_t service, std::size_t n)
    {
        for (int step = 0; step < 500 && count(service) < n; ++step) {
            clock.advance(std::chrono::milliseconds(10));
            if (!net_test::settleTimers())
                return false;
        }
        return pumpUntil([&] { return count(service) >= n; });
    }
    // Nothing more of the service arrives while the run loop turns for a moment.
    bool staysAt(std::uint16_t service, std::size_t n)
    {
        return staysFalse([&] { return count(service) != n; });
    }
    void serverIntervals(std::vector<std::pair<std::uint32_t, std::string>> const& fields)
    {
        Packet p = packet(SVC_PING, SVC_STATUS_NOTIFY);
        for (auto const& [key, value] : fields)
            p.field(key, value);
        server.sendPacket(0, p);
    }

    ManualTimerClock clock;
    NyxSharedPtr<KALOService> service{new KALOService(configuration)};
    NyxSharedPtr<signin_test::SigningInObserver> observer{new signin_test::SigningInObserver};
    std::size_t signedIn = 0;
};

TEST_F(KALOPingTest, KeepAliveAfterFiveMinutesAndPingAfterAnHour)
{
    clock.advance(std::chrono::seconds(299));
    EXPECT_TRUE(staysAt(SVC_KEEP_ALIVE, 0));
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitForCount(SVC_KEEP_ALIVE, 1));
    for (Packet const& p : sent()) {
        if (p.service == SVC_KEEP_ALIVE) {
            EXPECT_EQ(p.status, 0);
            EXPECT_EQ(p.fields, (std::vector<std::pair<std::uint32_t, std::string>>{{0, "alice"}}));
        }
    }
    EXPECT_EQ(count(SVC_PING), 0u);

    clock.advance(std::chrono::seconds(3300));
    ASSERT_TRUE(waitForCount(SVC_PING, 1));
    for (Packet const& p : sent()) {
        if (p.service == SVC_PING) {
            EXPECT_TRUE(p.fields.empty());
        }
    }
}

TEST_F(KALOPingTest, ServerIntervalsSendAtOnceAndRestartTheTimers)
{
    serverIntervals({{143, "5"}, {144, "1"}});
    ASSERT_TRUE(waitForCount(SVC_PING, 1));
    ASSERT_TRUE(waitForCount(SVC_KEEP_ALIVE, 1));
    EXPECT_EQ(service->pingIntervalSeconds(), 300.0);
    EXPECT_EQ(service->keepAliveIntervalSeconds(), 60.0);

    // The same periods again change nothing.
    serverIntervals({{143, "5"}, {144, "1"}});
    EXPECT_TRUE(staysAt(SVC_PING, 1));
    EXPECT_EQ(count(SVC_KEEP_ALIVE), 1u);

    clock.advance(std::chrono::seconds(60));
    ASSERT_TRUE(waitForCount(SVC_KEEP_ALIVE, 2));
    EXPECT_EQ(count(SVC_PING), 1u);
    clock.advance(std::chrono::seconds(240));
    EXPECT_TRUE(waitForCount(SVC_PING, 2));
}

TEST_F(KALOPingTest, KeepAliveIntervalAloneLeavesThePing)
{
    serverIntervals({{144, "2"}});
    ASSERT_TRUE(waitForCount(SVC_KEEP_ALIVE, 1));
    EXPECT_TRUE(staysAt(SVC_PING, 0));
    EXPECT_EQ(service->pingIntervalSeconds(), 3600.0);
    EXPECT_EQ(service->keepAliveIntervalSeconds(), 120.0);
}

TEST_F(KALOPingTest, SigningOffStopsThePeriodicTraffic)
{
    service->logoff(0);
    ASSERT_EQ(service->connectionState(), PrlS_LoggingOff);
    clock.advance(std::chrono::seconds(3600));
    ASSERT_TRUE(pumpUntil([&] { return observer->has("logoff"); }));
    EXPECT_EQ(count(SVC_PING), 0u);
    EXPECT_EQ(count(SVC_KEEP_ALIVE), 0u);
}

// Signed in again after a sign-off, the service keeps the new session alive once a period, as it
// did the first; an event of a timer that is no longer the service's (one of the session gone)
// sends nothing.
TEST_F(KALOPingTest, ASecondSessionKeepsAliveAndIgnoresATimerThatIsNotItsOwn)
{
    service->logoff(0);
    clock.advance(std::chrono::seconds(3600));
    ASSERT_TRUE(pumpUntil([&] { return observer->has("logoff"); }));
    observer->events.clear();
    NyxError error;
    service->logon(KALOIdentity::make("alice"), 0, error);
    ASSERT_TRUE(pumpUntil([&] {
        clock.advance(std::chrono::milliseconds(10));
        return observer->has("login alice");
    }));
    ASSERT_TRUE(server.waitForScriptEnd(1));
    auto const keepAlives = [&] {
        std::vector<Packet> const all = server.received(1);
        return std::count_if(all.begin(), all.end(), [](Packet const& p) { return p.service == SVC_KEEP_ALIVE; });
    };

    NyxSharedPtr<NyxTimer> gone(new NyxTimer);
    service->onTimerEvent(NyxEvent(NyxWeakPtr<NyxEventEmitter>(gone.get()), KALOService::KeepAliveTimer));
    // A second of small steps lets the rate limiter pass anything it held.
    for (int step = 0; step < 100; ++step) {
        clock.advance(std::chrono::milliseconds(10));
        ASSERT_TRUE(net_test::settleTimers());
    }
    EXPECT_TRUE(staysFalse([&] { return keepAlives() != 0; }));

    clock.advance(std::chrono::seconds(299));
    ASSERT_TRUE(pumpUntil([&] {
        clock.advance(std::chrono::milliseconds(10));
        return keepAlives() >= 1;
    }));
    EXPECT_TRUE(staysFalse([&] { return keepAlives() != 1; }));
}

// Offline, the server's periods are still taken; the values that are no period, or not one
// from a minute to a day, are not.
TEST(KALOPingIntervalTest, TakesOnlyMinuteCountsUpToADay)
{
    struct Case {
        std::vector<std::pair<unsigned, std::string>> fields;
        double ping;
        double keepAlive;
    };
    Case const cases[] = {
        {{{143, "2"}}, 120.0, 300.0},
        {{{143, "1"}, {144, "3"}, {143, "4"}}, 240.0, 180.0},
        {{{143, "0"}, {144, "0"}}, 3600.0, 300.0},
        {{{143, "abc"}, {144, ""}}, 3600.0, 300.0},
        {{{143, "-5"}, {144, "-1"}}, 3600.0, 300.0},
        {{{143, "2000000000"}, {144, "99999999"}}, 3600.0, 300.0},
        {{{143, "1440"}, {144, "1441"}}, 86400.0, 300.0},
        {{}, 3600.0, 300.0},
    };
    ManualTimerClock clock;
    for (Case const& c : cases) {
        NyxSharedPtr<KALOService> service(new KALOService(new KALOConfigurationDatabaseUniversal));
        service->initialize();
        NyxSharedPtr<KALOMessage> m = message(SVC_PING, c.fields);
        m->header.status = SVC_STATUS_NOTIFY;
        service->onReceiveMessage(m);
        EXPECT_EQ(service->pingIntervalSeconds(), c.ping) << c.fields.size();
        EXPECT_EQ(service->keepAliveIntervalSeconds(), c.keepAlive) << c.fields.size();
        service->cleanUpAndClose();
    }
}

}  // namespace

namespace {

// Sent online, a preference carries the account and one record in a fixed order.
TEST_F(KALOPingTest, APreferenceGoesOutAsOneRecordOfTheAccount)
{
    service->setPreference(7, 3);
    ASSERT_TRUE(waitForCount(SVC_PREFERENCE, 1));
    for (Packet const& p : sent()) {
        if (p.service == SVC_PREFERENCE) {
            EXPECT_EQ(p.status, 0);
            EXPECT_EQ(p.fields, (std::vector<std::pair<std::uint32_t, std::string>>{
                                    {1, "alice"}, {302, "312"}, {300, "312"}, {313, "7"}, {314, "3"}, {301, "312"}, {303, "312"}}));
        }
    }
}

}  // namespace
