// The people picker and the profile editor, offscreen: friends offered by the typed text in name
// order, the delegate's say, a typed ID taken when no friend is chosen, the modal run confirmed
// and cancelled; profiles switched on and off through the bridge with the primary kept on.

#include <gtest/gtest.h>

#include <QTimer>

#include "app/FriendList/PrlPeoplePicker.h"
#include "app/FriendList/PrlProfilesManager.h"
#include "app/tests/ModelFixture.h"

namespace {

class PeoplePickerTest : public ::testing::Test, public ModelFixture {
public:
    PeoplePickerTest()
    {
        for (auto [id, name] : {std::pair{"bob", "<b>Bob</b>"}, {"carl", ""}, {"anna", "Zed"}}) {
            PrlUserPtr const user = registry.userWithID(id, 0);
            user->setPrettyName(name);
            registry.addFriend(user);
        }
        registry.userWithID("dora", 0);  // known, not a friend
    }
    static QStringList rows(PrlPeoplePicker const& picker)
    {
        QStringList texts;
        for (int row = 0; row < picker.peopleList()->count(); ++row)
            texts << picker.peopleList()->item(row)->text();
        return texts;
    }
};

TEST_F(PeoplePickerTest, StartsWithTheGivenFriendChosenWhenItIsOffered)
{
    PrlPeoplePicker picker("New Instant Message", registry);
    EXPECT_FALSE(picker.chooseUser(registry.userWithID("dora", 0))) << "not a friend: not offered";
    EXPECT_EQ(picker.targetUser(), nullptr);
    ASSERT_TRUE(picker.chooseUser(registry.userWithID("carl", 0)));
    EXPECT_EQ(picker.targetUser(), registry.userWithID("carl", 0));
    EXPECT_TRUE(picker.chooseButton()->isEnabled());
}

struct NotCarl : PrlPeoplePickerDelegate {
    bool peoplePickerShouldOfferUser(PrlPeoplePicker&, PrlUser const& user) override { return user.userID() != "carl"; }
};

TEST_F(PeoplePickerTest, OffersTheFriendsOfTheTypedTextAndTakesATypedID)
{
    PrlPeoplePicker picker("New Instant Message", registry);
    EXPECT_EQ(picker.objectName(), "PeoplePicker");
    EXPECT_EQ(picker.windowTitle(), "New Instant Message");
    EXPECT_EQ(rows(picker), (QStringList{"<b>Bob</b> (bob)", "carl", "Zed (anna)"}));  // by name, as plain text
    EXPECT_EQ(picker.targetUser(), nullptr);
    EXPECT_FALSE(picker.chooseButton()->isEnabled());

    struct Case {
        char const* typed;
        QStringList rows;
        QString target;  // empty: none
    };
    Case const cases[] = {
        {"A", {"carl", "Zed (anna)"}, "a"},  // names and IDs ignoring case; with no row chosen, the typed ID
        {"zed", {"Zed (anna)"}, "anna"},     // the one row is chosen
        {"Dora", {}, "dora"},                // not a friend: the typed ID's user
        {"!!!", {}, ""},                     // nothing valid typed
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.typed);
        picker.searchField()->setText(c.typed);
        EXPECT_EQ(rows(picker), c.rows);
        PrlUserPtr const target = picker.targetUser();
        EXPECT_EQ(target ? target->userID() : QString(), c.target);
        EXPECT_EQ(picker.chooseButton()->isEnabled(), target != nullptr);
    }
    EXPECT_EQ(registry.friendWithID("dora", 0), nullptr);

    NotCarl delegate;
    picker.setDelegate(&delegate);
    picker.searchField()->clear();
    EXPECT_EQ(rows(picker), (QStringList{"<b>Bob</b> (bob)", "Zed (anna)"}));
}

TEST_F(PeoplePickerTest, TheModalRunSaysWhetherAChoiceWasConfirmedAndClosesThePanel)
{
    for (bool const confirm : {true, false}) {
        SCOPED_TRACE(confirm);
        PrlPeoplePicker picker("Choose", registry);
        QTimer::singleShot(0, &picker, [&] {
            picker.searchField()->setText("carl");
            if (confirm)
                picker.chooseButton()->click();
            else
                picker.reject();
        });
        EXPECT_EQ(picker.runModalPicker(), confirm);
        EXPECT_FALSE(picker.isVisible());
        EXPECT_EQ(picker.targetUser(), registry.userWithID("carl", 0));
    }
}

struct RecordingProfiles : PrlProfileRequests {
    QStringList sent;
    void activateProfile(PrlIdentityPtr const& profile) override { sent << "on " + profile->userID(); }
    void deactivateProfile(PrlIdentityPtr const& profile) override { sent << "off " + profile->userID(); }
};

TEST_F(PeoplePickerTest, TheProfileEditorSwitchesProfilesThroughTheBridgeAndKeepsThePrimaryOn)
{
    PrlAppUser account{prefs, registry, false};
    PrlUserPtr const alice = registry.userWithID("alice", 0);
    PrlUserPtr const work = registry.userWithID("alice_work", 0);
    account.setPrimaryUser(alice);
    account.setProfiles({alice, work});
    RecordingProfiles requests;
    PrlProfilesManager profiles(account, &requests);
    profiles.showEditor();
    ASSERT_NE(profiles.window(), nullptr);
    EXPECT_TRUE(profiles.window()->isVisible());
    QCheckBox* const primary = profiles.switchForProfile(alice);
    QCheckBox* const other = profiles.switchForProfile(work);
    ASSERT_TRUE(primary && other);
    EXPECT_TRUE(primary->isChecked());
    EXPECT_FALSE(primary->isEnabled());
    EXPECT_TRUE(other->isChecked());

    other->setChecked(false);
    other->setChecked(true);
    other->setChecked(false);
    EXPECT_EQ(requests.sent, (QStringList{"off alice_work", "on alice_work", "off alice_work"}));
    EXPECT_FALSE(profiles.isActive(work));

    // Shown again (after a new profile came), the switches say what was asked.
    PrlUserPtr const home = registry.userWithID("alice_home", 0);
    account.setProfiles({alice, work, home});
    requests.sent.clear();
    profiles.showEditor();
    ASSERT_NE(profiles.switchForProfile(home), nullptr);
    EXPECT_FALSE(profiles.switchForProfile(work)->isChecked());
    EXPECT_FALSE(profiles.switchForProfile(home)->isChecked());
    EXPECT_TRUE(requests.sent.isEmpty());  // filling the switches asks nothing
}

// Before the server lists any profile the editor shows the primary one, on and fixed.
TEST_F(PeoplePickerTest, TheProfileEditorListsThePrimaryProfileBeforeTheServerListsAny)
{
    PrlAppUser account{prefs, registry, false};
    PrlUserPtr const alice = registry.userWithID("alice", 0);
    account.setPrimaryUser(alice);
    RecordingProfiles requests;
    PrlProfilesManager profiles(account, &requests);
    profiles.showEditor();
    QCheckBox* const primary = profiles.switchForProfile(alice);
    ASSERT_NE(primary, nullptr) << "no profile listed";
    EXPECT_TRUE(primary->isChecked());
    EXPECT_FALSE(primary->isEnabled());
}

} // namespace
