/*
 * Drives a registry of users, friends and groups and checks both its answers and what it
 * announces. Most tests change `registry`, then read the announcements with takePosted(), which
 * also empties the list, so a call whose result is dropped clears away the noise of the set-up.
 * Group settings go through `prefs` and need a current user there first, while outgoing stealth
 * requests collect in `service.requests`. The fixture's registry is not the shared controller, so
 * calls that go through PrlUser see other data. Mail domains and the current app user are
 * process-wide and are put back by the tests that set them.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/Services/PrlAddressBook.h"
#include "app/tests/ModelFixture.h"

namespace {

class UserControllerTest : public ::testing::Test, public ModelFixture {
protected:
    // A lookup makes the user if the registry has none yet, so this helper serves both to create
    // and to find.
    PrlUserPtr user(QString const& id, int cloud = 0) { return registry.userWithID(id, cloud); }
    // Neither adding the friend nor setting its online state posts an announcement, so a test may
    // compare takePosted() straight after this call.
    PrlUserPtr addFriend(QString const& id, bool online = true)
    {
        PrlUserPtr const u = user(id);
        registry.addFriend(u);
        u->setIsOnline(online);
        return u;
    }
    // Keeps the order of the groups, so a comparison checks sorting as well as spelling.
    QStringList groupNames(QList<PrlFriendGroupPtr> const& groups)
    {
        QStringList names;
        for (PrlFriendGroupPtr const& group : groups)
            names << group->displayName();
        return names;
    }
};

} // namespace

TEST_F(UserControllerTest, HandsOutOneUserPerNormalisedIdentityFromAnyThread)
{
    // The ID's case is ignored, but the network is part of the identity: "alice" on 0 and on 2 are
    // two users.
    EXPECT_EQ(user("Alice"), user("alice"));
    EXPECT_NE(user("alice"), user("alice", 2));
    // On network 0 the "!" is dropped, so "!!!" leaves no ID at all and the lookup gives null
    // instead of a nameless user.
    EXPECT_FALSE(registry.userWithIdentity(PrlIdentity::identityWithUserID("!!!", 0)));
    EXPECT_FALSE(registry.userWithIdentity(nullptr));

    // Each thread writes its own element, sized beforehand, so the vector needs no lock.
    std::vector<PrlUserPtr> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            // All eight threads ask for the same names u0 to u199, so they compete to create the
            // same users.
            for (int n = 0; n < 200; ++n)
                user(QStringLiteral("u%1").arg(n));
            // Odd threads ask for "Shared" and even ones for "shared"; both spellings must end at
            // one object.
            seen[i] = user(i % 2 ? "Shared" : "shared");
        });
    // Joining comes before the results are read, and before the locals captured by reference go
    // away.
    for (std::thread& t : threads)
        t.join();
    for (PrlUserPtr const& u : seen)
        EXPECT_EQ(u, seen.front());
    // Archives and other callers reach the same registry through the user class.
    EXPECT_EQ(PrlUser::userWithIdentity(PrlIdentity::identityWithUserID("Zed", 0)),
              PrlUserController::sharedController().userWithID("zed", 0));
}

// Names from the network in their normal form are looked up without an identity being made; every
// name must still reach the one user of its normalised identity.
TEST_F(UserControllerTest, AProtocolIdentityReachesTheUserOfItsNormalisedIdentity)
{
    // The domains are static state of PrlIdentity, so they are cleared again at the end of the
    // test.
    PrlIdentity::setServiceMailDomains({"@mail.example"});
    struct Case {
        char const* name;
        KALO_CloudType cloud;
        char const* normalised;
    };
    // On the own network, case is folded, the service's mail domain is cut, and "!" and the
    // non-ASCII letter are dropped, so "jörg" becomes "jrg". A leading plus marks a number that
    // loses its blank and hyphen, while "1+555" keeps its plus in the middle. On Windows Live the
    // case is folded too, but the non-ASCII letter stays.
    for (Case const& c : std::vector<Case>{{"bob", KALO_CloudOwn, "bob"},
                                           {"Bob", KALO_CloudOwn, "bob"},
                                           {"bob@mail.example", KALO_CloudOwn, "bob"},
                                           {"b!ob", KALO_CloudOwn, "bob"},
                                           {"j\xc3\xb6rg", KALO_CloudOwn, "jrg"},
                                           {"+1 555-1234", KALO_CloudOwn, "+15551234"},
                                           {"1+555", KALO_CloudOwn, "1+555"},
                                           {"bob", KALO_CloudWindowsLive, "bob"},
                                           {"Bob", KALO_CloudWindowsLive, "bob"},
                                           {"j\xc3\xb6rg", KALO_CloudWindowsLive, "j\xc3\xb6rg"}}) {
        // The protocol lookup runs before the plain one, so where the normal form is new, as with
        // "jrg", it is this call that has to create the user.
        PrlUserPtr const found = registry.userWithKALOIdentity(KALOIdentity::make(c.name, c.cloud));
        EXPECT_EQ(found, user(QString::fromUtf8(c.normalised), c.cloud)) << c.name << " on " << c.cloud;
        // Asks again now that the user exists: a repeated lookup must not make a second one.
        EXPECT_EQ(found, registry.userWithKALOIdentity(KALOIdentity::make(c.name, c.cloud))) << c.name << " again";
    }
    PrlIdentity::setServiceMailDomains({});
}

// A name known before its suffix became a mail domain of the service is no longer its own normal
// form: it reaches the user without the suffix, and reaches its old user again once the domain goes.
TEST_F(UserControllerTest, MailDomainsSetLaterStillShapeProtocolLookups)
{
    // Builds the same protocol identity at each call, so the mail domains are the one thing that
    // differs between the lookups.
    auto const lookUp = [&] { return registry.userWithKALOIdentity(KALOIdentity::make("bob@mail.example", KALO_CloudOwn)); };
    PrlUserPtr const before = lookUp();
    EXPECT_EQ(before, user("bob@mail.example"));
    PrlIdentity::setServiceMailDomains({"@mail.example"});
    EXPECT_EQ(lookUp(), user("bob"));
    PrlIdentity::setServiceMailDomains({});
    // The user with the full name stayed registered meanwhile, so the same object comes back, not
    // a new one with an equal ID.
    EXPECT_EQ(lookUp(), before);
}

TEST_F(UserControllerTest, FriendsAreLookedUpWithoutCreatingAndRemovedQuietly)
{
    PrlUserPtr const known = user("known");
    // The user exists but is no friend, so the friend lookup gives null just as it does for an
    // unknown ID.
    EXPECT_FALSE(registry.friendWithID("known", 0));
    EXPECT_FALSE(registry.friendWithID("stranger", 0));

    PrlUserPtr const f = addFriend("Fred");
    EXPECT_TRUE(f->isFriend());
    EXPECT_EQ(registry.friendWithID("FRED", 0), f);
    PrlFriendGroupPtr const group = registry.friendGroupWithName("Work");
    group->addUser(f);
    // Creating the group was announced; this drops it so that the check below sees the removal
    // alone.
    takePosted();
    registry.removeFriend(f);
    EXPECT_FALSE(f->isFriend());
    EXPECT_FALSE(f->isOnline());
    // Removal leaves the group's member list alone, so groupsForFriend() has to test for
    // friendship and not just for membership.
    EXPECT_TRUE(group->containsUser(f));
    EXPECT_TRUE(takePosted().isEmpty());
    EXPECT_TRUE(registry.groupsForFriend(f).isEmpty());  // in a group, but no friend
}

TEST_F(UserControllerTest, HeldBackAnnouncementsBecomeOneChange)
{
    PrlUserPtr const f = addFriend("f");
    // From here, three different changes are made while announcements are off: a list notice, a
    // presence update and a status reset.
    registry.setSendNotifications(false);
    registry.selfSendNotification(kUC_VisibleToListChanged);
    registry.updateInformation({{"is_online", false}}, f);
    registry.resetFriendsStatuses();
    EXPECT_TRUE(takePosted().isEmpty());
    registry.setSendNotifications(true);
    // Switching back on posts one general change that names no user; the held notice about the
    // visible-to list does not appear separately.
    EXPECT_EQ(takePosted(), QStringList{"UCFriendDataChanged"});
    // Switching on when already on, or after a pause in which nothing changed, must post nothing.
    registry.setSendNotifications(true);
    registry.setSendNotifications(false);
    registry.setSendNotifications(true);
    EXPECT_TRUE(takePosted().isEmpty());
}

TEST_F(UserControllerTest, PresenceRecordsUpdateOnlyTheFieldsTheyHold)
{
    PrlUserPtr const f = addFriend("f", false);
    QDateTime const idle = QDateTime::fromSecsSinceEpoch(5'000'000'000);  // beyond 32 bits
    // Each key maps to one property, and the whole record gives a single announcement naming the
    // friend. Status 99 arrives as Custom, with its message and do-not-disturb flag. The date and
    // the capability bit 40 would both be cut short if they passed through a 32-bit integer.
    registry.updateInformation({{"away_status", 99}, {"custom_DND", 1}, {"away_message", "In a meeting"},
                                {"custom_status_linktype", 0}, {"is_online", true}, {"idle_start_date", idle},
                                {"capability_matrix", QVariant::fromValue(quint64(1) << 40)}, {"device_type", 2},
                                {"avatar_show_in_list", 1}},
                               f);
    EXPECT_EQ(f->status().statusCode(), PrlStatus::Custom);
    EXPECT_EQ(f->status().message(), "In a meeting");
    EXPECT_EQ(f->status().dndFlag(), 1);
    EXPECT_TRUE(f->isOnline());
    EXPECT_EQ(f->idleStartDate(), idle);
    EXPECT_EQ(f->capabilityMatrix(), quint64(1) << 40);
    EXPECT_EQ(f->deviceType(), 2);
    EXPECT_EQ(f->userImageDisplayMode(), 1);
    EXPECT_EQ(takePosted(), QStringList{"UCFriendDataChanged f"});

    // This record holds two fields: the status changes to Busy, while the text that is no date
    // leaves the earlier idle start. Absent keys, such as is_online, keep their values. Its
    // announcement is not drained here and is the one counted after the stranger's update.
    registry.updateInformation({{"away_status", 2}, {"idle_start_date", "not a date"}}, f);
    EXPECT_EQ(f->status().statusCode(), PrlStatus::Busy);
    EXPECT_TRUE(f->isOnline());
    EXPECT_EQ(f->idleStartDate(), idle);

    PrlUserPtr const stranger = user("s");
    registry.updateInformation({{"is_online", true}}, stranger);
    EXPECT_TRUE(takePosted() == QStringList{"UCFriendDataChanged f"});  // only the friend's update
}

TEST_F(UserControllerTest, ABrandedUserReplacesTheFriendOfItsUserID)
{
    PrlUserPtr const own = addFriend("partner");
    PrlFriendGroupPtr const group = registry.friendGroupWithName("Work");
    group->addUser(own);
    // Same user ID on network 5, hence a separate user, and not yet a friend.
    PrlUserPtr const branded = user("partner", 5);
    // The branding ID makes this user take over: it replaces the network 0 friend in the group and
    // in the friend lookup, so a contact is not listed twice.
    registry.updateInformation({{"branding_id", 7}}, branded);
    EXPECT_TRUE(group->containsUser(branded));
    EXPECT_FALSE(group->containsUser(own));
    EXPECT_EQ(registry.friendWithID("partner", 5), branded);
    EXPECT_FALSE(registry.friendWithID("partner", 0));
    // The own-network user itself leaves the maps as they are.
    PrlUserPtr const self = addFriend("solo");
    // Here the branded user is the network 0 friend itself, so replacing it by user ID would drop
    // the very entry that must stay.
    registry.updateInformation({{"branding_id", 7}}, self);
    EXPECT_EQ(registry.friendWithID("solo", 0), self);
    EXPECT_EQ(user("solo"), self);
}

TEST_F(UserControllerTest, SignOutKeepsOnlyThePeersOfOpenConversations)
{
    PrlUserPtr const peer = addFriend("peer");
    peer->setStatus(PrlStatus::statusWithCode(PrlStatus::Busy));
    PrlUserPtr const former = addFriend("former");
    registry.friendGroupWithName("Work");
    registry.setVisibleToList({former});
    // The registry asks this function for the open conversations' peers; the list holds a null on
    // purpose, which sign-out must skip.
    registry.setConversationPeers([&] { return QList<PrlUserPtr>{peer, nullptr}; });
    // A user clearing its discussions may look users up: no lock is held then.
    int cleared = 0;
    // The slot calls back into the registry in the middle of the sign-out, which would hang if a
    // plain lock were still held there.
    QObject::connect(former.get(), &PrlUser::discussionsCleared, [&] { registry.userWithID("looked-up", 0), ++cleared; });
    takePosted();

    // Signing out gives one general announcement, however many users and lists are cleared.
    EXPECT_EQ(postForRegistry(kPrlNetworkLogoffCompleted), QStringList{"UCFriendDataChanged"});
    EXPECT_EQ(cleared, 1);
    // The peer stays the same object, so an open conversation keeps a valid user, but its presence
    // is reset from Busy to Offline.
    EXPECT_EQ(user("PEER"), peer);
    EXPECT_FALSE(peer->isOnline());
    EXPECT_EQ(peer->status().statusCode(), PrlStatus::Offline);
    // `former` still holds the old object, so the new user cannot share its address and the
    // comparison really shows that a new one was made.
    PrlUserPtr const again = user("former");
    EXPECT_NE(again, former);
    EXPECT_FALSE(again->isFriend());
    EXPECT_TRUE(registry.allFriends().isEmpty());
    EXPECT_TRUE(registry.allGroups().isEmpty());
    EXPECT_TRUE(registry.visibleToList().isEmpty());
}

TEST_F(UserControllerTest, GroupsAreFoundByNameIgnoringCaseAndRenamedWithoutLoss)
{
    prefs.setCurrentUser(PrlUser::initWithID("me", 0));
    // The key is the group's ID, "sgrp:" and the name in lower case. It is stored before the group
    // exists, so the group must read it when it is made.
    prefs.setGroupCollapsed("sgrp:family", true);
    PrlFriendGroupPtr const family = registry.friendGroupWithName("Family");
    EXPECT_FALSE(family->isExpanded());
    EXPECT_EQ(takePosted(), QStringList{"UCFriendDataChanged"});
    // Finding a group under another spelling neither changes its displayed name nor announces
    // anything; creating it did.
    EXPECT_EQ(registry.friendGroupWithName("FAMILY"), family);
    EXPECT_EQ(family->displayName(), "Family");
    EXPECT_TRUE(takePosted().isEmpty());
    // The name is refused because a group has it already, whatever its case.
    EXPECT_FALSE(registry.isValidGroupName("family"));

    // A rename gives the group a new ID and returns it; the object stays the same and the old ID
    // no longer finds it.
    EXPECT_EQ(registry.renameFriendGroup("sgrp:family", "Kin"), "sgrp:kin");
    EXPECT_EQ(registry.groupWithID("sgrp:kin"), family);
    EXPECT_FALSE(registry.groupWithID("sgrp:family"));
    EXPECT_TRUE(takePosted().isEmpty());
    // With no group under the old ID, the rename creates one under the new name, and this time
    // that is announced.
    EXPECT_EQ(registry.renameFriendGroup("sgrp:absent", "New"), "sgrp:new");
    EXPECT_EQ(takePosted(), QStringList{"UCFriendDataChanged"});

    // Renaming onto a name in use keeps that group and moves the members into it.
    PrlUserPtr const member = addFriend("m");
    family->addUser(member);
    PrlFriendGroupPtr const fresh = registry.groupWithID("sgrp:new");
    // "new" and "New" share the ID "sgrp:new", so this is a merge: `family` goes and its member
    // turns up in `fresh`, once.
    EXPECT_EQ(registry.renameFriendGroup("sgrp:kin", "new"), "sgrp:new");
    EXPECT_EQ(registry.groupWithID("sgrp:new"), fresh);
    EXPECT_TRUE(fresh->containsUser(member));
    EXPECT_EQ(registry.groupsForFriend(member), QList<PrlFriendGroupPtr>{fresh});
}

TEST_F(UserControllerTest, AGroupsExpandedStateIsKeptByTheAccountsSettings)
{
    prefs.setCurrentUser(PrlUser::initWithID("me", 0));
    PrlFriendGroupPtr const work = registry.friendGroupWithName("Work");
    EXPECT_TRUE(work->isExpanded());
    // Expanded is the default, so a missing entry means expanded and creating a group need not
    // touch the settings.
    EXPECT_TRUE(prefs.objectForKey(kPrlPrefKey_CollapsedGroups, prefs.appUserDomain()).isNull())
        << "making an expanded group writes nothing";
    work->setExpanded(false);
    EXPECT_TRUE(prefs.groupCollapsed("sgrp:work"));
    // A second registry on the same settings has groups of its own, so the collapsed state can
    // reach it through `prefs` alone.
    PrlUserController later{prefs};
    EXPECT_FALSE(later.friendGroupWithName("WORK")->isExpanded()) << "the next registry reads it back";
    work->setExpanded(true);
    EXPECT_FALSE(prefs.groupCollapsed("sgrp:work"));
}

TEST_F(UserControllerTest, GroupsListPlacedOnesFirstThenByName)
{
    prefs.setCurrentUser(PrlUser::initWithID("me", 0));
    for (char const* name : {"delta", "Alpha", "charlie", "Bravo"})
        registry.friendGroupWithName(name);
    EXPECT_EQ(groupNames(registry.allGroups()), (QStringList{"Alpha", "Bravo", "charlie", "delta"}));
    // The stored order lists two of the four IDs: delta and Bravo come first in that order, then
    // the other two by name.
    prefs.setGroupOrder({"sgrp:delta", "sgrp:bravo"});
    EXPECT_EQ(groupNames(registry.allGroups()), (QStringList{"delta", "Bravo", "Alpha", "charlie"}));
    // The rename changes the ID to "sgrp:echo", which the stored order does not hold, so the group
    // loses its place and sorts by name. Echo after charlie shows that case is ignored, since
    // plain character order puts capitals first.
    registry.renameFriendGroup("sgrp:delta", "Echo");
    EXPECT_EQ(groupNames(registry.allGroups()), (QStringList{"Bravo", "Alpha", "charlie", "Echo"}));
    // editableGroups() comes sorted by name even though Bravo still has a stored place, so saving
    // its result writes all four IDs alphabetically.
    registry.setGroupOrder(registry.editableGroups());
    EXPECT_EQ(prefs.groupOrder(), (QStringList{"sgrp:alpha", "sgrp:bravo", "sgrp:charlie", "sgrp:echo"}));
    // A stored value of the wrong type counts as no order, and the groups fall back to their
    // names.
    prefs.setObject("not a list", kPrlPrefKey_GroupOrder, prefs.appUserDomain());
    EXPECT_EQ(groupNames(registry.allGroups()), (QStringList{"Alpha", "Bravo", "charlie", "Echo"}));
}

TEST_F(UserControllerTest, TheDisplayListFollowsTheDisplaySettings)
{
    PrlUserPtr const bob = addFriend("bob"), amy = addFriend("amy"), off = addFriend("carl", false);
    bob->setStatus(PrlStatus::statusWithCode(PrlStatus::Available));
    amy->setStatus(PrlStatus::statusWithCode(PrlStatus::Busy));
    PrlFriendGroupPtr const group = registry.friendGroupWithName("All");
    for (PrlUserPtr const& u : {bob, amy, off})
        group->addUser(u);
    // An entry is either a group or a user; groups are shown by name and users by ID, so one list
    // of strings checks the nesting order.
    auto const listed = [&] {
        QStringList names;
        for (auto const& entry : registry.displayList())
            names << (std::holds_alternative<PrlFriendGroupPtr>(entry) ? std::get<PrlFriendGroupPtr>(entry)->displayName()
                                                                       : std::get<PrlUserPtr>(entry)->userID());
        return names;
    };
    EXPECT_EQ(listed(), (QStringList{"All", "amy", "bob", "carl"}));
    registry.setShowOfflineFriends(false);
    EXPECT_EQ(listed(), (QStringList{"All", "amy", "bob"}));
    // Without groups the friends form one flat list and the group's own row goes too.
    registry.setShowGroups(false);
    EXPECT_EQ(listed(), (QStringList{"amy", "bob"}));
    // Available comes before Busy, so bob now precedes amy, the reverse of the order by name;
    // offline friends come last.
    registry.setDisplayOrder(PrlFriendGroup::ByAvailability);
    EXPECT_EQ(listed(), (QStringList{"bob", "amy"}));
    registry.setShowOfflineFriends(true);
    EXPECT_EQ(listed(), (QStringList{"bob", "amy", "carl"}));
}

TEST_F(UserControllerTest, StealthListsMirrorTheServerAndAnnounceChanges)
{
    PrlUserPtr const f = addFriend("f"), stranger = user("s");
    // For a friend two things are announced: its own data, as its stealth flag is now 2, and the
    // list.
    registry.addToInvisibleList(f);
    EXPECT_EQ(takePosted(), (QStringList{"UCFriendDataChanged f", "UCInvisibleToListChanged"}));
    EXPECT_EQ(f->stealthFlag(), 0);  // the user class asks the shared registry
    EXPECT_EQ(registry.stealthFlag(f), 2);
    // None of these three calls may change or announce anything: f is on the invisible list, so it
    // is not put on the visible one, adding it again is a repeat, and the stranger was never
    // listed.
    registry.addToVisibleList(f);
    registry.addToInvisibleList(f);
    registry.removeFromVisibleList(stranger);
    EXPECT_TRUE(takePosted().isEmpty());
    EXPECT_TRUE(registry.visibleToList().isEmpty());
    // The stranger is no friend, so the list change is announced without a friend update.
    registry.addToVisibleList(stranger);
    EXPECT_EQ(takePosted(), QStringList{"UCVisibleToListChanged"});
    registry.removeFromInvisibleList(user("F"));
    EXPECT_EQ(takePosted(), (QStringList{"UCFriendDataChanged f", "UCInvisibleToListChanged"}));
    // The list is already empty here, yet a reset is announced, and in the general form that names
    // no user.
    registry.resetInvisibleList();
    EXPECT_EQ(takePosted(), (QStringList{"UCFriendDataChanged", "UCInvisibleToListChanged"}));
    registry.setVisibleToList({f});
    EXPECT_EQ(takePosted(), (QStringList{"UCFriendDataChanged", "UCVisibleToListChanged"}));
    EXPECT_TRUE(registry.visibleListContains(f));
}

TEST_F(UserControllerTest, StealthRequestsGoOutInAFixedOrderAndLeaveTheMirror)
{
    // The requests are sent in the name of this user, which is the "me" in the expected strings.
    PrlAppUser::currentAppUser().setCurrentUser(user("me"));
    PrlUserPtr const none = user("none"), vis = user("vis"), invis = user("invis");
    registry.setVisibleToList({vis});
    registry.setInvisibleToList({invis});
    // Nothing is sent when the user already has the flag, when the list is empty, or when the flag
    // is unknown, as 7 is.
    registry.updateStealthFlag(1, {vis});
    registry.updateStealthFlag(0, QList<PrlUserPtr>{});
    registry.updateStealthFlag(7, {none});
    EXPECT_TRUE(service.requests.isEmpty());
    // Flag 2 means invisible. `invis` has it already and is left out, `none` and `vis` are added
    // to that list, and then `vis` is taken off the visible one; the addition goes first.
    registry.updateStealthFlag(2, {none, vis, invis});
    EXPECT_EQ(service.requests, (QStringList{"+invisible none,vis as me", "-visible vis as me"}));
    service.requests.clear();
    registry.updateStealthFlag(1, invis);
    EXPECT_EQ(service.requests, (QStringList{"+visible invis as me", "-invisible invis as me"}));
    // Sending requests leaves the local lists as they were, so the flags are still those set at
    // the start.
    EXPECT_EQ(registry.stealthFlag(vis), 1);
    EXPECT_EQ(registry.stealthFlag(invis), 2);
    PrlAppUser::currentAppUser().setCurrentUser(nullptr);
}

namespace {

// Upper-cases the user ID as the display name, so a name in capitals can be told to come from the
// address book.
struct FakeAddressBook : PrlAddressBook {
    QList<Person> persons;
    QStringList records;
    QList<Person> people() override { return persons; }
    QString displayNameWithUser(PrlUser const& user) override { return user.userID().toUpper(); }
    PrlUserPtr mobileUserWithUser(PrlUser const& user) override
    {
        return user.userID() == "ann" ? PrlUser::initWithID("+15550001", 0) : nullptr;
    }
    bool hasRecord(QString const& uniqueID) override { return records.contains(uniqueID); }
};

} // namespace

TEST_F(UserControllerTest, AddressBookContactsGetTheirNamesAndStaleLinksGo)
{
    prefs.setCurrentUser(PrlUser::initWithID("me", 0));
    FakeAddressBook book;
    // The first field is looked up on network 0 and the second on network 2; either may be empty.
    // The middle person has just a phone number.
    book.persons = {{"Ann", "ann.live"}, {"+15551234", ""}, {"", "bo"}};
    book.records = {"AB-ann"};
    // One link points to a record the book has, the other to one it lacks; the update keeps the
    // first and drops the second, which leaves one.
    prefs.setAddressBookID(QStringLiteral("AB-ann"), PrlUser::initWithID("ann", 0));
    prefs.setAddressBookID(QStringLiteral("AB-gone"), PrlUser::initWithID("bo", 2));
    takePosted();
    registry.updateUserInfoFromAddressBook(book);
    EXPECT_EQ(user("ann")->prettyName(), "ANN");
    ASSERT_TRUE(user("ann")->mobileUser());
    EXPECT_EQ(user("ann.live", 2)->prettyName(), "ANN.LIVE");
    EXPECT_EQ(user("bo", 2)->prettyName(), "BO");
    // The fake book would have given this user a non-empty name, so an empty one shows that it was
    // not asked for or not used.
    EXPECT_TRUE(user("+15551234")->prettyName().isEmpty());  // phone numbers are skipped
    EXPECT_EQ(prefs.addressBookIDs().size(), 1);
    // The whole update is announced once, not once per person.
    EXPECT_EQ(takePosted(), QStringList{"UCFriendDataChanged +info"});
}
