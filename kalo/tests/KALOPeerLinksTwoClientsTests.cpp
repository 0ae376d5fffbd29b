// Two signed-in clients on the loopback service that link directly: their messages cross the
// link and not the service, and go back to the service when the link ends.
#include "kalo/tests/RelayTestSupport.h"
#include "nyx/Network/NyxNetUtil.h"
#include "testing/kalo/KaloScriptedPeer.h"

#include <gtest/gtest.h>

namespace {

using kalo_test::KaloScriptedPeer;
using kalo_test::KaloTestClient;
using net_test::pumpUntil;

class KALOPeerLinksTest : public relay_test::RelayTest {
protected:
    void SetUp() override
    {
        RelayTest::SetUp();
        NyxError error;
        NyxSharedPtr<NyxString> const address = NyxNetUtil::getLocalIP4Addresses(0, error);
        if (error != NyxError() || !address)
            GTEST_SKIP() << "peer links offer the first IPv4 address other than loopback, and this host has none";
        localAddress = UTF8Text(address);
    }
    // Two buddies, signed in with peer links, each connecting to the other's listening port.
    void signInPair()
    {
        relay->addBuddy("alice", "Friends", "bob");
        relay->addBuddy("bob", "Friends", "alice");
        for (char const* name : {"alice", "bob"}) {
            KaloTestClient& c = client(name);
            c.enablePeerLinks();
            c.signIn();
            ASSERT_TRUE(pumpUntil([&] { return c.signedIn(); })) << name;
        }
        alice = clients[0].get();
        bob = clients[1].get();
        ASSERT_TRUE(waitFor(*alice, "signed in [bob online 0]"));
        alice->configuration->setP2PConnectionPort(static_cast<short>(bob->p2p->listeningPort()));
        bob->configuration->setP2PConnectionPort(static_cast<short>(alice->p2p->listeningPort()));
    }
    void link()
    {
        alice->sendIM("bob", "through the service");
        ASSERT_TRUE(waitFor(*bob, "im bob from alice: through the service"));
        ASSERT_TRUE(waitFor(*alice, "link to bob"));
        ASSERT_TRUE(waitFor(*bob, "link to alice"));
        ASSERT_TRUE(pumpUntil([&] { return alice->p2p->getConnectionType(bob->identity) != 0; }));
        ASSERT_TRUE(pumpUntil([&] { return bob->p2p->getConnectionType(alice->identity) != 0; }));
    }
    // The packets of the services that the service took in from the account's connection.
    std::size_t atService(KaloTestClient& c, std::set<std::uint16_t> const& services)
    {
        int const connection = relay->connectionOf(kalo_test::nameOf(c.identity));
        auto const packets = server.received(connection);
        return static_cast<std::size_t>(std::count_if(packets.begin(), packets.end(), [&](kalo_test::Packet const& p) {
            return services.count(p.service) != 0;
        }));
    }

    std::string localAddress;
    KaloTestClient* alice = nullptr;
    KaloTestClient* bob = nullptr;
};

TEST_F(KALOPeerLinksTest, MessagesAndTypingCrossTheLinkAndNotTheService)
{
    signInPair();
    link();
    std::set<std::uint16_t> const conversation{6, 75};
    pumpUntil([] { return false; }, std::chrono::milliseconds(300));  // the first message's acknowledgement
    std::size_t const aliceBefore = atService(*alice, conversation);
    std::size_t const bobBefore = atService(*bob, conversation);

    alice->sendIM("bob", "over the link");
    ASSERT_TRUE(waitFor(*bob, "im bob from alice: over the link"));
    bob->messaging->sendTypingNotification(1, bob->identity, alice->identity);
    ASSERT_TRUE(waitFor(*alice, "typing bob 1"));
    bob->sendIM("alice", "and back");
    ASSERT_TRUE(waitFor(*alice, "im alice from bob: and back"));
    pumpUntil([] { return false; }, std::chrono::milliseconds(300));  // time for acknowledgements
    EXPECT_EQ(atService(*alice, conversation), aliceBefore);
    EXPECT_EQ(atService(*bob, conversation), bobBefore);
    EXPECT_EQ(std::count(bob->recorder->events.begin(), bob->recorder->events.end(), "im bob from alice: over the link"), 1);
}

TEST_F(KALOPeerLinksTest, ALinkCutMidConversationSendsTheNextMessageThroughTheService)
{
    signInPair();
    link();
    bob->p2p->getConnectionForUser(alice->identity)->disconnect();
    ASSERT_TRUE(waitFor(*alice, "lost link to bob"));
    std::size_t const before = atService(*alice, {6});
    alice->sendIM("bob", "after the cut");
    ASSERT_TRUE(waitFor(*bob, "im bob from alice: after the cut"));
    EXPECT_EQ(atService(*alice, {6}), before + 1);
    pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(std::count(bob->recorder->events.begin(), bob->recorder->events.end(), "im bob from alice: after the cut"), 1);
}

TEST_F(KALOPeerLinksTest, ASignOutTakesTheLinkDownAndTheServiceCarriesWhatFollows)
{
    signInPair();
    link();
    bob->service->logoff(0);
    ASSERT_TRUE(waitFor(*alice, "lost link to bob"));
    EXPECT_EQ(alice->p2p->getConnectionType(bob->identity), 0);
    EXPECT_FALSE(alice->p2p->getConnectionForUser(bob->identity));
}

// A program that reaches the listener and claims to be a contact carries nothing: no link is
// being negotiated with that contact.
TEST_F(KALOPeerLinksTest, AHelloFromAProgramPosingAsAContactIsRefused)
{
    signInPair();
    KaloScriptedPeer impostor(static_cast<unsigned short>(alice->p2p->listeningPort()), localAddress.c_str());
    ASSERT_TRUE(impostor.connected());
    ASSERT_TRUE(impostor.send(KaloScriptedPeer::command("bob", "alice", 1)));
    EXPECT_TRUE(impostor.closedByPeer());
    EXPECT_FALSE(alice->recorder->has("link to bob"));
    EXPECT_FALSE(alice->p2p->getConnectionForUser(bob->identity));
}

}  // namespace
