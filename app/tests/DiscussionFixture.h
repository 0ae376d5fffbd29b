/*
 * Surrounds one signed-in account with real discussion controllers and recording fakes.
 * DiscussionFixture registers its own members as the shared instances when it is built and clears
 * them when it is destroyed, so code that goes through those instances reaches this test's
 * objects. Each fake keeps its own list, which shows the order of calls within that fake but not
 * between two of them. The requests and the view hand over their lines through take(), which
 * empties the list so that the next step can be checked alone.
 */
#pragma once
// The discussions' world in a test: the signed-in account "me" (the process's account), a fresh
// discussion registry and chat controller, an archive over a scratch folder, and fakes of the
// service's requests, the windows, the webcam engine and a discussion's view, each recording
// what it was asked as one line of text.

#include <gtest/gtest.h>

#include <QStringList>
#include <QTextDocument>

#include <memory>

#include "app/Conversations/Controllers/PrlChatController.h"
#include "app/Conversations/Controllers/PrlDiscussionController.h"
#include "app/Conversations/Controllers/PrlMessageArchiveController.h"
#include "app/Conversations/Model/PrlChat.h"
#include "app/Conversations/Model/PrlConversation.h"
#include "app/Conversations/Model/PrlDiscussionServices.h"
#include "app/UI/PrlDockIcon.h"
#include "app/Users/PrlAppUser.h"
#include "app/tests/ModelFixture.h"

// GoogleTest finds this through the argument's namespace and uses it in failure messages, which
// then show the string as quoted text.
inline void PrintTo(QString const& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(QStringList const& texts, std::ostream* out)
{
    *out << '[' << texts.join(QStringLiteral(" | ")).toStdString() << ']';
}

// A null user reads as "-", so a missing identity shows up in the recorded line instead of
// crashing the fake.
inline QString idOf(PrlUserPtr const& user)
{
    return user ? user->userID() : QStringLiteral("-");
}

// Keeps the order of the list, so expected lines depend on it: anna followed by a null user reads
// "anna,-". An empty list gives an empty string.
inline QString idsOf(QList<PrlUserPtr> const& users)
{
    QStringList ids;
    for (PrlUserPtr const& user : users)
        ids << idOf(user);
    return ids.join(u',');
}

// Its answers are plain fields that a test may change before the call: nextSession, hostedRoom and
// inviter are returned just as they stand.
struct FakeDiscussionRequests : PrlDiscussionRequests {
    QStringList sent;
    // Does not advance by itself, so two offers in one test get the same session ID unless the
    // test sets a new one in between.
    QString nextSession = QStringLiteral("ft-1");
    PrlRoomIdentityPtr hostedRoom = PrlRoomIdentity::identityWithRoomName(QStringLiteral("room-9"));
    PrlUserPtr inviter;
    // Questions about the inviter are counted here and leave no line in sent, so they do not
    // disturb a comparison of the requests.
    int inviterQuestions = 0;

    bool sendIM(PrlDiscussionMessage const& m) override
    {
        sent << QStringLiteral("im %1 %2 type %3 fmt %4").arg(idOf(m.recipient()), m.plainText()).arg(m.type()).arg(m.hasFormatting());
        return true;
    }
    void sendTypingNotification(bool typing, PrlUserPtr const& user, PrlUserPtr const& as) override
    {
        // The flag prints as a number: a user anna who is told that "me" has started typing gives
        // "typing 1 anna as me", and stopping gives "typing 0 anna as me".
        sent << QStringLiteral("typing %1 %2 as %3").arg(typing).arg(idOf(user), idOf(as));
    }
    void sendVoxclip(PrlConversationMessage const& m) override
    {
        sent << QStringLiteral("voxclip %1 %2 %3 %4").arg(idOf(m.recipient()), m.voxclipID(), m.text(), m.voxclipHash());
    }
    // Records only the last part of each path, in the order given, so expected lines do not depend
    // on the folder the files lie in. The identity that makes the offer is not recorded.
    QString sendFTInvitationToUser(PrlUserPtr const& user, PrlUserPtr const&, QStringList const& files) override
    {
        QStringList names;
        for (QString const& file : files)
            names << QFileInfo(file).fileName();
        sent << QStringLiteral("ft offer %1 %2").arg(idOf(user), names.join(u','));
        return nextSession;
    }
    // The destination is reduced to "folder" or, when empty, "-", which keeps changing scratch
    // paths out of the expected text. The renames follow the sorted keys of the map. Accepting
    // session ft-1 with a.txt renamed to b.txt gives "ft answer 1 ft-1 folder [a.txt->b.txt]";
    // refusing with nothing else set gives "ft answer 0 ft-1 - []".
    void sendFTInvitationResponse(bool accept, QString const& destination, QVariantMap const& names, QString const& session) override
    {
        QStringList renamed;
        for (auto name = names.cbegin(); name != names.cend(); ++name)
            renamed << name.key() + QStringLiteral("->") + name.value().toString();
        sent << QStringLiteral("ft answer %1 %2 %3 [%4]").arg(accept).arg(session, destination.isEmpty() ? "-" : "folder", renamed.join(u','));
    }
    void cancelFileTransfer(QString const& session) override { sent << "ft cancel " + session; }
    void sendConferenceMessage(PrlConferenceMessage const& m) override
    {
        // The message needs a recipient identity, since it is dereferenced without a test.
        sent << QStringLiteral("conference say %1 %2").arg(m.recipientIdentity()->userID(), m.plainText());
    }
    PrlRoomIdentityPtr hostConferenceForUsers(QList<PrlUserPtr> const& users, QString const& topic, PrlUserPtr const& as) override
    {
        // The quotes make an empty topic visible: hosting for anna and bob without one reads: host
        // anna,bob "" as me.
        sent << QStringLiteral("host %1 \"%2\" as %3").arg(idsOf(users), topic, idOf(as));
        return hostedRoom;
    }
    void inviteUsers(QList<PrlUserPtr> const& users, PrlRoomIdentityPtr const& room, QString const& topic, PrlUserPtr const& as) override
    {
        sent << QStringLiteral("invite %1 to %2 \"%3\" as %4").arg(idsOf(users), room ? room->userID() : "-", topic, idOf(as));
    }
    void sendConferenceInvitationResponse(QString const& text, PrlRoomIdentityPtr const& room, PrlUserPtr const& as) override
    {
        // Only a null text reads as "join". An empty text that is not null stays empty and leaves
        // two spaces in the line, so the two cases can be told apart.
        sent << QStringLiteral("answer %1 %2 as %3").arg(text.isNull() ? "join" : text, room ? room->userID() : "-", idOf(as));
    }
    void leaveConferenceRoom(PrlRoomIdentityPtr const& room, PrlUserPtr const& as) override
    {
        sent << QStringLiteral("leave %1 as %2").arg(room->userID(), idOf(as));
    }
    // The comma expression first counts the question and then returns the preset inviter, which is
    // null unless a test sets one.
    PrlUserPtr inviterForConferenceRoom(PrlRoomIdentityPtr const&) override { return ++inviterQuestions, inviter; }
    void sendChatLogin(QString const& name, PrlUserPtr const& as) override { sent << QStringLiteral("login %1 as %2").arg(name, idOf(as)); }
    void sendChatLogoffAsIdentity(PrlUserPtr const& as) override { sent << "logoff " + idOf(as); }
    void sendJoinChatRoom(PrlChatRoomIdentity const& room, PrlUserPtr const& as) override
    {
        // Joining, parting and inviting record the join name alone, without the space ID: a room
        // made from "Room:17" gives "join Room as me".
        sent << QStringLiteral("join %1 as %2").arg(room.joinName(), idOf(as));
    }
    void sendPartFromChatRoom(PrlChatRoomIdentity const& room, PrlUserPtr const& as) override
    {
        sent << QStringLiteral("part %1 as %2").arg(room.joinName(), idOf(as));
    }
    void sendChatMessage(PrlChatMessage const& m) override
    {
        sent << QStringLiteral("chat say %1 type %2 \"%3\" fmt %4").arg(m.recipientIdentity()->userID()).arg(m.type()).arg(m.plainText()).arg(m.hasFormatting());
    }
    void sendInviteToUser(PrlUserPtr const& user, PrlChatRoomIdentity const& room, QString const& text, PrlUserPtr const& as) override
    {
        sent << QStringLiteral("chat invite %1 to %2 \"%3\" as %4").arg(idOf(user), room.joinName(), text, idOf(as));
    }
    void activateProfile(PrlIdentityPtr const& profile) override { sent << "activate " + profile->userID(); }
    void deactivateProfile(PrlIdentityPtr const& profile) override { sent << "deactivate " + profile->userID(); }

    // Returns the lines recorded so far and leaves the list empty. A test that reads sent directly
    // instead finds the old lines again at its next check.
    QStringList take() { return std::exchange(sent, {}); }
};

struct FakeInviteWindow : PrlConferenceInviteWindow {
    QStringList calls;
    void addUsers(QList<PrlUserPtr> const& users) override { calls << "users " + idsOf(users); }
    void setTopic(QString const& topic) override { calls << "topic " + topic; }
    void setUserProfile(PrlUserPtr const& identity) override { calls << "profile " + idOf(identity); }
    // The conference here and the chat below must not be null, because their names are read for
    // the record.
    void setConference(std::shared_ptr<PrlConference> const& conference) override { calls << "conference " + conference->topic(); }
    void setChat(std::shared_ptr<PrlChat> const& chat) override { calls << "chat " + chat->displayName(); }
};

struct FakeWindows : PrlDiscussionWindowHooks {
    QStringList calls;
    PrlDockIconBadge badge;
    // The fixture keeps this window, so its calls can be read at any time during the test.
    FakeInviteWindow standAlone;
    void showDeclineWindowForDiscussion(PrlDiscussion& discussion) override { calls << "decline sheet " + discussion.displayName(); }
    void showDiscussion(PrlDiscussion& discussion) override { calls << "show " + discussion.displayName(); }
    void updateWindowTitleForDiscussion(PrlDiscussion& discussion) override { calls << "title " + discussion.displayName(); }
    // Hands out the same badge on every call, so changes made through it add up and can be read
    // from the field.
    PrlDockIconBadge* messagesBadge() override { return &badge; }
    PrlConferenceInviteWindow* defaultInviteController() override { return &standAlone; }
    // Each call makes a new window that belongs to the caller. Its record of calls goes with it
    // and does not appear in standAlone.
    std::unique_ptr<PrlConferenceInviteWindow> createInviteController() override { return std::make_unique<FakeInviteWindow>(); }
};

struct FakeWebcam : PrlWebcamEngine {
    QStringList calls;
    // Set by the test alone: starting or stopping a broadcast is recorded but does not change this
    // answer.
    bool broadcasting = false;
    bool isBroadcasting() override { return broadcasting; }
    bool isBroadcastStarting() override { return false; }
    int startBroadcastingAs(PrlUserPtr const& as, PrlUserPtr const& invitee) override
    {
        calls << QStringLiteral("broadcast %1 to %2").arg(idOf(as), idOf(invitee));
        return 0;
    }
    // The comma expression records the call first and then returns 0, the same result as
    // startBroadcastingAs.
    int startSharedBroadcastAs(PrlUserPtr const& as) override { return calls << "shared broadcast " + idOf(as), 0; }
    void stopBroadcastingTo(PrlUserPtr const& user) override { calls << "stop " + idOf(user); }
    void broadcastSendPermission(bool grant, PrlUserPtr const& user) override
    {
        calls << QStringLiteral("%1 %2").arg(grant ? "grant" : "refuse", idOf(user));
    }
    void viewWebcamOf(PrlUserPtr const& as, PrlUserPtr const& peer) override { calls << QStringLiteral("view %1 with %2").arg(idOf(as), idOf(peer)); }
};

// A discussion's view: the events in order; unread while `unread`, offers go to `folder`.
struct RecordingView : PrlDiscussionDelegate {
    QStringList events;
    bool unread = true;
    // The same folder is returned for every transfer ID, and it is empty until a test sets it.
    QString folder;
    // The number of messages the discussion held when it told of a new one.
    qsizetype messagesWhenTold = -1;
    bool discussionShouldUpdateMessageHistory(PrlDiscussion&) override { return unread; }
    void discussionDidAddMessage(PrlDiscussion& d, PrlDiscussionMessagePtr const& m) override
    {
        // Read during the callback itself, so it shows whether the message was already stored when
        // the view heard of it: 1 for the first message if it was stored before, 0 if not. The
        // value -1 means that the view was never told.
        messagesWhenTold = d.messages().size();
        events << "message " + m->plainText();
    }
    // The events before and after a change use different words, so a test can check that both came
    // and in which order.
    void discussionWillSetParticipants(PrlDiscussion&, QList<PrlUserPtr> const& u) override { events << "will set " + idsOf(u); }
    void discussionDidSetParticipants(PrlDiscussion&, QList<PrlUserPtr> const& u) override { events << "did set " + idsOf(u); }
    void discussionDidAddParticipant(PrlDiscussion&, PrlUserPtr const& u) override { events << "added " + idOf(u); }
    void discussionDidRemoveParticipant(PrlDiscussion&, PrlUserPtr const& u) override { events << "removed " + idOf(u); }
    void discussionDidAddNotifier(PrlDiscussion&, PrlNotifierPtr const& n) override { events << "notifier " + n->title(); }
    void discussionDidUpdateNotifier(PrlDiscussion&, PrlNotifierPtr const& n) override { events << "updated " + n->title(); }
    void discussionWillRemoveNotifier(PrlDiscussion&, PrlNotifierPtr const& n) override { events << "removing " + n->title(); }
    QString discussionPathForFileTransferWithID(PrlDiscussion&, QString const&) override { return folder; }
    void conferenceSetTopic(PrlConference&, QString const& topic) override { events << "topic " + topic; }
    void performBuzzForConversation(PrlDiscussion&) override { events << "buzz"; }
    void conversationTypingStatusChangedTo(PrlDiscussion&, bool typing) override { events << QStringLiteral("typing %1").arg(typing); }
    QStringList take() { return std::exchange(events, {}); }
};

class DiscussionFixture : public ::testing::Test, public ModelFixture {
protected:
    // The body runs once all the members declared below have been built, so each address
    // registered here belongs to a finished object.
    DiscussionFixture()
    {
        PrlDiscussionRequests::setShared(&requests);
        PrlDiscussionWindowHooks::setShared(&windows);
        PrlWebcamEngine::setShared(&webcam);
        PrlDiscussionController::setShared(&registryOfDiscussions);
        PrlChatController::setShared(&chats);
        PrlMessageArchiveController::setShared(&archive);
        setArchiving(true, true);
        // The account outlives the test, so what is set here would reach the next test if the
        // destructor did not reset it.
        account.setProfiles({me});
        account.setPrimaryUser(me);
        account.setCurrentUser(me);
    }
    // This body runs before the members are destroyed, so the shared pointers are cleared while
    // their targets still exist. The account is reset first, with the shared instances still in
    // place, and these are then cleared in the reverse of the order in which they were set.
    ~DiscussionFixture() override
    {
        account.resetInfo();
        PrlMessageArchiveController::setShared(nullptr);
        PrlChatController::setShared(nullptr);
        PrlDiscussionController::setShared(nullptr);
        PrlWebcamEngine::setShared(nullptr);
        PrlDiscussionWindowHooks::setShared(nullptr);
        PrlDiscussionRequests::setShared(nullptr);
    }

    // The archive preferences of the application's domain (no account's domain is in use).
    void setArchiving(bool messages, bool chatRooms)
    {
        // Both keys are written on every call, so a test that changes one setting has to repeat
        // the other: setArchiving(false, true) turns off messages only.
        prefs.setObject(messages, kPrlPrefKey_ArchiveMessages, prefs.appDomain());
        prefs.setObject(chatRooms, kPrlPrefKey_ArchiveChatRooms, prefs.appDomain());
    }

    static std::unique_ptr<QTextDocument> document(QString const& text) { return std::make_unique<QTextDocument>(text); }
    // A user of its own, outside the registry, so that its state stays with the test.
    static PrlUserPtr user(QString const& id, int cloudType = 0) { return PrlUser::initWithID(id, cloudType); }

    // A message from the peer, at the time given in seconds since 1970.
    static std::shared_ptr<PrlConversationMessage> incoming(PrlUserPtr const& from, QString const& text, qint64 time = 1173103620)
    {
        // No recipient is set. Messages made with the default time all carry the same timestamp,
        // so a test about order or gaps has to pass its own times.
        auto const message = PrlConversationMessage::conversationMessageOfType(PrlConversationMessage::TextMessage);
        message->setSender(from);
        message->setText(text);
        // Marks the message as one that came from the other side.
        message->setSource(PrlDiscussionMessage::RemoteSource);
        message->setTimestamp(time);
        return message;
    }

    // Builds the conversation directly, without asking registryOfDiscussions for it. It is given
    // the address of the fixture's view, so it should not be kept beyond the test.
    std::shared_ptr<PrlConversation> conversationWith(PrlUserPtr const& peer)
    {
        auto const conversation = std::make_shared<PrlConversation>();
        conversation->setIdentity(me);
        conversation->setParticipants({peer});
        // Set last, so that naming the participants above leaves no lines in view.events and a
        // test starts with an empty record.
        conversation->setDelegate(&view);
        return conversation;
    }

    // A reference to the account of the whole process, not a copy: changes made through it are
    // seen by all code that uses the current account.
    PrlAppUser& account = PrlAppUser::currentAppUser();
    PrlUserPtr me = user(QStringLiteral("me"));
    FakeDiscussionRequests requests;
    FakeWindows windows;
    FakeWebcam webcam;
    RecordingView view;
    PrlDiscussionController registryOfDiscussions;
    PrlChatController chats;
    // Must stay below account, since members are initialized in the order of their declaration and
    // this one takes the reference. The preferences and the scratch folder come from the base
    // class, which is built before any member.
    PrlMessageArchiveController archive{prefs, account, scratch.path("Logs")};
};
