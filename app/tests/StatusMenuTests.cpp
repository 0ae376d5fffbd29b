// The status menu: its items for a signed-out and a signed-in account, the invisible account's
// first items by the size of its visible-to list, cut titles, and the music, webcam and game items.

#include <gtest/gtest.h>

#include "app/Application/PrlStatusMenu.h"
#include "app/tests/ModelFixture.h"

namespace {

// The preferences and the registry come from the ModelFixture base, so they exist before the
// account and the sources below, which are built from them.
class StatusMenuTest : public ::testing::Test, public ModelFixture {
protected:
    StatusMenuTest()
    {
        // Signs the account in first, because the preferences then take their current user from
        // it.
        account.setCurrentUser(registry.userWithID(QStringLiteral("me"), 0));
        prefs.setCurrentUser(account.currentUser());
    }
    // Flattens a menu to its titles, with "-" for a separator, so that order and grouping can be
    // compared as one list. Null means the signed-in account. The menu is freed on return and the
    // strings remain.
    QStringList titles(PrlAppUser const* forAccount = nullptr)
    {
        std::unique_ptr<appframe::Menu> const menu(
            PrlStatusMenu::statusMenuForAppUser(forAccount ? forAccount : &account, sources, nullptr, "setStatus:"));
        QStringList list;
        for (appframe::MenuItem* item : menu->items())
            list << (item->isSeparator() ? QStringLiteral("-") : item->title());
        return list;
    }
    PrlAppUser account{prefs, registry, false};
    // Starts with no track, no webcam broadcast and no game; a test that wants their items fills
    // these in before it builds a menu.
    PrlStatusMenuSources sources{prefs, registry, {}, false, {}};
};

} // namespace

TEST_F(StatusMenuTest, SignedOutOffersAvailableAndOfflineOnly)
{
    // Never given a current user, which is what makes it signed out; it shares the preferences and
    // registry with the signed-in account.
    PrlAppUser signedOut{prefs, registry, false};
    EXPECT_EQ(titles(&signedOut), (QStringList{"Available", "Offline"}));
}

TEST_F(StatusMenuTest, SignedInListsTheStatusesInTheirGroups)
{
    prefs.addRecentCustomStatusStorageString(PrlStatus::customStatusWithDndFlag(0, QStringLiteral("older"), 0).customStatusStorageString());
    // Added last, so it comes first: it moves up directly under "Available", although its dnd flag
    // is set, while the older one stays further down.
    prefs.addRecentCustomStatusStorageString(PrlStatus::customStatusWithDndFlag(1, QStringLiteral("newest"), 0).customStatusStorageString());
    QStringList const menu = titles();
    // Stops the test on a short menu, because the fixed indexes below would read outside the list.
    ASSERT_GE(menu.size(), 14);
    EXPECT_EQ(menu.mid(0, 2), (QStringList{"Available", "newest"}));
    EXPECT_EQ(menu[2], "-");
    EXPECT_EQ(menu[3], QStringLiteral("\u266B Current music track"));
    EXPECT_EQ(menu[4], "-");
    // indexOf() gives -1 for a missing title. That could match here only if "New Status Message…"
    // stood first, and the check above has already found "Available" there.
    EXPECT_EQ(menu.indexOf("older"), menu.indexOf(QStringLiteral("New Status Message\u2026")) - 1);
    EXPECT_EQ(menu.mid(menu.size() - 4), (QStringList{"-", PrlStatus::statusWithCode(PrlStatus::Invisible).displayString(), "-",
                                                     PrlStatus::statusWithCode(PrlStatus::Offline).displayString()}));
}

TEST_F(StatusMenuTest, AnInvisibleAccountOffersToAppearToItsVisibleToList)
{
    account.setIsInvisible(true);
    struct Case {
        QStringList visibleTo;
        // The titles the menu must begin with; what follows them is not compared as a whole.
        QStringList first;
    } const cases[] = {
        {{}, {"Available"}},
        {{"ann"}, {"Appear Online to Everyone", "Available to 1 contact"}},
        {{"ann", "ben", "cy"}, {"Appear Online to Everyone", "Available to 3 contacts"}},
    };
    for (Case const& c : cases) {
        QList<PrlUserPtr> users;
        for (QString const& id : c.visibleTo)
            users << registry.userWithID(id, 0);
        registry.setVisibleToList(users);
        EXPECT_EQ(titles().mid(0, c.first.size()), c.first) << c.visibleTo.size();
        // The item after the expected ones must not be a contact item, which for an empty list is
        // the place where one would appear. value() gives an empty string past the end where
        // indexing would fail.
        EXPECT_NE(titles().value(c.first.size()), QStringLiteral("Available to 1 contact"));
    }
}

TEST_F(StatusMenuTest, ItemsCarryTheirStatusAndCutLongTitles)
{
    // The limit is 40 characters of message: 40 stay whole, while 41 are cut to 40 plus an
    // ellipsis, which makes the title 41 long again.
    struct Case {
        QString message;
        QString title;
    } const cases[] = {
        {QString(40, u'x'), QString(40, u'x')},
        {QString(41, u'x'), QString(40, u'x') + QChar(0x2026)},
    };
    for (Case const& c : cases) {
        PrlStatus const status = PrlStatus::customStatusWithDndFlag(0, c.message, 0);
        std::unique_ptr<appframe::MenuItem> const item(PrlStatusMenu::menuItemForStatus(status, nullptr, "setStatus:", {}));
        EXPECT_EQ(item->title(), c.title);
        // The cut touches the title alone; the item carries the full status for the action to use.
        EXPECT_EQ(item->representedObject().value<PrlStatus>(), status);
    }
    PrlStatus const web = PrlStatus::customStatusWithDndFlag(0, QStringLiteral("see www.example.org now"), 0);
    std::unique_ptr<appframe::MenuItem> const link(PrlStatusMenu::menuItemForStatus(web, nullptr, "setStatus:", {}));
    // For a message with a link the tool tip begins with a quotation mark and contains the
    // address.
    EXPECT_TRUE(link->toolTip().startsWith(QStringLiteral("\"")));
    EXPECT_TRUE(link->toolTip().contains(QStringLiteral("www.example.org")));
}

TEST_F(StatusMenuTest, MusicWebcamAndGameItemsFollowTheirSources)
{
    sources.playingTrack = QStringLiteral("Artist - Song");
    sources.webcamBroadcasting = true;
    PrlStatus game = PrlStatus::customStatusWithDndFlag(0, QStringLiteral("Playing chess"), PrlStatus::GameLink);
    sources.gameStatus = game;
    QStringList const menu = titles();
    // From index 1 on: the separator, then the track in place of "Current music track", then the
    // webcam and game items, in that order.
    EXPECT_EQ(menu.mid(1, 4), (QStringList{"-", QStringLiteral("\u266B Artist - Song"), PrlStatus::webcamStatus().displayString(),
                                          game.displayString()}));
    // Built a second time because titles() keeps nothing but strings and the tag is needed here.
    // The menu must stay alive while its items are read.
    std::unique_ptr<appframe::Menu> const built(PrlStatusMenu::statusMenuForAppUser(&account, sources, nullptr, "setStatus:"));
    EXPECT_EQ(built->items()[2]->tag(), PrlStatus::MusicLink);
}
