#pragma once
// Clients signed in to the loopback service's relay, which carries their traffic as the server.

#include "nyx/tests/ManualTimerClock.h"
#include "nyx/tests/NetworkTestSupport.h"
#include "testing/kalo/KaloRelay.h"
#include "testing/kalo/KaloTestClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace relay_test {

using kalo_test::KaloTestClient;
using net_test::pumpUntil;

class RelayTest : public net_test::NetworkTest {
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        server.setService(relay);
        ASSERT_TRUE(server.start());
    }
    void TearDown() override
    {
        clients.clear();
        server.stop();
        NetworkTest::TearDown();
    }
    KaloTestClient& client(std::string const& account)
    {
        clients.push_back(std::make_unique<KaloTestClient>(account, server.port()));
        return *clients.back();
    }
    KaloTestClient& signedIn(std::string const& account)
    {
        KaloTestClient& c = client(account);
        c.signIn();
        EXPECT_TRUE(pumpUntil([&] { return c.signedIn(); })) << account;
        return c;
    }
    // Waits for the event at the client; on failure lists what it saw.
    bool waitFor(KaloTestClient& c, std::string const& event)
    {
        if (pumpUntil([&] { return c.recorder->has(event); }))
            return true;
        for (auto const& seen : c.recorder->events)
            ADD_FAILURE() << nameOf(c) << " saw: " << seen;
        return false;
    }
    static std::string nameOf(KaloTestClient& c) { return kalo_test::nameOf(c.identity); }
    // Waits until the server has taken in one more packet from the client's connection.
    void afterServerRead(int connection, std::function<void()> const& send)
    {
        std::size_t const before = server.received(connection).size();
        send();
        EXPECT_TRUE(pumpUntil([&] { return server.received(connection).size() > before; }));
    }

    std::shared_ptr<kalo_test::KaloRelay> relay = std::make_shared<kalo_test::KaloRelay>();
    kalo_test::KaloLoopbackServer server;
    std::vector<std::unique_ptr<KaloTestClient>> clients;
};

// The same with timers on the manual clock, which the test moves on.
class ClockedRelayTest : public RelayTest {
protected:
    // Moves the clock on in steps, letting every timer that falls due fire and the run loop turn
    // after each, until the condition holds or `budget` of clock time has passed.
    bool runUntil(std::function<bool()> const& condition, std::chrono::milliseconds budget = std::chrono::seconds(10),
                  std::chrono::milliseconds step = s_step)
    {
        for (auto passed = std::chrono::milliseconds(0); passed < budget; passed += step) {
            clock.advance(step);
            EXPECT_TRUE(net_test::settleTimers()) << "the alarm thread did not check the timers";
            pumpUntil([] { return false; }, std::chrono::milliseconds(2));
            if (condition())
                return true;
        }
        return false;
    }
    void passClockTime(std::chrono::milliseconds span) { runUntil([] { return false; }, span); }

    KaloTestClient& signedInOnClock(std::string const& account)
    {
        KaloTestClient& c = client(account);
        c.signIn();
        EXPECT_TRUE(runUntil([&] { return c.signedIn(); })) << account;
        return c;
    }

    static constexpr std::chrono::milliseconds s_step{20};
    ManualTimerClock clock;
};

}  // namespace relay_test
