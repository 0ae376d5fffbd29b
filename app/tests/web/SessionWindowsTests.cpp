// The program's discussion windows as the sign-in, sign-out and quit tidy them: the views of
// identities the account no longer owns go, the text entries hide after sign-out and show again;
// and the window of a discussion found for its notifiers.

#include <gtest/gtest.h>

#include <QTabWidget>

#include "app/Application/PrlDiscussionRegistry.h"
#include "app/Conversations/Views/PrlAutoResizingTextInput.h"
#include "app/Conversations/Views/PrlDiscussionView.h"
#include "app/tests/DiscussionFixture.h"
#include "app/tests/web/DiscussionViewFakes.h"

namespace {

class SessionWindowsTest : public DiscussionFixture {
protected:
    SessionWindowsTest()
    {
        PrlDiscussionViewServices::setShared(&services);
        prefs.setCurrentUser(me);
        prefs.setObject(true, kPrlPrefKey_EnableTabbedMessaging, prefs.appDomain());
    }
    ~SessionWindowsTest() override { PrlDiscussionViewServices::setShared(nullptr); }

    // A conversation of the identity with the peer (a friend, whom no setting ignores), shown in
    // the tabbed window.
    PrlDiscussionView* shown(PrlUserPtr const& identity, QString const& peer)
    {
        PrlUserPtr const contact = user(peer);
        contact->setIsFriend(true);
        auto const conversation = conversationWith(contact);
        conversation->setIdentity(identity);
        registryOfDiscussions.addDiscussion(conversation);
        PrlDiscussionView* const view = discussionWindows.viewForDiscussion(conversation);
        view->bringToFront();
        return view;
    }
    static bool entryShown(PrlDiscussionView* view) { return !view->textInput()->isReadOnly(); }

    FakeViewServices services{prefs, standard};
    PrlDiscussionWindowsController discussionWindows;
    PrlDiscussionRegistry registry{discussionWindows, &windows.badge};
};

TEST_F(SessionWindowsTest, SignOutHidesTheEntriesAndTheNextSignInKeepsOnlyTheOwnedIdentitiesViews)
{
    PrlDiscussionView* const mine = shown(me, QStringLiteral("ann"));
    shown(user(QStringLiteral("old_profile")), QStringLiteral("bob"));
    ASSERT_EQ(discussionWindows.viewCount(), 2u);
    EXPECT_EQ(registry.windowForDiscussion(mine->discussionModel()), mine->windowController()->window());
    QObject other;
    EXPECT_EQ(registry.windowForDiscussion(&other), nullptr) << "not a discussion";

    registry.cleanUpWindowsForLogoff();
    EXPECT_FALSE(entryShown(mine));
    registry.cleanUpOrphanedWindows({user(QStringLiteral("work")), me});
    EXPECT_EQ(discussionWindows.viewCount(), 1u);
    EXPECT_EQ(discussionWindows.discussionWindows().front()->discussionViews(), QList<PrlDiscussionView*>{mine});
    EXPECT_TRUE(entryShown(mine));

    registry.cleanUpOrphanedWindows({});  // an account that owns none of them: the window empties
    EXPECT_EQ(discussionWindows.viewCount(), 0u);
}

TEST_F(SessionWindowsTest, TabsShowTheContactsPresenceAndTheWindowMenuItsPicture)
{
    appframe::Menu windowMenu;
    discussionWindows.attachMenus(nullptr, &windowMenu);
    PrlDiscussionView* const view = shown(me, QStringLiteral("ann"));
    QTabWidget* const tabs = discussionWindows.discussionWindows().front()->tabView();
    auto const tabPicture = [&] { return tabs->tabIcon(tabs->indexOf(view->view())).pixmap(16, 16).toImage(); };
    PrlUserPtr const ann = static_cast<PrlConversation*>(view->discussionModel())->targetUser();
    ann->setIsOnline(false);
    QImage const offline = tabPicture();
    ASSERT_FALSE(offline.isNull());
    ann->setIsOnline(true);
    ann->setStatus(PrlStatus::statusWithCode(PrlStatus::Busy));
    EXPECT_NE(tabPicture(), offline) << "the tab follows the contact's presence";

    windowMenu.update();
    auto const items = windowMenu.items();
    auto const listed = std::ranges::find_if(items, [](appframe::MenuItem* item) { return item->title() == QStringLiteral("ann"); });
    ASSERT_NE(listed, items.end());
    EXPECT_FALSE((*listed)->icon().isNull()) << "the contact's small picture";
    discussionWindows.attachMenus(nullptr, nullptr);
}

} // namespace
