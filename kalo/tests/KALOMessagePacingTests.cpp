// The pacing of instant messages between two clients through the relay, on the manual clock: a
// message sent after a quiet period leaves at once, one sent within the route's interval waits
// the rest of it, and nothing sent earlier comes back to hold a new message up.

#include "kalo/ReliableMessaging/KALOReliableMessaging.h"
#include "kalo/tests/RelayTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
using kalo_test::KaloTestClient;
using net_test::pumpUntil;
using net_test::staysFalse;

class KALOMessagePacingTest : public relay_test::ClockedRelayTest {
protected:
    bool received(KaloTestClient& c, std::string const& text) { return c.recorder->has("im bob from alice: " + text); }
    std::size_t messagesServerGot(int connection)
    {
        auto const packets = server.received(connection);
        return std::count_if(packets.begin(), packets.end(), [](kalo_test::Packet const& p) { return p.service == 6; });
    }

    static constexpr auto s_interval = 128ms;  // the client-server route's pacing
};

TEST_F(KALOMessagePacingTest, AMessageAfterAQuietPeriodLeavesAtOnceAndOneWithinTheIntervalWaitsTheRest)
{
    KaloTestClient& alice = signedInOnClock("alice");
    KaloTestClient& bob = signedInOnClock("bob");
    passClockTime(1s);

    alice.sendIM("bob", "one");
    ASSERT_TRUE(pumpUntil([&] { return received(bob, "one"); })) << "the clock stands still: the message left at once";
    auto const pair = KALOReliableMessaging::getInstance(alice.service->getInstanceId())->findReliableMessagingInfo("alice", "bob");
    ASSERT_TRUE(pair);
    EXPECT_TRUE(pumpUntil([&] { return pair->waitingCount() == 0; })) << "bob's acknowledgement reached alice";

    // Past the time at which an unacknowledged message is sent again, the route stays quiet.
    passClockTime(std::chrono::seconds(pair->getTimeoutResend()) + 2 * s_step);
    EXPECT_TRUE(staysFalse([&] { return messagesServerGot(0) > 1; }, 100ms)) << "the first message was sent again";

    alice.sendIM("bob", "two");
    EXPECT_TRUE(pumpUntil([&] { return received(bob, "two"); })) << "after a quiet period the message leaves at once";
    alice.sendIM("bob", "three");
    clock.advance(s_interval - 1ms);
    EXPECT_TRUE(staysFalse([&] { return received(bob, "three"); }, 50ms)) << "within the interval it waits";
    clock.advance(1ms);
    EXPECT_TRUE(pumpUntil([&] { return received(bob, "three"); })) << "and leaves once the interval is over";
    EXPECT_EQ(bob.recorder->messages, 3u) << "each message arrives once";
}

}  // namespace
