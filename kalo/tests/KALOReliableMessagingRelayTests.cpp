// Reliable messaging between two clients signed in to the loopback service's relay: a long run
// over a link that loses and duplicates messages and acknowledgements, and a contact whose
// service has no reliable messaging, whose messages go the plain way.

#include "kalo/ReliableMessaging/KALOReliableMessaging.h"
#include "kalo/tests/RelayTestSupport.h"
#include "testing/kalo/KaloLossyLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kalo_test::KaloTestClient;
using kalo_test::Packet;
using net_test::pumpUntil;

class ReliableMessagingRelayTest : public relay_test::ClockedRelayTest {
protected:
    static NyxSharedPtr<KALOReliableMessagingInfo> pair(KaloTestClient& from, char const* to)
    {
        return KALOReliableMessaging::getInstance(from.service->getInstanceId())
            ->findReliableMessagingInfo(relay_test::RelayTest::nameOf(from).c_str(), to);
    }
    // The texts of the instant messages the client took in, in order.
    static std::vector<std::string> texts(KaloTestClient& c)
    {
        std::vector<std::string> found;
        std::string const prefix = "im " + nameOf(c) + " from ";
        for (auto const& event : c.recorder->events)
            if (event.starts_with(prefix))
                found.push_back(event.substr(event.find(": ") + 2));
        return found;
    }
    std::vector<Packet> receivedOf(int connection, std::uint16_t service)
    {
        std::vector<Packet> found;
        for (Packet const& p : server.received(connection))
            if (p.service == service)
                found.push_back(p);
        return found;
    }
};

class LossyRelayTest : public ReliableMessagingRelayTest {
protected:
    void SetUp() override
    {
        relay_test::RelayTest::SetUp();
        server.setService(link);
    }
    std::shared_ptr<kalo_test::KaloLossyLink> link = std::make_shared<kalo_test::KaloLossyLink>(relay, 10, 5);
};

// 10% of the messages and acknowledgements are lost and 5% arrive twice; the sender resends
// until each is acknowledged, and the receiver takes each in once and in order.
TEST_F(LossyRelayTest, EveryMessageArrivesOnceAndInOrder)
{
    KaloTestClient& alice = signedInOnClock("alice");
    KaloTestClient& bob = signedInOnClock("bob");
    NyxSharedPtr<KALOReliableMessagingSettings> settings(new KALOReliableMessagingSettings);
    settings->sendTimeOut(1);
    settings->giveUpTimeOut(60);  // no gap is given up while its resend is due
    settings->numberRetries(8);
    for (KaloTestClient* c : {&alice, &bob})
        c->service->setReliableMessagingSettings(settings);

    // One message a step, the step longer than the route's pacing interval. After each step the
    // test waits until bob has acknowledged every copy the link handed him, or briefly when a
    // copy was lost and only a resend, later on the clock, can make up for it.
    auto const step = 250ms;
    auto const linkSettled = [&] { return link->acksSeen() >= link->messagesPassed(); };
    int const total = 200;
    std::vector<std::string> expected;
    for (int i = 0; i < total; ++i) {
        expected.push_back("m" + std::to_string(i));
        alice.sendIM("bob", expected.back());
        runUntil([] { return true; }, step, step);
        pumpUntil(linkSettled, 30ms);
    }
    auto const allAcknowledged = [&] {
        auto const p = pair(alice, "bob");
        return bob.recorder->messages >= expected.size() && p && p->waitingCount() == 0 && p->resendCount() == 0;
    };
    EXPECT_TRUE(runUntil(allAcknowledged, 60s, step));

    std::vector<std::string> const received = texts(bob);
    auto const mismatch = std::mismatch(received.begin(), received.end(), expected.begin(), expected.end());
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(mismatch.first == received.end()) << "out of order or repeated at " << (mismatch.first - received.begin());
    EXPECT_GT(link->dropped(), 20u);
    EXPECT_GT(link->duplicated(), 10u);
    std::printf("lossy relay: %d messages, %zu copies lost, %zu duplicated; %zu delivered\n", total, link->dropped(),
                link->duplicated(), received.size());
}

// A client without reliable messaging sends plain messages and acknowledges nothing; the
// contact with it takes its messages in all the same, and sends it no acknowledgements either.
TEST_F(ReliableMessagingRelayTest, AContactWithoutReliableMessagingIsSentToAndHeardPlainly)
{
    KaloTestClient& alice = signedInOnClock("alice");
    KaloTestClient& bob = client("bob");
    KALOReliableMessaging::removeInstance(bob.service->getInstanceId());  // before its route is made
    bob.signIn();
    ASSERT_TRUE(runUntil([&] { return bob.signedIn(); }));
    int const aliceConnection = 0, bobConnection = 1;
    passClockTime(1s);

    for (char const* text : {"plain one", "plain two"})
        bob.sendIM("alice", text);
    ASSERT_TRUE(runUntil([&] { return alice.recorder->messages == 2; }));
    passClockTime(3s);  // past any resend and acknowledgement
    EXPECT_EQ(texts(alice), (std::vector<std::string>{"plain one", "plain two"}));
    std::vector<Packet> const sent = receivedOf(bobConnection, 6);
    ASSERT_EQ(sent.size(), 2u);
    for (Packet const& p : sent) {
        EXPECT_FALSE(p.value(429)) << "a sequence number";
        EXPECT_FALSE(p.value(450)) << "a resend count";
    }
    EXPECT_TRUE(receivedOf(aliceConnection, 251).empty()) << "alice acknowledged a plain message";

    alice.sendIM("bob", "to the plain client");
    ASSERT_TRUE(runUntil([&] { return bob.recorder->messages >= 1; }));
    EXPECT_EQ(texts(bob).front(), "to the plain client");
    passClockTime(3s);
    EXPECT_TRUE(receivedOf(bobConnection, 251).empty()) << "bob has nothing to acknowledge with";
}

}  // namespace
