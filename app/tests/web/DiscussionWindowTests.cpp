// The discussion windows and their bookkeeping, offscreen: one view per discussion, placement by
// the messaging mode and the switches between modes, titles, the unread badge, tab order,
// toolbars per kind, the buzz shake on the manual clock, closing, and the decline sheet.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMouseEvent>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextCursor>

#include <algorithm>
#include <cmath>

#include "app/Conversations/Views/PrlChatView.h"
#include "app/Conversations/Model/PrlConference.h"
#include "app/Conversations/Views/PrlConversationView.h"
#include "app/Conversations/Windows/PrlDiscussionWindowsController.h"
#include "app/Network/PrlNetworkStatusHelper.h"
#include "app/UI/PrlAlert.h"
#include "app/tests/DiscussionFixture.h"
#include "app/tests/web/DiscussionViewFakes.h"
#include "app/tests/web/WebModuleViews.h"
#include "platform/appframe/Fonts.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/Pasteboard.h"
#include "platform/appframe/testing/Dropping.h"
#include "platform/appframe/testing/AppTesting.h"

namespace {

// Fixture for the tests below: it adds the window bookkeeping and fake view services to the users,
// registry, preferences, archive and request log that come from DiscussionFixture. Each test
// starts in tabbed mode with "me" as the current user. Tests that need one window per discussion
// call setTabbed(false) themselves, before showing the views it concerns.
class DiscussionWindowTest : public DiscussionFixture {
protected:
    DiscussionWindowTest()
    {
        PrlDiscussionViewServices::setShared(&services);
        prefs.setCurrentUser(me);
        setTabbed(true);
        // Badge changes made by the bookkeeping land in windows.badge, which the badge test sets
        // and reads directly.
        bookkeeping.setMessagesBadge(&windows.badge);
    }
    // The body runs before any member is destroyed, so the shared pointer is cleared while
    // services still exists and never outlasts the object it points to.
    ~DiscussionWindowTest() override { PrlDiscussionViewServices::setShared(nullptr); }

    // Writes the preference only. Windows already open keep their tabs until
    // kTabbedMessagingModeChanged is posted, so a test can tell the effect of the preference from
    // that of the switch.
    void setTabbed(bool tabbed) { prefs.setObject(tabbed, kPrlPrefKey_EnableTabbedMessaging, prefs.appDomain()); }
    // Makes and registers a conversation but no view; show() does that. The shown name is the id
    // in upper case, so opened("ann") gives a tab labelled "ANN", the form the layouts are
    // compared with.
    std::shared_ptr<PrlConversation> opened(QString const& id)
    {
        PrlUserPtr const peer = user(id);
        peer->setPrettyName(id.toUpper());
        auto const conversation = conversationWith(peer);
        registryOfDiscussions.addDiscussion(conversation);
        return conversation;
    }
    // Makes the view on the first call and returns the same one afterwards, so tests also use it
    // to look up an existing view.
    PrlDiscussionView* show(PrlDiscussionPtr const& discussion) { return bookkeeping.viewForDiscussion(discussion); }
    // Labels in bar order, so a comparison checks the order of the tabs as well as their names.
    static QStringList tabs(PrlDiscussionWindowController& window)
    {
        QStringList labels;
        for (int i = 0; i < window.tabView()->count(); ++i)
            labels << window.tabView()->tabText(i);
        return labels;
    }
    // One inner list per window, in the order discussionWindows() gives. {{"ANN", "BOB"}, {"CY"}}
    // means two windows, the first with two tabs, so a single comparison covers grouping, tab
    // order and window order.
    QList<QStringList> layout() const
    {
        QList<QStringList> all;
        for (PrlDiscussionWindowController* window : bookkeeping.discussionWindows())
            all << tabs(*window);
        return all;
    }

    // Declared before bookkeeping on purpose: members are built in this order and destroyed in
    // reverse, so the services outlive the controller and the views it holds.
    FakeViewServices services{prefs, standard};
    PrlDiscussionWindowsController bookkeeping;
};

TEST_F(DiscussionWindowTest, ViewsArePlacedByTheModeAndTheSwitchesGatherOrSplitThem)
{
    auto const a = opened("ann"), b = opened("bob"), c = opened("cy");
    PrlDiscussionView* const first = show(a);
    EXPECT_EQ(show(a), first);
    EXPECT_NE(dynamic_cast<PrlConversationView*>(first), nullptr);
    show(b);
    EXPECT_EQ(layout(), (QList<QStringList>{{"ANN", "BOB"}}));
    // With only the preference changed, the next new view gets a window of its own while ANN and
    // BOB stay together.
    setTabbed(false);
    show(c);
    EXPECT_EQ(layout(), (QList<QStringList>{{"ANN", "BOB"}, {"CY"}}));

    // The notification carries the new mode in its user info. The preference already holds the
    // same value, so the two agree whichever one a handler reads.
    QVariantMap const off{{QStringLiteral("tabbedMessaging"), false}};
    appframe::NotificationCenter::defaultCenter().post(PrlDiscussionWindowsController::kTabbedMessagingModeChanged, {}, off);
    EXPECT_EQ(layout(), (QList<QStringList>{{"ANN"}, {"BOB"}, {"CY"}}));
    setTabbed(true);
    QVariantMap const on{{QStringLiteral("tabbedMessaging"), true}};
    appframe::NotificationCenter::defaultCenter().post(PrlDiscussionWindowsController::kTabbedMessagingModeChanged, {}, on);
    // Gathering keeps the order of the windows: ANN, BOB and CY become tabs from left to right.
    EXPECT_EQ(layout(), (QList<QStringList>{{"ANN", "BOB", "CY"}}));
    // No discussion ended on the way.
    EXPECT_EQ(registryOfDiscussions.discussions().size(), 3);
    EXPECT_EQ(bookkeeping.viewCount(), 3u);
}

TEST_F(DiscussionWindowTest, TitlesAndTheTabBarFollowTheMode)
{
    auto const a = opened("ann");
    PrlDiscussionWindowController& window = *bookkeeping.defaultWindowController();
    show(a)->bringToFront();
    EXPECT_EQ(window.window()->windowTitle(), "Message Window: ANN");
    EXPECT_FALSE(window.tabView()->tabBar()->isHidden());
    // Changing the preference redraws nothing here; the two update calls below apply the new mode
    // to the window that is already open.
    setTabbed(false);
    window.updateWindowTitle();
    window.updateTabBarVisibility();
    EXPECT_EQ(window.window()->windowTitle(), "ANN");
    EXPECT_TRUE(window.tabView()->tabBar()->isHidden());
    // A percent sign and angle brackets must come through literally: the name is neither a format
    // pattern nor markup once it reaches the title.
    a->targetUser()->setPrettyName(QStringLiteral("100% <b>Ann</b>"));
    window.updateWindowTitle();
    EXPECT_EQ(window.window()->windowTitle(), "100% <b>Ann</b>");
}

// A text conversation reads as its number's display form, unless the number has a name, and its
// toolbar offers nothing a phone cannot take: no webcam, file or conference.
TEST_F(DiscussionWindowTest, ATextConversationIsTitledByItsFormattedNumberAndOffersNoWebcam)
{
    auto const friendly = opened("ann");
    auto const texted = conversationWith(PrlUser::initWithIdentity(PrlIdentity::identityWithPhoneNumber("+14155550182", {})));
    // Everything after this depends on the contact being a text one, so the test stops here if the
    // phone number identity does not make it so.
    ASSERT_TRUE(texted->targetUser()->isSMS());
    registryOfDiscussions.addDiscussion(texted);
    PrlDiscussionView* const talk = show(friendly);
    PrlDiscussionView* const text = show(texted);
    PrlDiscussionWindowController& window = *bookkeeping.defaultWindowController();
    // Reads whichever toolbar is shown at the time of the call, so each call has to follow the
    // bringToFront() of the tab it is about.
    auto const shownItems = [&] {
        QStringList identifiers;
        for (appframe::ToolbarItem* item : window.shownToolbar()->items())
            identifiers << item->itemIdentifier();
        return identifiers;
    };

    talk->bringToFront();
    // Kept for the comparison further down, after the text conversation's toolbar has taken its
    // turn in the same window.
    QStringList const friendItems = shownItems();
    EXPECT_TRUE(friendItems.contains("WebcamItem")) << friendItems.join(", ").toStdString();
    text->bringToFront();
    EXPECT_EQ(window.window()->windowTitle(), "Message Window: +1 (415) 555-0182");
    EXPECT_EQ(tabs(window), QStringList({"ANN", "+1 (415) 555-0182"}));
    ASSERT_NE(window.shownToolbar(), nullptr);
    QStringList const textItems = shownItems();
    EXPECT_TRUE(textItems.contains("CallItem")) << textItems.join(", ").toStdString();
    // Each item is checked twice: it must be absent from the toolbar as shown, and also from the
    // identifiers the view allows, or it could still be added by customizing.
    for (char const* offered : {"WebcamItem", "SendFileItem", "ConferenceItem"}) {
        EXPECT_FALSE(textItems.contains(offered)) << offered;
        EXPECT_FALSE(text->allowedItemIdentifiers(*window.shownToolbar()).contains(offered)) << offered;
    }
    talk->bringToFront();
    EXPECT_EQ(shownItems(), friendItems) << "the friend's toolbar lost items while the text's was shown";

    // Every number reads in its country's grouping, as the North American one does.
    auto const french = conversationWith(PrlUser::initWithIdentity(PrlIdentity::identityWithPhoneNumber("+33612345678", {})));
    registryOfDiscussions.addDiscussion(french);
    show(french)->bringToFront();
    EXPECT_EQ(window.window()->windowTitle(), "Message Window: +33 6 12 34 56 78");

    // Outside tabbed mode the title is the bare name without the "Message Window: " prefix, and a
    // name given to the number replaces its formatted digits. Bringing the view to front is enough
    // to refresh the title.
    setTabbed(false);
    texted->targetUser()->setPrettyName(QStringLiteral("Mum"));
    text->bringToFront();
    EXPECT_EQ(window.window()->windowTitle(), "Mum");
}

TEST_F(DiscussionWindowTest, SelectingATabLowersTheBadgeByItsUnreadAndMarksThemRead)
{
    auto const a = opened("ann"), b = opened("bob");
    // ANN is selected first, so that the messages for BOB arrive behind another tab and count as
    // unread.
    show(a)->bringToFront();
    PrlDiscussionView* const second = show(b);
    b->addNewIncomingMessage(incoming(b->targetUser(), QStringLiteral("one")));
    b->addNewIncomingMessage(incoming(b->targetUser(), QStringLiteral("two")));
    // objectCount() stands for the unread messages of the view here: two came in and none has been
    // seen.
    ASSERT_EQ(second->objectCount(), 2);
    // A value higher than BOB's own unread count shows that selecting the tab subtracts and does
    // not reset: 5 - 2 leaves 3.
    windows.badge.setValue(5);
    PrlDiscussionWindowController& window = *bookkeeping.defaultWindowController();
    window.selectNextDiscussion();
    EXPECT_EQ(window.currentDiscussionView(), second);
    EXPECT_EQ(windows.badge.value(), 3);
    EXPECT_EQ(second->objectCount(), 0);
    // The selected view brought to front again: what came since is read too.
    b->addNewIncomingMessage(incoming(b->targetUser(), QStringLiteral("three")));
    // The view is already the current one, so no tab changes; bringing it to front must clear the
    // count all the same.
    second->bringToFront();
    EXPECT_EQ(window.currentDiscussionView(), second);
    EXPECT_EQ(second->objectCount(), 0);

    // Next and previous wrap around.
    window.selectNextDiscussion();
    // With two tabs, going forward from index 1 wraps to 0, and going back from 0 wraps to 1.
    EXPECT_EQ(window.tabView()->currentIndex(), 0);
    window.selectPreviousDiscussion();
    EXPECT_EQ(window.tabView()->currentIndex(), 1);
}

TEST_F(DiscussionWindowTest, EachKindOfTabShowsItsOwnToolbar)
{
    auto const a = opened("ann");
    // The conference is built around ann, who also has a conversation tab, so the two tabs differ
    // in kind and not in the person behind them.
    auto const room = std::make_shared<PrlConference>(PrlRoomIdentity::identityWithRoomName(QStringLiteral("room-1")), a->targetUser());
    room->setIdentity(me);
    registryOfDiscussions.addDiscussion(room);
    PrlDiscussionView* const talk = show(a);
    PrlDiscussionView* const group = show(room);
    PrlDiscussionWindowController& window = *bookkeeping.defaultWindowController();
    group->bringToFront();
    ASSERT_NE(window.shownToolbar(), nullptr);
    EXPECT_EQ(window.shownToolbar()->identifier(), "Conference3");
    EXPECT_NE(dynamic_cast<PrlConferenceView*>(group), nullptr);
    talk->bringToFront();
    EXPECT_EQ(window.shownToolbar()->identifier(), "Conversation3");
    // The shown toolbar must answer to the view now in front. Looking it up by identifier has to
    // give that same object, not a second toolbar of the same kind.
    EXPECT_EQ(window.shownToolbar()->delegate(), talk);
    EXPECT_EQ(window.toolbarWithIdentifier("Conversation3"), window.shownToolbar());

    // A chat room's tab is the chat view, which also answers the room's join-error bar.
    auto const chat = std::make_shared<PrlChat>();
    chat->setIdentity(me);
    chat->setTargetRoomIdentity(PrlChatRoomIdentity::identityWithJoinName(QStringLiteral("Lounge:2"), 17));
    registryOfDiscussions.addDiscussion(chat);
    PrlDiscussionView* const lounge = show(chat);
    lounge->bringToFront();
    EXPECT_EQ(window.shownToolbar()->identifier(), "Chat3");
    EXPECT_EQ(bookkeeping.chatView(chat.get()), dynamic_cast<PrlChatView*>(lounge));
    // Needed beside the comparison above, which would also hold if the lookup and the cast both
    // gave null.
    EXPECT_NE(bookkeeping.chatView(chat.get()), nullptr);
    // The lookup is by kind as well as by discussion: a conference has a view, but not a chat
    // view, so the answer is null.
    EXPECT_EQ(bookkeeping.chatView(room.get()), nullptr);
}

TEST_F(DiscussionWindowTest, TheShakeStaysWithinItsBoundsAndPutsTheWindowBack)
{
    // Set up before the buzz starts, so that the shake advances only when the loop below moves the
    // clock and the test never waits in real time.
    appframe::test::ManualClock clock;
    PrlDiscussionView* const view = show(opened("ann"));
    PrlDiscussionWindowController& window = *bookkeeping.defaultWindowController();
    window.window()->move(200, 150);
    // Read back after the move and not assumed to be (200, 150), because a window system may place
    // a window elsewhere than asked.
    QPoint const origin = window.window()->pos();
    view->performBuzzForConversation(*view->discussionModel());
    ASSERT_TRUE(window.isShaking());
    int moves = 0;
    // The step limit ends the loop after at most 150 advances of 2 ms, or 300 ms on the manual
    // clock, so a shake that never stops fails the check below and does not hang the test.
    for (int step = 0; step < 150 && window.isShaking(); ++step) {
        clock.advance(std::chrono::milliseconds(2));
        QPoint const offset = window.window()->pos() - origin;
        EXPECT_LE(std::abs(offset.x()), 10);
        EXPECT_LE(std::abs(offset.y()), 10);
        ++moves;
    }
    EXPECT_FALSE(window.isShaking());
    // moves counts clock advances, whether or not the window changed place in each; one more than
    // shakeSteps is allowed.
    EXPECT_LE(moves, PrlDiscussionWindowController::shakeSteps + 1);
    EXPECT_EQ(window.window()->pos(), origin);
}

TEST_F(DiscussionWindowTest, ClosingATabOrTheWindowEndsItsDiscussions)
{
    // All three discussions are registered, but cy gets no view until the end, which makes it the
    // one that must survive the closing of the window.
    auto const a = opened("ann"), b = opened("bob"), c = opened("cy");
    show(a);
    show(b);
    PrlDiscussionWindowController& window = *bookkeeping.defaultWindowController();
    // Emits the signal that a click on the tab's close button would send. Index 0 is ANN, the
    // first view shown.
    emit window.tabView()->tabCloseRequested(0);
    EXPECT_EQ(tabs(window), QStringList{"BOB"});
    EXPECT_FALSE(registryOfDiscussions.containsDiscussion(a.get()));
    window.window()->close();
    EXPECT_TRUE(bookkeeping.discussionWindows().empty());
    // Three were registered; the closed tab ended ANN and the closed window ended BOB. The one
    // left is cy, which had no view in that window.
    EXPECT_EQ(registryOfDiscussions.discussions().size(), 1);
    EXPECT_EQ(bookkeeping.viewCount(), 0u);
    // A new discussion opens a new window.
    show(c);
    EXPECT_EQ(layout(), (QList<QStringList>{{"CY"}}));
}

// The window closed within the write interval: its last lines are written and searchable, also
// after the next load.
TEST_F(DiscussionWindowTest, LinesOfAWindowClosedWithinTheWriteIntervalAreFound)
{
    // This load is complete before the first line arrives, so none of the lines below can come
    // from what it read.
    archive.startLoading();
    archive.waitForLoading();
    auto const a = opened("ann");
    show(a);
    // Each line takes the next value through time++, so the three have distinct, rising times.
    qint64 time = 1173103620;
    for (QString const line : {"first words", "a wombat sighted", "a platypus too"})
        a->addNewIncomingMessage(incoming(a->participants()[0], line, time++));
    // Taken while the conversation is still open, to compare with the file that the search finds
    // after the window is gone.
    QString const path = a->archiveFileName();
    ASSERT_FALSE(path.isEmpty());
    // Closing follows the last line at once, without waiting for the write interval, so the
    // closing itself has to get the pending lines out.
    bookkeeping.defaultWindowController()->window()->close();
    ASSERT_EQ(bookkeeping.viewCount(), 0u);
    // The first pass searches the archive as the closing left it. The load at the end of that pass
    // makes the second one search what was read back from disk.
    for (char const* when : {"now", "after the next load"}) {
        archive.setSelectedUser(&archive.allUsers());
        archive.searchChanged("platypus");
        ASSERT_TRUE(archive.searchResults()) << when;
        ASSERT_EQ(archive.searchResults()->size(), 1) << when;
        EXPECT_EQ(archive.searchResults()->first()->archiveFileName(), path) << when;
        archive.startLoading();
        archive.waitForLoading();
    }
}

TEST_F(DiscussionWindowTest, DecliningWithABlankTextSendsTheDefaultDeclineNotAJoin)
{
    auto const a = opened("ann");
    show(a);
    auto const room = std::make_shared<PrlConference>(PrlRoomIdentity::identityWithRoomName(QStringLiteral("room-1")), a->targetUser());
    room->setIdentity(me);
    registryOfDiscussions.addDiscussion(room);
    show(room);
    PrlDiscussionWindowController& window = *bookkeeping.defaultWindowController();
    // The text typed in the sheet and the request expected from it. An empty text and one of
    // spaces alone both fall back to the default wording; any other text is sent as typed, between
    // "answer" and the room name.
    struct Case {
        QString typed;
        QString sent;
    } const cases[] = {
        {"", "answer No, thank you. room-1 as me"},
        {"   ", "answer No, thank you. room-1 as me"},
        {"Busy now", "answer Busy now room-1 as me"},
    };
    for (Case const& c : cases) {
        // Empties the request log, so that the check after the click sees only what this sheet
        // sent and nothing from showing the views or from an earlier pass.
        requests.take();
        bookkeeping.showDeclineWindowForDiscussion(*room);
        auto* const sheet = window.window()->findChild<QDialog*>(QStringLiteral("declineWindow"));
        ASSERT_NE(sheet, nullptr);
        auto* const field = sheet->findChild<QLineEdit*>(QStringLiteral("declineText"));
        EXPECT_EQ(field->text(), "No, thank you.");
        field->setText(c.typed);
        // With no name given, findChild returns the first push button it meets in the sheet;
        // clicking that one sends the answer.
        sheet->findChild<QPushButton*>()->click();
        EXPECT_EQ(requests.take(), QStringList{c.sent}) << c.typed.toStdString();
        // Carries out the pending deleteLater() calls now. Without this a dismissed sheet could
        // still be a child of the window, and the next pass might find it by name instead of the
        // new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The window closing under an open sheet sends no answer (the conference is left).
    bookkeeping.showDeclineWindowForDiscussion(*room);
    // The last pass emptied the log, so the single "leave" request expected below must come from
    // this closing, and an "answer" beside it would fail the comparison.
    window.window()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(requests.take(), QStringList{"leave room-1 as me"});
}

TEST_F(DiscussionWindowTest, TextEntryOffAndOnKeepsAnIgnoredContactReadOnly)
{
    auto const a = opened("ann"), b = opened("bob");
    // ann is a friend and bob is not. bob is put on the ignore list only after his view exists, so
    // the open view has to take the change into account.
    a->targetUser()->setIsFriend(true);
    PrlDiscussionView* const open = show(a);
    PrlDiscussionView* const ignored = show(b);
    account.setIgnoredUsers({b->targetUser()});
    PrlDiscussionWindowController& window = *bookkeeping.defaultWindowController();
    window.setShowTextEntry(false);
    EXPECT_TRUE(open->textInput()->isReadOnly());
    // Turning text entry back on must not simply clear the read-only state in every tab: ann's
    // input becomes editable again while bob's stays locked because he is ignored.
    window.setShowTextEntry(true);
    EXPECT_FALSE(open->textInput()->isReadOnly());
    EXPECT_TRUE(ignored->textInput()->isReadOnly());
    account.setIgnoredUsers({});
}

TEST_F(DiscussionWindowTest, ClosingSeveralTabsAsksFirstUnlessShiftOrThePreferenceSaysOtherwise)
{
    // Shift reverses the preference, so a question is expected exactly when prompt and shift
    // differ. With prompt on, Shift closes at once; with prompt off, Shift brings up the question.
    struct Case {
        bool prompt;
        bool shift;
        bool asks;
    } const cases[] = {{true, false, true}, {true, true, false}, {false, false, false}, {false, true, true}};
    for (Case const& c : cases) {
        prefs.setShouldPromptOnWindowCloseWithMultipleTabs(c.prompt);
        // Opened anew in each pass, because the closing at the end of the previous pass removed
        // both views and their window.
        show(opened("ann"));
        show(opened("bob"));
        PrlDiscussionWindowController& window = *bookkeeping.defaultWindowController();
        // False means that the window must stay open for now: the alert is up, and its answer
        // decides about the closing.
        EXPECT_EQ(window.windowShouldClose(c.shift), !c.asks) << c.prompt << c.shift;
        auto* const alert = window.window()->findChild<PrlAlert*>(QStringLiteral("closePrompt"));
        EXPECT_EQ(alert != nullptr, c.asks) << c.prompt << c.shift;
        if (alert) {
            // On when the user forced the question with Shift.
            EXPECT_EQ(alert->checkboxState(), c.prompt ? 0 : 1);
            // Ticking the box and confirming with the first button does two things: it closes the
            // window and turns the preference off for later closings.
            alert->setCheckboxState(1);
            alert->buttons().front()->click();
            EXPECT_FALSE(prefs.shouldPromptOnWindowCloseWithMultipleTabs());
        } else {
            // windowShouldClose() only answers the question here, so when no alert came up the
            // test has to do the closing itself.
            window.closeWindow();
        }
        EXPECT_TRUE(bookkeeping.discussionWindows().empty());
        EXPECT_EQ(bookkeeping.viewCount(), 0u);
        // Deletes the closed window and its alert before the next pass builds new ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // One tab never asks.
    prefs.setShouldPromptOnWindowCloseWithMultipleTabs(true);
    show(opened("cy"));
    EXPECT_TRUE(bookkeeping.defaultWindowController()->windowShouldClose(false));
}

TEST_F(DiscussionWindowTest, SnapshotOfTwoTabsWithTheInputGrownToThreeLines)
{
    PrlDiscussionView* const first = show(opened("ann"));
    PrlDiscussionView* const second = show(opened("bob"));
    second->bringToFront();
    PrlDiscussionWindowController& window = *bookkeeping.defaultWindowController();
    // Waits until the window is really on screen, so that the height taken next comes from a
    // finished layout.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window()));
    int const oneLine = second->inputPane()->height();
    second->textInput()->setString(QStringLiteral("first line\nsecond line\nthird line"));
    // The input grows while events are handled, not within setString(), so the loop is pumped
    // until the pane is more than 20 pixels taller than with one line.
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return second->inputPane()->height() > oneLine + 20; }));
    // The message view is a web page that loads on its own time; grabbing the window earlier could
    // catch it unfinished.
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return webView(*second->messageView()).isPageReady(); }));
    EXPECT_EQ(tabs(window), (QStringList{"ANN", "BOB"}));
    EXPECT_FALSE(window.tabView()->tabBar()->isHidden());
    // Only the selected tab's view may be visible; ann's stays hidden behind bob's.
    EXPECT_TRUE(first->view()->isHidden());
    ASSERT_NE(window.shownToolbar(), nullptr);
    EXPECT_EQ(window.shownToolbar()->itemIdentifiers().size(), 5);
    QImage const shot = window.window()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // Kept beside the test's output.
    EXPECT_TRUE(shot.save(QDir(appframe::test::screenshotFolder()).filePath(QStringLiteral("DiscussionWindowTwoTabs.png"))));
}

TEST_F(DiscussionWindowTest, TabsMoveBetweenWindowsAndTearOffWithTheirCallWindows)
{
    // Reports one call window for every view and notes each docking as the number of windows and
    // the title they were docked to, such as "1 to Message Window: BOB".
    struct FakeMedia : PrlMediaWindows {
        QWidget call;
        QStringList docked;
        QList<QWidget*> mediaWindowsForDiscussionView(PrlDiscussionView&) override { return {&call}; }
        void dockMediaWindows(QList<QWidget*> const& windows, QWidget* window) override
        {
            docked << QStringLiteral("%1 to %2").arg(windows.size()).arg(window->windowTitle());
        }
    } media;
    // The shared pointer now refers to a local object, so it is set back to null at the end of the
    // test, before that object goes away.
    PrlMediaWindows::setShared(&media);
    auto const a = opened("ann"), b = opened("bob");
    PrlDiscussionView* const ann = show(a);
    PrlDiscussionView* const bob = show(b);
    PrlDiscussionWindowController& first = *bookkeeping.defaultWindowController();

    // Torn off where the window fits the screen (it is moved inside it otherwise).
    PrlDiscussionWindowController* const torn = first.tearOffDiscussionView(*bob, {200, 200});
    ASSERT_NE(torn, nullptr);
    EXPECT_EQ(layout(), (QList<QStringList>{{"ANN"}, {"BOB"}}));
    EXPECT_EQ(torn->window()->pos(), QPoint(200, 200));
    EXPECT_EQ(bob->windowController(), torn);
    // The recorded title is BOB's, so the new window already had its tab and title when the call
    // window was docked to it.
    EXPECT_EQ(media.docked, QStringList{"1 to Message Window: BOB"});

    // Dragged back, the emptied window closes; no discussion ends.
    torn->moveDiscussionView(*bob, first);
    // The tab returns to the end of the first window's bar, and the list no longer holds the
    // torn-off window once its only tab is gone.
    EXPECT_EQ(layout(), (QList<QStringList>{{"ANN", "BOB"}}));
    EXPECT_EQ(registryOfDiscussions.discussions().size(), 2);
    EXPECT_EQ(bookkeeping.viewCount(), 2u);
    EXPECT_EQ(ann->windowController(), &first);
    PrlMediaWindows::setShared(nullptr);
}

TEST_F(DiscussionWindowTest, CommandsTheWindowDoesNotTakeReachTheSelectedView)
{
    show(opened("ann"));
    PrlDiscussionWindowController& window = *bookkeeping.defaultWindowController();
    // With a single tab there is no next discussion, so the command is refused; it becomes valid
    // as soon as bob's tab joins.
    appframe::MenuItem next(QStringLiteral("Next"), "selectNextDiscussion:");
    EXPECT_FALSE(window.validateMenuItem(next));
    show(opened("bob"))->bringToFront();
    EXPECT_TRUE(window.validateMenuItem(next));
    appframe::MenuItem close(QStringLiteral("Close Tab"), "closeTab:");
    close.setTag(21);
    // Validating does more than answer: it also puts Ctrl+W on the item, as the next check shows.
    // Qt maps Qt::CTRL to the Command key on macOS.
    EXPECT_TRUE(window.validateMenuItem(close));
    EXPECT_EQ(close.keyEquivalent(), QKeySequence(Qt::CTRL | Qt::Key_W));
    // Performs the command by its name, as choosing the menu item would. It closes the selected
    // tab, bob's, and leaves ANN.
    EXPECT_TRUE(window.tryToPerform("closeTab:", &close));
    EXPECT_EQ(tabs(window), QStringList{"ANN"});

    // Bold on and off again for the selected tab's input.
    appframe::MenuItem bold(QStringLiteral("Bold"), "addFontTrait:");
    bold.setTag(appframe::BoldFontMask);
    EXPECT_TRUE(window.validateMenuItem(bold));
    PrlAutoResizingTextInput* const input = window.currentDiscussionView()->textInput();
    // The same command is a toggle: the first call turns bold on, the second off. The item's state
    // has to follow each time without another validation.
    for (bool const on : {true, false}) {
        EXPECT_TRUE(window.tryToPerform("addFontTrait:", &bold));
        EXPECT_EQ(bold.state() == appframe::ControlState::On, on);
        // The typing attributes may hold no font at all; the default font, taken as not bold,
        // stands in for it then.
        EXPECT_EQ(input->typingAttributes().font.value_or(QFont()).bold(), on);
    }
}

// On a dark palette the text typed in the input shows in the palette's text colour, readable on
// its ground, until the user chooses a colour for the messages; the chosen colour is kept.
TEST_F(DiscussionWindowTest, TypedTextFollowsThePaletteUntilTheUserChoosesAColour)
{
    // Relative luminance as WCAG defines it: each channel is turned from its sRGB value into
    // linear light and the three are then weighted by how bright they look.
    auto const luminance = [](QColor const& colour) {
        auto const channel = [](qreal c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
    };
    // The ratio runs from 1 for equal colours to 21 for black on white. The order of the two
    // arguments does not matter, since the lighter one always goes on top.
    auto const contrast = [&](QColor const& a, QColor const& b) {
        double const one = luminance(a), other = luminance(b);
        return (std::max(one, other) + 0.05) / (std::min(one, other) + 0.05);
    };
    // The palette belongs to the whole application, so it is kept here and put back at the end;
    // otherwise later tests would run with the dark one.
    QPalette const before = QApplication::palette();
    QPalette dark = before;
    for (auto [role, colour] : {std::pair{QPalette::Window, QColor(0x35, 0x35, 0x35)}, {QPalette::Base, QColor(0x2a, 0x2a, 0x2a)},
                                {QPalette::Text, QColor(0xe6, 0xe6, 0xe6)}, {QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6)}})
        dark.setColor(role, colour);
    // Set before the view is made, so the input is built under the dark palette.
    QApplication::setPalette(dark);
    PrlAutoResizingTextInput* const input = show(opened("ann"))->textInput();
    input->insertText(QStringLiteral("hi"));
    QTextCursor typed(input->document());
    // A cursor reports the format of the character before it, so position 1 reads the "h".
    // Position 0 has no character in front of it.
    typed.setPosition(1);
    // Text without a colour of its own is drawn in the palette's text colour. foreground() would
    // return a default brush in that case, so the palette is asked instead.
    QColor const shown = typed.charFormat().hasProperty(QTextFormat::ForegroundBrush) ? typed.charFormat().foreground().color()
                                                                                      : input->palette().color(QPalette::Text);
    // 4.5 is the WCAG minimum for normal text. The palette's #e6e6e6 on #2a2a2a reaches about
    // 11.5, while black on the same ground gives only about 1.5 and would fail.
    EXPECT_GE(contrast(shown, input->palette().color(QPalette::Base)), 4.5) << shown.name().toStdString();

    prefs.setMessageFontColor(QColor(200, 40, 40));
    // The colour is chosen before this second view is made, and its input must start with that
    // colour although the palette is still dark.
    PrlAutoResizingTextInput* const chosen = show(opened("bob"))->textInput();
    EXPECT_EQ(chosen->typingAttributes().color, QColor(200, 40, 40));
    QApplication::setPalette(before);
}

TEST_F(DiscussionWindowTest, SignOutLeavesTheConferencesAndKeepsTheWindows)
{
    auto const a = opened("ann");
    show(a);
    auto const room = std::make_shared<PrlConference>(PrlRoomIdentity::identityWithRoomName(QStringLiteral("room-1")), a->targetUser());
    room->setIdentity(me);
    room->setParticipants({a->targetUser(), user(QStringLiteral("bob"))});
    registryOfDiscussions.addDiscussion(room);
    show(room);
    // Drops whatever opening the views requested, so that the next check sees the sign-out alone.
    requests.take();
    // Only the notification is posted; the bookkeeping has to react to it without being called.
    // One "leave" is expected for the conference and nothing for the conversation with ann.
    appframe::NotificationCenter::defaultCenter().post(kPrlNetworkLogoffStarted);
    EXPECT_EQ(requests.take(), QStringList{"leave room-1 as me"});
    EXPECT_TRUE(room->participants().isEmpty());
    // Both tabs stay after the conference has been left and its participants cleared, so the user
    // can still read them.
    EXPECT_EQ(layout(), (QList<QStringList>{{"ANN", room->displayName()}}));
}

} // namespace

namespace {

// The File menu with its close commands and the Window menu with an item before its separator.
struct DiscussionMenus {
    appframe::Menu file{QStringLiteral("File")};
    appframe::Menu windows{QStringLiteral("Window")};
    appframe::Menu* const conversations = new appframe::Menu(QStringLiteral("Conversations"));  // the Window menu's
    DiscussionMenus()
    {
        // The commands are found by their tags, not by title or position, so each tag set here
        // must be the one that the controller and key() look for.
        file.addItem(QStringLiteral("Close Tab"), "closeTab:")->setTag(PrlDiscussionWindowsController::CloseTabTag);
        file.addItem(QStringLiteral("Close Window"), "performClose:")->setTag(PrlDiscussionWindowsController::CloseWindowTag);
        windows.addItem(QStringLiteral("Friend List"), "showFriendList:");
        conversations->addItem(QStringLiteral("No Conversations"))->setTag(PrlDiscussionWindowsController::NoConversationsTag);
        windows.addSubmenuItem(QStringLiteral("Conversations"), conversations)->setTag(PrlDiscussionWindowsController::ConversationsMenuTag);
        // Added last and tagged: everything listed() reports comes after this item, and what
        // stands before it is the menu's fixed part.
        appframe::MenuItem* const separator = appframe::MenuItem::separatorItem(&windows);
        separator->setTag(PrlDiscussionWindowsController::kPrlWindowsMenuSeparator);
        windows.addItem(separator);
    }
    // Each item after the separator: its title and key, "-" for none.
    QStringList listed() const
    {
        QStringList entries;
        bool after = false;
        for (appframe::MenuItem* item : windows.items()) {
            if (after)
                entries << item->title() + " " + (item->keyEquivalent().isEmpty() ? QStringLiteral("-") : item->keyEquivalent().toString());
            // Set only after the current item has been handled, so the separator itself is not
            // listed and collecting starts with the item behind it.
            after = after || item->tag() == PrlDiscussionWindowsController::kPrlWindowsMenuSeparator;
        }
        return entries;
    }
    QString key(int tag) const
    {
        // The tag must be present in the File menu, because the item found is used without a
        // check.
        QKeySequence const key = file.itemWithTag(tag)->keyEquivalent();
        return key.isEmpty() ? QStringLiteral("-") : key.toString();
    }
};

class DiscussionMenusTest : public DiscussionWindowTest {
protected:
    // Members are built before the constructor body runs, so both menus already hold their tagged
    // items when they are attached.
    DiscussionMenusTest() { bookkeeping.attachMenus(&menus.file, &menus.windows); }
    DiscussionMenus menus;
};

TEST_F(DiscussionMenusTest, TheWindowMenuListsEveryWindowsTabsWithTheirOwnShortcuts)
{
    QList<PrlDiscussionView*> views;
    // Fourteen go beyond the nine shortcuts. The number is padded to two digits, so the names run
    // from P00 to P13.
    for (int i = 0; i < 14; ++i)
        views << show(opened(QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0'))));
    PrlDiscussionWindowController& first = *bookkeeping.defaultWindowController();
    // Tears off P03 and then moves P04 to P13 after it, so the first window keeps P00 to P02 and
    // the second holds the other eleven.
    PrlDiscussionWindowController* const second = first.tearOffDiscussionView(*views[3], {400, 100});
    ASSERT_NE(second, nullptr);
    for (int i = 4; i < 14; ++i)
        first.moveDiscussionView(*views[i], *second);
    ASSERT_EQ(layout().size(), 2);

    // Numbered through both windows, so that no two share a shortcut; none after the ninth.
    QStringList const expected{"Message Window -", "P00 Ctrl+1", "P01 Ctrl+2", "P02 Ctrl+3", "P03 Ctrl+4", "P04 Ctrl+5",
                               "P05 Ctrl+6", "P06 Ctrl+7", "P07 Ctrl+8", "P08 Ctrl+9", "P09 -",      "P10 -",
                               "P11 -",      "P12 -",      "P13 -"};
    // Listed as the views came and went, and opening the menu twice lists everything once; the
    // Conversations submenu lists the same without shortcuts.
    EXPECT_EQ(menus.listed(), expected);
    menus.windows.update();
    menus.windows.update();
    EXPECT_EQ(menus.listed(), expected);
    EXPECT_EQ(menus.windows.items().first()->title(), "Friend List");
    QStringList names;
    // Only visible items are counted, so a hidden "No Conversations" entry in the submenu does not
    // disturb the fourteen names.
    for (appframe::MenuItem* item : menus.conversations->items())
        if (item->isVisible())
            names << item->title() + " " + (item->keyEquivalent().isEmpty() ? QStringLiteral("-") : item->keyEquivalent().toString());
    EXPECT_EQ(names.size(), 14);
    EXPECT_EQ(names.value(0), "P00 -");
    EXPECT_EQ(names.value(13), "P13 -");

    // A listed discussion's new name shows; choosing it brings it to front.
    views[5]->discussionModel()->participants().first()->setPrettyName(QStringLiteral("Five"));
    // Emitted by hand here, so that the rename reaches the menu through the discussion's own
    // signal, without the menu being opened again.
    emit views[5]->discussionModel()->displayNameChanged();
    // Friend List, Conversations, the separator and the "Message Window" heading take positions 0
    // to 3 and P00 is at 4, so P05 is at 9.
    appframe::MenuItem* const five = menus.windows.items().at(9);
    EXPECT_EQ(five->title(), "Five");
    five->trigger();
    EXPECT_EQ(second->currentDiscussionView(), views[5]);

    // Without discussion windows only the items before the separator stay, and the submenu says
    // that none is open.
    second->closeWindow();
    first.closeWindow();
    menus.windows.update();
    EXPECT_EQ(menus.listed(), QStringList());
    // What remains is Friend List, the Conversations item and the separator.
    EXPECT_EQ(menus.windows.items().size(), 3);
    QList<appframe::MenuItem*> const left = menus.conversations->items();
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left[0]->isVisible());
    EXPECT_EQ(left[0]->title(), "No Conversations");
}

TEST_F(DiscussionMenusTest, CommandWClosesTheTabWhileADiscussionTakesItElseTheWindow)
{
    // No discussion window exists yet, so Close Tab is disabled and has no key, and Ctrl+W belongs
    // to Close Window.
    EXPECT_FALSE(menus.file.itemWithTag(PrlDiscussionWindowsController::CloseTabTag)->isEnabled());
    menus.file.update();
    EXPECT_EQ(menus.key(PrlDiscussionWindowsController::CloseTabTag), "-");
    EXPECT_EQ(menus.key(PrlDiscussionWindowsController::CloseWindowTag), "Ctrl+W");

    PrlDiscussionView* const view = show(opened("ann"));
    view->bringToFront();
    PrlDiscussionWindowController& window = *bookkeeping.defaultWindowController();
    // The keys depend on a discussion window being the active one, and activation arrives through
    // events, so the test waits for it before asking for the update.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.window()));
    bookkeeping.updateFileMenu();
    EXPECT_EQ(menus.key(PrlDiscussionWindowsController::CloseTabTag), "Ctrl+W");
    // Ctrl+W moves to Close Tab, and Close Window takes Ctrl+Shift+W, so the two never hold the
    // same key.
    EXPECT_EQ(menus.key(PrlDiscussionWindowsController::CloseWindowTag), "Ctrl+Shift+W");

    // Opened, the menu asks the registry and then the view validates its close-tab command.
    menus.file.update();
    EXPECT_TRUE(menus.file.itemWithTag(PrlDiscussionWindowsController::CloseTabTag)->isEnabled());
    EXPECT_EQ(menus.key(PrlDiscussionWindowsController::CloseTabTag), "Ctrl+W");

    // The last window gone, Command-W is the window's again.
    window.closeWindow();
    // Checked without updating the menu again: closing the last window has to hand the key back by
    // itself.
    EXPECT_EQ(menus.key(PrlDiscussionWindowsController::CloseTabTag), "-");
    EXPECT_EQ(menus.key(PrlDiscussionWindowsController::CloseWindowTag), "Ctrl+W");
}

TEST_F(DiscussionWindowTest, TheFrameIsKeptAndNewWindowsCascadeFromIt)
{
    // One window per discussion, so that the two windows opened later are separate and their
    // positions can be compared.
    setTabbed(false);
    show(opened("ann"));
    PrlDiscussionWindowController* const window = bookkeeping.discussionWindows().front();
    window->window()->setGeometry(150, 120, 520, 400);
    window->closeWindow();
    QRect saved;
    // Closing has written the frame to the defaults as text under this key, which is parsed back
    // here. The next windows are compared with the saved rectangle, not with the numbers passed to
    // setGeometry().
    ASSERT_TRUE(appframe::parseWindowFrame(standard.string(QStringLiteral("WindowFrame Discussion Window")), &saved));
    EXPECT_EQ(saved.topLeft(), QPoint(150, 120));

    show(opened("bob"));
    show(opened("cy"));
    // From here on this local list hides the fixture's opened() helper, so the conversations have
    // to be made above it.
    std::vector<PrlDiscussionWindowController*> const opened = bookkeeping.discussionWindows();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0]->window()->geometry().topLeft(), saved.topLeft());
    EXPECT_EQ(opened[0]->window()->width(), saved.width());
    // The cascade is measured between the outer frames, title bar included: the second window lies
    // 20 to the right of the first and 20 below it.
    EXPECT_EQ(opened[1]->window()->frameGeometry().topLeft(), opened[0]->window()->frameGeometry().topLeft() + QPoint(20, 20));
}

TEST_F(DiscussionWindowTest, AWindowsFirstToolbarShowsAsLastSavedAndSwapsKeepTheVisibility)
{
    PrlDiscussionView* const talk = show(opened("ann"));
    talk->bringToFront();
    PrlDiscussionWindowController& window = *bookkeeping.defaultWindowController();
    ASSERT_NE(window.shownToolbar(), nullptr);
    EXPECT_TRUE(window.shownToolbar()->allowsUserCustomization());
    EXPECT_TRUE(window.shownToolbar()->isShown());
    // Acts as a toggle: the toolbar was shown, so this call hides it, and that state is also the
    // one kept for later windows.
    window.doShowToolbar();
    EXPECT_FALSE(window.shownToolbar()->isShown());

    // A conference tab's toolbar takes the hidden state of the one it replaces.
    auto const room = std::make_shared<PrlConference>(PrlRoomIdentity::identityWithRoomName(QStringLiteral("room-1")), user("bob"));
    room->setIdentity(me);
    registryOfDiscussions.addDiscussion(room);
    show(room)->bringToFront();
    EXPECT_EQ(window.shownToolbar()->identifier(), "Conference3");
    EXPECT_FALSE(window.shownToolbar()->isShown());
    // show(room) makes nothing new here; it returns the view already in the window, so its tab
    // index can be asked for.
    EXPECT_EQ(window.menuForTab(window.indexOfDiscussionView(*show(room))), nullptr) << "a room's tab has no menu";
    EXPECT_NE(window.menuForTab(window.indexOfDiscussionView(*talk)), nullptr) << "a conversation's tab has its contact's";

    // A new window's first conversation toolbar is hidden as saved.
    window.closeWindow();
    // The earlier window is gone, so the hidden state can only come from what was saved, not from
    // a toolbar being swapped in the same window.
    show(opened("cy"))->bringToFront();
    ASSERT_NE(bookkeeping.defaultWindowController()->shownToolbar(), nullptr);
    EXPECT_FALSE(bookkeeping.defaultWindowController()->shownToolbar()->isShown());
}

} // namespace

namespace {

// Presses on the tab and moves the mouse away from the bar, as a drag out of it begins.
void dragTabOut(PrlDiscussionWindowController& window, int index)
{
    QTabBar* const bar = window.tabView()->tabBar();
    QPoint const start = bar->tabRect(index).center();
    // The press is in the middle of the tab, and going down by the bar's full height plus 40
    // pixels leaves the bar for certain.
    QPoint const away = start + QPoint(0, bar->height() + 40);
    QMouseEvent press(QEvent::MouseButtonPress, start, bar->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    // A move event names no button of its own, but lists the left one as still held, which is what
    // makes it a drag. sendEvent() delivers directly, so the drag handler has run by the time this
    // function returns.
    QMouseEvent move(QEvent::MouseMove, away, bar->mapToGlobal(away), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
}

TEST_F(DiscussionWindowTest, ATabDraggedOutOfItsBarMovesWhereItIsDroppedOrOpensAWindow)
{
    PrlDiscussionView* const ann = show(opened("ann"));
    show(opened("bob"));
    PrlDiscussionView* const cy = show(opened("cy"));
    PrlDiscussionWindowController& first = *bookkeeping.defaultWindowController();
    PrlDiscussionWindowController* const second = first.tearOffDiscussionView(*cy, {500, 100});
    ASSERT_NE(second, nullptr);
    QWidget* dropTarget = nullptr;
    // Takes the place of the interactive drag. It drops the contents on dropTarget, or reports
    // None when there is no target, as for a drop on the desktop. The variable is captured by
    // reference, so assigning it between drags steers the next drop.
    appframe::setDragHandler([&](QWidget*, appframe::Pasteboard const& contents, appframe::DragOperation) {
        return dropTarget ? appframe::test::dropOn(dropTarget, {5, 5}, contents) : appframe::DragOperation::None;
    });

    dropTarget = second->tabView()->tabBar();
    // Index 1 is BOB in the first window. It lands behind CY in the second window's bar, and ANN
    // stays where it was.
    dragTabOut(first, 1);
    EXPECT_EQ(layout(), (QList<QStringList>{{"ANN"}, {"CY", "BOB"}}));
    // Onto the desktop: a window of its own.
    dropTarget = nullptr;
    // Index 0 of the second window is CY. It leaves BOB there and gets a third window, which comes
    // last in the layout.
    dragTabOut(*second, 0);
    EXPECT_EQ(layout(), (QList<QStringList>{{"ANN"}, {"BOB"}, {"CY"}}));
    EXPECT_EQ(registryOfDiscussions.discussions().size(), 3);
    // The handler refers to local variables, so it has to be removed before the test ends.
    appframe::setDragHandler(nullptr);

    // On a tab: files go to its discussion; text, a forged tab and a folder are refused.
    QTabBar* const bar = first.tabView()->tabBar();
    QPoint const onAnn = bar->tabRect(first.indexOfDiscussionView(*ann)).center();
    QString const file = scratch.path("notes.txt");
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.write("notes");
    written.close();
    appframe::Pasteboard text, forged, folder, files;
    text.setString(QString(100000, QLatin1Char('x')));
    // Has the type of a dragged tab, but a made-up value that belongs to no view, so no tab may
    // move.
    forged.setPropertyList(PrlDiscussionWindowController::tabDragType, QStringLiteral("12345"));
    folder.setFileNames({scratch.path("")});
    files.setFileNames({file});
    // The cast holds because ann's view was made for the conversation that opened() created.
    PrlUserPtr const annUser = static_cast<PrlConversation*>(ann->discussionModel())->targetUser();
    annUser->setIsFriend(true);
    annUser->setIsOnline(true);
    // Clears the log, so that the one request found at the end is the file offer and a refused
    // drop that sent something would show up too.
    requests.take();
    for (appframe::Pasteboard const* refused : {&text, &forged, &folder})
        EXPECT_EQ(appframe::test::dropOn(bar, onAnn, *refused), appframe::DragOperation::None);
    EXPECT_EQ(layout(), (QList<QStringList>{{"ANN"}, {"BOB"}, {"CY"}}));
    EXPECT_EQ(appframe::test::dropOn(bar, onAnn, files), appframe::DragOperation::Move);
    EXPECT_EQ(requests.take(), QStringList{"ft offer ann notes.txt"});
}

} // namespace

namespace {

TEST_F(DiscussionWindowTest, CallWindowsArePlacedWithANewWindowAndFollowItsMovesAndClosing)
{
    // Records what the controller reports about its windows as a list of words. It offers no call
    // windows, so docking plays no part in this test.
    struct RecordingMedia : PrlMediaWindows {
        QStringList events;
        QList<QWidget*> mediaWindowsForDiscussionView(PrlDiscussionView&) override { return {}; }
        void dockMediaWindows(QList<QWidget*> const&, QWidget*) override {}
        void processWindowChange(QWidget*, WindowChange change) override
        {
            // Indexed by the value of WindowChange, so the words must stay in the order of its
            // enumerators.
            static char const* const names[] = {"close", "move", "resize", "miniaturize", "deminiaturize"};
            // Runs of the same event are folded into one entry, since one change can be reported
            // several times; the comparison at the end then depends on the order alone.
            if (events.isEmpty() || events.last() != names[int(change)])
                events << names[int(change)];
        }
        void positionDiscussionView(PrlDiscussionView& view) override { events << "position " + view.discussionModel()->displayName(); }
    } media;
    PrlMediaWindows::setShared(&media);
    show(opened("ann"));
    ASSERT_FALSE(media.events.isEmpty());
    EXPECT_EQ(media.events.first(), "position ANN");
    // The call windows are positioned first and the window's own placement is reported after that,
    // so "move" is the last entry.
    EXPECT_EQ(media.events.last(), "move");
    PrlDiscussionWindowController& window = *bookkeeping.defaultWindowController();
    // Starts a new record, so the final comparison holds only what happens from here on.
    media.events.clear();
    show(opened("bob"));
    EXPECT_FALSE(media.events.contains("position BOB")) << "a tab of an open window";
    window.window()->move(window.window()->pos() + QPoint(30, 0));
    window.window()->resize(window.window()->size() + QSize(10, 10));
    window.closeWindow();
    EXPECT_EQ(media.events, (QStringList{"move", "resize", "close"}));
    PrlMediaWindows::setShared(nullptr);
}

} // namespace

namespace {

TEST_F(DiscussionWindowTest, TheCallbacksReachAViewThroughItsDiscussion)
{
    auto const a = opened("ann"), b = opened("bob");
    // The calls go through the interface that knows a discussion only as an object, so each one
    // has to find or make the view by itself.
    PrlDiscussionViews& views = bookkeeping;
    // The answer has three values: none without a view, false when the discussion is being seen,
    // and true when it is behind another tab.
    EXPECT_EQ(views.shouldUpdateMessageHistory(a.get()), std::nullopt) << "no view is made for the question";
    EXPECT_EQ(bookkeeping.viewCount(), 0u);
    // No view existed a moment ago, so this call has to make one on demand, unlike the question
    // before it.
    EXPECT_TRUE(views.hasWindowController(a.get()));
    // The draft is set before show() is ever called for ann; finding it in that view's input
    // proves that both reach the same view.
    views.setTextInputString(a.get(), QStringLiteral("draft"));
    PrlDiscussionView* const annView = show(a);
    EXPECT_EQ(annView->textInput()->string(), "draft");

    views.bringToFront(a.get());
    PrlDiscussionWindowController& window = *bookkeeping.defaultWindowController();
    // Whether a discussion counts as seen depends on its window being active, so the next check
    // has to wait for the activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.window()));
    EXPECT_EQ(views.shouldUpdateMessageHistory(a.get()), false) << "seen in the key window";
    views.bringToFront(b.get());
    // bringToFront() made bob's view on the way, and show(b) returns that same one for the
    // comparison.
    EXPECT_EQ(window.currentDiscussionView(), show(b));
    EXPECT_EQ(views.shouldUpdateMessageHistory(a.get()), true) << "behind another tab";

    // What is no discussion gets no view.
    QObject stranger;
    views.bringToFront(&stranger);
    EXPECT_FALSE(views.hasWindowController(&stranger));
    EXPECT_EQ(bookkeeping.viewCount(), 2u);
}

} // namespace
