/*
 * Runs the per-account lists of the preferences (recent searches, chat rooms, custom statuses,
 * collapsed groups, address book links, user lists) through their limits, repeats and malformed
 * stored values. A test changes a list through its setter, then checks the getter's answer, the
 * raw value in the account's domain, or both. The fixture makes "me" the current user first,
 * because that domain belongs to the current account. Some tests plant a value of the wrong type
 * directly, to show that reading copes with it.
 */
#include <gtest/gtest.h>

#include "app/tests/ModelFixture.h"

namespace {

class UserListsTest : public ::testing::Test, public ModelFixture {
protected:
    void SetUp() override { prefs.setCurrentUser(me); }
    // Reads past the typed getters, so a test sees the form in which a value is kept, and an
    // invalid QVariant when the key is gone.
    QVariant stored(QString const& key) { return prefs.objectForKey(key, prefs.appUserDomain()); }
    QStringList ids(QList<PrlUserPtr> const& users)
    {
        QStringList list;
        for (PrlUserPtr const& u : users)
            list << u->userID();
        return list;
    }
    PrlUserPtr user(QString const& id, int cloud = 0) { return PrlUser::initWithID(id, cloud); }
    PrlUserPtr me = user("me");
};

} // namespace

TEST_F(UserListsTest, RecentSearchesKeepTheNewestWithinTheLimit)
{
    // With the limit still at 0 this "a" is dropped, so it plays no part in the order checked
    // below.
    prefs.addRecentUserSearch(user("a"));
    EXPECT_TRUE(prefs.recentUserSearches().isEmpty());  // no limit set: 0
    prefs.setMaxRecentUserSearches(2);
    // With a limit of 2 the list goes a, then a b. The second "a" leaves it as it is, without
    // moving "a" to the end, and "c" pushes out the oldest entry, "a", leaving b c.
    for (char const* id : {"a", "b", "a", "c"})
        prefs.addRecentUserSearch(user(id));
    EXPECT_EQ(ids(prefs.recentUserSearches()), (QStringList{"b", "c"}));
    EXPECT_EQ(stored(kPrlPrefKey_RecentUserSearches), (QVariantList{"b:0", "c:0"}));
}

TEST_F(UserListsTest, ChatRoomsKeepTenAndForgetTheIdentityOfTheOneThatLeaves)
{
    // Fills the list to its limit of ten, with room0 as the oldest entry, and gives each room an
    // identity to be forgotten along with it.
    for (int i = 0; i < 10; ++i) {
        prefs.addLastChatRoom(QStringLiteral("room%1").arg(i));
        prefs.setLastChatRoom(QStringLiteral("room%1").arg(i), user("alias"));
    }
    // A room already listed moves to the front without lengthening the list, so nothing drops out
    // yet.
    prefs.addLastChatRoom("room3");
    EXPECT_EQ(prefs.lastChatRooms().size(), 10);
    EXPECT_EQ(prefs.lastChatRooms().first(), "room3");
    // The eleventh room pushes out room0, and its identity goes too, while room1 keeps its own.
    prefs.addLastChatRoom("room10");
    EXPECT_EQ(prefs.lastChatRooms().size(), 10);
    EXPECT_FALSE(prefs.lastChatRooms().contains("room0"));
    QMap<QString, PrlUserPtr> const identities = prefs.lastChatRoomIdentities();
    EXPECT_FALSE(identities.contains("room0"));
    EXPECT_EQ(identities.value("room1")->userID(), "alias");
    // Setting no list removes the key itself instead of storing an empty list.
    prefs.setLastChatRooms(std::nullopt);
    EXPECT_FALSE(stored(kPrlPrefKey_LastChatRooms).isValid());
    // The value 4 is no identity text, so that entry is skipped on reading and the valid one
    // survives.
    prefs.setObject(QVariantMap{{"bad", 4}, {"ok", "x:0"}}, kPrlPrefKey_LastChatRoomIdentities, prefs.appUserDomain());
    EXPECT_EQ(prefs.lastChatRoomIdentities().keys(), QStringList{"ok"});
}

TEST_F(UserListsTest, CustomStatusesMoveToTheEndAndKeepFive)
{
    // After a b c the second "a" moves to the end: b c a. Then d and e make five, and f pushes out
    // b, leaving c a d e f. Unlike the recent searches, a repeat counts as new here.
    for (char const* s : {"a", "b", "c", "a", "d", "e", "f"})
        prefs.addRecentCustomStatusStorageString(s);
    EXPECT_EQ(prefs.recentCustomStatusStorageStrings(), (QStringList{"c", "a", "d", "e", "f"}));
    // A string where a list belongs counts as an empty list, so the next add replaces it.
    prefs.setObject("junk", kPrlPrefKey_CustomStatusList, prefs.appUserDomain());
    prefs.addRecentCustomStatusStorageString("g");
    EXPECT_EQ(stored(kPrlPrefKey_CustomStatusList), QVariantList{"g"});

    prefs.setObject("app", kPrlPrefKey_LastStatus, prefs.appDomain());
    EXPECT_TRUE(prefs.lastStatusString().isEmpty());  // the account's own only
    prefs.setLastStatusString("busy");
    EXPECT_EQ(prefs.lastStatusString(), "busy");
}

TEST_F(UserListsTest, CollapsedGroupsAndHiddenDisplayImagesWriteOnlyWhatTheyMust)
{
    prefs.setGroupCollapsed("sgrp:a", true);
    // Repeated on purpose: the group must not be listed twice.
    prefs.setGroupCollapsed("sgrp:a", true);
    EXPECT_EQ(stored(kPrlPrefKey_CollapsedGroups), QVariantList{"sgrp:a"});
    EXPECT_TRUE(prefs.groupCollapsed("sgrp:a"));
    prefs.setGroupCollapsed("sgrp:a", false);
    EXPECT_FALSE(prefs.groupCollapsed("sgrp:a"));

    PrlIdentityPtr const pal = PrlIdentity::identityWithUserID("pal", 0);
    QStringList changes;
    // The address of `changes` serves as the observer's key. The lambda refers to that local list,
    // so the observer has to be removed before the test returns.
    appframe::NotificationCenter::defaultCenter().addObserver(&changes, PrlPreferences::kPrlPreferenceChange, {},
                                                              [&](appframe::Notification const& n) { changes << n.object.toString(); });
    // Images are enabled by default, so this call changes nothing. The first `false` writes the
    // list and the second finds it unchanged, which makes one announcement for three calls.
    prefs.setEnableDisplayImages(true, pal);
    prefs.setEnableDisplayImages(false, pal);
    prefs.setEnableDisplayImages(false, pal);
    appframe::NotificationCenter::defaultCenter().removeObserver(&changes);
    EXPECT_EQ(changes, QStringList{kPrlPrefKey_DisableDisplayImageIdentities});
    EXPECT_FALSE(prefs.enableDisplayImagesForIdentity(pal));
    EXPECT_TRUE(prefs.enableDisplayImagesForIdentity(PrlIdentity::identityWithUserID("other", 0)));
}

TEST_F(UserListsTest, AddressBookLinksBelongToOwnNetworkContacts)
{
    PrlUserPtr const pal = user("pal"), live = user("live", 2);
    // Both links are stored, but the lookup answers only for "pal" on network 0 and gives nothing
    // for "live" on network 2.
    prefs.setAddressBookID(QStringLiteral("AB-1"), pal);
    prefs.setAddressBookID(QStringLiteral("AB-2"), live);
    EXPECT_EQ(prefs.addressBookIDForUser(pal), "AB-1");
    EXPECT_FALSE(prefs.addressBookIDForUser(live));
    EXPECT_EQ(stored(kPrlPrefKey_AddressBookIDs), (QVariantMap{{"pal:0", "AB-1"}, {"live:2", "AB-2"}}));
    prefs.setAddressBookID(std::nullopt, pal);
    EXPECT_FALSE(prefs.addressBookIDForUser(pal));
    prefs.setUseAddressBookPicture(true, "AB-2");
    EXPECT_TRUE(prefs.useAddressBookPictureForID("AB-2"));
    EXPECT_FALSE(prefs.useAddressBookPictureForID("AB-9"));
}

TEST_F(UserListsTest, AContactShowsItsCardsPictureOnlyWhenLinkedAndTold)
{
    PrlUserPtr const shown = user("shown"), plain = user("plain"), msn = user("msn", 2), none = user("none");
    prefs.setAddressBookID(QStringLiteral("AB-1"), shown);
    prefs.setAddressBookID(QStringLiteral("AB-2"), plain);
    prefs.setAddressBookID(QStringLiteral("AB-3"), msn);
    prefs.setAddressBookID(QString(), none);  // an empty card ID links nothing
    // AB-2 is left out, so "plain" is linked but shows no picture. AB-3 is included, so "msn"
    // fails because of its network alone.
    for (char const* id : {"AB-1", "AB-3"})
        prefs.setUseAddressBookPicture(true, id);
    struct Case {
        PrlUserPtr contact;
        bool linked;
        bool picture;
    } const cases[] = {{shown, true, true}, {plain, true, false}, {msn, false, false}, {none, false, false}, {user("x"), false, false}};
    for (Case const& c : cases) {
        EXPECT_EQ(c.contact->isLinkedToAddressBook(prefs), c.linked) << c.contact->userID().toStdString();
        EXPECT_EQ(c.contact->shouldUseAddressBookImage(prefs), c.picture) << c.contact->userID().toStdString();
    }
}

TEST_F(UserListsTest, UserListsAndTheChatProfileComeBackAsRegisteredUsers)
{
    prefs.setIgnoreList({user("x"), user("y", 2)});
    // The lists compare shared pointers, so equality means the very objects that
    // `userWithIdentity` returns, not the separate ones passed to the setter.
    EXPECT_EQ(prefs.ignoreList(), (QList<PrlUserPtr>{PrlUser::userWithIdentity(PrlIdentity::identityWithUserID("x", 0)),
                                                    PrlUser::userWithIdentity(PrlIdentity::identityWithUserID("y", 2))}));
    prefs.setObject(7, kPrlPrefKey_WebcamAllowList, prefs.appUserDomain());
    EXPECT_TRUE(prefs.webcamAllowList().isEmpty());

    // Without a stored profile the current user is the answer. The stored text ":3" has no user ID
    // and leads to the same fallback.
    PrlAppUser::currentAppUser().setCurrentUser(me);
    EXPECT_EQ(prefs.lastChatProfile(), me);
    prefs.setObject(":3", kPrlPrefKey_LastChatProfile, prefs.appUserDomain());
    EXPECT_EQ(prefs.lastChatProfile(), me);
    prefs.setLastChatProfile(user("alias"));
    EXPECT_EQ(prefs.lastChatProfile()->userID(), "alias");
    // The account object is shared by the whole process, so the user is taken out again for later
    // tests.
    PrlAppUser::currentAppUser().setCurrentUser(nullptr);
}
