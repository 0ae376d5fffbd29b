/*
 * Feeds hand-built packets to a buddy management module and checks the callbacks its observer
 * gets, the service's answers about buddies and ignored users, and the packets the module sends.
 * An incoming packet updates the module's sets and may call the observer, which turns the call
 * into a text line that tests compare whole. State carries over from packet to packet within a
 * test, so many cases load a list first and discard its event with take(). Grants and accepted
 * invitations count just for an add that is still pending, so the order of sending and receiving
 * matters.
 */
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/BuddyManagement/KALOBuddyManagementModule.h"
#include "kalo/tests/ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace module_test;
using Events = std::vector<std::string>;

// Joins the identities with commas in list order, written as user, @ and cloud number, as in
// "bob@0,carol@2". An empty list gives an empty string, so a list event with buddies alone ends in
// "||||".
std::string names(NyxSharedPtr<KALOIdentityList> const& list)
{
    std::string out;
    for (unsigned i = 0; i < list->numIdentities(); ++i)
        out += (i ? "," : "") + name(list->getIdentity(i));
    return out;
}

// The buddy list as one line: "group:buddy,buddy;group:...|ignored|visible|invisible|unauthorized".
std::string describe(KALOBuddyListData const& data)
{
    // Order and repeats are kept: a buddy in two groups shows up under both, and a changed order
    // fails the comparison.
    std::string out;
    for (int g = 0; g < data.buddyList()->numItems(); ++g) {
        NyxSharedPtr<KALOGroupItem> const& group = data.buddyList()->getItem(static_cast<unsigned>(g));
        out += (g ? ";" : "") + utf8(group->displayName()) + ":" + names(group->users());
    }
    return out + "|" + names(data.ignoreList()) + "|" + names(data.visibleToList()) + "|" +
           names(data.invisibleToList()) + "|" + names(data.unauthList());
}

// Writes one line per callback, so a test can compare a whole sequence, order and arguments
// included, with one vector. A callback that should not have come then fails the test just as a
// missing one does.
class BuddyObserver : public KALOBuddyManagementObserver {
public:
    Events events;
    // The latest list as it was handed over, for checks where the text line would be too long to
    // compare, as with the list limits.
    NyxSharedPtr<KALOBuddyListData> list;
    std::vector<NyxSharedPtr<KALOMoveInfo>> moves;

    void onBuddyList(NyxSharedPtr<KALOBuddyListData> data) override
    {
        list = data;
        events.push_back("list " + describe(*data));
    }
    void onBuddyAddAccepted(NyxSharedPtr<KALOIdentity> b) override { events.push_back("accepted " + name(b)); }
    void onBuddyAddDenied(NyxSharedPtr<KALOIdentity> b, NyxSharedPtr<NyxString> t) override
    {
        events.push_back("denied " + name(b) + " '" + utf8(t) + "'");
    }
    void onBuddyAddRequest(NyxSharedPtr<KALOIdentity> a, NyxSharedPtr<KALOIdentity> r, NyxSharedPtr<NyxString> t,
                           std::int64_t time, NyxSharedPtr<NyxString> f, NyxSharedPtr<NyxString> l) override
    {
        // Just the sign of the time goes into the line, so expected texts need no exact clock
        // value.
        events.push_back("request " + name(a) + " " + name(r) + " '" + utf8(t) + "' " + utf8(f) + " " + utf8(l) +
                         (time > 0 ? " timed" : " untimed"));
    }
    void onBuddyAddConfirm(NyxSharedPtr<KALOIdentity> a, NyxSharedPtr<KALOUserInfo> b, NyxSharedPtr<NyxString> g) override
    {
        // The flag is printed as a number: an add answered with field 223 set to 1 reads "unauth
        // 1".
        events.push_back("add " + name(a) + " " + name(b->identity()) + " " + utf8(g) + " unauth " +
                         std::to_string(b->isUnauth()));
    }
    void onBuddyAddError(NyxSharedPtr<KALOIdentity> a, NyxSharedPtr<KALOUserInfo> b, NyxSharedPtr<NyxString> g, int e) override
    {
        events.push_back("add error " + name(a) + " " + name(b->identity()) + " " + utf8(g) + " " + std::to_string(e));
    }
    void onBuddyRemoveConfirm(NyxSharedPtr<KALOIdentity> a, NyxSharedPtr<KALOIdentity> b, NyxSharedPtr<NyxString> g) override
    {
        events.push_back("remove " + name(a) + " " + name(b) + " " + utf8(g));
    }
    void onBuddyRemoveError(NyxSharedPtr<KALOIdentity> a, NyxSharedPtr<KALOIdentity> b, NyxSharedPtr<NyxString> g, int e) override
    {
        events.push_back("remove error " + name(a) + " " + name(b) + " " + utf8(g) + " " + std::to_string(e));
    }
    void onRenameGroupConfirm(NyxSharedPtr<KALOIdentity> a, NyxSharedPtr<NyxString> o, NyxSharedPtr<NyxString> n) override
    {
        events.push_back("rename " + name(a) + " " + utf8(o) + " " + utf8(n));
    }
    void onRenameGroupError(NyxSharedPtr<KALOIdentity> a, NyxSharedPtr<NyxString> o, NyxSharedPtr<NyxString> n, int e) override
    {
        events.push_back("rename error " + name(a) + " " + utf8(o) + " " + utf8(n) + " " + std::to_string(e));
    }
    void onMoveBuddiesConfirm(NyxSharedPtr<KALOIdentity> a, std::vector<NyxSharedPtr<KALOMoveInfo>> const& m) override
    {
        // A batch of moves stays one line, so the test also sees that it came as one callback. A
        // move prints as buddy:source>target#code, for example "bob@0:A>B#0"; missing groups leave
        // their places empty, as in "zed@2:>#-1".
        std::string line = "move " + name(a);
        for (auto const& move : m)
            line += " " + name(move->identity()) + ":" + utf8(move->sourceGroup()) + ">" + utf8(move->targetGroup()) +
                    "#" + std::to_string(move->errorCode());
        events.push_back(line);
    }
    void onAcceptParlaneInvitation(NyxSharedPtr<KALOIdentity> a, NyxSharedPtr<KALOIdentity> b, NyxSharedPtr<NyxString> e,
                                   NyxSharedPtr<NyxString> g, NyxSharedPtr<NyxString> f, NyxSharedPtr<NyxString> l) override
    {
        events.push_back("invitation " + name(a) + " " + name(b) + " " + utf8(e) + " " + utf8(g) + " " + utf8(f) + " " +
                         utf8(l));
    }
    void onModifyIgnoreListConfirm(NyxSharedPtr<KALOIdentity> a, NyxSharedPtr<KALOIdentity> u, int action, int e) override
    {
        // The action comes before the error code: "ignore alice@0 zed@0 1 9" is action 1 that
        // failed with error 9.
        events.push_back("ignore " + name(a) + " " + name(u) + " " + std::to_string(action) + " " + std::to_string(e));
    }
    void onUpdateIgnoreList() override { events.push_back("ignore list changed"); }
};

// A buddy list message: groups of (group name, buddies), each buddy its own record fields.
Fields groupList(std::vector<std::pair<std::string, std::vector<Fields>>> const& groups)
{
    // Lists nest here: a 318 record holds the group name in field 65, followed by that group's own
    // list of 319 buddy records. A group without buddies still gets a record.
    std::vector<Fields> each;
    for (auto const& [group, buddies] : groups)
        each.push_back(Fields{{65, group}} + records("319", buddies));
    return records("318", each);
}

Fields ignoreList(std::vector<std::string> const& users)
{
    // A separate list of 320 records. Tests append it to groupList() with + to make one message,
    // or send it alone for a list without groups.
    std::vector<Fields> each;
    for (auto const& user : users)
        each.push_back({{7, user}});
    return records("320", each);
}

// Registers a fresh module and observer for each test. The questions buddy() and ignored() go to
// the service, not to the module, so they also prove that the module's answers are reachable from
// there.
class KALOBuddyManagementModuleTest : public ModuleTest {
protected:
    void SetUp() override
    {
        // The base fixture has to be set up first, since registerModule() works on what it
        // prepares.
        ModuleTest::SetUp();
        registerModule(module);
        // The module gets a weak pointer, so the fixture's own reference is what keeps the
        // observer alive for the whole test.
        module->addObserver(NyxWeakPtr<KALOBuddyManagementObserver>(observer.get()));
    }
    Events take()
    {
        // Copies and then clears, so the next call returns just what happened since this one.
        // Tests also call it for the clearing alone, to drop the events of their preparation.
        Events out = observer->events;
        observer->events.clear();
        return out;
    }
    bool buddy(char const* user, KALO_CloudType cloud = KALO_CloudOwn) const
    {
        return service->isBuddy(KALOIdentity::make(user, cloud));
    }
    bool ignored(char const* user, int listOnly = 1) const
    {
        // With listOnly at its default of 1 the answer depends on the ignore list alone. Passing 0
        // also lets the block on non-friends count.
        return service->isIgnored(KALOIdentity::make(user), listOnly);
    }
    // Buddy lists are taken with status 0, while the answers to requests further down arrive with
    // status 1. A list sent with status 1 is dropped.
    void list(Fields const& fields) { receive(SVC_BUDDY_LIST, 0, fields); }

    NyxSharedPtr<KALOBuddyManagementModule> module{new KALOBuddyManagementModule};
    NyxSharedPtr<BuddyObserver> observer{new BuddyObserver};
    NyxSharedPtr<KALOIdentity> const alice = KALOIdentity::make("alice");
};

// One message covers the fields of a buddy record. Field 317 picks the visibility list: bob's 3
// and 1 both put him on the visible list, once per group, and carol's 2 puts her on the invisible
// one. Field 223 adds carol to the unauthorized list. The record that has a cloud but no name
// stays in its group and prints as "@9".
TEST_F(KALOBuddyManagementModuleTest, TheBuddyListReachesTheObserversAndTheService)
{
    EXPECT_EQ(service->getModule(NyxString::make("com.orvane.kalo.buddymanagement")).get(), module.get());
    list(groupList({{"Friends", {{{7, "bob"}, {317, "3"}}, {{7, "carol"}, {241, "2"}, {223, "1"}, {317, "2"}}}},
                    {"Work", {{{7, "bob"}, {317, "1"}}, {{241, "9"}}}}}) +
         ignoreList({"mallory"}));
    EXPECT_EQ(take(), (Events{"list Friends:bob@0,carol@2;Work:bob@0,@9|mallory@0|bob@0,bob@0|carol@2|carol@2"}));
    EXPECT_TRUE(buddy("bob"));
    EXPECT_TRUE(buddy("carol", KALO_CloudWindowsLive));
    // The cloud is part of the identity: carol is known on cloud 2, so the same name on the own
    // cloud is a stranger.
    EXPECT_FALSE(buddy("carol"));
    EXPECT_TRUE(ignored("mallory"));
    EXPECT_FALSE(ignored("bob", 0));
}

// A list is taken whole or not at all. The second message starts with a complete group holding zed
// and breaks off later inside an unclosed 320 list, and still zed must not become a buddy, nor may
// bob from the earlier list be lost.
TEST_F(KALOBuddyManagementModuleTest, MalformedBuddyListsChangeNothing)
{
    list(groupList({{"Friends", {{{7, "bob"}}}}}));
    take();
    std::vector<Fields> const bad = {
        Fields{{59, "x"}} + groupList({{"Other", {{{7, "zed"}}}}}),
        groupList({{"Other", {{{7, "zed"}}}}}) + Fields{{302, "320"}, {300, "320"}, {7, "zed"}},
        Fields{{302, "318"}, {300, "318"}, {65, "Other"}},
    };
    for (Fields const& fields : bad) {
        list(fields);
        EXPECT_TRUE(take().empty());
        EXPECT_TRUE(buddy("bob"));
        EXPECT_FALSE(buddy("zed"));
    }
    // The content would be good here; the status of 1 alone makes the module drop it.
    receive(SVC_BUDDY_LIST, 1, groupList({{"Other", {{{7, "zed"}}}}}));
    EXPECT_TRUE(take().empty());
}

// Lists are bracketed by 302 and 303, their records by 300 and 301. The buddy record holds bob, a
// second field 65 and a nested 321 list. The nested field 7 comes last and replaces bob with eve,
// so there is one buddy, not two. The 65 inside the buddy record does not rename group G.
TEST_F(KALOBuddyManagementModuleTest, ANestedListIsReadOnceAndOnlyTheGroupNamesItsGroup)
{
    list({{302, "318"}, {300, "318"}, {65, "G"}, {302, "319"}, {300, "319"}, {7, "bob"}, {65, "Inner"},
          {302, "321"}, {300, "321"}, {7, "eve"}, {301, "321"}, {303, "321"}, {301, "319"}, {303, "319"},
          {301, "318"}, {303, "318"}});
    EXPECT_EQ(take(), (Events{"list G:eve@0||||"}));
}

TEST_F(KALOBuddyManagementModuleTest, ANewBuddyListReplacesTheSetsAndGoingOfflineEmptiesThem)
{
    list(groupList({{"Friends", {{{7, "bob"}}}}}) + ignoreList({"mallory"}));
    // This message has no ignore list at all, and that empties the ignore set just as an empty
    // list would: nothing is merged with the previous state.
    list(groupList({{"Friends", {{{7, "carol"}}}}}));
    EXPECT_FALSE(buddy("bob"));
    EXPECT_TRUE(buddy("carol"));
    EXPECT_FALSE(ignored("mallory"));

    // Fills both sets again, since the step above left no ignored user whose removal could be
    // seen.
    list(groupList({{"Friends", {{{7, "carol"}}}}}) + ignoreList({"mallory"}));
    service->setConnectionState(PrlS_Offline);
    EXPECT_FALSE(buddy("carol"));
    EXPECT_FALSE(ignored("mallory"));
}

// Both loops run with <=, so there is one group and one buddy more than allowed. With a limit of N
// buddies the names go from u0 to uN; u0 to uN-1 are kept and uN is cut. The set behind isBuddy()
// has to be cut at the same place as the list shown to observers.
TEST_F(KALOBuddyManagementModuleTest, ListsAreBounded)
{
    std::vector<std::pair<std::string, std::vector<Fields>>> groups;
    for (std::size_t g = 0; g <= KALOBuddyManagementModule::s_maxGroups; ++g)
        groups.push_back({"g" + std::to_string(g), {}});
    std::vector<Fields> crowd;
    for (std::size_t b = 0; b <= KALOBuddyManagementModule::s_maxBuddies; ++b)
        crowd.push_back({{7, "u" + std::to_string(b)}});
    // Just the first group is crowded, because the buddy limit is checked on that group and the
    // others are there for the group limit.
    groups.front().second = crowd;
    list(groupList(groups));
    // An ASSERT, because the lines below dereference the list.
    ASSERT_TRUE(observer->list);
    EXPECT_EQ(static_cast<std::size_t>(observer->list->buddyList()->numItems()), KALOBuddyManagementModule::s_maxGroups);
    EXPECT_EQ(observer->list->buddyList()->getItem(0)->users()->numIdentities(), KALOBuddyManagementModule::s_maxBuddies);
    EXPECT_TRUE(buddy(("u" + std::to_string(KALOBuddyManagementModule::s_maxBuddies - 1)).c_str()));
    EXPECT_FALSE(buddy(("u" + std::to_string(KALOBuddyManagementModule::s_maxBuddies)).c_str()));
}

// With the block on, zed is ignored though he is on no list, but just when the caller passes 0.
// Being a buddy exempts bob, and mallory is ignored either way because she is listed.
TEST_F(KALOBuddyManagementModuleTest, BlockingNonFriendsIgnoresStrangersUnlessOnlyTheListCounts)
{
    list(groupList({{"Friends", {{{7, "bob"}}}}}) + ignoreList({"mallory"}));
    module->setBlockNonFriends(1);
    EXPECT_TRUE(ignored("zed", 0));
    EXPECT_FALSE(ignored("zed", 1));
    EXPECT_FALSE(ignored("bob", 0));
    EXPECT_TRUE(ignored("mallory", 0));
    EXPECT_TRUE(ignored("mallory", 1));
}

TEST_F(KALOBuddyManagementModuleTest, TheInstalledManagerAnswersFalseOnceTheModuleIsGone)
{
    // This second module is never registered, it is merely given the service access. That is
    // enough for the service's questions to be answered from its sets.
    NyxSharedPtr<KALOBuddyManagementModule> other(new KALOBuddyManagementModule);
    other->setServiceAccess(NyxWeakPtr<IServiceAccess>(service->serviceAccess().get()));
    other->processMessage(incoming(SVC_BUDDY_LIST, 0, groupList({{"Friends", {{{7, "bob"}}}}}) + ignoreList({"mallory"})));
    EXPECT_TRUE(buddy("bob"));
    EXPECT_TRUE(ignored("mallory"));
    // Drops the test's reference, which destroys the module. The manager stays reachable through
    // the service, so it must notice that its module is gone and answer false instead of touching
    // it.
    other.reset();
    EXPECT_FALSE(buddy("bob"));
    EXPECT_FALSE(ignored("mallory"));
}

TEST_F(KALOBuddyManagementModuleTest, WithoutAServiceTheSetsAreKeptWithoutALock)
{
    // No service access is set, so the module has to manage without one, both when it fills its
    // sets and when it empties them. The state change is called directly, as there is no service
    // to pass it on.
    NyxSharedPtr<KALOBuddyManagementModule> loose(new KALOBuddyManagementModule);
    loose->processMessage(incoming(SVC_BUDDY_LIST, 0, groupList({{"Friends", {{{7, "bob"}}}}})));
    EXPECT_TRUE(loose->isBuddy(KALOIdentity::make("bob")));
    loose->onConnectionStateChanged(PrlS_Offline);
    EXPECT_FALSE(loose->isBuddy(KALOIdentity::make("bob")));
}

TEST_F(KALOBuddyManagementModuleTest, RequestsCarryTheirFieldsInOrder)
{
    // A cloud other than the default, so that field 241 carries a 2 and an omitted cloud would be
    // noticed.
    NyxSharedPtr<KALOIdentity> const carol = KALOIdentity::make("carol", KALO_CloudWindowsLive);
    // The same move is sent twice below to show that several moves share one 240 list, with a
    // record for each. No cloud is set, which goes out as 241 with "0".
    NyxSharedPtr<KALOMoveInfo> move(new KALOMoveInfo);
    move->identity()->setUsername(str("bob"));
    move->setSourceGroup(NyxString::make("A"));
    move->setTargetGroup(NyxString::make("B"));
    // The expected fields are compared in order. An add without a last name still sends field 254,
    // empty. Accepting and denying use the same service and differ in field 13, 1 or 2; just the
    // denial has a text.
    checkRequests({
        {[&] { module->sendAddBuddy(alice, carol, NyxString::make("Friends"), NyxString::make("hi \xC3\xA9"),
                                    NyxString::make("Carol"), NyxSharedPtr<NyxString>()); },
         SVC_ADD_BUDDY,
         {{1, "alice"}, {302, "319"}, {300, "319"}, {7, "carol"}, {241, "2"}, {301, "319"}, {303, "319"},
          {65, "Friends"}, {14, "hi \xC3\xA9"}, {216, "Carol"}, {254, ""}, {97, "1"}}},
        {[&] { module->sendRemoveBuddy(alice, carol, NyxString::make("Friends")); },
         SVC_REMOVE_BUDDY, {{1, "alice"}, {7, "carol"}, {241, "2"}, {65, "Friends"}}},
        {[&] { module->sendMoveBuddies(alice, {move, move}); },
         SVC_BUDDY_MOVE,
         {{1, "alice"}, {302, "240"}, {300, "240"}, {7, "bob"}, {241, "0"}, {224, "A"}, {264, "B"}, {301, "240"},
          {300, "240"}, {7, "bob"}, {241, "0"}, {224, "A"}, {264, "B"}, {301, "240"}, {303, "240"}}},
        {[&] { module->sendRenameGroup(alice, NyxString::make("Old"), NyxString::make("New")); },
         SVC_RENAME_GROUP, {{1, "alice"}, {65, "Old"}, {67, "New"}}},
        {[&] { module->sendAcceptBuddy(alice, carol); },
         SVC_BUDDY_AUTHORIZE, {{1, "alice"}, {5, "carol"}, {241, "2"}, {13, "1"}}},
        {[&] { module->sendDenyBuddy(alice, carol, NyxString::make("no")); },
         SVC_BUDDY_AUTHORIZE, {{1, "alice"}, {5, "carol"}, {241, "2"}, {13, "2"}, {14, "no"}}},
        {[&] { module->sendModifyIgnoreList(alice, carol, 1); },
         SVC_MODIFY_IGNORE_LIST,
         {{1, "alice"}, {13, "1"}, {302, "319"}, {300, "319"}, {7, "carol"}, {241, "2"}, {301, "319"}, {303, "319"}}},
    });
}

TEST_F(KALOBuddyManagementModuleTest, OlderProtocolVersionsSendFlatAddAndIgnoreRequests)
{
    // The version is a static that other tests share, so it is saved here and put back at the end.
    // The checks between are EXPECTs, which do not leave the function when they fail.
    std::uint16_t const version = KALOMessage::s_version;
    KALOMessage::s_version = 14;
    NyxSharedPtr<KALOIdentity> const bob = KALOIdentity::make("bob");
    // At version 14 the buddy's fields stand directly in the message, not in a 319 list, the text
    // precedes the group, and the names "B" and "C" are not sent.
    module->sendAddBuddy(alice, bob, NyxString::make("Friends"), NyxString::make("hi"), NyxString::make("B"),
                         NyxString::make("C"));
    EXPECT_EQ(fieldsOf(takeSent()), (Fields{{1, "alice"}, {7, "bob"}, {241, "0"}, {14, "hi"}, {65, "Friends"}}));
    module->sendModifyIgnoreList(alice, bob, 2);
    EXPECT_EQ(fieldsOf(takeSent()), (Fields{{1, "alice"}, {13, "2"}, {7, "bob"}, {241, "0"}}));
    KALOMessage::s_version = version;
}

TEST_F(KALOBuddyManagementModuleTest, AnswersToBuddyAndGroupOperationsAreReported)
{
    list(groupList({{"Friends", {{{7, "bob"}}}}}) + ignoreList({"mallory"}));
    take();
    struct Case {
        std::uint16_t service;
        Fields fields;
        Events events;
    };
    // A field 66 turns an answer into the error callback. Without field 1 the answer is reported
    // for alice, and an add without a group, or for an ignored user, is not reported. In a rename
    // answer field 67 is the old name and 65 the new one, the reverse of the request. An empty
    // move list is silent, and a move record without field 66 reports -1.
    std::vector<Case> const cases = {
        {SVC_ADD_BUDDY, {{1, "alice"}, {7, "zed"}, {65, "Friends"}, {223, "1"}}, {"add alice@0 zed@0 Friends unauth 1"}},
        {SVC_ADD_BUDDY, {{7, "zed"}, {241, "2"}, {65, "Friends"}, {66, "3"}}, {"add error alice@0 zed@2 Friends 3"}},
        {SVC_ADD_BUDDY, {{1, "alice"}, {7, "zed"}, {65, ""}}, {}},
        {SVC_ADD_BUDDY, {{1, "alice"}, {7, "zed"}}, {}},
        {SVC_ADD_BUDDY, {{1, "alice"}, {7, "mallory"}, {65, "Friends"}}, {}},
        {SVC_REMOVE_BUDDY, {{1, "alice"}, {7, "zed"}, {65, "Friends"}, {66, "4"}}, {"remove error alice@0 zed@0 Friends 4"}},
        {SVC_REMOVE_BUDDY, {{1, "alice"}, {7, "zed"}}, {}},
        {SVC_RENAME_GROUP, {{1, "alice"}, {67, "A"}, {65, "B"}}, {"rename alice@0 A B"}},
        {SVC_RENAME_GROUP, {{1, "alice"}, {67, "A"}, {65, "B"}, {66, "5"}}, {"rename error alice@0 A B 5"}},
        {SVC_RENAME_GROUP, {{1, "alice"}, {67, "A"}}, {}},
        {SVC_BUDDY_MOVE, {{302, "240"}, {303, "240"}, {1, "alice"}}, {}},
        {SVC_BUDDY_MOVE,
         {{302, "240"}, {300, "240"}, {7, "bob"}, {224, "A"}, {264, "B"}, {66, "0"}, {301, "240"},
          {300, "240"}, {7, "zed"}, {241, "2"}, {301, "240"}, {303, "240"}, {1, "alice"}},
         {"move alice@0 bob@0:A>B#0 zed@2:>#-1"}},
        {SVC_UPDATE_IGNORE_LIST, {}, {"ignore list changed"}},
    };
    for (Case const& c : cases) {
        receive(c.service, 1, c.fields);
        // The service number and the field count are printed on failure, to tell which row it was.
        EXPECT_EQ(take(), c.events) << c.service << " " << c.fields.size();
    }
}

// A user stays a buddy as long as one group holds him. bob starts in Friends and Work, so leaving
// Friends changes nothing for the set; he is gone once he also leaves Office, the new name of
// Work. Had the rename not been followed, that last removal would miss him.
TEST_F(KALOBuddyManagementModuleTest, GroupChangesKeepTheBuddySetInStep)
{
    list(groupList({{"Friends", {{{7, "bob"}}}}, {"Work", {{{7, "bob"}}, {{7, "carol"}}}}}));
    receive(SVC_REMOVE_BUDDY, 1, {{1, "alice"}, {7, "bob"}, {65, "Friends"}});
    EXPECT_TRUE(buddy("bob"));
    receive(SVC_RENAME_GROUP, 1, {{1, "alice"}, {67, "Work"}, {65, "Office"}});
    // The record has no field 66, and the move takes effect all the same. So removing carol from
    // Office, which she has left, keeps her a buddy until Home is cleared too.
    receive(SVC_BUDDY_MOVE, 1, {{1, "alice"}, {302, "240"}, {300, "240"}, {7, "carol"}, {224, "Office"},
                                {264, "Home"}, {301, "240"}, {303, "240"}});
    receive(SVC_REMOVE_BUDDY, 1, {{1, "alice"}, {7, "bob"}, {65, "Office"}});
    EXPECT_FALSE(buddy("bob"));
    receive(SVC_REMOVE_BUDDY, 1, {{1, "alice"}, {7, "carol"}, {65, "Office"}});
    EXPECT_TRUE(buddy("carol"));
    receive(SVC_REMOVE_BUDDY, 1, {{1, "alice"}, {7, "carol"}, {65, "Home"}});
    EXPECT_FALSE(buddy("carol"));
}

// A grant is taken once, and just from someone whose consent is awaited. The first grant from zed
// comes before any add and is dropped; the same packet works after sendAddBuddy().
TEST_F(KALOBuddyManagementModuleTest, OnlyAnAddOfOursCanBeGranted)
{
    list(groupList({{"Friends", {{{7, "dave"}, {223, "1"}}}}}) + ignoreList({"mallory"}));
    take();
    Fields const grantFromZed = {{4, "zed"}, {5, "alice"}, {13, "1"}};
    receive(SVC_BUDDY_AUTHORIZE, 1, grantFromZed);
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(buddy("zed"));

    module->sendAddBuddy(alice, KALOIdentity::make("zed"), NyxString::make("Friends"), NyxString::make(""),
                         NyxString::make(""), NyxString::make(""));
    receive(SVC_BUDDY_AUTHORIZE, 1, grantFromZed);
    EXPECT_EQ(take(), (Events{"accepted zed@0"}));
    EXPECT_TRUE(buddy("zed"));
    // The grant named no group. zed can be removed from Friends, the group given in the add
    // request.
    receive(SVC_REMOVE_BUDDY, 1, {{1, "alice"}, {7, "zed"}, {65, "Friends"}});
    EXPECT_FALSE(buddy("zed"));
    take();

    // The unauthorized buddies of the list await consent too; a refusal keeps the sets.
    receive(SVC_BUDDY_AUTHORIZE, 1, {{4, "dave"}, {5, "alice"}, {13, "2"}});
    EXPECT_EQ(take(), (Events{"denied dave@0 ''"}));
    // The refusal has used up the pending entry, so a later grant from dave is no longer reported.
    receive(SVC_BUDDY_AUTHORIZE, 1, {{4, "dave"}, {5, "alice"}, {13, "1"}});
    EXPECT_TRUE(take().empty());
}

// The block on non-friends does not apply to add requests, or no stranger could ever ask: zed gets
// through and mallory, who is on the list, does not. The third packet lacks the recipient in field
// 5 and is dropped.
TEST_F(KALOBuddyManagementModuleTest, AddRequestsFromIgnoredUsersAreDropped)
{
    list(ignoreList({"mallory"}));
    module->setBlockNonFriends(1);
    receive(SVC_BUDDY_AUTHORIZE, 3, {{4, "zed"}, {5, "alice"}, {14, "hi"}, {216, "Zed"}, {254, "Z"}});
    receive(SVC_BUDDY_AUTHORIZE, 3, {{4, "mallory"}, {5, "alice"}, {14, "hi"}});
    receive(SVC_BUDDY_AUTHORIZE, 3, {{4, "zed"}});
    EXPECT_EQ(take(), (Events{"list |mallory@0|||", "request alice@0 zed@0 'hi' Zed Z timed"}));
}

// The address in field 42 ties the newcomer to an add sent earlier to that address. The user name
// in field 51 is new and becomes the buddy.
TEST_F(KALOBuddyManagementModuleTest, OnlyAnInvitationOfOursBringsABuddyAndNotAnIgnoredOne)
{
    list(ignoreList({"mallory"}));
    take();
    Fields const joined = {{5, "alice"}, {51, "newbie"}, {42, "new@example.org"}, {65, "Friends"}};
    receive(SVC_ACCEPT_PRLN_INVITE, 1, joined);
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(buddy("newbie"));

    auto const invite = [&](char const* address) {
        module->sendAddBuddy(alice, KALOIdentity::make(address), NyxString::make("Friends"), NyxString::make(""),
                             NyxString::make(""), NyxString::make(""));
    };
    invite("new@example.org");
    // Without the address there is nothing to match, and the pending invitation survives: the
    // complete packet that follows is still accepted.
    receive(SVC_ACCEPT_PRLN_INVITE, 1, {{5, "alice"}, {51, "newbie"}, {65, "Friends"}});
    EXPECT_TRUE(take().empty());
    receive(SVC_ACCEPT_PRLN_INVITE, 1, joined);
    EXPECT_EQ(take(), (Events{"invitation alice@0 newbie@0 new@example.org Friends <null> <null>"}));
    EXPECT_TRUE(buddy("newbie"));

    invite("bad@example.org");
    // This invitation was really sent, but whoever took it up is on the ignore list, and that
    // decides.
    receive(SVC_ACCEPT_PRLN_INVITE, 1, {{5, "alice"}, {51, "mallory"}, {42, "bad@example.org"}, {65, "Friends"}});
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(buddy("mallory"));
}

TEST_F(KALOBuddyManagementModuleTest, IgnoreListConfirmationsChangeTheSetOnlyWithoutAnError)
{
    // The failure is reported to the observer, yet zed stays out of the set. Field 13 gives the
    // direction: 1 adds and 2 removes.
    receive(SVC_MODIFY_IGNORE_LIST, 1, {{1, "alice"}, {0, "zed"}, {13, "1"}, {66, "9"}});
    EXPECT_FALSE(ignored("zed"));
    receive(SVC_MODIFY_IGNORE_LIST, 1, {{1, "alice"}, {0, "zed"}, {13, "1"}});
    EXPECT_TRUE(ignored("zed", 0));
    EXPECT_TRUE(ignored("zed", 1));
    receive(SVC_MODIFY_IGNORE_LIST, 1, {{1, "alice"}, {0, "zed"}, {13, "2"}});
    EXPECT_FALSE(ignored("zed"));
    // Without field 13 there is no direction, so no callback comes: four packets, three events.
    receive(SVC_MODIFY_IGNORE_LIST, 1, {{1, "alice"}, {0, "zed"}});
    EXPECT_EQ(take(), (Events{"ignore alice@0 zed@0 1 9", "ignore alice@0 zed@0 1 0", "ignore alice@0 zed@0 2 0"}));
}

}  // namespace
