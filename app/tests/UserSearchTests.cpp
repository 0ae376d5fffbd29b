// The user search: the users it offers from the registry and the recent searches under each
// limit, the typed text as new contacts, and the rows' texts through a search field.

#include <gtest/gtest.h>

#include "app/PrlSearchField/PrlUserSearchController.h"
#include "app/tests/ControlsFixture.h"
#include "app/tests/ModelFixture.h"

namespace {

class UserSearch : public ::testing::Test, public ModelFixture, public ControlsFixture {
protected:
    // Goes through the registry, so the friend is the shared user that the controller finds there.
    // An empty `pretty` leaves the user to be shown by ID.
    PrlUserPtr friendNamed(QString const& id, QString const& pretty)
    {
        PrlUserPtr const user = registry.userWithID(id, 0);
        user->setPrettyName(pretty);
        registry.addFriend(user);
        return user;
    }
    QStringList ids(QList<PrlUserPtr> const& users)
    {
        QStringList result;
        for (PrlUserPtr const& user : users)
            result << user->identity()->stringValue();
        return result;
    }
    // Asks the controller, as the field's data source, for the contacts made from the typed text,
    // and reduces each entry to its identity as "id:network".
    QStringList entries(QString const& text)
    {
        QStringList result;
        for (QVariant const& entry : controller.temporaryObjects(field, text))
            result << entry.toMap().value("identity").value<PrlIdentityPtr>()->stringValue();
        return result;
    }
    PrlUserSearchController controller{prefs, registry};
    PrlSearchField field;
};

} // namespace

TEST_F(UserSearch, ListsRecentUsersFriendsAndMobileContacts)
{
    PrlUserPtr const ann = friendNamed("ann", "Ann");
    PrlUserPtr const bob = friendNamed("bob", "");
    // The registry normalises the ID, so this user appears below as "+1555:0", without the space.
    PrlUserPtr const mobile = registry.userWithID("+1 555", 0);
    ann->setMobileUser(mobile);
    PrlUserPtr const live = registry.userWithID("eve@live.com", 2);
    prefs.setCurrentUser(registry.userWithID("me", 0));
    prefs.setEnableRecentUserSearches(true);
    // Bob is both a recent search and a friend, which tests that he is listed once. Eve is known
    // only from the recent searches.
    prefs.setRecentUserSearches({live, bob});
    ASSERT_EQ(ids(prefs.recentUserSearches()), (QStringList{"eve@live.com:2", "bob:0"}));
    QStringList const friends = ids(registry.allFriends());  // in the registry's order
    ASSERT_EQ(friends.size(), 2);

    struct Case {
        char const* what;
        bool orvane, mobileOnly;
        QStringList users;
    };
    // Without a limit the order is recent searches, friends, then mobile contacts, with bob
    // dropped from the first part. The own-network limit removes eve on network 2 and the mobile
    // contact. Both limits together leave nobody.
    Case const cases[] = {
        {"no limit: bob once, among the friends", false, false, QStringList{"eve@live.com:2"} + friends + QStringList{"+1555:0"}},
        {"own network", true, false, friends},
        {"mobile", false, true, {"+1555:0"}},
        {"both", true, true, {}},
    };
    for (Case const& c : cases) {
        controller.setOnlyShowsOrvane(c.orvane);
        controller.setOnlyShowsMobile(c.mobileOnly);
        EXPECT_EQ(ids(controller.users()), c.users) << c.what;
    }
    // Eve came only from the recent searches, so she disappears while the friends and the mobile
    // contact stay.
    prefs.setEnableRecentUserSearches(false);
    controller.setOnlyShowsOrvane(false);
    controller.setOnlyShowsMobile(false);
    EXPECT_EQ(ids(controller.users()), friends + QStringList{"+1555:0"});
    controller.setUsers({live});
    controller.setOnlyShowsOrvane(true);
    EXPECT_EQ(ids(controller.users()), (QStringList{"eve@live.com:2"})) << "a fixed list is not limited";
}

TEST_F(UserSearch, OffersTheTypedTextOnEachNetworkAndNamesRows)
{
    struct Case {
        char const* what;
        bool orvane, mobileOnly;
        char const* text;
        QStringList entries;
    };
    // Text with an @ may belong to any network and gives one entry for each, in the order 0, 2, 1,
    // 9. Other text is offered on network 0 alone. Under the mobile limit a number keeps its typed
    // punctuation, and the letter in "555a" rules it out.
    Case const cases[] = {
        {"no @", false, false, "zed", {"zed:0"}},
        {"with @", false, false, "z@x.org", {"z@x.org:0", "z@x.org:2", "z@x.org:1", "z@x.org:9"}},
        {"own network", true, false, "z@x.org", {"z@x.org:0"}},
        {"a phone number", false, true, "+1 (555) 12-34", {"+1 (555) 12-34:0"}},
        {"not a number", false, true, "555a", {}},
    };
    for (Case const& c : cases) {
        controller.setOnlyShowsOrvane(c.orvane);
        controller.setOnlyShowsMobile(c.mobileOnly);
        EXPECT_EQ(entries(c.text), c.entries) << c.what;
    }

    PrlUserPtr const ann = friendNamed("ann", "Ann Lee");
    PrlUserPtr const bob = friendNamed("bob", "");
    PrlUserPtr const sms = registry.userWithID("+1555", 0);
    sms->setPrettyName("Mum");
    QString const id = "identity.userID", pretty = "prettyName";
    // In the ID column the ID comes first with the name in brackets, or stands alone when there is
    // no name. In the name column a phone contact shows its number in brackets, while ann shows
    // just her display name.
    EXPECT_EQ(controller.objectValueForFilteredObject(field, QVariant::fromValue(ann), id), "ann (Ann Lee)");
    EXPECT_EQ(controller.objectValueForFilteredObject(field, QVariant::fromValue(bob), id), "bob");
    EXPECT_EQ(controller.objectValueForFilteredObject(field, QVariant::fromValue(sms), pretty), "Mum (+1555)");
    EXPECT_EQ(controller.objectValueForFilteredObject(field, QVariant::fromValue(ann), pretty), ann->displayName());

    // Through the field: a user found by the ID ranks below those found by the name.
    friendNamed("leo", "Zed");
    // The two friends mirror each other: "zed" is the name of leo and the ID of the other, so one
    // search finds both, each by a different column.
    friendNamed("zed", "Lou");
    // The loop above leaves `controller` limited to mobile contacts, which would shut out both
    // friends, so the field gets a controller of its own as delegate and data source.
    auto const source = std::make_shared<PrlUserSearchController>(prefs, registry);
    field.setDelegate(source.get());
    field.setDataSource(source);
    field.setText("zed");
    ASSERT_EQ(field.matchCount(), 2);
    EXPECT_EQ(field.descriptionForRow(0).string(), "Zed");
    EXPECT_EQ(field.descriptionForRow(1).string(), "zed (Lou)");
    // The match count covers the two registered users only, so the typed text is reached at a row
    // beyond it.
    EXPECT_EQ(field.descriptionForRow(3).string(), "zed") << "the typed text as a new contact";
}
