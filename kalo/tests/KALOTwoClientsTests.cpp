#include "kalo/tests/RelayTestSupport.h"
#include "kalo/tests/TestStrings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using kalo_test::KaloTestClient;
using net_test::pumpUntil;

class KALOTwoClientsTest : public relay_test::RelayTest {};

TEST_F(KALOTwoClientsTest, BuddiesSeeEachOtherChangeStatusAndTalk)
{
    relay->addBuddy("alice", "Friends", "bob");
    relay->addBuddy("bob", "Friends", "alice");
    KaloTestClient& alice = signedIn("alice");
    ASSERT_TRUE(waitFor(alice, "buddies Friends:bob"));
    EXPECT_TRUE(alice.recorder->has("initial"));
    KaloTestClient& bob = signedIn("bob");
    ASSERT_TRUE(waitFor(bob, "initial [alice online 0]"));
    ASSERT_TRUE(waitFor(alice, "signed in [bob online 0]"));
    EXPECT_TRUE(alice.service->isBuddy(KALOIdentity::make("bob")));

    alice.presence->setStatus(static_cast<KALO_UserAwayStatus>(2), 0);
    ASSERT_TRUE(waitFor(bob, "status alice online 2"));
    alice.presence->setCustomStatus(KALO_DNDBusy, KALO_LinkNone, NyxString::make("at lunch \xF0\x9F\x8D\x9C"), 0, {});
    ASSERT_TRUE(waitFor(bob, "status alice online 99 at lunch \xF0\x9F\x8D\x9C"));
    alice.presence->setStatus(KALO_StatusAvailable, 0);
    ASSERT_TRUE(waitFor(bob, "status alice online 0"));

    alice.sendIM("bob", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x98\x83");
    ASSERT_TRUE(waitFor(bob, "im bob from alice: Gr\xC3\xBC\xC3\x9F" "e \xE2\x98\x83"));
    bob.messaging->sendTypingNotification(1, bob.identity, alice.identity);
    ASSERT_TRUE(waitFor(alice, "typing bob 1"));
    bob.messaging->sendTypingNotification(0, bob.identity, alice.identity);
    ASSERT_TRUE(waitFor(alice, "typing bob 0"));
    bob.sendIM("alice", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
    ASSERT_TRUE(waitFor(alice, "im alice from bob: \xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"));

    bob.service->logoff(0);
    ASSERT_TRUE(waitFor(bob, "logoff"));
    ASSERT_TRUE(waitFor(alice, "signed out bob"));
}

TEST_F(KALOTwoClientsTest, MessagesSentWhileTheContactIsAwayArriveAtItsSignIn)
{
    relay->addBuddy("alice", "Friends", "bob");
    KaloTestClient& alice = signedIn("alice");
    KaloTestClient& bob = client("bob");
    alice.sendIM("bob", "first");
    alice.sendIM("bob", "second");
    ASSERT_TRUE(pumpUntil([&] {
        auto const packets = server.received(0);
        return std::count_if(packets.begin(), packets.end(), [](kalo_test::Packet const& p) { return p.service == 6; }) == 2;
    }));
    bob.signIn();
    ASSERT_TRUE(waitFor(bob, "saved bob from alice: second"));
    EXPECT_TRUE(bob.recorder->has("saved bob from alice: first (more)"));
}

TEST_F(KALOTwoClientsTest, AnAddIsAuthorizedAndTheBuddyMovedRenamedAndIgnored)
{
    KaloTestClient& alice = signedIn("alice");
    KaloTestClient& carol = signedIn("carol");
    NyxSharedPtr<KALOIdentity> const carolId = KALOIdentity::make("carol");

    alice.buddies->sendAddBuddy(alice.identity, carolId, NyxString::make("Friends"), NyxString::make("Hi, it's Alice"),
                                NyxString::make("Alice"), NyxString::make("A."));
    ASSERT_TRUE(waitFor(alice, "added carol to Friends (unauthorized)"));
    ASSERT_TRUE(waitFor(carol, "request from alice: Hi, it's Alice"));
    EXPECT_FALSE(alice.service->isBuddy(carolId));
    carol.buddies->sendAcceptBuddy(carol.identity, alice.identity);
    ASSERT_TRUE(waitFor(alice, "accepted by carol"));
    ASSERT_TRUE(waitFor(alice, "signed in [carol online 0]"));
    EXPECT_TRUE(alice.service->isBuddy(carolId));

    alice.buddies->sendRenameGroup(alice.identity, NyxString::make("Friends"), NyxString::make("Pals"));
    ASSERT_TRUE(waitFor(alice, "renamed Friends to Pals"));
    NyxSharedPtr<KALOMoveInfo> move(new KALOMoveInfo);
    move->setIdentity(carolId);
    move->setSourceGroup(NyxString::make("Pals"));
    move->setTargetGroup(NyxString::make("Work"));
    alice.buddies->sendMoveBuddies(alice.identity, {move});
    ASSERT_TRUE(waitFor(alice, "moved carol from Pals to Work"));
    alice.buddies->sendRemoveBuddy(alice.identity, carolId, NyxString::make("Pals"));
    ASSERT_TRUE(waitFor(alice, "removed carol from Pals"));
    EXPECT_TRUE(alice.service->isBuddy(carolId));

    carol.buddies->sendModifyIgnoreList(carol.identity, alice.identity, 1);
    ASSERT_TRUE(waitFor(carol, "ignoring alice"));
    afterServerRead(0, [&] { alice.sendIM("carol", "dropped"); });
    carol.buddies->sendModifyIgnoreList(carol.identity, alice.identity, 2);
    ASSERT_TRUE(waitFor(carol, "not ignoring alice"));
    alice.sendIM("carol", "heard");
    ASSERT_TRUE(waitFor(carol, "im carol from alice: heard"));
    EXPECT_FALSE(carol.recorder->has("im carol from alice: dropped"));
}

// Alice keeps Bob on her visible-to list: when she goes invisible, Carol sees her leave and
// Bob does not; when she comes back Carol sees her again.
TEST_F(KALOTwoClientsTest, OnlyTheVisibleToListSeesAnInvisibleUser)
{
    for (char const* watcher : {"bob", "carol"})
        relay->addBuddy(watcher, "Friends", "alice");
    KaloTestClient& bob = signedIn("bob");
    KaloTestClient& carol = signedIn("carol");
    KaloTestClient& alice = signedIn("alice");
    ASSERT_TRUE(waitFor(carol, "signed in [alice online 0]"));

    alice.stealth->addToVisibleToList(alice.identity, KALOIdentity::make("bob"), 1);
    ASSERT_TRUE(waitFor(alice, "visible-to added bob"));
    alice.stealth->addToInvisibleToList(alice.identity, {KALOIdentity::make("dave"), KALOIdentity::make("erin")}, 1);
    ASSERT_TRUE(waitFor(alice, "invisible-to added dave erin"));

    alice.stealth->sendSetVisibility(0);
    ASSERT_TRUE(waitFor(carol, "signed out alice"));
    carol.recorder->events.clear();
    alice.stealth->sendSetVisibility(1);
    ASSERT_TRUE(waitFor(carol, "signed in [alice online 0]"));
    EXPECT_FALSE(bob.recorder->has("signed out alice"));

    alice.stealth->resetInvisibleToList(alice.identity, 0);
    ASSERT_TRUE(waitFor(alice, "invisible-to reset"));
}

}  // namespace
