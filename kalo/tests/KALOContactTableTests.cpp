/*
 * Drives one contact table through two kinds of news, group membership and heard presence, and
 * checks that neither disturbs the other. The first test walks two contacts through a sequence in
 * which each step builds on the state left by the one before. The second runs a table of cases,
 * each on a new table, and compares what is known of bob after one piece of news. Presence is read
 * back as an optional, so a contact never heard of differs from one that is known to be offline.
 */
#include "kalo/Records/KALOContactTable.h"

#include <gtest/gtest.h>

namespace {

KALOContactKey const bob{"bob", KALO_CloudOwn};
KALOContactKey const carol{"carol", KALO_CloudOwn};

KALOContactPresence presence(unsigned long long capabilities, bool online)
{
    // The third member is true in every value built here, so cases differ only in capabilities and
    // online state.
    return {capabilities, online, true};
}

}  // namespace

// One record carries both what the buddy list and what presence say: neither replaces the other.
TEST(KALOContactTable, GroupsAndPresenceOfOneContactLiveSideBySide)
{
    KALOContactTable table;
    table.hearPresence({{bob, presence(4, true)}, {carol, presence(8, true)}}, KALOPresenceNews::SignInList);
    EXPECT_FALSE(table.isBuddy(bob));  // heard of, but on no group
    table.replaceGroups({{bob, "Friends"}, {bob, "Work"}});
    ASSERT_TRUE(table.isBuddy(bob));
    EXPECT_EQ(table.groupsOf(bob)->first(), "Friends");
    EXPECT_EQ(table.presenceOf(bob)->capabilities, 4u);  // the new list keeps the presence

    table.removeFromGroup(bob, "Friends");
    table.removeFromGroup(bob, "Work");
    EXPECT_FALSE(table.isBuddy(bob));
    // Bob has now left both of his groups, yet the presence heard before he had any is still
    // there.
    EXPECT_TRUE(table.presenceOf(bob));

    table.forgetPresence();  // a new sign-in
    EXPECT_FALSE(table.presenceOf(bob));
    EXPECT_FALSE(table.presenceOf(carol));

    table.addToGroup(carol, "Friends");
    table.moveBetweenGroups(carol, "Friends", "Work");
    // Carol goes from Friends to Work, and Work then becomes Office, so reading Office below
    // proves both the move and the rename.
    table.renameGroup("Work", "Office");
    ASSERT_TRUE(table.isBuddy(carol));
    EXPECT_EQ(table.groupsOf(carol)->first(), "Office");
    table.forgetPresence();
    EXPECT_TRUE(table.isBuddy(carol));  // forgetting presence keeps the buddy list
}

TEST(KALOContactTable, EachKindOfPresenceNewsChangesWhatItShould)
{
    struct Case {
        char const* what;
        bool heardBefore;
        KALOPresenceNews news;
        // When this is false no presence is expected at all, and the two fields below are not
        // compared.
        bool known;
        unsigned long long capabilities;
        bool online;
    };
    // Before: capabilities 4, online, when heard of at all. The news: capabilities 8, offline.
    Case const cases[] = {
        {"the sign-in list's first record counts", true, KALOPresenceNews::SignInList, true, 4, true},
        {"the sign-in list tells of a new contact", false, KALOPresenceNews::SignInList, true, 8, false},
        {"an update replaces", true, KALOPresenceNews::Update, true, 8, false},
        {"an update tells of a new contact", false, KALOPresenceNews::Update, true, 8, false},
        {"capabilities change only the bits", true, KALOPresenceNews::Capabilities, true, 8, true},
        {"capabilities of a contact never heard of", false, KALOPresenceNews::Capabilities, false, 0, false},
        {"a sign-off keeps the bits", true, KALOPresenceNews::SignOff, true, 4, false},
        {"a sign-off of a contact never heard of", false, KALOPresenceNews::SignOff, false, 0, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        KALOContactTable table;
        // Bob is on a group in every case, so the cases that expect no presence also show that
        // membership alone does not create any.
        table.addToGroup(bob, "Friends");
        if (c.heardBefore)
            table.hearPresence({{bob, presence(4, true)}}, KALOPresenceNews::Update);
        table.hearPresence({{bob, presence(8, false)}}, c.news);
        std::optional<KALOContactPresence> const now = table.presenceOf(bob);
        ASSERT_EQ(now.has_value(), c.known);
        if (now) {
            EXPECT_EQ(now->capabilities, c.capabilities);
            EXPECT_EQ(now->online, c.online);
        }
    }
}
