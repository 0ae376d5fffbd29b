/*
 * Plays whole conversations between clients signed in to a test relay and checks what each one
 * hears. A step is a call on one client's module, followed by a wait until the expected line
 * appears in the recorder of the client that should notice it. Those waits also order the steps,
 * since a later call often needs the state that an earlier one set up at the relay. The tests
 * cover conferences by invitation, named chat rooms, phone texts and conferences created by name
 * on the server.
 */
#include "kalo/tests/RelayTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kalo_test::KaloTestClient;
using net_test::pumpUntil;

NyxSharedPtr<NyxString> text(char const* value) { return NyxString::make(value); }

// Clients signed in to the relay, talking in conferences, chat rooms and texts.
class KALOConversationsTest : public relay_test::RelayTest {};

TEST_F(KALOConversationsTest, AConferenceOfThreeWithADeclineAnAdditionAndALeave)
{
    KaloTestClient& alice = signedIn("alice");
    KaloTestClient& bob = signedIn("bob");
    KaloTestClient& carol = signedIn("carol");
    KaloTestClient& dave = signedIn("dave");
    NyxSharedPtr<KALOIdentityList> invitees(new KALOIdentityList);
    invitees->loadCommaString(text("bob,carol"));
    NyxSharedPtr<NyxString> room = alice.conference->sendHostConference(alice.identity, invitees, text("plans"));
    // Every later step needs the room, so the test stops here when none is returned.
    ASSERT_TRUE(room);
    ASSERT_TRUE(waitFor(bob, "conference invitation from alice: plans"));
    ASSERT_TRUE(waitFor(carol, "conference invitation from alice: plans"));
    // These two are checked without waiting: who was invited and who is in the room must already
    // be recorded when the invitation itself is.
    EXPECT_TRUE(bob.recorder->has("conference invited carol"));
    EXPECT_TRUE(bob.recorder->has("conference joined alice"));

    // The last argument decides the answer: null accepts and joins the room, while a text declines
    // and is passed on as the reason, as with carol's "busy" below.
    bob.conference->sendConferenceInviteReply(bob.identity, room, nullptr);
    EXPECT_TRUE(waitFor(alice, "conference joined bob"));
    EXPECT_TRUE(waitFor(carol, "conference joined bob"));
    carol.conference->sendConferenceInviteReply(carol.identity, room, text("busy"));
    EXPECT_TRUE(waitFor(alice, "conference declined by carol: busy"));
    EXPECT_TRUE(waitFor(bob, "conference declined by carol: busy"));

    alice.conference->sendConferenceMessage(alice.identity, room, text("hello"));
    EXPECT_TRUE(waitFor(bob, "conference line from alice: hello"));
    bob.conference->sendConferenceMessage(bob.identity, room, text("hi"));
    EXPECT_TRUE(waitFor(alice, "conference line from bob: hi"));

    // The host adds dave, who learns who is in the room.
    alice.conference->sendConferenceInvitation(alice.identity, room, text("dave"), text("plans"));
    ASSERT_TRUE(waitFor(dave, "conference invitation from alice: plans"));
    EXPECT_TRUE(waitFor(bob, "conference invited dave"));
    EXPECT_TRUE(dave.recorder->has("conference joined bob"));
    // Dave never received a room from a call of his own, so he answers with the one his client
    // noted when the invitation came.
    dave.conference->sendConferenceInviteReply(dave.identity, dave.conversations->lastRoom, nullptr);
    EXPECT_TRUE(waitFor(bob, "conference joined dave"));

    bob.conference->sendLeaveConference(bob.identity, room);
    EXPECT_TRUE(waitFor(alice, "conference removed bob"));
    EXPECT_TRUE(waitFor(dave, "conference removed bob"));
    // Gone from the room, bob's lines reach nobody; carol declined and hears nothing.
    EXPECT_FALSE(bob.conference->conferenceInvitor(room));
    // Checked after several more exchanges with the relay instead of right after the send, which
    // gives a wrongly delivered line time to show up.
    EXPECT_FALSE(carol.recorder->has("conference line from alice: hello"));
}

TEST_F(KALOConversationsTest, AChatRoomOfThree)
{
    KaloTestClient& alice = signedIn("alice");
    KaloTestClient& bob = signedIn("bob");
    KaloTestClient& carol = signedIn("carol");
    for (KaloTestClient* c : {&alice, &bob, &carol}) {
        // Each client's chat login is awaited before anyone joins a room, as the joins below build
        // on it.
        c->chat->sendChatLogin(c->identity, c->identity->username());
        EXPECT_TRUE(waitFor(*c, "chat login " + kalo_test::nameOf(c->identity)));
    }
    alice.chat->sendChatJoin(alice.identity, text("Lobby"), 0, 0);
    EXPECT_TRUE(waitFor(alice, "chat joined Lobby: alice"));
    bob.chat->sendChatJoin(bob.identity, text("Lobby"), 0, 1);
    // The joining client is told everyone present, itself included, while those already inside
    // hear only who entered.
    EXPECT_TRUE(waitFor(bob, "chat joined Lobby: alice bob"));
    EXPECT_TRUE(waitFor(alice, "chat bob entered Lobby"));
    // Carol names a contact and no room; she lands in Lobby because bob is there.
    carol.chat->sendChatGoto(carol.identity, bob.identity);
    EXPECT_TRUE(waitFor(carol, "chat joined Lobby: alice bob carol"));
    EXPECT_TRUE(waitFor(bob, "chat carol entered Lobby"));

    alice.chat->sendChatMessage(alice.identity, text("Lobby"), text("hi all"), 0);
    EXPECT_TRUE(waitFor(bob, "chat line in Lobby from alice: hi all"));
    EXPECT_TRUE(waitFor(carol, "chat line in Lobby from alice: hi all"));

    bob.chat->sendChatPart(bob.identity, text("Lobby"));
    EXPECT_TRUE(waitFor(bob, "chat left Lobby"));
    EXPECT_TRUE(waitFor(alice, "chat bob left Lobby"));
    EXPECT_TRUE(waitFor(carol, "chat bob left Lobby"));
    alice.chat->sendChatInvite(alice.identity, bob.identity, text("Lobby"), 0, text("come back"));
    EXPECT_TRUE(waitFor(bob, "chat invitation from alice to Lobby: come back"));
    // An invitation is reported at both ends: to bob with its text, and to alice as sent.
    EXPECT_TRUE(waitFor(alice, "chat invitation sent to Lobby"));
    // Alice and carol remain. Bob has left, and being invited does not put him back until he
    // joins.
    EXPECT_EQ(alice.chat->room(text("Lobby"))->users().size(), 2u);
    carol.chat->sendChatLogoff(carol.identity);
    // Carol never parts from the room herself: logging off is enough for alice to see her leave
    // it.
    EXPECT_TRUE(waitFor(alice, "chat carol left Lobby"));
    EXPECT_TRUE(waitFor(carol, "chat logoff carol"));
}

TEST_F(KALOConversationsTest, TextsToAndFromPhones)
{
    KaloTestClient& alice = signedIn("alice");
    KaloTestClient& bob = signedIn("bob");
    // This ties the number to bob, so the text that alice sends to the number below arrives at his
    // client.
    bob.sms->loginToMobile(bob.identity, text("15550001"));
    EXPECT_TRUE(waitFor(bob, "mobile number 15550001"));
    alice.sms->sendText(text("are you there"), alice.identity, text("15550001"), text("7"), nullptr);
    EXPECT_TRUE(waitFor(bob, "text from alice: are you there"));
    bob.sms->sendText(text("yes"), bob.identity, text("15559999"), text("7"), nullptr);
    // No client has logged in with this number, so the sender gets a refusal with a code and a
    // reason.
    EXPECT_TRUE(waitFor(bob, "text to 15559999 refused 1: unknown number"));
}

TEST_F(KALOConversationsTest, AServerSideConference)
{
    KaloTestClient& alice = signedIn("alice");
    KaloTestClient& bob = signedIn("bob");
    alice.serverConference->createConference(text("c1"), alice.identity, text("topic"), 0, 0, nullptr);
    EXPECT_TRUE(waitFor(alice, "conference c1 created 0"));
    // Creating the conference and being in it are separate steps; alice's own join is what lists
    // her as a member.
    alice.serverConference->joinConference(text("c1"), alice.identity, 0, 0);
    EXPECT_TRUE(waitFor(alice, "in conference c1 (topic) 0: alice"));
    bob.serverConference->joinConference(text("c1"), bob.identity, 0, 0);
    EXPECT_TRUE(waitFor(bob, "in conference c1 (topic) 0: alice bob"));
    EXPECT_TRUE(waitFor(alice, "bob came to conference c1"));
    bob.serverConference->sendMsgConference(text("c1"), bob.identity, text("hi"), 0);
    EXPECT_TRUE(waitFor(alice, "conference c1 line from bob: hi"));

    // Attributes are keyed by number. Alice sets 1 and 4 and bob reads back exactly those two, so
    // the values are kept at the server and not with the client that wrote them.
    NyxSharedPtr<KALOConferenceDataList> attributes(new KALOConferenceDataList);
    attributes->SetStringData(1, text("quiet"));
    attributes->SetStringData(4, text("42"));
    alice.serverConference->setAttrConference(text("c1"), alice.identity, attributes);
    EXPECT_TRUE(waitFor(alice, "conference attributes written 0"));
    bob.serverConference->getAttrConference(text("c1"), bob.identity, 0, 0);
    EXPECT_TRUE(waitFor(bob, "conference attributes 1=quiet 4=42"));

    // Bob leaves first, so that alice is still a member to hear of it; only then does she delete
    // the conference.
    bob.serverConference->leaveConference(text("c1"), bob.identity);
    EXPECT_TRUE(waitFor(bob, "left conference c1 0"));
    EXPECT_TRUE(waitFor(alice, "bob left conference c1"));
    alice.serverConference->deleteConference(text("c1"), alice.identity);
    EXPECT_TRUE(waitFor(alice, "conference deleted 0"));
}

}  // namespace
