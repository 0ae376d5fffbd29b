// The discussion registry, the conference, chat and conversation controllers, and the user list
// transformer. The chat controller's sequences run as tables of calls and the requests each
// must send, on the manual clock.

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <functional>

#include "app/Conversations/Controllers/PrlConferenceController.h"
#include "app/Conversations/Controllers/PrlConversationController.h"
#include "app/Conversations/Controllers/PrlUserArrayTransformer.h"
#include "app/tests/DiscussionFixture.h"
#include "platform/appframe/testing/AppTesting.h"

namespace {

using namespace std::chrono_literals;

// Runs the chat controller against recorded requests and a manual clock. Joining depends on
// confirmations and a two-second delay, so a test lists its calls, confirmations and passing time
// as steps, and each step names the requests it must cause. A request that comes one step early or
// late therefore fails at the step concerned.
class ChatControllerTests : public DiscussionFixture {
protected:
    struct Step {
        char const* what;
        std::function<void()> call;
        // An empty list is a check too: the step must send nothing.
        QStringList sent;
    };
    // Runs the steps in order, each followed by the requests it must have sent.
    void run(std::initializer_list<Step> steps)
    {
        for (Step const& step : steps) {
            step.call();
            // Taking the requests also empties them, so each step answers only for its own. The
            // label tells which row of the table failed.
            EXPECT_EQ(requests.take(), step.sent) << step.what;
        }
    }
    Step ask(char const* what, QString const& room, PrlUserPtr const& as, QStringList sent, bool rejoin = false)
    {
        // Captures the room and identity by value, because the step runs later, when the arguments
        // of ask are gone. The result is kept in returned, so a test can look at it after the run.
        return {what, [=, this] { returned = chats.chatWithRoom(roomNamed(room), as, rejoin); }, std::move(sent)};
    }
    // Moves the manual clock, so delays such as the two seconds before a join elapse at once and
    // to the millisecond.
    Step after(std::chrono::milliseconds delay, QStringList sent) { return {"time passes", [=, this] { clock.advance(delay); }, std::move(sent)}; }
    Step call(char const* what, std::function<void()> call, QStringList sent = {}) { return {what, std::move(call), std::move(sent)}; }
    static PrlChatRoomIdentityPtr roomNamed(QString const& name) { return PrlChatRoomIdentity::identityWithJoinName(name, 0); }

    // The chat that the core makes on the first join's confirmation.
    std::shared_ptr<PrlChat> joinedChat(QString const& room, PrlUserPtr const& as)
    {
        // The confirmation alone logs the identity on, without a login request before it. The chat
        // is then registered by hand with its identity and room, as the callbacks would leave it.
        chats.onLoginWithIdentity(as);
        auto const chat = std::make_shared<PrlChat>();
        chat->setIdentity(as);
        chat->setTargetRoomIdentity(roomNamed(room));
        registryOfDiscussions.addDiscussion(chat);
        // Drops whatever the setup sent, so that a test's first step starts with no requests
        // pending.
        requests.take();
        // The caller gets a reference next to the registry's own, which matters to a test that
        // checks when the chat is destroyed.
        return chat;
    }

    appframe::test::ManualClock clock;
    PrlUserPtr other = user("other");
    PrlChatPtr returned;
};

TEST_F(ChatControllerTests, AJoinWithoutChatLogsOnAndGoesOutFromTheConfirmationOrTheDelay)
{
    // The confirmation sends the join at once, and the delay running out afterwards must not send
    // it a second time; 2100 ms is just past the limit.
    run({
        ask("first request", "Lounge", me, {"login me as me"}),
        call("confirmed within the delay", [this] { chats.onLoginWithIdentity(me); }, {"join Lounge as me"}),
        after(2100ms, {}),
    });
    // There is no chat yet at the time of asking, so the caller gets null; the chat comes with the
    // first join's confirmation.
    EXPECT_FALSE(returned);

    chats.logoff();
    requests.take();
    // Here the delay runs out first and the join goes out unconfirmed. The request stays queued
    // until a join is confirmed, so the late login confirmation sends it again. Once logged on,
    // Cellar needs no login but still waits the full time: nothing at 1999 ms, the join at 2000.
    run({
        ask("again, logged off", "Lounge", me, {"login me as me"}),
        after(2000ms, {"join Lounge as me"}),
        call("confirmed late", [this] { chats.onLoginWithIdentity(me); }, {"join Lounge as me"}),
        call("join confirmed", [this] { chats.onJoinSucceded(roomNamed("Lounge")); }),
        ask("logged on already", "Cellar", me, {}),
        after(1999ms, {}),
        after(1ms, {"join Cellar as me"}),
    });
}

TEST_F(ChatControllerTests, TheJoinedChatsOwnRoomIsKeptUnlessARejoinIsAsked)
{
    auto const chat = joinedChat("Lounge", me);
    chat->setDelegate(&view);
    chat->addNewIncomingMessage(incoming(user("x"), "one"));
    chat->addNewIncomingMessage(incoming(user("x"), "two"));
    // Set after the two messages came in, so the value is exactly 5 whatever they did to it.
    windows.badge.setValue(5);
    // The name matches regardless of case, and a null identity means to keep the current one.
    // Nothing is sent even after the delay, so no join was queued.
    run({ask("the same room", "lounge", nullptr, {}), after(2000ms, {})});
    EXPECT_EQ(returned, chat);
    EXPECT_EQ(chat->messages().size(), 2);

    // Asking for a rejoin turns the same request into a part now and a join two seconds later,
    // which also empties the chat. The two unread messages come off the badge, 5 - 2 = 3.
    run({ask("rejoin", "Lounge", nullptr, {"part Lounge as me"}, true), after(2000ms, {"join Lounge as me"})});
    EXPECT_TRUE(chat->isEmpty());
    EXPECT_EQ(windows.badge.value(), 3) << "lowered by the unread count";
    EXPECT_TRUE(windows.calls.contains("title Lounge"));
}

// Each room's lines go to a file of their own: moving to another room ends the first room's file,
// written up to the move, and the writer's late reports of it change nothing after.
TEST_F(ChatControllerTests, AChatMovedToAnotherRoomArchivesEachRoomInAFileOfItsOwn)
{
    auto const chat = joinedChat("Lounge", me);
    chat->setDelegate(&view);
    PrlUserPtr const x = user("x");
    for (QString const line : {"lounge 1", "lounge 2", "lounge 3"})
        chat->addNewIncomingMessage(incoming(x, line));
    run({ask("another room", "Cellar", nullptr, {"part Lounge as me"}), after(2000ms, {"join Cellar as me"})});
    // Lets reports queued for this thread arrive after the move, when they concern a file the chat
    // no longer writes to. The loop below does the same after each line, so a report that wrongly
    // took effect would split or mix the lines.
    QCoreApplication::processEvents();
    for (QString const line : {"cellar 1", "cellar 2", "cellar 3", "cellar 4"}) {
        chat->addNewIncomingMessage(incoming(x, line));
        QCoreApplication::processEvents();
    }
    // The files are read back from disk next, so everything still waiting has to be written first.
    archive.flush();

    QDir const folder(archive.accountFolder() + "/Group Chats");
    QList<QStringList> files;
    for (QString const& name : folder.entryList({"*.orvchat"}, QDir::Files, QDir::Name)) {
        PrlDiscussionPtr const read = PrlDiscussion::discussionWithContentsOfFile(folder.filePath(name));
        ASSERT_TRUE(read) << name.toStdString();
        QStringList texts;
        for (PrlDiscussionMessagePtr const& message : read->messages())
            texts << message->text();
        files << texts;
    }
    // Orders the files by their contents, so the comparison does not depend on how they are named.
    std::ranges::sort(files);
    EXPECT_EQ(files, (QList<QStringList>{{"cellar 1", "cellar 2", "cellar 3", "cellar 4"}, {"lounge 1", "lounge 2", "lounge 3"}}));
    // The chat must end up with the name of the second file; the late reports about the first must
    // not have put the old name back.
    EXPECT_TRUE(chat->archiveFileName().endsWith(" #2.orvchat")) << chat->archiveFileName().toStdString();
}

TEST_F(ChatControllerTests, ALobbyOfTheJoinedRoomBecomesItsTargetAndAnotherLobbyIsJoined)
{
    auto const chat = joinedChat("Lounge", me);
    // The joined room has no lobby yet, so a lobby of the same room is taken as its more exact
    // name: the target changes and nothing is sent, not even after the delay.
    run({ask("lobby 3", "Lounge:3", me, {}), after(2000ms, {})});
    EXPECT_EQ(chat->chatRoomIdentity()->joinName(), "Lounge:3");
    // From one lobby to another is a real move, with a part at once and the join after two
    // seconds.
    run({ask("lobby 4", "Lounge:4", me, {"part Lounge:3 as me"}), after(2000ms, {"join Lounge:4 as me"})});
    EXPECT_EQ(chat->displayName(), "Lounge 4");
}

TEST_F(ChatControllerTests, AnotherIdentityLogsOffFirstThenLogsOnAndJoins)
{
    auto const chat = joinedChat("Lounge", me);
    chat->addMessage(incoming(user("x"), "old"));
    // Each step waits for the one before: the end of the part sends nothing, the end of the logoff
    // activates and logs in the other identity, and only that login's confirmation sends the join.
    // The two seconds that follow must not repeat it. Leaving then deactivates the profile that
    // was activated for the chat.
    run({
        ask("as other", "Cellar", other, {"logoff me"}),
        call("part ended", [this] { chats.onPartSucceeded(true); }),
        call("logoff ended", [this] { chats.onLogoffSucceeded(true); }, {"activate other", "login other as other"}),
        call("login confirmed", [this] { chats.onLoginWithIdentity(other); }, {"join Cellar as other"}),
        after(2000ms, {}),
        call("leaving chat", [this] { chats.partChatRoom(nullptr); }, {"logoff other", "deactivate other"}),
        call("part ended", [this] { chats.onPartSucceeded(true); }),
    });
    // The chat object is the same one as before, now without its old messages and with the other
    // identity.
    EXPECT_TRUE(chat->isEmpty());
    EXPECT_EQ(idOf(chat->identity()), "other");
    EXPECT_FALSE(chats.isLoggedIn());
    EXPECT_FALSE(chats.chatProfile());
}

TEST_F(ChatControllerTests, FailedPartsAndLogoffsChangeNothing)
{
    auto const chat = joinedChat("Lounge", me);
    // A failure sends nothing but does not cancel the request either: when a logoff succeeds
    // later, the change of identity goes on from there. The confirmation of a join may come
    // without a room and still clears the queued one.
    run({
        ask("as other", "Cellar", other, {"logoff me"}),
        call("part failed", [this] { chats.onPartSucceeded(false); }),
        call("logoff failed", [this] { chats.onLogoffSucceeded(false); }),
        call("logoff ended", [this] { chats.onLogoffSucceeded(true); }, {"activate other", "login other as other"}),
        call("join confirmed without a login", [this] { chats.onJoinSucceded(nullptr); }),
    });
    EXPECT_EQ(idOf(chats.loginIdentity()), "other") << "the attempted login counts once a join is confirmed";
    EXPECT_FALSE(chats.queuedRoomIdentity());
}

TEST_F(ChatControllerTests, ARoomEventFindsOnlyTheJoinedChatAndNeverJoins)
{
    EXPECT_FALSE(chats.joinedChatForRoom(roomNamed("Lounge")));
    auto const chat = joinedChat("Lounge:2", me);
    EXPECT_EQ(chats.joinedChatForRoom(roomNamed("lounge:2")), chat);
    // A name without a lobby finds the chat in any lobby of that room, while a different room does
    // not find it.
    EXPECT_EQ(chats.joinedChatForRoom(roomNamed("Lounge")), chat);
    EXPECT_FALSE(chats.joinedChatForRoom(roomNamed("Elsewhere")));
    // Goes past the two-second delay, so a join queued by one of the lookups would have been sent
    // by now.
    clock.advance(3s);
    EXPECT_TRUE(requests.take().isEmpty());
    EXPECT_FALSE(chats.queuedRoomIdentity());
}

TEST_F(ChatControllerTests, TheRegistryKeepsChatsApartFromConferences)
{
    // The chat and the conference share the name Lounge on purpose: a lookup by name alone would
    // mix them up, and each controller must return its own kind.
    std::shared_ptr<PrlChat> chat = joinedChat("Lounge", me);
    auto const conference = PrlConferenceController::sharedController().createConferenceWithIdentity(
        PrlRoomIdentity::identityWithRoomName("Lounge"));
    EXPECT_EQ(chats.chats(), QList<PrlChatPtr>({chat}));
    EXPECT_EQ(PrlConferenceController::sharedController().conferences(), QList<PrlConferencePtr>({conference}));
    EXPECT_EQ(PrlConferenceController::sharedController().conferenceWithIdentity(chat->targetRoomIdentity()), conference);

    std::weak_ptr<PrlChat> const gone = chat;
    // Kept for the lookup at the end, when the chat is gone; the address is only compared and
    // never followed.
    PrlChat* const address = chat.get();
    chat.reset();
    // The pointer that joinedChatRoom returns lives until the end of this statement and the test's
    // own was reset above. If the chat is gone on the next line, the registry's reference was the
    // last one.
    chats.removeChat(chats.joinedChatRoom());
    EXPECT_TRUE(gone.expired()) << "the registry held the last reference";
    EXPECT_FALSE(registryOfDiscussions.containsDiscussion(address));
}

// The callbacks reach the chat controller and the discussions through the installed interfaces.
TEST_F(ChatControllerTests, TheCallbacksMakeOneChatOnTheFirstJoinAndReachItThroughTheInterfaces)
{
    PrlChatController::install();
    PrlChatRooms& rooms = *PrlChatRooms::shared();
    PrlConversations& discussions = PrlConversationController::sharedController();
    // Follows the order of a real first join: request, login, join confirmed. The request returns
    // null, since the chat is made only by the addChat below.
    run({
        call("join asked", [&] { EXPECT_FALSE(rooms.chatWithRoom(roomNamed("Lounge"), me)); }, {"login me as me"}),
        call("logged in", [&] { rooms.onLoginWithIdentity(me); }, {"join Lounge as me"}),
        call("joined", [&] { rooms.onJoinSucceeded(roomNamed("Lounge")); }),
    });
    QObject* const chat = rooms.addChat(rooms.loginIdentity(), roomNamed("Lounge"));
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat, chats.joinedChatRoom().get());
    EXPECT_EQ(rooms.chats(), QList<QObject*>({chat}));
    EXPECT_TRUE(windows.calls.contains("show Lounge"));
    EXPECT_FALSE(rooms.addChat(me, roomNamed("Attic"))) << "never a second chat";
    EXPECT_EQ(rooms.joinedChatForRoom(roomNamed("lounge")), chat);
    EXPECT_FALSE(rooms.joinedChatForRoom(roomNamed("Attic")));

    discussions.setParticipants(chat, {user("zed")});
    discussions.userJoined(chat, user("yan"));
    discussions.userLeft(chat, user("zed"));
    // The notification in brackets is cut from the topic, but the space before it stays, which is
    // why "tea " is expected with its trailing blank.
    discussions.setTopic(chat, "tea [Notification: closing soon]");
    auto const line = PrlChatMessage::chatMessageOfType(PrlChatMessage::OrdinaryText);
    line->setText("hello");
    discussions.addNewIncomingMessage(chat, line);
    PrlChatPtr const joined = chats.joinedChatRoom();
    // Zed was in the list that was set and then left, and yan came in between, so yan alone
    // remains.
    EXPECT_EQ(idsOf(joined->participants()), "yan");
    EXPECT_EQ(joined->topic(), "tea ");
    EXPECT_EQ(joined->messages().size(), 1);
    EXPECT_FALSE(discussions.isEmpty(chat));
    EXPECT_EQ(idOf(discussions.identity(chat)), "me");
    EXPECT_EQ(discussions.targetRoomIdentity(chat)->userID(), "Lounge");
    EXPECT_FALSE(discussions.targetUser(chat)) << "a room has no peer";
    EXPECT_FALSE(discussions.conference(roomNamed("Lounge"))) << "a chat is no conference";

    run({call("own part", [&] { rooms.onPartSucceeded(true); }), call("logoff", [&] { rooms.logoff(); }, {"logoff me"})});
    EXPECT_FALSE(rooms.isLoggedIn());
    // Takes back what install did, so no later test finds these chat rooms by accident.
    PrlChatRooms::setShared(nullptr);
}

TEST_F(ChatControllerTests, ConferenceEventsReachOnlyAKnownConferenceAndAnInvitationMakesOne)
{
    PrlConversations& discussions = PrlConversationController::sharedController();
    PrlRoomIdentityPtr const room = PrlRoomIdentity::identityWithRoomName("conf-1");
    // Looking up a conference must not make one; only an invitation, through createConference,
    // does.
    EXPECT_FALSE(discussions.conference(room)) << "nothing is made for an unknown room";
    QObject* const conference = discussions.createConference(room);
    ASSERT_TRUE(conference);
    EXPECT_EQ(discussions.conference(room), conference);
    discussions.receiveConferenceInvitation(conference, user("alice"), "Plans", me);
    discussions.userInvited(conference, user("bob"));
    discussions.userJoined(conference, user("carol"));
    discussions.userDeclinedInvite(conference, user("bob"));
    PrlConferencePtr const model = PrlConferenceController::sharedController().conferenceWithIdentity(room);
    EXPECT_EQ(model->topic(), "Plans");
    // Being invited is not being there: bob was invited and declined, so he is in neither list,
    // and only carol actually joined.
    EXPECT_EQ(idsOf(model->participants()), "carol");
    EXPECT_TRUE(model->invitedParticipants().isEmpty());
    EXPECT_EQ(model->queuedNotifiers().size(), 2) << "waiting for the join";
    EXPECT_EQ(discussions.targetRoomIdentity(conference), room);
    EXPECT_EQ(idOf(discussions.identity(conference)), "me");
    EXPECT_EQ(discussions.conferencesWithUser(user("carol")), QList<QObject*>({conference}));
}

class ConferenceControllerTests : public DiscussionFixture {
protected:
    // The shared controller and not one made for each test, so what a test registers is visible to
    // all who ask for it.
    PrlConferenceController& conferences = PrlConferenceController::sharedController();
    PrlUserPtr alice = user("alice");
    PrlUserPtr bob = user("bob");
};

TEST_F(ConferenceControllerTests, HostingRegistersAConferenceThatTheHostJoined)
{
    PrlConferencePtr const conference = conferences.createConferenceByInvitingUsers({alice, bob}, "Plans", me);
    ASSERT_TRUE(conference);
    EXPECT_EQ(requests.take(), QStringList({"host alice,bob \"Plans\" as me"}));
    EXPECT_EQ(conference->targetRoomIdentity()->userID(), "room-9");
    EXPECT_EQ(idsOf(conference->invitedParticipants()), "alice,bob");
    // The host counts as joined from the start, without a confirmation, while the two invited
    // users are still only invited.
    EXPECT_TRUE(conference->selfHasJoined());
    EXPECT_EQ(conferences.conferenceWithIdentity(requests.hostedRoom), conference);

    // A known room returns the conference already registered for it instead of a second one, and
    // the question about its inviter stays at the one asked while hosting.
    EXPECT_EQ(conferences.createConferenceWithIdentity(requests.hostedRoom), conference);
    EXPECT_EQ(requests.inviterQuestions, 1) << "the known room is not asked about again";
    // Alice moves from invited to present, and only then is the conference found by her name. Bob,
    // still just invited, does not find it.
    conference->addUser(alice);
    EXPECT_EQ(conferences.conferencesWithUser(alice), QList<PrlConferencePtr>({conference}));
    EXPECT_TRUE(conferences.conferencesWithUser(bob).isEmpty());
    conferences.removeConference(conference);
    EXPECT_TRUE(conferences.conferences().isEmpty());
}

TEST_F(ConferenceControllerTests, TheInvitationWindowsAreFilledWithTheDefaultTopic)
{
    me->setPrettyName("Mia");
    PrlConferenceInviteWindow* const window = conferences.inviteUsersToNewConference({alice});
    EXPECT_EQ(window, &windows.standAlone);
    // The topic is built from the pretty name, so "Mia" gives "Mia's conference" with an ellipsis.
    // The sheet for an existing conference below gets that conference instead of users and a
    // topic.
    EXPECT_EQ(windows.standAlone.calls, QStringList({"users alice", QString("topic Mia's conference\u2026"), "profile me"}));

    auto const sheet = conferences.createInviteControllerForConference(conferences.createConferenceByInvitingUsers({alice}, "Plans", me));
    EXPECT_EQ(static_cast<FakeInviteWindow&>(*sheet).calls, QStringList({"conference Plans", "profile me"}));
    // Without the hooks nobody can make a window, and the controller answers with null instead of
    // failing.
    PrlDiscussionWindowHooks::setShared(nullptr);
    EXPECT_FALSE(conferences.inviteUsersToNewConference({alice}));
}

class ConversationControllerTests : public DiscussionFixture {
protected:
    PrlConversationController& conversations = PrlConversationController::sharedController();
    PrlUserPtr alice = user("alice");
    // A second identity of the same local user, so that one buddy can have two conversations.
    PrlUserPtr work = user("me-at-work");
};

TEST_F(ConversationControllerTests, FindsOrOpensTheConversationAndRemembersTheIdentityUsed)
{
    // A null identity stands for the default one, so asking as me next finds this same
    // conversation and opens no second.
    PrlConversationPtr const first = conversations.getConversationAs(nullptr, alice);
    EXPECT_EQ(idOf(first->identity()), "me");
    EXPECT_EQ(conversations.getConversationAs(me, alice), first);
    EXPECT_EQ(conversations.existingConversation(nullptr, alice), first.get());
    EXPECT_FALSE(conversations.existingConversation(nullptr, user("stranger"))) << "none is opened";
    EXPECT_EQ(idOf(conversations.targetUser(first.get())), "alice");
    EXPECT_FALSE(conversations.targetRoomIdentity(first.get()));
    // A single "show" for all the calls so far: only the one that created the conversation opened
    // a window, and the lookups did not.
    EXPECT_EQ(windows.calls, QStringList({"show alice"}));
    EXPECT_EQ(idOf(conversations.lastIdentityUsedWithBuddy(alice)), "me");

    PrlConversationPtr const second = conversations.getConversationAs(work, alice);
    EXPECT_NE(second, first);
    EXPECT_EQ(idOf(conversations.lastIdentityUsedWithBuddy(alice)), "me-at-work");
    // Falls back to the default identity for a buddy nobody has talked to.
    EXPECT_EQ(idOf(conversations.lastIdentityUsedWithBuddy(user("stranger"))), "me");
    EXPECT_EQ(conversations.lastConversationWithUser(alice), second.get());
    EXPECT_EQ(conversations.notifierManager(second.get()), &second->notifierManager());
    EXPECT_EQ(conversations.notifierManager(nullptr), nullptr);
}

TEST_F(ConversationControllerTests, BuzzesAreLimitedToOneAMinuteAndTypingIsToldOnChange)
{
    PrlConversationPtr const conversation = conversations.getConversationAs(me, alice);
    conversation->setDelegate(&view);
    conversation->sendBuzz();
    conversation->sendBuzz();
    EXPECT_EQ(requests.take(), QStringList({"im alice <ding> type 2 fmt 1"}));
    // Sets the sent buzz, the last message, 61 seconds back instead of waiting: the limit is
    // measured from its timestamp, and 61 is just past the minute.
    conversation->messages().last()->setTimestamp(QDateTime::currentSecsSinceEpoch() - 61);
    conversation->sendBuzz();
    EXPECT_EQ(requests.take().size(), 1);

    conversation->setLocalUserIsTyping(true);
    conversation->setLocalUserIsTyping(true);
    conversation->setLocalUserIsTyping(false);
    // Two requests for three calls, because repeating the same state is not told to the peer
    // again.
    EXPECT_EQ(requests.take(), QStringList({"typing 1 alice as me", "typing 0 alice as me"}));

    conversation->setRemoteUserIsTyping(true);
    auto const buzz = PrlConversationMessage::conversationMessageOfType(PrlConversationMessage::BuzzMessage);
    buzz->setSource(PrlDiscussionMessage::RemoteSource);
    conversation->addNewIncomingMessage(buzz);
    // The view shows both own buzzes first. The incoming message then ends the peer's typing
    // before it is shown, so "typing 0" comes although nobody called for it, and no "buzz" entry
    // appears.
    EXPECT_EQ(view.take(), QStringList({"message <ding>", "message <ding>", "typing 1", "typing 0", "message <ding>"}))
        << "an incoming buzz shakes only when the event actions ask";
    PrlConversations& callbacks = conversations;
    callbacks.receivedBuzz(conversation.get());
    callbacks.setPeerTypingStatus(conversation.get(), true);
    // The shake is a separate call that the event actions make, here made directly through the
    // callback interface.
    EXPECT_EQ(view.take(), QStringList({"buzz", "typing 1"}));

    conversation->sendVoxclip("vx-1", "Hear this", "abc123");
    EXPECT_EQ(requests.take(), QStringList({"voxclip alice vx-1 Hear this abc123"}));
}

TEST(UserArrayTransformerTests, JoinsTheUserIDsOfUsersAndIdentityTexts)
{
    PrlUserArrayTransformer const transformer;
    struct Case {
        QVariant value;
        QVariant text;
    };
    // Users and identity texts are cut to the bare ID, so "bo:0" gives "bo". In the mixed list the
    // number 42 and the empty string are skipped and leave no stray comma, hence "bo, cy". An
    // empty list gives an empty string, but a value that is no list, even a valid identity text,
    // gives an invalid variant.
    Case const cases[] = {
        {QVariantList(), QString("")},
        {QVariantList{QVariant::fromValue(PrlUser::initWithID("ann", 0))}, QString("ann")},
        {QVariantList{42, QString(""), QString("bo:0"), QVariant::fromValue(PrlUser::initWithID("cy", 2))}, QString("bo, cy")},
        {QString("ann:0"), QVariant()},
        {QVariant(), QVariant()},
    };
    for (Case const& c : cases)
        EXPECT_EQ(transformer.transformedValue(c.value), c.text) << c.value.toString().toStdString();
}

} // namespace
