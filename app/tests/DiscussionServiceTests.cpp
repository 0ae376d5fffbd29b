// Discussions over the loopback service, end to end: alice signed in through the service bridge,
// whose callbacks hand her session's events to the conversation and chat controllers, and bob a
// plain client.

#include <gtest/gtest.h>

#include <QTextDocument>

#include "app/ContentFeeds/OrvContentController.h"
#include "app/Conversations/Windows/PrlChatBrowserWindowController.h"
#include "app/tests/DiscussionServiceFixture.h"

namespace {

// Records the view's events of a discussion: the delegate's first word and the lists' sizes then.
struct CountingView : PrlDiscussionDelegate {
    // Events are kept in call order, so a test can compare the whole list or just its ends.
    QStringList events;
    // The size logged is the one before the arriving message joins the list: with two messages
    // there, the third gives "unread? with 2 messages". Returning true is what lets the message
    // count as unread in objectCount().
    bool discussionShouldUpdateMessageHistory(PrlDiscussion& d) override
    {
        events << QStringLiteral("unread? with %1 messages").arg(d.messages().size());
        return true;
    }
    // Called before the message is appended, so the size leaves out the message being reported.
    void discussionDidAddMessage(PrlDiscussion& d, PrlDiscussionMessagePtr const& m) override
    {
        events << QStringLiteral("message %1 with %2 messages").arg(m->text()).arg(d.messages().size());
    }
    // No test here transfers a file, so an empty path is enough.
    QString discussionPathForFileTransferWithID(PrlDiscussion&, QString const&) override { return {}; }
    void discussionDidAddParticipant(PrlDiscussion&, PrlUserPtr const& u) override { events << "added " + u->userID(); }
    void discussionDidRemoveParticipant(PrlDiscussion&, PrlUserPtr const& u) override { events << "removed " + u->userID(); }
};

// GoogleTest makes a new object of this class for each test, so the shared controllers are
// installed before the test body and cleared after it, and no discussion carries over.
class DiscussionServiceTests : public DiscussionServiceFixture, public ::testing::Test {
protected:
    // Bob as alice's side names him when inviting; the plain client that plays him is the separate
    // member bob.
    PrlUserPtr bobUser = PrlUser::initWithID("bob", 0);
};

TEST_F(DiscussionServiceTests, APeersMessageOpensTheConversationAndTheReplyReachesThePeer)
{
    // Has to come first: it makes the bridge and the requests behind the controllers, and
    // registers the conversation modules that bob sends with.
    ASSERT_TRUE(signInBoth());
    PrlConversationController& conversations = PrlConversationController::sharedController();
    bob->sendIM("alice", "hello alice");
    // Delivery is asynchronous, so the event loop is pumped until the message has come through. It
    // is an ASSERT because first() below needs a list that is not empty.
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return !conversations.conversations().isEmpty(); })) << "opened by the message";
    PrlConversationPtr const conversation = conversations.conversations().first();
    EXPECT_EQ(conversation->targetUser()->userID(), "bob");
    EXPECT_EQ(conversation->identity()->userID(), "alice");
    ASSERT_EQ(conversation->messages().size(), 1);
    EXPECT_EQ(conversation->messages().first()->text(), "hello alice");
    EXPECT_EQ(conversation->messages().first()->sender()->userID(), "bob");

    CountingView view;
    // The view is attached after "hello alice" has arrived, so that message is neither in its
    // events nor put to it as unread.
    conversation->setDelegate(&view);
    conversation->sendTextMessage(QTextDocument("hello bob"));
    // Waiting for bob to have the reply fixes the order of the three messages before he writes
    // again. The prefix stops before the text, so only the sender and the receiver are compared.
    ASSERT_TRUE(bobHas("im bob from alice: ")) << "the reply reached bob";
    bob->sendIM("alice", "how are you");
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return conversation->messages().size() == 3; }));
    EXPECT_EQ(conversations.conversations().size(), 1) << "the open conversation takes the next message";
    // Sending raises only the message event, while receiving first asks the view about unread.
    // Both calls come before the append: "hello bob" sees 1 message, "how are you" sees 2, and the
    // list ends at 3.
    EXPECT_EQ(view.events, QStringList({"message hello bob with 1 messages", "unread? with 2 messages", "message how are you with 2 messages"}));
    // Of the three messages, the first came before the view and the second is alice's own, which
    // leaves "how are you".
    EXPECT_EQ(conversation->objectCount(), 1) << "only what the view counted as unread";
}

TEST_F(DiscussionServiceTests, AHostedConferenceSeesThePeerJoinSpeakAndLeave)
{
    ASSERT_TRUE(signInBoth());
    PrlConferencePtr const conference =
        PrlConferenceController::sharedController().createConferenceByInvitingUsers({bobUser}, "Plans", alice);
    ASSERT_TRUE(conference);
    CountingView view;
    conference->setDelegate(&view);
    // Bob has to hold the invitation before he can answer it, since his reply takes the room from
    // lastRoom.
    ASSERT_TRUE(bobHas("conference invitation from alice: Plans"));

    bob->conference->sendConferenceInviteReply(bob->identity, bob->conversations->lastRoom, {});
    // Bob alone makes the count 1: the host is not among her own conference's participants.
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return conference->participants().size() == 1; }));
    EXPECT_TRUE(conference->okayToSendMessage());
    // Joining takes bob off the invited list, so he is not held in both lists.
    EXPECT_TRUE(conference->invitedParticipants().isEmpty());
    bob->conference->sendConferenceMessage(bob->identity, bob->conversations->lastRoom, NyxString::make("count me in"));
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return !conference->messages().isEmpty(); }));
    EXPECT_EQ(conference->messages().first()->text(), "count me in");
    EXPECT_EQ(conference->messages().first()->sender()->userID(), "bob");
    bob->conference->sendLeaveConference(bob->identity, bob->conversations->lastRoom);
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return conference->participants().isEmpty(); }));
    // Guards first() and last(), which must not be called on an empty list.
    ASSERT_FALSE(view.events.isEmpty());
    // Only the ends of the list are compared, because the events of bob's message lie between
    // them.
    EXPECT_EQ(view.events.first(), "added bob");
    EXPECT_EQ(view.events.last(), "removed bob");
}

TEST_F(DiscussionServiceTests, AnInvitationMakesTheConferenceWhichIsJoinedAndLeft)
{
    ASSERT_TRUE(signInBoth());
    // The roles are turned round here: bob hosts and alice is the one invited, so her side has to
    // make the conference from what arrives.
    NyxSharedPtr<KALOIdentityList> const invitees(new KALOIdentityList);
    invitees->loadCommaString(NyxString::make("alice"));
    NyxSharedPtr<NyxString> const room = bob->conference->sendHostConference(bob->identity, invitees, NyxString::make("Lunch"));
    ASSERT_TRUE(room.get());
    PrlConferenceController& conferences = PrlConferenceController::sharedController();
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return !conferences.conferences().isEmpty(); })) << "made by the invitation";
    PrlConferencePtr const conference = conferences.conferences().first();
    EXPECT_EQ(conference->topic(), "Lunch");
    EXPECT_EQ(conference->identity()->userID(), "alice");
    // The conference object exists from the invitation on, but sending stays closed until alice
    // accepts.
    EXPECT_FALSE(conference->okayToSendMessage()) << "not joined yet";

    conference->acceptConferenceInvitation();
    // Bob seeing her join proves that the acceptance went through the service, and gives alice's
    // side time to open sending before it is checked.
    ASSERT_TRUE(bobHas("conference joined alice"));
    EXPECT_TRUE(conference->okayToSendMessage());
    // Called directly, without going through the controller's list; the leave is then observed at
    // bob's end.
    conference->willRemoveDiscussionFromController();
    ASSERT_TRUE(bobHas("conference removed alice"));
}

TEST_F(DiscussionServiceTests, AChatRoomIsJoinedAndARoomLineArrives)
{
    ASSERT_TRUE(signInBoth());
    bob->chat->sendChatLogin(bob->identity, NyxString::make("bob"));
    bob->chat->sendChatJoin(bob->identity, NyxString::make("Lounge"), 0, 0);
    // Bob must be in the room before alice joins, or he would not be told of her entering and she
    // would not find him among the members.
    ASSERT_TRUE(bobHas("chat joined Lounge"));

    // This call starts the join but returns no chat, since there is none until the service
    // confirms the join. The wait on joinedChatRoom() below picks it up.
    EXPECT_FALSE(chats.chatWithRoom(PrlChatRoomIdentity::identityWithJoinName("Lounge", 0), alice));
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return chats.joinedChatRoom() != nullptr; })) << "the chat is made on the join";
    PrlChatPtr const chat = chats.joinedChatRoom();
    EXPECT_TRUE(chats.isLoggedIn());
    // Bob's line is sent only once he has seen alice enter, so she is sure to be in the room to
    // receive it.
    ASSERT_TRUE(bobHas("chat alice entered Lounge"));

    bob->chat->sendChatMessage(bob->identity, NyxString::make("Lounge"), NyxString::make("welcome"), KALO_ChatMessageType(1));
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return !chat->messages().isEmpty(); }));
    EXPECT_EQ(chat->messages().first()->text(), "welcome");
    EXPECT_EQ(chat->messages().first()->sender()->userID(), "bob");
    EXPECT_EQ(chat->identity()->userID(), "alice");
    // Reads the participants afresh at each call, so the same check serves for bob's presence now
    // and for the wait on his leaving.
    auto const hasBob = [&] {
        return std::ranges::any_of(chat->participants(), [](PrlUserPtr const& member) { return member->userID() == "bob"; });
    };
    // Bob entered before alice, so no entry notice for him reaches her: he has to come from the
    // members given with the join.
    EXPECT_TRUE(hasBob()) << "a member of the join";

    bob->chat->sendChatPart(bob->identity, NyxString::make("Lounge"));
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return !hasBob(); })) << "bob left the room";
    // Another member's leaving changes the participants only; alice's chat stays joined and is the
    // same object.
    EXPECT_EQ(chats.joinedChatRoom(), chat);
}

// A lobby picked in the chat room browser is joined on the service under the profile chosen there.
TEST_F(DiscussionServiceTests, ALobbyPickedInTheChatBrowserIsJoined)
{
    ASSERT_TRUE(signInBoth());
    bob->chat->sendChatLogin(bob->identity, NyxString::make("bob"));
    // Bob waits in the room under its full join name, which is what the picked lobby has to turn
    // into.
    bob->chat->sendChatJoin(bob->identity, NyxString::make("Lounge:2"), 0, 0);
    ASSERT_TRUE(bobHas("chat joined Lounge:2"));

    // Declared before the browser that is given it, so it is destroyed after the browser.
    OrvContentController content(prefs, PrlAppUser::currentAppUser());
    PrlChatBrowserWindowController browser(content, PrlAppUser::currentAppUser(), registry, prefs);
    auto room = std::make_shared<PrlChatRoom>();
    room->setDisplayName("Lounge");
    auto lobby = std::make_shared<PrlChatRoomLobby>();
    lobby->setName("Lounge");
    lobby->setCount(2);
    // The tree is linked by hand in both directions: the lobby gets its parent here, and the room
    // gets the lobby on the next line.
    lobby->setParentNode(PrlChatBrowserNodePtr(room));
    room->addLobby(lobby);
    browser.show();
    // The join goes out under the profile shown in this pop-up, so it is checked before the lobby
    // is picked.
    ASSERT_EQ(browser.profilePopUp()->currentText(), "alice");
    browser.joinRoomNode(lobby);
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return chats.joinedChatRoom() != nullptr; })) << "joined on the service";
    EXPECT_EQ(chats.joinedChatRoom()->identity()->userID(), "alice");
    // Shows how the join name is formed: the lobby's name "Lounge" and its count 2 give
    // "Lounge:2". A join to plain "Lounge" would not be seen by bob here.
    ASSERT_TRUE(bobHas("chat alice entered Lounge:2"));
}

} // namespace
