// The bridge's callback handlers of presence and the friend list, by the adapter's messages: the
// registry's records and announcements, the event actions, and the notifier texts of failures.

#include "app/Alerts/PrlNotifierManager.h"
#include "app/Services/PrlSessionCollaborators.h"
#include "app/Services/PrlWebPages.h"
#include "app/tests/DiscussionFakes.h"
#include "app/tests/ServiceBridgeFixture.h"
#include "app/Users/PrlFriendGroup.h"

namespace {

// Takes the notifiers of the shared queue (as a notifier bar would) and notes them.
struct NotifierBar : PrlNotifierManagerDelegate {
    // Entries pile up for the length of one test, since removing a notifier family does not
    // shorten this list. Tests therefore read the last entry or expect the list to be empty.
    QStringList shown;
    std::optional<bool> displayPrlNotifier(PrlNotifier& n) override
    {
        shown << n.family() + " | " + n.title() + " | " + n.message();
        return true;
    }
};

// Hands its own list to the base, so a test can read the recorded actions as plain strings. The
// base is constructed before the list is, so the base constructor may bind the reference but must
// not use the list yet.
struct RecordedEventActions : RecordingEventActions {
    QStringList actions;
    RecordedEventActions() : RecordingEventActions(actions) {}
};

// Builds the kind of message the adapter sends, where flags and codes travel as text:
// record("bob", true, 2) carries "1" for online and "2" for the away status, which the registry
// later reports as status code 2.
NyxSharedPtr<KALOUserInfo> record(char const* name, bool online, int away = 0)
{
    NyxSharedPtr<KALOUserInfo> const info(new KALOUserInfo);
    info->setIdentity(KALOIdentity::make(name));
    info->setIsOnline(NyxString::make(online ? "1" : "0"));
    NyxSharedPtr<KALOUserStatusInfo> const status(new KALOUserStatusInfo);
    status->setAwayStatus(NyxString::make(std::to_string(away).c_str()));
    info->setStatusInfo(status);
    return info;
}

// The shared notifier manager and the shared event actions point at members of this fixture while
// a test runs, so SetUp and TearDown must stay in step.
class CallbackHandlersTest : public ::testing::Test, public ServiceBridgeFixture {
protected:
    void SetUp() override
    {
        makeBridge();
        prefs.setCurrentUser(alice);
        PrlNotifierManager::sharedManager().setDelegate(&bar);
        PrlEventActions::setShared(&events);
    }
    void TearDown() override
    {
        // The manager outlives the test, so notifiers of both families used here are taken out
        // before the next test starts.
        for (QString const& family : {kPrlNotifierContact, kPrlNotifierAlert})
            PrlNotifierManager::sharedManager().removeNotifierFamily(family);
        // Both shared pointers are cleared here because bar and events are destroyed with the
        // fixture, and the singletons would otherwise point at dead objects.
        PrlNotifierManager::sharedManager().setDelegate(nullptr);
        PrlEventActions::setShared(nullptr);
    }
    // Asks the registry anew at each use. The tests rely on getting the same user back, with the
    // state the bridge has just written.
    PrlUserPtr user(char const* name) { return registry.userWithID(name, 0); }
    // Group membership and friendship are entered separately, so a test that needs a full friend
    // has to do both. Calling it again with another name but the same group adds to that group.
    PrlUserPtr friendIn(char const* name, QString const& group)
    {
        PrlUserPtr const u = user(name);
        registry.friendGroupWithName(group)->addUser(u);
        registry.addFriend(u);
        return u;
    }

    NotifierBar bar;
    RecordedEventActions events;
};

} // namespace

TEST_F(CallbackHandlersTest, PresenceRecordsUpdateTheRegistryWithTheirEventActions)
{
    friendIn("bob", "Friends");
    friendIn("carol", "Friends");
    user("dave");  // not a friend: no event actions
    // Throws away what the setup announced, so that the count after the batch covers the handler
    // alone.
    takePosted();

    // The initial batch: no event actions, one announcement.
    bridge->onInitialUserStatus({record("bob", true, 2), record("carol", false), record("dave", true)});
    EXPECT_TRUE(events.actions.isEmpty());
    // Three records came in, yet one announcement goes out for the whole batch.
    EXPECT_EQ(takePosted().size(), 1);
    EXPECT_TRUE(user("bob")->isOnline());
    EXPECT_EQ(user("bob")->status().statusCode(), 2);

    // Later records: sign-ins and sign-outs raise their actions before the record applies.
    bridge->onUpdateMultipleUserInfo({record("carol", true), record("bob", false), record("dave", false)});
    // Actions follow the order of the records: carol was offline and signs in, bob was online and
    // signs off. Dave goes offline too, but leaves no entry because he is not a friend.
    EXPECT_EQ(events.actions, (QStringList{"in carol", "off bob"}));
    events.actions.clear();

    // A status report for someone shown offline signs them in first.
    bridge->onUpdateUserStatus(record("bob", true, 1));
    // The batch before left bob offline, so this report has to produce a sign-in as well as set
    // the new code.
    EXPECT_EQ(events.actions, QStringList{"in bob"});
    EXPECT_EQ(user("bob")->status().statusCode(), 1);
    events.actions.clear();

    // A refresh that misses carol turns her offline, with her sign-out.
    takePosted();
    // Bob is already online with code 1, so his record raises nothing. Carol, online since the
    // second batch, is noticed only by her absence.
    bridge->onUserStatusRefresh({record("bob", true, 1)});
    EXPECT_EQ(events.actions, QStringList{"off carol"});
    EXPECT_FALSE(user("carol")->isOnline());
    EXPECT_EQ(takePosted().size(), 1);

    // A record whose identity resolves to nothing is dropped.
    bridge->onUpdateUserInfo(record("", true), false);
}

TEST_F(CallbackHandlersTest, PendingAddRequestsShowTheirStatus)
{
    bridge->onSetUnauthBuddies({user("erin")});
    // The code and the online flag are checked separately, because a pending user gets a status of
    // its own while still counting as offline.
    EXPECT_EQ(user("erin")->status().statusCode(), 99);
    EXPECT_FALSE(user("erin")->isOnline());
}

TEST_F(CallbackHandlersTest, TheBuddyListFillsTheGroupsAndTheLists)
{
    NyxSharedPtr<KALOGroupItemList> const groups(new KALOGroupItemList);
    // One group per line, its name before the colon and its members split by commas. Bob stands in
    // both lines and so ends up in two groups, carol in one.
    ASSERT_GT(groups->loadFromStringList(NyxString::make("Friends:bob,carol\nWork:bob\n")), 0);
    // A friend the incoming list does not name, to show that the list replaces the old friends
    // instead of merging with them.
    friendIn("old", "Gone");
    bridge->onSetFriendGroups(groups);
    EXPECT_FALSE(registry.containsFriend(user("old")));
    EXPECT_EQ(registry.groupsForFriend(user("bob")).size(), 2);
    EXPECT_TRUE(registry.containsFriend(user("carol")));
    bridge->onSetIgnoreList({user("spam")});
    EXPECT_EQ(account.ignoredUsers(), QList<PrlUserPtr>{user("spam")});
    // The ignore list is kept twice, in the account and in the preferences, and the handler has to
    // fill both.
    EXPECT_EQ(prefs.ignoreList().size(), 1);
}

TEST_F(CallbackHandlersTest, FriendListFailuresShowTheirTexts)
{
    // The confirmation is stored as a function, so its records and users are made when the loop
    // runs the case, not when the table is built.
    struct Case {
        std::function<void()> confirm;
        QString shown;
    };
    // A code has no meaning apart from its handler: 3 reads "is not in your friend list" for a
    // removal but "does not exist" for the ignore list. For the two visibility lists the first
    // argument picks the wording and the last is the error; operation 4 has no wording, yet its
    // notifier still appears with an empty message.
    std::vector<Case> const cases = {
        {[&] { bridge->onAddBuddyConfirm(2, record("bob", false), "G"); },
         "Contact | Failed to add bob | bob is already in your friend list."},
        {[&] { bridge->onAddBuddyConfirm(42, record("bob", false), "G"); }, "Contact | Failed to add bob | bob is an invalid User ID"},
        {[&] { bridge->onAddBuddyConfirm(1, record("bob", false), "G"); }, "Contact | Failed to add bob | Unknown failure."},
        {[&] { bridge->onAddBuddyConfirm(40, record("bob", false), "G"); }, "Contact | Failed to add bob | Timeout error."},
        {[&] { bridge->onRemoveBuddyConfirm(3, user("bob"), "G"); },
         "Contact | Failed to remove bob from your friend list | bob is not in your friend list."},
        {[&] { bridge->onRenameGroupConfirm(8, "A", "B"); }, "Contact | Failed to rename group | The group already exists."},
        {[&] { bridge->onModifyIgnoreListConfirm(33, user("bob"), user("alice"), 1); },
         "Contact | Failed to add bob to your ignore list | You cannot add buddies in your friend list to the ignore list."},
        {[&] { bridge->onModifyIgnoreListConfirm(3, user("bob"), user("alice"), 2); },
         "Contact | Failed to remove bob from your ignore list | User bob does not exist"},
        {[&] { bridge->onEditVisibleToList(1, 0, {user("bob"), user("carol")}, 5); },
         "Alert | Stealth Settings Error | Failed to make bob, carol always see you online."},
        {[&] { bridge->onEditInvisibleToList(3, 0, {}, 5); }, "Alert | Stealth Settings Error | Failed to reset offline status for all users."},
        {[&] { bridge->onEditInvisibleToList(4, 0, {user("bob")}, 5); }, "Alert | Stealth Settings Error | "},
        {[&] { bridge->onAddRequestDeniedByUser(user("bob"), ""); }, "Alert | Add Request Denied | bob has denied your add request."},
        {[&] { bridge->onAddRequestDeniedByUser(user("bob"), "no"); }, "Alert | Add Request Denied | bob: no"},
    };
    for (Case const& c : cases) {
        c.confirm();
        // On an empty list value() returns an empty string, so a missing first notifier fails the
        // comparison instead of reading out of range. In later cases the previous text would be
        // last, which also fails because no two rows expect the same text.
        EXPECT_EQ(bar.shown.value(bar.shown.size() - 1).toStdString(), c.shown.toStdString());
        for (QString const& family : {kPrlNotifierContact, kPrlNotifierAlert})
            PrlNotifierManager::sharedManager().removeNotifierFamily(family);
    }
}

TEST_F(CallbackHandlersTest, MoveFailuresAreShownOnceEachAndAtMostTen)
{
    std::vector<NyxSharedPtr<KALOMoveInfo>> moves;
    auto const move = [&](std::string const& name, int code) {
        NyxSharedPtr<KALOMoveInfo> const m(new KALOMoveInfo);
        m->setIdentity(KALOIdentity::make(name.c_str()));
        m->setErrorCode(NyxString::make(std::to_string(code).c_str()));
        moves.push_back(m);
    };
    // Fourteen records follow: a and b share one line, c gives none, and u0 to u10 would give
    // eleven. The limit of ten texts leaves the shared line and u0 to u8, then "..." stands for
    // the rest, which makes eleven lines.
    move("a", 7);
    move("b", 7);
    move("c", 2);  // skipped
    for (int i = 0; i < 11; ++i)
        move("u" + std::to_string(i), 1);
    bridge->onMoveBuddies(moves, user("alice"));
    ASSERT_EQ(bar.shown.size(), 1);
    // Takes everything from the third field on, which is the message in the bar's "family | title
    // | message" form.
    QStringList const lines = bar.shown.first().section(" | ", 2).split('\n');
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines.first(), "Max groups reached.");
    EXPECT_EQ(lines[1], "Failed to move u0 to a different group.");
    EXPECT_EQ(lines.last(), "...");
}

TEST_F(CallbackHandlersTest, ConfirmationsEditTheFriendListAndItsMirrors)
{
    // Removing a friend from one of its two groups keeps the friendship.
    PrlUserPtr const bob = friendIn("bob", "A");
    registry.friendGroupWithName("B")->addUser(bob);
    // Bob is still in B after this, so only the removal from B, his last group, ends the
    // friendship.
    bridge->onRemoveBuddyConfirm(0, bob, "A");
    EXPECT_TRUE(registry.containsFriend(bob));
    bridge->onRemoveBuddyConfirm(0, bob, "B");
    EXPECT_FALSE(registry.containsFriend(bob));

    // Adding into a group that holds the friend does not add it twice.
    bridge->onAddBuddyConfirm(0, record("carol", false), "C");
    bridge->onAddBuddyConfirm(0, record("carol", false), "C");
    EXPECT_EQ(registry.friendGroupWithName("C")->members().size(), 1);
    EXPECT_TRUE(registry.containsFriend(user("carol")));

    bridge->onRenameGroupConfirm(0, "C", "See");
    EXPECT_TRUE(registry.containsGroup("See"));

    // Ignore-list action 3 adds as 1 does; 2 removes.
    bridge->onModifyIgnoreListConfirm(0, user("spam"), user("alice"), 3);
    EXPECT_EQ(account.ignoredUsers().size(), 1);
    bridge->onModifyIgnoreListConfirm(0, user("spam"), user("alice"), 2);
    EXPECT_TRUE(account.ignoredUsers().isEmpty());
    EXPECT_TRUE(prefs.ignoreList().isEmpty());

    // A confirmed reset empties the mirror once, whoever it lists.
    registry.setVisibleToList({user("x"), user("y")});
    // Operation 3 with error 0 is the confirmed reset. The user list it carries is empty, so the
    // mirror must be cleared as a whole and not by the names passed.
    bridge->onEditVisibleToList(3, 0, {}, 0);
    EXPECT_TRUE(registry.visibleToList().isEmpty());
    bridge->onEditInvisibleToList(1, 0, {user("x")}, 0);
    EXPECT_TRUE(registry.invisibleListContains(user("x")));
    // Every confirmation in this test carries error 0, and none of them may show a notifier.
    EXPECT_TRUE(bar.shown.isEmpty());
}

TEST_F(CallbackHandlersTest, OnlyTheAccountsOwnGamesChangeItsStatus)
{
    prefs.setGamesAutoStatus(true);
    account.setPrimaryUser(alice);
    NyxSharedPtr<KALOGameData> const game(new KALOGameData);
    // The status message is taken from the sixth tab-separated field and stops at the line break,
    // so "Chess" remains and "round 2" is dropped.
    game->gameText = NyxString::make("a\tb\tc\td\te\tChess\nround 2");
    bridge->onUserGameStatusChanged(user("bob"), game, KALOGameData::Playing);
    EXPECT_NE(account.status().statusCode(), 99) << "a friend's game";
    struct Menus : PrlMainControllerServices {
        int rebuilt = 0;
        void launchOrvaneURLWithLogin(QUrl const&) override {}
        void rebuildStatusMenuForAppUser(PrlAppUser&) override { ++rebuilt; }
    } menus;
    // Installed after the friend's game, so the counter sees only what alice's own reports cause.
    PrlMainControllerServices::setShared(&menus);
    bridge->onUserGameStatusChanged(alice, game, KALOGameData::Playing);
    EXPECT_EQ(account.status().statusCode(), 99);
    EXPECT_EQ(account.status().message(), "Chess");
    bridge->onUserGameStatusChanged(alice, game, KALOGameData::Playing);
    // Two identical reports give one rebuild. The count is read before the game stops, so a
    // rebuild on stopping would not disturb it.
    EXPECT_EQ(menus.rebuilt, 1) << "the menus show the game once it becomes the status";
    bridge->onUserGameStatusChanged(alice, game, KALOGameData::Stopped);
    // The services object is local to this test, so the shared pointer is cleared before it goes
    // out of scope.
    PrlMainControllerServices::setShared(nullptr);
    EXPECT_EQ(account.status().statusCode(), 0);
}

TEST_F(CallbackHandlersTest, TheVoiceAccountReportTellsItsBalanceAndNumbers)
{
    struct Case {
        PrlVoiceAccount account;
        QString text;
    };
    // A zero balance is left out, a single number is told in the singular and several are counted
    // and listed. With neither a balance nor a number the text is empty.
    for (auto const& [voice, text] : std::vector<Case>{
             {{{}, 0, "$0.00", {"+1555"}}, "You have a phone number: +1555"},
             {{{}, 0, "$0.00", {}}, ""},
             {{{}, 2.5f, "$2.50", {"+1", "+2", "+3"}}, "You have a balance of $2.50. You have 3 phone numbers: +1, +2, +3"},
         })
        EXPECT_EQ(PrlService::voiceAccountText(voice), text);

    int posted = 0;
    // The address of the counter serves as the observer's key. It must be removed while the
    // counter lives, since the callback writes to it by reference.
    appframe::NotificationCenter::defaultCenter().addObserver(&posted, kPrlMediaAccountUpdated, {},
                                                              [&](appframe::Notification const&) { ++posted; });
    // With no balance and no numbers the text is empty, so no notifier is shown, but the account
    // still stores the record and the update is still posted.
    bridge->mediaControllerUserAccountUpdate({QVariant("record"), 0, "$0.00", {}});
    appframe::NotificationCenter::defaultCenter().removeObserver(&posted);
    EXPECT_EQ(posted, 1) << "posted also when there is nothing to tell";
    EXPECT_TRUE(bar.shown.isEmpty());
    EXPECT_EQ(account.mediaAccount(), QVariant("record"));
}

TEST_F(CallbackHandlersTest, TheVoiceSignInSynchronisesTheAudioDevicesAndCallsReachTheCallWindows)
{
    // One object plays both services and writes to one list, so the final comparison also proves
    // the order of the device synchronisation and the call.
    struct Voice : PrlAudioDevices, PrlCalls {
        QStringList done;
        void synchronize() override { done << "devices"; }
        void callWithTargetIdentity(PrlIdentityPtr const&, bool) override {}
        void addIncomingCall(QVariant const& call) override { done << "call " + call.toString(); }
    } voice;
    bridge->mediaControllerDidCompleteLogin({});  // none installed: nothing
    PrlAudioDevices::setShared(&voice);
    PrlCalls::setShared(&voice);
    bridge->mediaControllerDidCompleteLogin({{"username", "alice"}});
    bridge->mediaControllerDidReceiveCall(QVariant("from bob"));
    PrlAudioDevices::setShared(nullptr);
    PrlCalls::setShared(nullptr);
    EXPECT_EQ(voice.done, (QStringList{"devices", "call from bob"}));
}
