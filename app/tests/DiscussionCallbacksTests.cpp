// The bridge's message, conference and chat-room callbacks, by the adapter's messages and, for an
// instant message, from a peer through the loopback service: what reaches the discussions, in
// which order with the event actions, and the notifier texts of failures.

#include <QDateTime>
#include <QRegularExpression>

#include "app/Network/PrlInvitationQueue.h"
#include "app/Services/PrlSessionCollaborators.h"
#include "app/tests/DiscussionFakes.h"
#include "app/tests/ServiceBridgeFixture.h"
#include "platform/appframe/Alert.h"

namespace {

// The chat controller: one room joined at most, noted into the log.
struct FakeChatRooms : PrlChatRooms {
    // Reference to the fixture's one log, which the other fakes write to as well. That is why a
    // test can compare a single list and see a chat login, a new chat and a member list in the
    // order they happened across several fakes.
    QStringList& log;
    FakeConversations& discussions;
    PrlUserPtr own;
    // Set by addChat and never cleared, so once a test adds a chat it stays joined until the test
    // ends. The pointer owns nothing: the discussion belongs to the FakeConversations that made
    // it.
    QObject* joined = nullptr;
    bool loggedIn = true;
    FakeChatRooms(QStringList& into, FakeConversations& d, PrlUserPtr identity) : log(into), discussions(d), own(std::move(identity)) {}

    QList<QObject*> chats() override { return joined ? QList<QObject*>{joined} : QList<QObject*>{}; }
    // Retargets the joined chat to the room asked for and leaves no trace in the log. An event
    // handler that looked up its chat this way would silently move the chat to the event's room,
    // which the last check of AChatRoomKeepsItsMembers would notice.
    QObject* chatWithRoom(PrlChatRoomIdentityPtr const& room) override
    {
        if (joined)
            FakeConversations::of(joined).room = room;
        return joined;
    }
    // A lookup without side effects, unlike chatWithRoom above. Rooms are matched by isEqual
    // rather than by pointer, so an identity built afresh from an event still finds the chat. The
    // room argument must not be null once a chat with a room is joined.
    QObject* joinedChatForRoom(PrlChatRoomIdentityPtr const& room) override
    {
        PrlRoomIdentityPtr const target = joined ? FakeConversations::of(joined).room : nullptr;
        return target && target->isEqual(*room) ? joined : nullptr;
    }
    // Notes the request to join and hands back whatever chat is there, but neither joins nor
    // changes its room. Tests read the "join" line as proof that an invitation was accepted.
    QObject* chatWithRoom(PrlChatRoomIdentityPtr const& room, PrlUserPtr const& as) override
    {
        log << "join " + room->stringValue() + " as " + nameOf(as);
        return joined;
    }
    QObject* addChat(PrlUserPtr const& identity, PrlChatRoomIdentityPtr const& room) override
    {
        // The discussion is filed under the join name while the log line uses stringValue, so one
        // room appears as "Lounge" in the conversation entries and as "Lounge:7" in the chat
        // controller's. An earlier joined chat is replaced without a check.
        joined = &discussions.make(room->joinName(), nullptr, identity, room);
        log << "new chat " + room->stringValue() + " as " + nameOf(identity);
        return joined;
    }
    // Gives the identity passed to the constructor, whatever onLoginWithIdentity was told; the
    // login callback is only logged.
    PrlUserPtr loginIdentity() override { return own; }
    bool isLoggedIn() override { return loggedIn; }
    QObject* joinedChatRoom() override { return joined; }
    // Logs and leaves loggedIn as it was, so a run of several errors in one test meets the same
    // logged-in state each time and can log one logoff apiece.
    void logoff() override { log << "chat logoff"; }
    void onJoinSucceeded(PrlChatRoomIdentityPtr const& room) override { log << "joined " + room->stringValue(); }
    void onLoginWithIdentity(PrlUserPtr const& identity) override { log << "chat login " + nameOf(identity); }
    // The bool is formatted as a number, so a successful part reads "part 1" in the log.
    void onPartSucceeded(bool succeeded) override { log << QStringLiteral("part %1").arg(succeeded); }
    void onLogoffSucceeded(bool succeeded) override { log << QStringLiteral("logoff %1").arg(succeeded); }
};

// Builds an incoming message with a fixed hash "h" and, unless told otherwise, the time
// 1700000000. The first test looks for exactly these two values in the finished message, to show
// that they are carried over from the primitive.
NyxSharedPtr<KALOInstantMessage> primitive(char const* text, std::uint32_t time = 1700000000)
{
    NyxSharedPtr<KALOInstantMessage> const message(new KALOInstantMessage);
    message->setMessageText(NyxString::make(text));
    message->setTimestamp(time);
    message->setHash(NyxString::make("h"));
    return message;
}

// The one name serves as both identity and nickname. The flag stays 0 unless a test wants the
// attributes that the bridge reads out of it.
NyxSharedPtr<KALOChatUserInfo> member(char const* name, std::uint32_t flag = 0)
{
    NyxSharedPtr<KALOChatUserInfo> const info(new KALOChatUserInfo);
    info->setIdentity(KALOIdentity::make(name));
    info->setNickname(NyxString::make(name));
    info->setAge(30);
    info->setFlag(flag);
    return info;
}

// Builds a join report for Lounge in space 7, which is why the log shows the room as "Lounge:7".
// The first flag tells the user's own entry, with the full member list, from a later report about
// others.
NyxSharedPtr<KALOChatData> join(bool first, std::vector<NyxSharedPtr<KALOChatUserInfo>> const& users)
{
    NyxSharedPtr<KALOChatData> const data(new KALOChatData);
    data->setRoomName(NyxString::make("Lounge"));
    data->setSpaceID(7);
    data->setTopic(NyxString::make("tea"));
    data->setIsFirstJoin(first ? 1 : 0);
    data->setUsers(users);
    return data;
}

// Puts the fakes in place of the shared services, so that calling a bridge callback directly
// leaves its effects as lines in one log. A test makes a call, takes the log and compares the
// list, which checks the order of the effects as well as their presence.
class DiscussionCallbacksTest : public ::testing::Test, public ServiceBridgeFixture {
protected:
    void SetUp() override
    {
        makeBridge();
        prefs.setCurrentUser(alice);
        PrlConversations::setShared(&conversations);
        PrlEventActions::setShared(&events);
        PrlChatRooms::setShared(&rooms);
        PrlDiscussionViews::setShared(&views);
    }
    // The shared pointers refer to members of this fixture, which are destroyed right after the
    // test, so they must be reset or the next user of them would reach dead objects. The notifier
    // queue outlives the fixture too and is emptied so that no alert leaks into the next test.
    void TearDown() override
    {
        clearSharedQueue();
        PrlConversations::setShared(nullptr);
        PrlEventActions::setShared(nullptr);
        PrlChatRooms::setShared(nullptr);
        PrlDiscussionViews::setShared(nullptr);
    }
    // Goes through the registry instead of making a user, and the tests depend on getting the same
    // object for the same name: bob's friend mark is set on the result of one call and must count
    // when the bridge meets bob later.
    PrlUserPtr user(char const* name) { return registry.userWithID(name, 0); }
    // Null in three cases: no such conversation, no messages in it, or a last message of another
    // class. It never opens a conversation, so it can be polled while waiting for a message to
    // arrive.
    std::shared_ptr<PrlConversationMessage> lastMessage(QString const& name)
    {
        FakeDiscussion* const d = conversations.find(name);
        return d && !d->messages.isEmpty() ? std::dynamic_pointer_cast<PrlConversationMessage>(d->messages.last()) : nullptr;
    }
    // Empties the log as it returns it, so each comparison covers just what happened since the
    // previous one. An expected empty list therefore means that the calls in between had no logged
    // effect.
    QStringList takeLog() { return std::exchange(log, {}); }
    static void clearSharedQueue()
    {
        PrlNotifierManager& queue = PrlNotifierManager::sharedManager();
        // Takes the current notifier out until there is none; removing one brings up the next, so
        // alerts that were still waiting behind it go as well.
        while (PrlNotifierPtr const first = queue.currentNotifier())
            queue.removeNotifier(first);
    }

    // Must stay the first of these members. The fakes below bind a reference to it in their
    // initializers, and members are built in declaration order and destroyed in reverse, so the
    // log exists for as long as they do.
    QStringList log;
    FakeConversations conversations{log};
    RecordingEventActions events{log};
    FakeViews views{log};
    // Needs conversations, declared above, and alice, who comes from a base class and so is built
    // before any member here.
    FakeChatRooms rooms{log, conversations, alice};
};

} // namespace

TEST_F(DiscussionCallbacksTest, MessagesOpenTheirConversationAndRunTheirActions)
{
    PrlUserPtr const me = user("alice");
    bridge->onReceiveInstantMessage(primitive("hello"), user("bob"), me);
    // A live message runs its actions before it is added. The actions thus still find the
    // conversation empty and can tell a first message from a later one.
    EXPECT_EQ(takeLog(), (QStringList{"open bob", "im bob", "count bob", "add bob hello"}));
    auto message = lastMessage("bob");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->source(), PrlDiscussionMessage::RemoteSource);
    EXPECT_EQ(message->status(), PrlConversationMessage::DeliveredStatus);
    EXPECT_EQ(message->timestamp(), 1700000000);
    EXPECT_EQ(message->messageHash(), "h");
    EXPECT_EQ(nameOf(message->sender()), "bob");
    EXPECT_EQ(nameOf(message->recipient()), "alice");

    // Stored messages and texts are added before their actions, so they are no first message.
    bridge->onReceiveSavedIM(primitive("<ding>"), user("carol"), me, true);
    EXPECT_EQ(takeLog(), (QStringList{"open carol", "add carol <ding>", "im carol offline", "count carol"}));
    EXPECT_EQ(lastMessage("carol")->type(), PrlConversationMessage::BuzzMessage);
    EXPECT_TRUE(lastMessage("carol")->isOffline());

    PrlUserPtr const phone = registry.userWithIdentity(PrlIdentity::identityWithPhoneNumber("+15550100", {}));
    bridge->onReceiveOfflineTextMessage("stored", phone, me, "att", 1600000000);
    bridge->onReceiveTextMessage("live", phone, me, "att", "screen");
    // One "open" for two messages: the second text finds the conversation that the first one
    // opened. The stored text is marked offline in its action, the live one is not.
    EXPECT_EQ(takeLog(), (QStringList{"open +15550100", "add +15550100 stored", "im +15550100 offline", "count +15550100",
                                      "add +15550100 live", "im +15550100", "count +15550100"}));
    FakeDiscussion const& texts = *conversations.find("+15550100");
    EXPECT_EQ(texts.messages.at(0)->timestamp(), 1600000000);
    // The live text comes without a time, so it must be stamped on arrival. The check allows a
    // minute because the clock can tick between the call and the comparison; the stored text above
    // keeps the time it was given.
    EXPECT_GE(texts.messages.at(1)->timestamp(), QDateTime::currentSecsSinceEpoch() - 60);

    // A system message names its sender as given, and does not count.
    bridge->onReceiveSystemMessage(primitive("notice"), user("server"), me);
    EXPECT_EQ(takeLog(), (QStringList{"open server", "add server notice", "system server"}));
    EXPECT_EQ(lastMessage("server")->source(), PrlDiscussionMessage::SystemSource);

    // A voxclip names its users by its record.
    NyxSharedPtr<KALOVoxclipInfo> const clip(new KALOVoxclipInfo);
    clip->setSender(KALOIdentity::make("bob"));
    clip->setRecipient(KALOIdentity::make("alice"));
    clip->setVoxclipID(NyxString::make("7"));
    clip->setHash(NyxString::make("vh"));
    clip->setText(NyxString::make("laugh"));
    bridge->onReceiveVoxclip(clip);
    // No "open" here, because bob's conversation exists since the first message of this test. A
    // voxclip follows the order of a live message, actions first and the message last.
    EXPECT_EQ(takeLog(), (QStringList{"im bob", "count bob", "add bob laugh"}));
    EXPECT_EQ(lastMessage("bob")->type(), PrlConversationMessage::VoxclipMessage);
    EXPECT_EQ(lastMessage("bob")->voxclipID(), "7");
}

TEST_F(DiscussionCallbacksTest, OnlyTheExactDingIsABuzz)
{
    // Type 2 is the buzz and 0 is what the near misses get: other case, a trailing space or absent
    // brackets each make it plain text. Only the first entry names std::pair; the list takes its
    // element type from that one and the braced entries convert to it.
    for (auto const& [text, type] : {std::pair{"<ding>", 2}, {"<DING>", 0}, {"<ding> ", 0}, {"ding", 0}}) {
        auto const message = PrlService::createTextMessageForPrimitive(*primitive(text), false);
        EXPECT_EQ(message->type(), type) << text;
        // The text is kept even when the message turns into a buzz.
        EXPECT_EQ(message->text(), text);
    }
}

TEST_F(DiscussionCallbacksTest, TypingReachesOnlyAnOpenConversation)
{
    bridge->onTypingNotification(true, user("bob"), user("alice"));
    EXPECT_TRUE(takeLog().isEmpty());
    EXPECT_FALSE(conversations.find("bob"));
    // Adds the conversation directly, which logs nothing, so the list below holds just the two
    // typing notes. The earlier notification for the same pair must neither show nor open
    // anything.
    conversations.make("bob", user("bob"), user("alice"));
    bridge->onTypingNotification(true, user("bob"), user("alice"));
    bridge->onTypingNotification(false, user("bob"), user("alice"));
    EXPECT_EQ(takeLog(), (QStringList{"typing bob", "stopped bob"}));
}

TEST_F(DiscussionCallbacksTest, SendErrorsShowTheirTextsInTheConversation)
{
    PrlUserPtr const phone = registry.userWithIdentity(PrlIdentity::identityWithPhoneNumber("+15550100", {}));
    // Expected for code 20 and for 99 alike, so a code without a text of its own falls back to
    // this sentence instead of showing nothing.
    QString const unknown = "An unknown error has occured and your message could not be delivered to +15550100.";
    for (auto const& [code, text] : std::vector<std::pair<int, QString>>{
             {15, "Phone number +15550100 cannot receive text messages at this time."},
             {16, "Phone number +15550100 cannot receive text messages at this time."},
             {17, "You cannot use the text messaging feature at this time. Please try again later."},
             {18, "Your text message could not be delivered at this time. Please try again later."},
             {19, "The recipient must respond to one of your messages before you can send more."},
             {20, unknown},
             {22, "+15550100 is an invalid number. It may be on an unsupported carrier or formatted incorrectly. Please try again."},
             {99, unknown}}) {
        bridge->onSendTextError(code, phone);
        // The first error comes before any conversation with this number exists, so the bridge has
        // to open one itself; find would otherwise give null here.
        PrlNotifierPtr const shown = conversations.find("+15550100")->bar.currentNotifier();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->message(), text) << code;
        EXPECT_EQ(shown->title(), "The message was not delivered to " + phone->displayName());
        // Removed so that the next round's current notifier is the one for its own code. Left in
        // place, the first error would stay in front and be compared with every later text.
        conversations.find("+15550100")->bar.removeNotifier(shown);
    }
    // An instant message error brings its own text, so unlike the codes above there is nothing to
    // look up.
    bridge->onSendIMError("Too long", user("bob"));
    EXPECT_EQ(conversations.find("bob")->bar.currentNotifier()->title(), "Error sending Instant Message");

    // Without the conversations the shared queue shows them.
    PrlConversations::setShared(nullptr);
    bridge->onSendTextError(17, phone);
    ASSERT_FALSE(notifiers.shown.isEmpty());
    // The shared queue has no conversation around it to say whom the error concerns, so the number
    // appears in the entry's key, and the title is the shorter one without the recipient's name.
    EXPECT_EQ(notifiers.shown.last(), "Alert:+15550100 | The message was not delivered | "
                                      "You cannot use the text messaging feature at this time. Please try again later.");
}

TEST_F(DiscussionCallbacksTest, AConferenceOfThreeKeepsItsMembers)
{
    PrlRoomIdentityPtr const room = PrlRoomIdentity::identityWithRoomName("alice-1");
    bridge->onReceiveConferenceInvitationFromUser(user("bob"), room, user("alice"), "plans");
    EXPECT_EQ(takeLog(), (QStringList{"create alice-1", "invite alice-1", "invited alice-1 bob plans", "title alice-1"}));
    // The flag tells a member who is in the room from one who was just invited: bob is logged as
    // "joined" and carol, with false, as "invitee".
    bridge->onAddUser(user("bob"), room, user("alice"), true);
    bridge->onAddUser(user("carol"), room, user("alice"), false);
    bridge->onReceiveConferenceDeclineFromUser(user("carol"), room, user("alice"), "busy");
    bridge->onReceiveConferenceMessage(primitive("hi all", 1650000000), user("bob"), room, user("alice"));
    bridge->onRemoveUser(user("bob"), room, user("alice"));
    // The two kinds of text differ in order. The decline's reason is added first, then its actions
    // run, then carol is marked as declined; an ordinary conference message runs its actions first
    // and is added last.
    EXPECT_EQ(takeLog(), (QStringList{"joined alice-1 bob", "invitee alice-1 carol", "add alice-1 busy", "chat alice-1",
                                      "count alice-1", "declined alice-1 carol", "chat alice-1", "count alice-1",
                                      "add alice-1 hi all", "left alice-1 bob"}));
    FakeDiscussion const& conference = *conversations.find("alice-1");
    // A decline carries no time and is stamped on arrival, while the message after it keeps the
    // 1650000000 of its primitive.
    EXPECT_GE(conference.messages.at(0)->timestamp(), QDateTime::currentSecsSinceEpoch() - 60);
    EXPECT_EQ(conference.messages.at(1)->timestamp(), 1650000000);
    // The recipient is the room, not alice, although alice was the user passed in the callback.
    EXPECT_EQ(conference.messages.at(1)->recipientIdentity()->userID(), "alice-1");

    // An unknown room is dropped.
    PrlRoomIdentityPtr const other = PrlRoomIdentity::identityWithRoomName("nobody");
    bridge->onReceiveConferenceMessage(primitive("lost"), user("bob"), other, user("alice"));
    bridge->onAddUser(user("bob"), other, user("alice"), true);
    bridge->onReceiveConferenceDeclineFromUser(user("bob"), other, user("alice"), "no");
    // None of the three events may create a conference for a room that nobody was invited to; a
    // "create" line would show up here.
    EXPECT_TRUE(takeLog().isEmpty());
}

TEST_F(DiscussionCallbacksTest, AChatRoomKeepsItsMembers)
{
    PrlUserPtr const me = user("alice");
    // Makes bob a known friend before the join, so that the checks below can tell friends from
    // strangers: the join marks zed as a chat user and must leave bob unmarked.
    registry.addFriend(user("bob"));
    user("bob")->setIsFriend(true);
    bridge->onReceiveChatLoginWithIdentity(me);
    // Zed's flag 0x8010 has two bits set, 0x8000 and 0x0010, and the sex and webcam checks below
    // rest on it. As a first join, this report creates the chat and hands over the whole member
    // list before the topic.
    bridge->onReceiveChatJoin(join(true, {member("alice"), member("bob"), member("zed", 0x8010)}));
    EXPECT_EQ(takeLog(), (QStringList{"chat login alice", "joined Lounge:7", "new chat Lounge:7 as alice",
                                      "members Lounge alice,bob,zed", "room joined Lounge", "topic Lounge tea"}));
    EXPECT_TRUE(user("zed")->isChatUser());
    EXPECT_TRUE(user("zed")->isMale());
    EXPECT_TRUE(user("zed")->isBroadcastingWebcam());
    EXPECT_FALSE(user("bob")->isChatUser());

    // Later joins: one member arrives; a list of several changes nothing.
    bridge->onReceiveChatJoin(join(false, {member("yan")}));
    bridge->onReceiveChatJoin(join(false, {member("u1"), member("u2")}));
    // Late or stray events of another room go nowhere and do not move the chat.
    bridge->onReceiveChatMessage("stray", 1, user("yan"), "Attic");
    bridge->onRemoveUserFromChatRoom(user("yan"), "Attic");
    bridge->onReceiveChatMessage("hey", 1, user("yan"), "Lounge");
    bridge->onRemoveUserFromChatRoom(user("yan"), "Lounge");
    // The user's own removal is not logged as a member leaving. It goes to the chat controller as
    // a successful part, hence "part 1" as the last entry.
    bridge->onRemoveUserFromChatRoom(me, "Lounge");
    EXPECT_EQ(takeLog(), (QStringList{"joined Lounge yan", "add Lounge hey", "chat Lounge", "count Lounge", "left Lounge yan",
                                      "part 1"}));
    EXPECT_TRUE(user("yan")->isChatUser());
    // The stray events named Attic, so a handler using the retargeting lookup would have left
    // Attic here.
    EXPECT_EQ(conversations.find("Lounge")->room->userID(), "Lounge");
}

TEST_F(DiscussionCallbacksTest, ChatErrorsShowTheirTextsAndActions)
{
    for (auto const& [code, text] : std::vector<std::pair<int, QString>>{
             {-15, "Invalid user name."}, {-11, "User not online."}, {-5, "Invalid room name."},
             {-4, "You've been refused access"}, {0, "Unknown error."}}) {
        bridge->onReceiveChatError(code);
        // These errors belong to no room, so they always go to the shared queue, all under the
        // same key. Code 0 stands for those without a text of their own.
        EXPECT_EQ(notifiers.shown.last(), "Alert:orvaneChatError | Orvane! chat error | " + text) << code;
    }
    // The alerts of the first loop are still queued, and the next loop reads the current one, so
    // they have to go first.
    clearSharedQueue();
    struct Case {
        int code;
        QString message, defaultText;
        std::string defaultAction;
    };
    // Only -35, the full room that may free up, offers to rejoin; the others send the user to
    // another room, and each offers leaving as the alternative. Code -5 has a different text here
    // than as a plain chat error above.
    for (Case const& c : std::vector<Case>{{-36, "Too many join attempts.", "Join Another Room", "selectNewRoom:"},
                                           {-35, "This room is currently full, please try again.", "Rejoin Room", "rejoinRoom:"},
                                           {-34, "This room is full.", "Join Another Room", "selectNewRoom:"},
                                           {-33, "This is a private room.", "Join Another Room", "selectNewRoom:"},
                                           {-32, "Join attempt refused.", "Join Another Room", "selectNewRoom:"},
                                           {-13, "Room name length is too long.", "Join Another Room", "selectNewRoom:"},
                                           {-5, "You joined an invalid room.", "Join Another Room", "selectNewRoom:"},
                                           {-1, "Unknown error.", "Join Another Room", "selectNewRoom:"}}) {
        bridge->onReceiveChatJoinError(c.code, {});
        PrlNotifierPtr const shown = PrlNotifierManager::sharedManager().currentNotifier();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->message(), c.message) << c.code;
        EXPECT_EQ(shown->defaultActionText(), c.defaultText);
        EXPECT_EQ(shown->defaultAction(), c.defaultAction);
        EXPECT_EQ(shown->alternateAction(), "leaveRoom:");
        clearSharedQueue();
    }
    // A chat login that got into no room ends; one in a room shows the error in the room.
    EXPECT_EQ(takeLog().count("chat logoff"), 8);
    rooms.addChat(user("alice"), PrlChatRoomIdentity::identityWithJoinName("Lounge", 0));
    // Drops the "new chat" line, so that the empty log below shows that the error caused no
    // logoff.
    takeLog();
    bridge->onReceiveChatJoinError(-34, {});
    EXPECT_TRUE(takeLog().isEmpty());
    EXPECT_EQ(conversations.find("Lounge")->bar.currentNotifier()->message(), "This room is full.");
}

TEST_F(DiscussionCallbacksTest, AChatInvitationAsksWithoutHoldingUpTheProtocol)
{
    PrlChatRoomIdentityPtr const room = PrlChatRoomIdentity::identityWithJoinName("Lounge", 7);
    // The message holds a percent sign and "%@" on purpose: it is the sender's text and must reach
    // the alert unchanged, not be read as part of a format.
    bridge->onReceiveChatInviteFromUser(user("bob"), "Lounge", 7, user("alice"), "100% fun %@");
    appframe::Alert* const alert = bridge->chatInviteAlert(*room);
    ASSERT_TRUE(alert);  // shown, and the handler has returned
    EXPECT_EQ(alert->informativeText(), "The user " + user("bob")->prettyNameWithUserID() +
                                            " has invited you to the chat room \"Lounge\" with the message: \"100% fun %@\".");
    // Events go on meanwhile; a second invitation to the room is dropped.
    bridge->onReceiveChatMessage("ignored", 1, user("bob"), "Lounge");
    bridge->onReceiveChatInviteFromUser(user("carol"), "Lounge", 7, user("alice"), {});
    EXPECT_EQ(bridge->chatInviteAlert(*room), alert);
    alert->endSheet(appframe::AlertDefaultReturn);
    // A single line covers three things: the accepted invitation joins, carol's repeated one left
    // nothing behind, and the chat message had no room to go to.
    EXPECT_EQ(takeLog(), QStringList{"join Lounge:7 as alice"});
    EXPECT_FALSE(bridge->chatInviteAlert(*room));

    // Refused: no join. Without a message: the shorter sentence.
    bridge->onReceiveChatInviteFromUser(user("carol"), "Lounge", 7, user("alice"), {});
    ASSERT_TRUE(bridge->chatInviteAlert(*room));
    EXPECT_EQ(bridge->chatInviteAlert(*room)->informativeText(),
              "The user " + user("carol")->prettyNameWithUserID() + " has invited you to the chat room \"Lounge\".");
    bridge->chatInviteAlert(*room)->endSheet(appframe::AlertAlternateReturn);
    EXPECT_TRUE(takeLog().isEmpty());

    // Already in the room as that identity: nothing is asked; as another identity, it is.
    rooms.addChat(user("alice"), room);
    bridge->onReceiveChatInviteFromUser(user("bob"), "Lounge", 7, user("alice"), {});
    EXPECT_FALSE(bridge->chatInviteAlert(*room));
    bridge->onReceiveChatInviteFromUser(user("bob"), "Lounge", 7, user("alice2"), {});
    ASSERT_TRUE(bridge->chatInviteAlert(*room));
    // Refusing closes the alert, so no sheet is left open when the test ends.
    bridge->chatInviteAlert(*room)->endSheet(appframe::AlertAlternateReturn);
}

// A flood of 300 chat invitations: one alert at a time, the rest waiting within the caps (per
// sender, in all), each answer showing the next; an ignored user's invitation goes nowhere.
TEST_F(DiscussionCallbacksTest, ChatInvitationFloodsShowOneAlertAtATimeWithinTheCaps)
{
    struct Case {
        int senders, roomsEach;
        int alertsInAll;  // the one shown and those waiting
    };
    int const perSender = PrlInvitationQueue::waitingPerSender, inAll = PrlInvitationQueue::waitingInAll;
    // The cases reach the sender's cap, the total cap twice, and no cap. With a total of twenty
    // waiting, 300 senders of one room each give 1 + 20 = 21 alerts; three senders of two rooms
    // give all 6, one shown and five waiting.
    for (Case const c : {Case{1, 300, 1 + perSender}, Case{300, 1, 1 + inAll}, Case{60, 5, 1 + inAll}, Case{3, 2, 6}}) {
        // Each room needs its own name, since a second invitation to the same room is dropped and
        // would spoil the count. The dash keeps sender 1, room 12 apart from sender 11, room 2.
        auto const roomOf = [](int sender, int room) { return QStringLiteral("r%1-%2").arg(sender).arg(room); };
        for (int sender = 0; sender < c.senders; ++sender)
            for (int room = 0; room < c.roomsEach; ++room)
                bridge->onReceiveChatInviteFromUser(user(qPrintable(QStringLiteral("u%1").arg(sender))), roomOf(sender, room), 0,
                                                    user("alice"), {});
        // Looks up every room that was invited to, so an alert that opened out of turn beside the
        // first one would be found too.
        auto const shown = [&] {
            QList<appframe::Alert*> alerts;
            for (int sender = 0; sender < c.senders; ++sender)
                for (int room = 0; room < c.roomsEach; ++room)
                    if (appframe::Alert* const alert = bridge->chatInviteAlert(*PrlChatRoomIdentity::identityWithJoinName(roomOf(sender, room), 0)))
                        alerts << alert;
            return alerts;
        };
        int answered = 0;
        // Asks again after every answer, because ending one sheet is what brings up the next. The
        // loop ends when nothing waits, which also leaves the queue empty for the next case.
        for (QList<appframe::Alert*> alerts = shown(); !alerts.isEmpty(); alerts = shown()) {
            ASSERT_EQ(alerts.size(), 1) << c.senders << "x" << c.roomsEach;
            // The first is accepted and the rest are refused, so exactly one join may appear in
            // the log however many alerts were answered.
            alerts.first()->endSheet(answered == 0 ? appframe::AlertDefaultReturn : appframe::AlertAlternateReturn);
            ++answered;
        }
        EXPECT_EQ(answered, c.alertsInAll) << c.senders << "x" << c.roomsEach;
        EXPECT_EQ(takeLog().filter("join ").size(), 1);  // only the accepted one
    }

    account.setIgnoredUsers({user("mallory")});
    bridge->onReceiveChatInviteFromUser(user("mallory"), "Lounge", 7, user("alice"), {});
    EXPECT_FALSE(bridge->chatInviteAlert(*PrlChatRoomIdentity::identityWithJoinName("Lounge", 7)));
    PrlRoomIdentityPtr const room = PrlRoomIdentity::identityWithRoomName("mallory-1");
    bridge->onReceiveConferenceInvitationFromUser(user("mallory"), room, user("alice"), "spam");
    EXPECT_TRUE(takeLog().isEmpty());
}

// Conference invitations open a few windows at a time; one closed lets the next waiting one open.
TEST_F(DiscussionCallbacksTest, ConferenceInvitationFloodsOpenAFewWindowsAtATime)
{
    // Every invitation has a sender of its own, so the cap per sender plays no part and only the
    // windows open at once and the total cap decide.
    for (int i = 0; i < 300; ++i)
        bridge->onReceiveConferenceInvitationFromUser(user(qPrintable(QStringLiteral("u%1").arg(i))),
                                                      PrlRoomIdentity::identityWithRoomName(QStringLiteral("room%1").arg(i)),
                                                      user("alice"), "flood");
    // Takes the whole log but returns only the lines that start with "create ", dropping the
    // invite and title lines. Since it empties the log, each call counts the windows opened since
    // the last one.
    auto const created = [&] { return takeLog().filter(QRegularExpression("^create ")); };
    EXPECT_EQ(created(), (QStringList{"create room0", "create room1", "create room2", "create room3", "create room4"}));
    ASSERT_EQ(PrlService::conferenceInvitationsOpenAtOnce, 5);
    conversations.discussions.erase("room2");  // its window closed
    // The closing is noticed through the event loop, not inside erase, so the test has to pump
    // events. Room5 is next because waiting invitations open in the order they came.
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return conversations.find("room5"); }));
    EXPECT_EQ(created(), QStringList{"create room5"});
    // Twenty waited (the cap in all): closing the windows opens the others, and no more.
    int opened = 6;
    auto const closeAll = [&] {
        // Erases while walking the map: erase returns the next entry, and an entry that stays is
        // stepped over with std::next, so no invalid iterator is used.
        for (auto window = conversations.discussions.begin(); window != conversations.discussions.end();)
            window = window->first.startsWith("room") ? conversations.discussions.erase(window) : std::next(window);
    };
    // Climbs from 6 to 5 + 20 = 25; the other 275 of the 300 invitations were dropped when they
    // came.
    while (opened < 5 + PrlInvitationQueue::waitingInAll) {
        closeAll();
        int const before = opened;
        // The condition itself does the counting: created empties the log, so its size has to be
        // added to opened right there. It stops at the first gain, as one pass may open one window
        // or several.
        ASSERT_TRUE(appframe::test::pumpUntil([&] { return (opened += created().size()) > before; }));
    }
    closeAll();
    // The condition is never true, so this pumps for the full 50 ms and gives a surplus window the
    // chance to open before the final count.
    appframe::test::pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(opened + created().size(), 5 + PrlInvitationQueue::waitingInAll);
}

TEST_F(DiscussionCallbacksTest, APeersInstantMessageArrivesThroughTheLoopbackService)
{
    ASSERT_TRUE(started);
    ASSERT_TRUE(signIn());
    bob->sendIM("alice", "over the wire");
    // The message crosses a real connection, so nothing is there when sendIM returns; the wait
    // ends when bob's conversation holds a message.
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return lastMessage("bob") != nullptr; }));
    EXPECT_EQ(lastMessage("bob")->text(), "over the wire");
    // The same order as for the direct call in the first test, so the path through the service
    // adds no step and no second delivery.
    EXPECT_EQ(takeLog(), (QStringList{"open bob", "im bob", "count bob", "add bob over the wire"}));
}
