// Discussions over the loopback service: alice signed in through the service bridge, bob a plain
// client. The events that alice's session reports are handed to the discussions by a stand-in
// for the application core's callbacks (the conversation of the sender, the room events).

#include <gtest/gtest.h>

#include <QTextDocument>

#include "app/Conversations/Controllers/PrlChatController.h"
#include "app/Conversations/Controllers/PrlConferenceController.h"
#include "app/Conversations/Controllers/PrlConversationController.h"
#include "app/Conversations/Controllers/PrlDiscussionController.h"
#include "app/Conversations/Controllers/PrlMessageArchiveController.h"
#include "app/Conversations/Controllers/PrlRoomEventRouter.h"
#include "app/Conversations/Model/PrlDiscussionServices.h"
#include "app/tests/ServiceBridgeFixture.h"

namespace {

std::string text(NyxSharedPtr<NyxString const> const& value)
{
    return value.get() ? UTF8Text(value) : std::string();
}

PrlUserPtr userOf(NyxSharedPtr<KALOIdentity> const& identity)
{
    return PrlUser::userWithIdentity(PrlIdentity::identityWithKALOIdentity(identity));
}

// What the core's callbacks will do with alice's session's events, as far as these tests need:
// her messages, and her rooms' events.
class MessagesStandIn : public kalo_test::KaloTestRecorder {
public:
    PrlUserPtr account;

    void onReceiveInstantMessage(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOInstantMessage> m) override
    {
        auto const message = PrlConversationMessage::conversationMessageOfType(PrlConversationMessage::TextMessage);
        message->setSender(userOf(sender));
        message->setRecipient(account);
        message->setSource(PrlDiscussionMessage::RemoteSource);
        message->setText(QString::fromStdString(text(m->messageText())));
        PrlConversationController::sharedController().getConversationAs(account, message->sender())->addNewIncomingMessage(message);
    }
};

class RoomsStandIn : public kalo_test::KaloConversationRecorder {
public:
    RoomsStandIn() : KaloConversationRecorder(NyxSharedPtr<kalo_test::KaloTestRecorder>(new kalo_test::KaloTestRecorder)) {}
    void onAddUserToConference(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString const> room,
                               NyxSharedPtr<KALOIdentity> user, int joined) override
    {
        PrlRoomEvents::shared()->conferenceUserAdded(PrlRoomIdentity::identityWithRoomName(QString::fromStdString(text(room))),
                                                     userOf(user), joined);
    }
    void onRemoveUserFromConference(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString const> room, NyxSharedPtr<KALOIdentity> user) override
    {
        PrlRoomEvents::shared()->conferenceUserRemoved(PrlRoomIdentity::identityWithRoomName(QString::fromStdString(text(room))), userOf(user));
    }
    void onChatLoginConfirm(NyxSharedPtr<KALOIdentity> identity) override { PrlRoomEvents::shared()->chatLoggedIn(userOf(identity)); }
    void onChatJoinConfirm(NyxSharedPtr<KALOChatData> room) override
    {
        QList<PrlUserPtr> members;
        for (NyxSharedPtr<KALOChatUserInfo> const& member : room->users())
            members << PrlUser::userWithIdentity(PrlIdentity::identityWithUserID(QString::fromStdString(text(member->username())), 0));
        PrlRoomEvents::shared()->chatJoinConfirmed(
            PrlChatRoomIdentity::identityWithJoinName(QString::fromStdString(text(room->roomName())), 0), members);
    }
    void onChatMessage(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<NyxString> room, NyxSharedPtr<NyxString> line,
                       KALO_ChatMessageType type) override
    {
        auto const message = PrlChatMessage::chatMessageOfType(static_cast<int>(type));
        message->setSender(userOf(sender));
        message->setSource(PrlDiscussionMessage::RemoteSource);
        message->setText(QString::fromStdString(text(line)));
        PrlRoomEvents::shared()->chatMessage(PrlChatRoomIdentity::identityWithJoinName(QString::fromStdString(text(room)), 0), message);
    }
};

// Records the view's events of a discussion: the delegate's first word and the lists' sizes then.
struct CountingView : PrlDiscussionDelegate {
    QStringList events;
    bool discussionShouldUpdateMessageHistory(PrlDiscussion& d) override
    {
        events << QStringLiteral("unread? with %1 messages").arg(d.messages().size());
        return true;
    }
    void discussionDidAddMessage(PrlDiscussion& d, PrlDiscussionMessagePtr const& m) override
    {
        events << QStringLiteral("message %1 with %2 messages").arg(m->text()).arg(d.messages().size());
    }
    QString discussionPathForFileTransferWithID(PrlDiscussion&, QString const&) override { return {}; }
    void discussionDidAddParticipant(PrlDiscussion&, PrlUserPtr const& u) override { events << "added " + u->userID(); }
    void discussionDidRemoveParticipant(PrlDiscussion&, PrlUserPtr const& u) override { events << "removed " + u->userID(); }
};

class DiscussionServiceTests : public ServiceBridgeFixture, public ::testing::Test {
protected:
    DiscussionServiceTests()
    {
        PrlDiscussionController::setShared(&discussions);
        PrlChatController::setShared(&chats);
        PrlMessageArchiveController::setShared(&archive);
        PrlRoomEventRouter::install();
        PrlAppUser::currentAppUser().setProfiles({alice});
        PrlAppUser::currentAppUser().setCurrentUser(alice);
    }
    ~DiscussionServiceTests() override
    {
        PrlAppUser::currentAppUser().resetInfo();
        PrlRoomEvents::setShared(nullptr);
        PrlMessageArchiveController::setShared(nullptr);
        PrlChatController::setShared(nullptr);
        PrlDiscussionController::setShared(nullptr);
        PrlDiscussionRequests::setShared(nullptr);
    }

    // Signs both in, bob with the conference and chat modules, and puts the stand-in on alice's session.
    void signInBoth()
    {
        makeBridge();
        KALOServiceWrapper& modules = *bridge->modules();
        messages->account = alice;
        modules.messaging()->addObserver(NyxWeakPtr<KALOMessagingObserver>(messages.get()));
        modules.conference()->addObserver(NyxWeakPtr<KALOConferenceObserver>(rooms.get()));
        modules.chat()->addObserver(NyxWeakPtr<KALOChatObserver>(rooms.get()));
        requests = std::make_unique<PrlServiceBridgeRequests>(bridge.get());
        PrlDiscussionRequests::setShared(requests.get());
        ASSERT_TRUE(started);
        ASSERT_TRUE(signIn());
        bob->registerConversationModules();
    }
    bool bobHas(std::string const& prefix)
    {
        return appframe::test::pumpUntil([&] {
            return std::ranges::any_of(bob->recorder->events, [&](std::string const& e) { return e.rfind(prefix, 0) == 0; });
        });
    }

    std::unique_ptr<PrlServiceBridgeRequests> requests;
    PrlDiscussionController discussions;
    PrlChatController chats;
    PrlMessageArchiveController archive{prefs, account, scratch.path("Logs")};
    NyxSharedPtr<MessagesStandIn> messages{new MessagesStandIn};
    NyxSharedPtr<RoomsStandIn> rooms{new RoomsStandIn};
    PrlUserPtr bobUser = PrlUser::initWithID("bob", 0);
};

TEST_F(DiscussionServiceTests, AMessageReachesThePeerAndTheReplyLandsInTheConversation)
{
    signInBoth();
    PrlConversationPtr const conversation = PrlConversationController::sharedController().getConversationAs(alice, bobUser);
    CountingView view;
    conversation->setDelegate(&view);

    conversation->sendTextMessage(QTextDocument("hello bob"));
    ASSERT_TRUE(bobHas("im bob from alice: ")) << "the message reached bob";
    bob->sendIM("alice", "hello alice");
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return conversation->messages().size() == 2; }));

    EXPECT_EQ(view.events, QStringList({"message hello bob with 0 messages", "unread? with 1 messages", "message hello alice with 1 messages"}));
    EXPECT_EQ(conversation->objectCount(), 1);
    EXPECT_EQ(conversation->history().size(), 2);
}

TEST_F(DiscussionServiceTests, AHostedConferenceSeesThePeerJoinAndLeave)
{
    signInBoth();
    PrlConferencePtr const conference =
        PrlConferenceController::sharedController().createConferenceByInvitingUsers({bobUser}, "Plans", alice);
    ASSERT_TRUE(conference);
    CountingView view;
    conference->setDelegate(&view);
    ASSERT_TRUE(bobHas("conference invitation from alice: Plans"));

    bob->conference->sendConferenceInviteReply(bob->identity, bob->conversations->lastRoom, {});
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return conference->participants().size() == 1; }));
    EXPECT_TRUE(conference->okayToSendMessage());
    bob->conference->sendLeaveConference(bob->identity, bob->conversations->lastRoom);
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return conference->participants().isEmpty(); }));
    EXPECT_EQ(view.events, QStringList({"added bob", "removed bob"}));
}

TEST_F(DiscussionServiceTests, AChatRoomIsJoinedAndARoomLineArrives)
{
    signInBoth();
    bob->chat->sendChatLogin(bob->identity, NyxString::make("bob"));
    bob->chat->sendChatJoin(bob->identity, NyxString::make("Lounge"), 0, 0);
    ASSERT_TRUE(bobHas("chat joined Lounge"));

    EXPECT_FALSE(chats.chatWithRoom(PrlChatRoomIdentity::identityWithJoinName("Lounge", 0), alice));
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return chats.joinedChatRoom() != nullptr; })) << "the chat is made on the join";
    PrlChatPtr const chat = chats.joinedChatRoom();
    EXPECT_TRUE(chats.isLoggedIn());
    ASSERT_TRUE(bobHas("chat alice entered Lounge"));

    bob->chat->sendChatMessage(bob->identity, NyxString::make("Lounge"), NyxString::make("welcome"), KALO_ChatMessageType(1));
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return !chat->messages().isEmpty(); }));
    EXPECT_EQ(chat->messages().first()->text(), "welcome");
    EXPECT_EQ(chat->identity()->userID(), "alice");
}

} // namespace
