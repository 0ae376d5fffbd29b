// The main controller over the sign-in state machine with a recording bridge, a friend list
// stand-in and a recording workspace: menu validation, the sign-in item, failed sign-ins, the
// dock menu, the diagnostic-log switch and the session's close after each sign-out.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMainWindow>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include "app/Application/PrlMainController.h"
#include "app/Conversations/Controllers/PrlMessageArchiveController.h"
#include "app/Conversations/Model/PrlConversation.h"
#include "app/Conversations/Windows/PrlDiscussionWindowsController.h"
#include "app/FileTransfer/PrlFileTransferController.h"
#include "app/MediaCalls/Controls/PrlMediaButton.h"
#include "app/MediaCalls/PrlMediaConversationController.h"
#include "app/MediaCalls/Windows/PrlMediaConversationView.h"
#include "app/MediaCalls/Windows/PrlMediaConversationWindowController.h"
#include "app/MediaCalls/Windows/PrlMediaViewController.h"
#include "app/PreferencePanes/PrlAlertsPreferences.h"
#include "app/UI/PrlDockIcon.h"
#include "app/Network/PrlNetworkStatusHelper.h"
#include "app/Services/PrlEventActionManager.h"
#include "app/Services/PrlURLController.h"
#include "app/UI/PrlAlert.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "app/tests/ModelFixture.h"
#include "nyx/Log/NyxLog.h"
#include "nyx/Log/NyxLogLogger.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/desktop/Workspace.h"

namespace {

// One object takes the three roles the controller and the sign-in helper call on, and writes them
// all into a single list, so tests can check the order of calls across the roles.
struct Bridge : PrlSignInService, PrlSessionLifecycle, PrlSessionWindows {
    QStringList calls;
    void cleanUpOrphanedWindows(QList<PrlUserPtr> const& owned) override
    {
        QStringList names;
        for (PrlUserPtr const& identity : owned)
            names << identity->userID();
        calls << "keep windows of " + names.join(',');
    }
    void cleanUpWindowsForLogoff() override { calls << "hide entries"; }
    // Accepts the sign-in without recording it; a test then completes it through the helper.
    bool logonUser(PrlUserPtr const&) override { return true; }
    void logoff(bool) override { calls << "logoff"; }
    bool synchronousLogoffWithTimeout(double seconds, bool) override
    {
        // The number is formatted without trailing zeros, so four seconds read as "logoff within
        // 4". Returning true at once spares the tests the wait.
        calls << QStringLiteral("logoff within %1").arg(seconds);
        return true;
    }
    void closeAndCleanup() override { calls << "close"; }
    void initializeModules() override { calls << "initialize"; }
};

// Keeps the switches and counts the times it was shown and its webcam was shared.
struct FriendList : PrlFriendListHost {
    // A real window, since the tests of closing the last window and of the keyboard shortcut have
    // to show it.
    std::unique_ptr<QMainWindow> const mainWindow = std::make_unique<QMainWindow>();
    // Does not own the menu and turns null when the menu is destroyed.
    QPointer<appframe::Menu> menu;
    int shown = 0;
    // The sign-in test sets the opposite of both values, so it cannot pass unless the settings
    // really arrive here.
    bool offline = false, groups = true;
    QMainWindow* window() const override { return mainWindow.get(); }
    void showFriendList() override { ++shown; }
    void updateLoginScreenForUser(PrlUserPtr const&) override {}
    appframe::Menu* statusMenu() const override { return menu; }
    void setStatusMenu(appframe::Menu* statusMenu) override { menu = statusMenu; }
    void setShowDisplayImages(bool) override {}
    void setShowOfflineFriends(bool show) override { offline = show; }
    void setShowGroups(bool show) override { groups = show; }
    void setShowEmptyGroups(bool) override {}
    void setDisplayOrder(int) override {}
    bool showOfflineUsers() const override { return offline; }
    bool showGroups() const override { return groups; }
    int webcamShares = 0;
    void shareWebcam(appframe::Sender) { ++webcamShares; }
    // As the account does: the change is posted while the click is being delivered.
    QStringList statuses;
    void setStatus(appframe::Sender sender)
    {
        // The title is read before the notification goes out, because the notification can make
        // the controller rebuild the very menu that holds the sender.
        statuses << qobject_cast<appframe::MenuItem*>(sender)->title();
        appframe::NotificationCenter::defaultCenter().post(kAppUserStatusChangedNotification);
    }
    appframe::ActionTableBase const* actionTable() const override
    {
        // Maps action names to methods, which is how a command sent by name through the controller
        // ends up at this object.
        static appframe::ActionTable<FriendList> const actions{{"shareWebcam:", &FriendList::shareWebcam},
                                                               {"setStatus:", &FriendList::setStatus}};
        return &actions;
    }
};

// Wires a controller to recorders in place of the bridge, the friend list and the desktop. Tests
// drive the helper or the controller and then look at what the recorders hold.
class MainControllerTest : public ::testing::Test, public ModelFixture {
protected:
    MainControllerTest()
    {
        // Installed first, so that pages opened from here on are recorded and no browser starts.
        platform::desktop::Workspace::setShared(&workspace);
        prefs.setLogPath(scratch.path("Logs/prl_network.log"));
        prefs.setCurrentUser(alice);
        prefs.setPropertySignInDontWarn(true);  // links open plainly, without the sign-in question
        account.setCurrentUser(alice);
        controller->setAccount(&account);
        controller->setSessionWindows(&bridge);
        // The first function is asked for the chat's login identity when it is needed, so a test
        // can change chatLogin at any time. The second records each join in a form like "lobby as
        // chatter".
        controller->setChatRooms({[this] { return chatLogin; },
                                  [this](PrlChatRoomIdentityPtr const& room, PrlUserPtr const& as) {
                                      joined << room->joinName() + " as " + as->userID();
                                  }});
        // Comes last, when the account, the session's windows and the chat functions are already
        // in place.
        controller->awakeFromNib();
    }
    ~MainControllerTest() override
    {
        // Goes before everything it refers to, and before the shared settings below are put back.
        controller.reset();
        // The root logger outlives the test, and switching off the diagnostic logs changes its
        // level.
        NyxLog::rootLogger()->setLevel(rootLevel);
        platform::desktop::Workspace::setShared(nullptr);
    }
    void signIn()
    {
        // Starts the sign-in, which the bridge accepts; the next line plays the server's answer
        // that completes it.
        helper.loginWithUser(alice);
        helper.loginSucceeded();
    }
    // Validates a menu item with the action as the main menu would.
    bool enabled(char const* action)
    {
        // A loose item is enough, because validation goes by the action's name. Tests that need
        // the title that validation may set build their own item.
        appframe::MenuItem item(QStringLiteral("item"), action);
        return controller->validateMenuItem(item);
    }

    // Initialised ahead of the controller, so it holds the level from before the controller could
    // change it.
    NyxLogLevel const rootLevel = NyxLog::rootLogger()->level();
    platform::desktop::RecordingWorkspace workspace;
    Bridge bridge;
    PrlAppUser account{prefs, registry, false};
    PrlAppUser last{prefs, registry, false};
    PrlNetworkStatusHelper helper{bridge, prefs, account, last, [] { return true; }};
    FriendList friendList;
    // Declared after everything its constructor takes by reference, so those objects exist when it
    // is built.
    std::unique_ptr<PrlMainController> controller = std::make_unique<PrlMainController>(prefs, helper, bridge, friendList);
    PrlUserPtr alice = registry.userWithID("alice", 0);
    PrlUserPtr chatLogin;
    QStringList joined;

    // The recent rooms menu's entries: the identity's user ID that each one shows.
    QStringList roomEntries()
    {
        // The menu is built anew for each reading, so changes to the preferences or the account
        // show at once.
        controller->buildChatMenu();
        QStringList entries;
        // Rooms carry an attributed title with the room's name, two spaces and the identity; other
        // items fall back to their plain title.
        for (appframe::MenuItem* item : controller->chatMenuItem()->submenu()->items())
            entries << (item->isSeparator() ? QStringLiteral("-")
                        : item->attributedTitle() ? item->attributedTitle()->string()
                                                  : item->title());
        return entries;
    }
    // Takes the menu as it was last built, so roomEntries() has to run first, with at least one
    // recent room.
    void joinFirstRoom() { controller->doJoinRecentChatRoom(controller->chatMenuItem()->submenu()->items().first()); }
};

} // namespace

TEST_F(MainControllerTest, FileTransfersBringsTheTransferWindowForward)
{
    EXPECT_TRUE(controller->tryToPerform("showFileTransfers:", nullptr));
    QWidget* const window = PrlFileTransferController::sharedController().window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // The window belongs to a shared controller that outlives this test, so it is put away by
    // hand.
    window->hide();
}

// The same lists of actions are tried before and after signing in; the rules that do not depend on
// the session follow, each with the setting that switches it.
TEST_F(MainControllerTest, MenuItemsAreEnabledAsTheSessionAndTheSettingsAllow)
{
    char const* const signedOutActions[] = {"showSignInDialog:", "showPreferences:", "showMessageArchive:",
                                            "showAboutWindow:", "sendFeedback:", "reportProblem:"};
    char const* const signedInActions[] = {"newInstantMessage:", "editProfiles:", "showAddressBook:", "shareWebcam:",
                                           "showFileTransfers:"};
    for (char const* action : signedOutActions)
        EXPECT_TRUE(enabled(action)) << "signed out: " << action;
    for (char const* action : signedInActions)
        EXPECT_FALSE(enabled(action)) << "signed out: " << action;

    signIn();
    for (char const* action : signedInActions)
        EXPECT_TRUE(enabled(action)) << "signed in: " << action;
    EXPECT_FALSE(enabled("showBulletin:")) << "the bulletin was never shown";
    prefs.setBulletinHasBeenShown(true);
    EXPECT_TRUE(enabled("showBulletin:"));

    // The four rules that hold whether signed in or not.
    EXPECT_FALSE(enabled("fontTrait:"));
    EXPECT_FALSE(enabled("clearChatMenu:")) << "no recent rooms";
    prefs.setLastChatRooms(QStringList{QStringLiteral("lobby")});
    EXPECT_TRUE(enabled("clearChatMenu:"));
    // Disable Diagnostic Logs: while either log is on.
    struct Logs {
        char const* level;
        bool media;
        bool enabled;
    } const logs[] = {{"off", false, false}, {"debug", false, true}, {"off", true, true}};
    // The last two rows turn on one log each, so that either alone must enable the item.
    for (Logs const& l : logs) {
        prefs.setLogLevel(QString::fromLatin1(l.level));
        prefs.setObject(l.media, QStringLiteral("EnableRMPLogging"), prefs.appDomain());
        EXPECT_EQ(enabled("disableDiagnosticLogs:"), l.enabled) << l.level << " " << l.media;
    }
    appframe::MenuItem colors(QStringLiteral("item"), "showColorPanel:");
    // Validation also writes the item's title, which is why this item is kept instead of going
    // through enabled().
    EXPECT_TRUE(controller->validateMenuItem(colors));
    EXPECT_EQ(colors.title(), "Show Colors");
}

TEST_F(MainControllerTest, TheFileAndWindowMenusCarryWhatTheDiscussionWindowsList)
{
    using Windows = PrlDiscussionWindowsController;
    ASSERT_NE(controller->fileMenu(), nullptr);
    ASSERT_NE(controller->windowMenu(), nullptr);
    // The two closing items are found by tag, so their titles may change without breaking those
    // who look them up.
    appframe::MenuItem* const closeTab = controller->fileMenu()->itemWithTag(Windows::CloseTabTag);
    appframe::MenuItem* const closeWindow = controller->fileMenu()->itemWithTag(Windows::CloseWindowTag);
    ASSERT_TRUE(closeTab && closeWindow);
    EXPECT_EQ(closeTab->action(), "closeTab:");
    EXPECT_EQ(closeWindow->action(), "performClose:");
    QList<appframe::MenuItem*> const windowItems = controller->windowMenu()->items();
    ASSERT_FALSE(windowItems.isEmpty());
    // The tagged separator marks the place after which open windows are listed, so nothing may
    // follow it in the bare menu.
    EXPECT_TRUE(windowItems.last()->isSeparator() && windowItems.last()->tag() == Windows::kPrlWindowsMenuSeparator)
        << "the windows' list follows the menu's own items";
}

TEST_F(MainControllerTest, DisablingDiagnosticLogsStoresOffEverywhere)
{
    struct Media : PrlMediaSession {
        // Optional, so that a call that never came differs from one that switched the log off.
        std::optional<bool> logging;
        void setLoginCredentials(QVariantMap const&) override {}
        void shutdown() override {}
        void refreshSettingsFromServer() override {}
        void setIsLogging(bool on) override { logging = on; }
    } media;
    PrlMediaSession::setShared(&media);
    prefs.setLogLevel(QStringLiteral("all"));
    controller->disableDiagnosticLogs(nullptr);
    // Cleared as soon as the command is done, since the shared pointer refers to a local object.
    PrlMediaSession::setShared(nullptr);
    EXPECT_EQ(media.logging, false) << "the media log goes to errors only";
    EXPECT_EQ(prefs.logLevel(), "off");
    EXPECT_EQ(NyxLog::rootLogger()->level(), NyxLogLevel::Off);
    EXPECT_EQ(prefs.objectForKey(QStringLiteral("EnableRMPLogging")), QVariant(false));
    // Ties the command to its menu item: with both logs off there is nothing left to disable.
    EXPECT_FALSE(enabled("disableDiagnosticLogs:"));
}

TEST_F(MainControllerTest, SignInAndSignOutRetitleTheSignInItemAndCloseTheSession)
{
    appframe::MenuItem* const item = controller->signInMenuItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title(), "Sign In…");
    // One command serves both directions: signed out it brings up the friend list's window, signed
    // in it starts the sign-out.
    controller->showSignInDialog(nullptr);
    EXPECT_EQ(friendList.shown, 1) << "signed out, the sign-in window comes up";
    signIn();
    EXPECT_EQ(item->title(), "Sign Out");
    EXPECT_EQ(item->tag(), 1);
    controller->showSignInDialog(nullptr);
    EXPECT_TRUE(bridge.calls.contains("logoff"));
    // Plays the end of the sign-out that the command began; the item returns to its first title
    // and the session is cleaned up.
    helper.logoffSucceded();
    EXPECT_EQ(item->title(), "Sign In…");
    EXPECT_EQ(item->tag(), 0);
    // Compares from the first clean-up call onwards: the entries are hidden, the session is
    // closed, and the modules are set up again for the next sign-in.
    EXPECT_EQ(bridge.calls.mid(bridge.calls.indexOf("hide entries")), (QStringList{"hide entries", "close", "initialize"}));
}

// Signing out ends every call: during one, Sign Out asks first and signs out only on its yes;
// without a call it signs out at once.
TEST_F(MainControllerTest, SignOutAndQuitDuringACallAskFirst)
{
    signIn();
    // A friend's call on the program's account, whose calls the registry keeps.
    PrlUserController& users = PrlUserController::sharedController();
    // These are the preferences of the program's own account, not the fixture's. A user is set
    // just when there is none, so one left by an earlier test stays.
    PrlPreferences& own = PrlAppUser::currentAppUser().preferences();
    if (own.appUserDomain().isEmpty())
        own.setCurrentUser(users.userWithIdentity(PrlIdentity::identityWithUserID("me", 0)));
    users.userWithIdentity(PrlIdentity::identityWithUserID("carol", 0))->setIsFriend(true);
    auto const call = std::make_shared<OrvMediaCall>();
    call->setRemoteCallerID(OrvMediaIdentity(QStringLiteral("carol")));
    call->setIncoming(true);
    PrlMediaConversationController::sharedController().addIncomingCall(call);
    // The questions below show that a call in status 3 counts as going on, and that after status 7
    // it no longer does.
    call->_setStatus(3);
    QStringList asked;
    auto const answer = [&](int button) {
        // The question blocks its caller, so the click is queued beforehand and runs inside the
        // question's own event loop. The button is copied because this function has returned by
        // then; the list is a reference and has to outlive the timer.
        QTimer::singleShot(0, [&asked, button] {
            // With no question up the timer does nothing, which leaves the list of questions
            // empty.
            if (auto* const alert = qobject_cast<PrlAlert*>(QApplication::activeModalWidget())) {
                asked << alert->informativeText();
                alert->buttons()[button]->click();
            }
        });
    };
    // Each answers whether it went on.
    auto const signOut = [&] {
        controller->showSignInDialog(nullptr);
        return bridge.calls.contains("logoff");
    };
    // Asks for the reply without ending anything, so both quit rows can run on the same session.
    auto const quit = [&] { return controller->applicationShouldTerminate() == appframe::TerminateReply::Now; };
    struct Case {
        char const* name;
        std::function<bool()> ask;
        int button;  // 0 "Sign Out" or "Quit", 1 "Cancel"
        QString question;
        bool goesOn;
    } const cases[] = {
        {"Quit's Cancel keeps the call", quit, 1, "Quitting ends your call.", false},
        {"Quit goes on", quit, 0, "Quitting ends your call.", true},
        {"Sign Out's Cancel keeps the call", signOut, 1, "Signing out ends your call.", false},
        {"Sign Out ends it", signOut, 0, "Signing out ends your call.", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A logoff recorded by an earlier row would otherwise count for this one.
        bridge.calls.clear();
        asked.clear();
        answer(c.button);
        EXPECT_EQ(c.ask(), c.goesOn);
        EXPECT_EQ(asked, QStringList{c.question});
    }
    helper.logoffSucceded();
    call->_setStatus(7);
    signIn();
    bridge.calls.clear();
    asked.clear();
    // Armed with Cancel, so an unwanted question would be recorded and would also hold back the
    // logoff.
    answer(1);
    controller->showSignInDialog(nullptr);
    // Lets the queued timer run while no question is up, so it cannot reach into the quit check
    // below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(asked.isEmpty()) << "no call, no question";
    EXPECT_TRUE(bridge.calls.contains("logoff"));
    EXPECT_EQ(controller->applicationShouldTerminate(), appframe::TerminateReply::Now);
    EXPECT_TRUE(asked.isEmpty()) << "no call, no question at quit";
    // The call opened windows in shared controllers. They are closed and the call is removed, so
    // that later tests start without one.
    for (PrlMediaConversationView* const view : PrlMediaViewController::sharedController().callViews())
        if (view->windowController())
            view->windowController()->close();
    PrlMediaConversationController::sharedController().removeCall(call.get());
}

TEST_F(MainControllerTest, FiveFailedSignInsInARowOpenTheWebLoginPageOnce)
{
    auto fail = [&](int times) {
        // Reports the failures straight to the controller, without going through the sign-in
        // helper.
        for (int i = 0; i < times; ++i)
            controller->onLoginFailed();
    };
    fail(4);
    signIn();
    fail(4);
    EXPECT_TRUE(workspace.requests.isEmpty()) << "the sign-in between reset the count";
    // Four failures before the sign-in no longer count, so this one is the fifth in a row and
    // opens the page.
    fail(1);
    ASSERT_EQ(workspace.requests.size(), 1);
    QUrl const page(workspace.requests[0].target);
    EXPECT_EQ(page.path(), "/config/login");
    EXPECT_TRUE(page.query().contains(QStringLiteral(".src=pg")));
    // The count starts again after the page opens, so four more failures stay below the limit.
    fail(4);
    EXPECT_EQ(workspace.requests.size(), 1) << "the sixth failure counts as the first";
}

// The tray's menu: the status menu without its first item and the web mail while signed in;
// always the way back to the friend list and Quit.
TEST_F(MainControllerTest, TheTrayMenuOffersTheStatusMenuWhileSignedInAndAlwaysTheFriendListAndQuit)
{
    appframe::Menu status;
    status.addItem(QStringLiteral("Current status"));
    status.addItem(QStringLiteral("Available"));
    status.addItem(QStringLiteral("Busy"));
    friendList.setStatusMenu(&status);
    // Lists what a user would see: hidden items are left out and separators become dashes.
    auto const shown = [](QMenu* menu) {
        QStringList titles;
        for (appframe::MenuItem* item : qobject_cast<appframe::Menu*>(menu)->items())
            if (item->isVisible())
                titles << (item->isSeparator() ? QStringLiteral("-") : item->title());
        return titles;
    };
    QMenu* const signedOut = controller->applicationDockMenu();
    ASSERT_TRUE(signedOut);
    EXPECT_EQ(shown(signedOut), (QStringList{"Show Friend List", "Quit Parlane"}));
    signIn();
    auto* const dock = qobject_cast<appframe::Menu*>(controller->applicationDockMenu());
    ASSERT_TRUE(dock);
    EXPECT_EQ(shown(dock), (QStringList{"Status", "Read Orvane! Mail", "-", "Show Friend List", "Quit Parlane"}));
    QList<appframe::MenuItem*> const items = dock->items();
    // The status menu appears as a submenu. Its first item, which shows the current status, is
    // dropped, and the two choices remain.
    ASSERT_TRUE(items[0]->submenu());
    QStringList titles;
    for (appframe::MenuItem* item : items[0]->submenu()->items())
        titles << item->title();
    EXPECT_EQ(titles, (QStringList{"Available", "Busy"}));
    // Index 3 is the way back to the friend list, counting the separator.
    items[3]->trigger();
    EXPECT_EQ(friendList.shown, 1);
    EXPECT_EQ(items[4]->action(), "terminate:");
    // Quit names the application object as its target, so it does not depend on which window is
    // active.
    EXPECT_EQ(items[4]->target(), &appframe::Application::shared());
}

// Without a tray nothing leads back to a closed friend list: the program quits (signed off).
TEST_F(MainControllerTest, ClosingTheLastWindowQuitsWhereNoTrayLeadsBack)
{
    ASSERT_EQ(appframe::Application::shared().trayIcon(), nullptr) << "offscreen has no tray";
    // The application holds a plain pointer to the controller, so the delegate is taken away again
    // at the end.
    appframe::Application::shared().setDelegate(controller.get());
    signIn();
    controller->lastWindowClosed();
    EXPECT_FALSE(bridge.calls.contains("logoff within 4")) << "a window closed before the friend list ever showed";
    // Showing and closing the friend list once is what separates the two calls: before it, a
    // closed window such as a start-up dialog must not end the program.
    friendList.mainWindow->show();
    friendList.mainWindow->close();
    controller->lastWindowClosed();
    EXPECT_TRUE(bridge.calls.contains("logoff within 4")) << bridge.calls.join(", ").toStdString();
    appframe::Application::shared().setDelegate(nullptr);
}

// Signed in or not, the quit ends the calls through the voice service's shutdown, after the
// sign-off.
TEST_F(MainControllerTest, SignInAndQuitTidyTheWindowsAndQuitSignsOffWithinFourSecondsOnlyWhenSignedIn)
{
    struct Media : PrlMediaSession {
        QStringList& calls;
        // Writes into the bridge's own list, so the shutdown's place relative to the sign-off can
        // be checked.
        explicit Media(QStringList& into) : calls(into) {}
        void setLoginCredentials(QVariantMap const&) override {}
        void shutdown() override { calls << "media shutdown"; }
        void refreshSettingsFromServer() override {}
        void setIsLogging(bool) override {}
    } media(bridge.calls);
    PrlMediaSession::setShared(&media);
    account.setProfiles({alice, registry.userWithID("alice_work", 0)});
    controller->applicationWillTerminate();
    EXPECT_EQ(bridge.calls, (QStringList{"keep windows of alice,alice_work", "media shutdown"}))
        << "no sign-off while signed out";
    bridge.calls.clear();
    signIn();
    // Windows of identities that the account does not own are cleared before the rest of the
    // sign-in.
    EXPECT_EQ(bridge.calls.value(0), "keep windows of alice,alice_work") << "the sign-in tidies first";
    controller->applicationWillTerminate();
    PrlMediaSession::setShared(nullptr);
    // Skips the entry the sign-in made. Quitting tidies the windows again, signs off with its
    // limit of four seconds and shuts down the voice service last.
    EXPECT_EQ(bridge.calls.mid(1), (QStringList{"keep windows of alice,alice_work", "logoff within 4", "media shutdown"}));
}

// Quitting writes what the archive's batch had not written yet.
TEST_F(MainControllerTest, QuittingWritesTheArchivesLastMessages)
{
    PrlMessageArchiveController archive(prefs, account, scratch.path("Logs"));
    PrlMessageArchiveController::setShared(&archive);
    prefs.setObject(true, kPrlPrefKey_ArchiveMessages, prefs.appDomain());
    // The archive and the conversation both work for the same user, whose switch for archiving was
    // turned on just before.
    account.setPrimaryUser(alice);
    auto const conversation = std::make_shared<PrlConversation>();
    conversation->setIdentity(alice);
    conversation->setParticipants({registry.userWithID("bob", 0)});
    for (char const* text : {"first", "last before quitting"}) {
        auto const message = PrlConversationMessage::conversationMessageOfType(PrlConversationMessage::TextMessage);
        message->setText(text);
        conversation->addNewIncomingMessage(message);
    }
    auto const messagesInFile = [&] {
        // Reads the file back from disk. An unreadable or absent file gives -1, which cannot be
        // taken for an empty conversation.
        PrlDiscussionPtr const read = PrlDiscussion::discussionWithContentsOfFile(conversation->archiveFileName());
        return read ? read->messages().size() : -1;
    };
    EXPECT_EQ(messagesInFile(), 1) << "the second waits for its batch";
    // The first message was written at once and the second is still held back, so the count rises
    // to 2 only if quitting writes the rest.
    controller->applicationWillTerminate();
    EXPECT_EQ(messagesInFile(), 2);
    // The archive is a local object, so it stops being the shared one before it is destroyed.
    PrlMessageArchiveController::setShared(nullptr);
}

TEST_F(MainControllerTest, RecentChatRoomsShowTheIdentityTheAccountCanUseForThem)
{
    EXPECT_EQ(roomEntries(), QStringList{"Clear Menu"});
    PrlUserPtr const work = registry.userWithID("work", 0);
    PrlUserPtr const gone = registry.userWithID("gone", 0);
    account.setProfiles({alice, work});
    prefs.setLastChatRooms(QStringList{"lobby:0", "music:0", "nowhere:0"});
    // Lobby has an identity the account owns, music one it no longer has, and nowhere none at all,
    // which leaves it out of the menu.
    prefs.setLastChatRoomIdentities(QMap<QString, PrlUserPtr>{{"lobby:0", work}, {"music:0", gone}});
    EXPECT_EQ(roomEntries(), (QStringList{"lobby  work", "music  alice", "-", "Clear Menu"}))
        << "no identity stored: no entry; one no longer owned: the current user";
    chatLogin = registry.userWithID("chatter", 0);
    // Just the second entry changes as the test goes on: lobby keeps its own identity, while music
    // takes the last chat profile, else the chat's login, else the current user.
    EXPECT_EQ(roomEntries().value(1), "music  chatter") << "the chat's login identity comes before the current user";
    prefs.setLastChatProfile(work);
    EXPECT_EQ(roomEntries().value(1), "music  work") << "the last chat profile comes first";
    controller->clearChatMenu(nullptr);
    EXPECT_EQ(roomEntries(), QStringList{"Clear Menu"});
}

TEST_F(MainControllerTest, JoiningWithAnInactiveProfileAsksOnceAndRemembersTheCheckBox)
{
    account.setProfiles({alice});
    chatLogin = registry.userWithID("chatter", 0);  // stands in for an identity the account gave up, and is not active
    prefs.setLastChatRooms(QStringList{"lobby:0"});
    prefs.setLastChatRoomIdentities(QMap<QString, PrlUserPtr>{{"lobby:0", registry.userWithID("gone", 0)}});
    // Builds the menu that joinFirstRoom() takes its item from.
    roomEntries();
    bool checkBoxStartedOn = false;
    // Queued before the join, which blocks while the question is up. A failed assertion inside
    // leaves this function and not the test.
    QTimer::singleShot(0, [&] {
        auto* alert = qobject_cast<PrlAlert*>(QApplication::activeModalWidget());
        ASSERT_TRUE(alert);
        EXPECT_TRUE(alert->informativeText().contains("chatter"));
        // Read before the click, since this is the state the question started with.
        checkBoxStartedOn = alert->checkboxState() != 0;
        alert->buttons()[0]->click();  // "Activate Profile", the box left on
    });
    joinFirstRoom();
    EXPECT_TRUE(checkBoxStartedOn) << "first time: the box starts on";
    EXPECT_EQ(joined, QStringList{"lobby as chatter"});
    EXPECT_TRUE(prefs.autoLoginChatProfile());
    // Kept apart from the choice itself: one preference holds the box's state, the other that the
    // question has been seen.
    EXPECT_TRUE(prefs.seenAutoLoginChatProfile());
    // No answer is queued here, so a second question would leave the test waiting.
    joinFirstRoom();  // no alert: joins at once
    EXPECT_EQ(joined.size(), 2);
}

TEST_F(MainControllerTest, TheMobileItemNamesTheAccountsNumberOrOffersToSetOneUp)
{
    struct Case {
        QVariant number;
        QString title;
        std::string action;
    } const cases[] = {
        {QStringLiteral("+1 555 0100"), QStringLiteral("Sign In to +1 555 0100"), "loginToMobile:"},
        {QString(), QStringLiteral("Sign In to Mobile Device\u2026"), "setupMobileLogin:"},
    };
    for (Case const& c : cases) {
        // The number arrives by notification, and a null one means that no phone is set up.
        appframe::NotificationCenter::defaultCenter().post(kPrlMobilePhone, c.number);
        QList<appframe::MenuItem*> const all = controller->mainMenu()->findChildren<appframe::MenuItem*>();
        // Found by the start of its title, as the rest changes with the number. The ordinary Sign
        // In… item does not match, because no " to" follows.
        auto const found = std::find_if(all.begin(), all.end(), [](appframe::MenuItem* i) { return i->title().startsWith("Sign In to"); });
        ASSERT_NE(found, all.end());
        EXPECT_EQ((*found)->title(), c.title);
        EXPECT_EQ((*found)->action(), c.action);
    }
}

TEST_F(MainControllerTest, SigningInAppliesTheAccountsFriendListSettings)
{
    // Each value differs from what the friend list starts with or from its neighbour, so a
    // mixed-up setting would show.
    prefs.setShowOfflineFriends(true);
    prefs.setShowFriendGroups(false);
    prefs.setShowEmptyGroups(false);
    signIn();
    EXPECT_TRUE(friendList.showOfflineUsers());
    EXPECT_FALSE(friendList.showGroups());
    // The item must be off although offline friends are on, so it cannot be reading the other
    // switch.
    EXPECT_EQ(controller->showEmptyGroupsItem()->state(), appframe::ControlState::Off) << "the item shows its own setting";
    EXPECT_FALSE(controller->showEmptyGroupsItem()->validate()) << "offline friends shown: no group is hidden for being empty";
}

TEST_F(MainControllerTest, TheFriendsMenusSwitchesAreEnabledAndToggleStoreAndApplyTheirSetting)
{
    prefs.setShowOfflineFriends(false);
    prefs.setShowFriendGroups(true);
    prefs.setShowEmptyGroups(false);
    signIn();
    appframe::MenuItem* const offline = controller->showOfflineUsersItem();
    appframe::MenuItem* const empty = controller->showEmptyGroupsItem();
    // Checked before triggering, so that a disabled item is reported as such and not as a toggle
    // that had no effect.
    ASSERT_TRUE(offline->validate()) << "Show Offline Friends is enabled while signed in";
    offline->trigger();
    EXPECT_TRUE(prefs.showOfflineFriends());
    EXPECT_TRUE(friendList.showOfflineUsers());
    EXPECT_EQ(offline->state(), appframe::ControlState::On);
    EXPECT_EQ(empty->state(), appframe::ControlState::Off) << "each item shows its own setting";
    EXPECT_FALSE(prefs.showEmptyGroups());
    // The second click has to undo the first in the preferences and in the friend list, not just
    // in the item's mark.
    offline->trigger();
    EXPECT_FALSE(prefs.showOfflineFriends());
    EXPECT_FALSE(friendList.showOfflineUsers());
    EXPECT_EQ(empty->state(), appframe::ControlState::Off);

    // Possible now that offline friends are hidden again; while they are shown, this switch is
    // disabled.
    ASSERT_TRUE(empty->validate());
    empty->trigger();
    EXPECT_TRUE(prefs.showEmptyGroups());
    EXPECT_EQ(empty->state(), appframe::ControlState::On);
    EXPECT_FALSE(prefs.showOfflineFriends()) << "and only its own";
    EXPECT_EQ(offline->state(), appframe::ControlState::Off);
}

// Neither asks about signing in first, though the question about links was never answered.
TEST_F(MainControllerTest, HelpAndFeedbackOpenTheirPagesInTheBrowser)
{
    prefs.setPropertySignInDontWarn(false);
    prefs.setPropertySignInFlag(false);
    QStringList asked;
    auto const answerAnyQuestion = [&] {
        // If a question did come up, it would be noted and answered with its last button, so the
        // test would fail and not hang. One timer covers one command, which is why it is armed
        // twice.
        QTimer::singleShot(0, [&] {
            if (auto* const alert = qobject_cast<PrlAlert*>(QApplication::activeModalWidget())) {
                asked << alert->informativeText();
                alert->buttons().back()->click();
            }
        });
    };
    answerAnyQuestion();
    controller->sendFeedback(nullptr);
    answerAnyQuestion();
    controller->doHelp(nullptr);
    // Runs the timers still waiting while the list they refer to is alive.
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, QStringList());
    ASSERT_EQ(workspace.requests.size(), 2);
    QUrl const feedback(workspace.requests[0].target);
    EXPECT_EQ(feedback.path(), "/feedback.php");
    EXPECT_TRUE(feedback.query().contains(".from=client"));
    EXPECT_EQ(QUrl(workspace.requests[1].target).host(), "help.orvane.net");
}

// A calendar reminder's address comes from the server: its "View" reaches the desktop's opener
// only for a web page, as every launch through the controller does.
TEST_F(MainControllerTest, OnlyWebPagesOfRemindersReachTheOpener)
{
    // Reacts to nothing, so the alert makes no sound and does not ask for attention.
    struct Quiet : PrlEventReactions {
        void playSound(QString const&) override {}
        void requestAttention() override {}
        void activate() override {}
    } reactions;
    struct Taken : PrlNotifierManagerDelegate {
        // Answers that the notifier has been displayed, so the test can take it from the queue and
        // act on it without a window.
        std::optional<bool> displayPrlNotifier(PrlNotifier&) override { return true; }
    } taken;
    PrlNotifierManager& queue = PrlNotifierManager::sharedManager();
    queue.setDelegate(&taken);
    int const calendar = 7;
    prefs.setOrvAlert(true, calendar);
    PrlEventActionManager actions(prefs, reactions);
    // An address and whether it may open. The scheme is compared without regard to case; files,
    // shares, scripts, data, the program's own links and a bare path are all held back.
    std::pair<char const*, bool> const cases[] = {
        {"http://calendar.example/event?id=1", true}, {"HTTPS://calendar.example/", true},
        {"file:///etc/passwd", false},                 {"smb://server/share", false},
        {"kalor:chat?r=lobby", false},                 {"javascript:alert(1)", false},
        {"data:text/html,<b>x</b>", false},            {"/etc/passwd", false},
    };
    for (auto const& [address, opens] : cases) {
        workspace.requests.clear();
        actions.alert(calendar, QUrl(address), "Orvane! Calendar Reminder", "meeting");
        PrlNotifierPtr const shown = queue.currentNotifier();
        ASSERT_TRUE(shown) << address;
        // Does what the reminder's View button leads to.
        shown->doDefaultAction();
        // Taken out so that the next round finds its own notifier at the front of the shared
        // queue.
        queue.removeNotifier(shown);
        ASSERT_EQ(workspace.requests.size(), opens ? 1 : 0) << address;
        if (opens) {
            // Compared as URLs and not as text, because QUrl writes the scheme in small letters.
            EXPECT_EQ(QUrl(workspace.requests[0].target), QUrl(address));
        }
    }
    queue.setDelegate(nullptr);
}

// The Alerts pane's change of mail's alerts reaches the mail badge without a new sign-in; other
// event types leave it alone.
TEST_F(MainControllerTest, TheMailBadgeFollowsTheAlertsPane)
{
    PrlDockIconBadge* const badge = PrlMainControllerServices::shared()->mailBadge();
    auto& center = appframe::NotificationCenter::defaultCenter();
    // On first and then off: the last check needs a badge that starts out off.
    for (bool const on : {true, false}) {
        prefs.setSysAlert(on, 6);
        center.post(kGlobalAlertChanged, 6);
        EXPECT_EQ(badge->isEnabled(), on);
    }
    // The preference for mail is on again, but the change announced is that of type 7, so the
    // badge must not pick it up.
    prefs.setSysAlert(true, 6);
    center.post(kGlobalAlertChanged, 7);
    EXPECT_FALSE(badge->isEnabled()) << "another event type's change";
}

// The controller serves the callbacks as their main controller while it lives; the friend list
// is the target of the status menu and of the dock's mail item, and shares the webcam.
TEST_F(MainControllerTest, ItServesTheCallbacksAndTheFriendListTakesTheStatusAndMailCommands)
{
    // The cast gives the address of the controller's part that serves the callbacks, which need
    // not equal the address of the controller.
    EXPECT_EQ(PrlMainControllerServices::shared(), static_cast<PrlMainControllerServices*>(controller.get()));
    EXPECT_NE(PrlMainControllerServices::shared()->mailBadge(), nullptr);
    EXPECT_NE(PrlMainControllerServices::shared()->messagesBadge(), nullptr);
    // The sources are asked for when the menu is built, so they have to be set before the sign-in
    // that builds it.
    controller->setStatusMenuSources([this] { return PrlStatusMenuSources{prefs, registry, {}, false, {}}; });
    signIn();
    ASSERT_TRUE(friendList.menu);
    int statusItems = 0;
    for (appframe::MenuItem* item : friendList.menu->items())
        if (item->action() == "setStatus:") {
            ++statusItems;
            EXPECT_EQ(item->target(), &friendList) << item->title().toStdString();
        }
    // Without this the loop could pass by finding no status item at all.
    EXPECT_GT(statusItems, 0);
    auto* const dock = qobject_cast<appframe::Menu*>(controller->applicationDockMenu());
    ASSERT_TRUE(dock);
    EXPECT_EQ(dock->items().value(1)->target(), &friendList);
    // The command is given to the controller by name and must arrive at the friend list, whose
    // counter shows it.
    EXPECT_TRUE(controller->performAction("shareWebcam:", nullptr));
    EXPECT_EQ(friendList.webcamShares, 1);
    // Destroyed early to see the shared pointer cleared; the fixture's own reset later finds
    // nothing to do.
    controller.reset();
    EXPECT_EQ(PrlMainControllerServices::shared(), nullptr);
}

// Choosing a status rebuilds the status menu while Qt is still delivering the click on its item:
// the menu and the item live until the click is over, and the menu then holds the new items.
TEST_F(MainControllerTest, AStatusChosenInTheStatusMenuRebuildsItWithoutFreeingTheMenuOrItemBeingClicked)
{
    controller->setStatusMenuSources([this] { return PrlStatusMenuSources{prefs, registry, {}, false, {}}; });
    signIn();
    // Two rounds, so that the second click lands on a menu that has already been rebuilt.
    for (QString const& title : {QStringLiteral("Busy"), QStringLiteral("Stepped Out")}) {
        // Guarded pointers turn null when their object dies, which lets the checks after the click
        // ask whether it is still there.
        QPointer<appframe::Menu> const menu = friendList.menu;
        ASSERT_TRUE(menu);
        QList<appframe::MenuItem*> const before = menu->items();
        auto const chosen = std::ranges::find_if(before, [&](appframe::MenuItem* item) { return item->title() == title; });
        ASSERT_NE(chosen, before.end());
        QPointer<appframe::MenuItem> const clicked = *chosen;
        // Unlike exec(), popup() returns at once, so the test itself can send the click; the
        // item's geometry is read once the menu is on screen.
        menu->popup(QPoint(0, 0));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QPoint const at = menu->actionGeometry(clicked).center();
        // Moves onto the item first, as a user would, so that the menu has it active when the
        // click arrives.
        QTest::mouseMove(menu, at);
        QTest::mouseClick(menu, Qt::LeftButton, {}, at);
        EXPECT_TRUE(menu) << "the menu was freed during its own click";
        EXPECT_TRUE(clicked) << "the item was freed during its own click";
        EXPECT_EQ(friendList.statuses.value(friendList.statuses.size() - 1), title);
        ASSERT_EQ(friendList.menu, menu) << "rebuilt in place";
        // The clicked item has left the menu but has not been destroyed, which is what the rebuild
        // during a click depends on.
        EXPECT_FALSE(menu->items().contains(clicked.data())) << "the menu holds the new items";
        // Objects given to deleteLater() are freed when this event is delivered. Sending it by
        // hand stands for the return to the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(clicked) << "the old item goes once the click is over";
    }
    EXPECT_EQ(friendList.statuses, (QStringList{"Busy", "Stepped Out"}));
}

TEST_F(MainControllerTest, TheFirstLaunchAsksOnceWhetherTheProgramHandlesItsLinks)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
        GTEST_SKIP() << "xdg-mime (Debian package xdg-utils) is not installed";
    // A null value records that the variable was unset, which the end of the test tells apart from
    // an empty one.
    QList<std::pair<char const*, QByteArray>> saved;
    for (char const* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP"})
        saved.append({name, qgetenv(name)});
    struct Case {
        char const* name;
        bool handlerBefore;
        int button;  // of the question; -1: none asked; quits: the program quits with it up
        bool handlerAfter;
    };
    // Lies beyond the question's two buttons, 0 and 1, so it can mean that the program quits in
    // the middle.
    int const quits = 2;
    Case const cases[] = {
        {"already the handler", true, -1, true},
        {"set default", false, 0, true},
        {"no", false, 1, false},
        {"a quit", false, quits, false},
    };
    // The launches below are about the links and must not start a sign-in.
    controller->setSkipsAutoLogin(true);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case, so a handler registered in one is not found in the next.
        ScratchFolder home;
        qputenv("HOME", home.path("home").toUtf8());
        qputenv("XDG_DATA_HOME", home.path("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", home.path("config").toUtf8());
        qputenv("XDG_DATA_DIRS", home.path("system").toUtf8());
        // Keeps the desktop that the tests run under from choosing how xdg-mime works.
        qunsetenv("XDG_CURRENT_DESKTOP");
        prefs.setHasLaunched(false);
        prefs.setDefaultURLHandler({});
        if (c.handlerBefore) {
            // Makes the running test program the handler, which is the state in which nothing
            // should be asked.
            ASSERT_TRUE(PrlURLController::setURLHandler(QCoreApplication::applicationFilePath()));
        }
        QStringList asked;
        // A repeating timer, because it is not known at which point of a launch the question comes
        // up, or whether it does.
        QTimer answer;
        answer.setInterval(0);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* alert = qobject_cast<PrlAlert*>(QApplication::activeModalWidget())) {
                asked << alert->messageText();
                if (c.button == quits)
                    alert->endAtQuit();
                else
                    alert->buttons().at(size_t(std::max(c.button, 0)))->click();
            }
        });
        answer.start();
        for (int launch = 0; launch < 2; ++launch)  // the second launch asks nothing
            controller->applicationDidFinishLaunching();
        answer.stop();
        EXPECT_TRUE(prefs.hasLaunched());
        // One entry for two launches: the question came in the first and was not repeated, even
        // after a quit left it unanswered.
        EXPECT_EQ(asked, c.button < 0 ? QStringList() : QStringList{"Parlane Links"});
        EXPECT_EQ(PrlURLController::isDefaultURLHandler(), c.handlerAfter);
        // Only a yes is stored as the chosen handler; being the handler already, a no and a quit
        // all leave the preference empty.
        EXPECT_EQ(prefs.defaultURLHandler(), c.button == 0 ? PrlURLController::selfURLHandlerFile() : QString());
    }
    for (auto const& [name, value] : saved)
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
}

TEST_F(MainControllerTest, NewTextMessageAndNewCallAskForANumberInTheDiallingWindow)
{
    signIn();
    struct Case {
        char const* action;
        char const* title;
        char const* actionTitle;
    } const cases[] = {{"newTextMessage:", "Send a Text Message", "SMS"}, {"newCall:", "New Phone Call", "Call"}};
    for (Case const& c : cases) {
        EXPECT_TRUE(enabled(c.action)) << c.action;
        QString title, actionTitle;
        // The dialling window is modal, so its title and button are read from within its event
        // loop. Closing it there lets the command return.
        QTimer::singleShot(0, [&] {
            QWidget* const picker = appframe::Application::shared().modalWindow();
            ASSERT_NE(picker, nullptr);
            title = picker->windowTitle();
            // The window's own button tells the two commands apart: it sends a text message in one
            // and places a call in the other.
            actionTitle = picker->findChild<PrlMediaButton*>()->text();
            picker->close();
        });
        EXPECT_TRUE(controller->tryToPerform(c.action, nullptr));
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(actionTitle, c.actionTitle) << c.action;
        EXPECT_EQ(appframe::Application::shared().modalWindow(), nullptr);
    }
}

// Without a mouse: every title of the menu bar and every item of its menus has a mnemonic that
// no other in its menu has, and Ctrl+, opens Preferences from the friend list.
TEST_F(MainControllerTest, EveryTitleAndItemHasAMnemonicOfItsOwnAndCtrlCommaOpensPreferences)
{
    signIn();
    // Returns one line for each item without a mnemonic or with one already taken in the same
    // list, so an empty list means that all is well and a failure names the items.
    auto const unmarked = [](QList<QAction*> const& actions) {
        QStringList faults;
        QHash<QString, QString> taken;
        for (QAction const* action : actions) {
            if (action->isSeparator() || !action->isVisible())
                continue;
            // Gives the key sequence of the letter marked in the text, as Alt+F for &File, so two
            // items clash whatever the case of their letters.
            QString const key = QKeySequence::mnemonic(action->text()).toString();
            if (key.isEmpty())
                faults << action->text() + " has none";
            else if (taken.contains(key))
                faults << action->text() + " has the mnemonic of " + taken[key];
            taken.insert(key, action->text());
        }
        return faults;
    };
    appframe::MainMenu* const bar = controller->mainMenu();
    EXPECT_EQ(unmarked(bar->actions()), QStringList());
    for (appframe::Menu* const menu : bar->menus()) {
        menu->update();
        EXPECT_EQ(unmarked(menu->actions()), QStringList()) << menu->plainTitle().toStdString();
    }
    EXPECT_EQ(bar->menus().value(1)->plainTitle(), "File") << "a mnemonic changes no title";

    appframe::MenuItem* const preferences = bar->menus().value(0)->items().value(1);
    ASSERT_TRUE(preferences);
    // The item is picked by its place in the menu; the title confirms that it is the right one
    // before the shortcut is tried.
    ASSERT_EQ(preferences->title(), "Preferences…");
    int opened = 0;
    // Counts the item's own signal, which shows that the shortcut went through the menu and went
    // through it once.
    QObject::connect(preferences, &QAction::triggered, [&] { ++opened; });
    appframe::Application::shared().setDelegate(controller.get());  // the command's responder, as in the program
    QMainWindow* const window = friendList.window();
    window->show();
    window->activateWindow();
    // Qt matches shortcuts against the active window, so the key press has to wait until this one
    // is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(opened, 1);
    appframe::Application::shared().setDelegate(nullptr);
    // The shortcut really opens the preferences. That window and any others still showing are
    // hidden, so they do not reach the next test.
    for (QWidget* const shown : QApplication::topLevelWidgets())
        if (shown != window)
            shown->hide();
    window->hide();
}
