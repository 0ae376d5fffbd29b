// The friend list window offscreen: the sign-in pane with and without a saved token, the switch
// between the pane and the friend outline on sign-in and sign-off, single-row updates under the
// model tester, the display switches, expansion written back to the groups, and the drag data.

#include <gtest/gtest.h>

#include <QPainter>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QContextMenuEvent>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include "app/Conversations/Views/PrlConversationView.h"
#include "app/FriendList/PrlDisplayImage.h"
#include "app/FriendList/PrlContactMenus.h"
#include "app/FriendList/PrlFriendListController.h"
#include "app/Network/PrlNetworkStatusHelper.h"
#include "app/Network/PrlService.h"
#include "app/Services/PrlWebPages.h"
#include "app/UI/PrlBadgedButton.h"
#include "app/Webcam/PrlWebcamManager.h"
#include "app/tests/DiscussionFakes.h"
#include "app/tests/ModelFixture.h"
#include "app/tests/PeerTextChecks.h"
#include "kalo/Core/KALOErrors.h"
#include "platform/appframe/Values.h"
#include "tokenauth/TokenAuthErrors.h"
#include "platform/appframe/Alert.h"
#include "platform/appframe/Animation.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/testing/ScratchFolder.h"
#include "platform/appframe/Drawing.h"
#include "platform/appframe/Pasteboard.h"
#include "platform/desktop/Workspace.h"

namespace {

// Drives a PrlFriendListController with clicks, keys and posted notifications, and checks its
// widgets, the outline's rows, the preferences and the calls noted by recording services. Friends
// are changed in the registry, whose notifications carry the change to the outline, while the
// login and logoff notifications switch between the pane and the list. The sign-in service here
// accepts an attempt and does nothing more, so a test reports the outcome itself through the
// status helper. Services reached through setShared are plain pointers to fixture members or
// locals, so they are cleared before those objects go. The second fixture adds an exposed window
// and conversation fakes for mouse and keyboard tests.
struct NoSignIn : PrlSignInService {
    bool logonUser(PrlUserPtr const&) override { return true; }
    void logoff(bool) override {}
    bool synchronousLogoffWithTimeout(double, bool) override { return true; }
    void closeAndCleanup() override {}
};

// Notes the sheets' requests; an accepted add request makes the friend, as the server's answer
// would.
struct RecordingRequests : PrlFriendRequests {
    QStringList calls;
    void addFriend(PrlUserPtr const& user, QString const& group, PrlUserPtr const& as, QString const& message,
                   QString const& first, QString const& last) override
    {
        // The seven parts are joined with single blanks, and an empty part keeps its blank: with
        // neither first nor last name the line ends in two blanks.
        calls << QStringList{"add", user->userID(), group, as->userID(), message, first, last}.join(' ');
    }
    void acceptAdd(PrlUserPtr const& own, PrlUserPtr const& user) override { calls << "accept " + user->userID() + " as " + own->userID(); }
    void denyAdd(PrlUserPtr const& own, PrlUserPtr const& user, QString const&) override
    {
        // The message sent with the refusal is left out of the line.
        calls << "deny " + user->userID() + " as " + own->userID();
    }
};

// The main controller and the windows that the friend list's commands reach, noting each call.
struct RecordingCommands : PrlMainControllerServices, PrlFriendListWindows {
    QStringList calls;
    void launchOrvaneURLWithLogin(QUrl const& url) override { calls << "signed in " + url.toString(); }
    void rebuildStatusMenuForAppUser(PrlAppUser&) override { calls << "status menu"; }
    void showChatBrowser() override { calls << "chat browser"; }
    void shareWebcam() override { calls << "webcam"; }
    // A test sets this to false to take the camera away between two commands.
    bool camera = true;
    bool hasCamera() const override { return camera; }
};

// The controller is not built by the constructor, so a test can set preferences and friends first
// and then call makeController. Tests that fill the registry afterwards have to bring the change
// to the window themselves.
class FriendListTest : public ::testing::Test, public ModelFixture {
public:
    FriendListTest()
    {
        PrlKeyChain::setShared(&keyChain);
        // Changes land at once, so a test can read the rows straight after it made them. A test
        // that looks at a running animation switches this off for itself.
        appframe::setAnimationsCompleteImmediately(true);
    }
    ~FriendListTest() override
    {
        // The controller goes first, while the key chain is still installed and the animation
        // switch is still on.
        controller.reset();
        appframe::setAnimationsCompleteImmediately(false);
        PrlKeyChain::setShared(nullptr);
    }

    // Work: ann and bob; Home: carl; ann and carl online.
    void fillFriends()
    {
        // Only the first element names std::tuple; the list's element type is deduced from it,
        // which lets the others be plain braces.
        for (auto [name, group, online] : {std::tuple{"ann", "Work", true}, {"bob", "Work", false}, {"carl", "Home", true}}) {
            PrlUserPtr const user = registry.userWithID(name, 0);
            user->setIsOnline(online);
            // The user is made a friend and then put into its group. This function posts no
            // kUC_FriendDataChanged itself, so a test that fills a list already on show sends it
            // afterwards.
            registry.addFriend(user);
            registry.friendGroupWithName(group)->addUser(user);
        }
    }
    // Can be called again after controller.reset() to act as the next start of the program:
    // preferences, registry and account live on in the fixture. The size is forced to 240 by 400
    // each time, so a test of the restored size cannot use this.
    void makeController()
    {
        controller = std::make_unique<PrlFriendListController>(prefs, registry, account, helper);
        controller->window()->resize(240, 400);
        controller->window()->show();
        view().disableAnimations();  // the animation itself is the outline's own business
        controller->setFriendRequests(&requests);
    }
    PrlAnimatingOutlineView& view() { return controller->outlineView(); }
    // The rows as shown, members indented by a blank.
    QString rows()
    {
        QStringList names;
        for (int row = 0; row < view().numberOfRows(); ++row) {
            QVariant const item = view().itemAtRow(row);
            QString const name = controller->outline().objectValueForTableColumn(PrlFriendListOutline::nameColumn, item).toString();
            // A group's item holds no user, so the conversion gives a null pointer and no group is
            // found. With groups switched off, friends have no group either and appear without the
            // blank: "ann,bob,carl" instead of "Home, carl,Work, ann, bob".
            bool const member = controller->outline().groupOf(item.value<PrlUserPtr>()) != nullptr;
            names << (member ? QStringLiteral(" ") : QString()) + name;
        }
        return names.join(',');
    }
    // Relies on the registry giving back the same user for the same name, so that the result
    // compares equal to the item the outline holds.
    QVariant item(QString const& userID) { return QVariant::fromValue(registry.userWithID(userID, 0)); }
    QVariant group(QString const& name) { return QVariant::fromValue(registry.friendGroupWithName(name)); }

    MemoryKeyChain keyChain;
    NoSignIn signIn;
    RecordingRequests requests;
    PrlAppUser account{prefs, registry, false};
    PrlAppUser last{prefs, registry, false};
    // Built from the four members before it, so it has to stay declared after them. The controller
    // in turn is given the helper, and comes last.
    PrlNetworkStatusHelper helper{signIn, prefs, account, last, [] { return true; }};
    std::unique_ptr<PrlFriendListController> controller;
};

TEST_F(FriendListTest, SignInPaneShowsThePlaceholderOnlyForASavedTokenAndAnEditDropsBothTokens)
{
    struct Case {
        char const* what;
        bool save;
        QString token;
        QString shown;
    };
    // The placeholder needs both the saving switch and a stored token; the second and third rows
    // each take one of them away.
    Case const cases[] = {
        {"saved token", true, "T1", kPrlSavedTokenPlaceholder},
        {"token but not saving", false, "T1", ""},
        {"saving without token", true, "", ""},
    };
    makeController();
    PrlUserPtr const alice = registry.userWithID("alice", 0);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        prefs.setSaveAccountInfo(c.save, alice);
        // Emptied for each case, so that the token of the one before cannot make the placeholder
        // appear.
        keyChain.tokens.clear();
        if (!c.token.isEmpty())
            keyChain.tokens.insert("alice", c.token);
        controller->updateLoginScreenForUser(alice);
        EXPECT_EQ(controller->accountField()->text(), "alice");
        EXPECT_EQ(controller->password(), c.shown);
    }

    prefs.setSaveAccountInfo(true, alice);
    keyChain.tokens.insert("alice", "T1");
    // The key chain now holds T1 and the helper T2, two separate places that one edit has to
    // clear.
    helper.setToken("T2", alice);
    controller->updateLoginScreenForUser(alice);
    controller->passwordField()->setFocus();
    // End puts the cursor behind the placeholder without a selection, so ordinary typing would
    // append to it. That the field then holds just "pw" shows the placeholder being dropped as a
    // whole.
    QTest::keyClick(controller->passwordField(), Qt::Key_End);
    QTest::keyClicks(controller->passwordField(), "pw");
    EXPECT_EQ(controller->password(), "pw");  // typing replaces the placeholder
    EXPECT_FALSE(keyChain.tokens.contains("alice"));
    EXPECT_TRUE(helper.tokenForUser(alice).isEmpty());

    controller->clearPassword();  // a sign-in that saved its token
    EXPECT_EQ(controller->password(), kPrlSavedTokenPlaceholder);
    // A single Backspace leaves the field empty, not the placeholder short of one character.
    QTest::keyClick(controller->passwordField(), Qt::Key_Backspace);
    EXPECT_EQ(controller->password(), "");
    EXPECT_EQ(PrlFriendListWindow::shared(), controller.get());
    EXPECT_EQ(PrlFriendListController::sharedController(), controller.get());
    controller.reset();
    // Both shared pointers must be cleared by the controller's destructor, or later code would
    // reach a window that is gone.
    EXPECT_EQ(PrlFriendListWindow::shared(), nullptr);
    EXPECT_EQ(PrlFriendListController::sharedController(), nullptr);
}

TEST_F(FriendListTest, SignInShowsTheFriendListAndSignOffTheSignInPane)
{
    makeController();
    EXPECT_EQ(controller->window()->centralWidget(), controller->loginView());
    // Filled while the pane is still showing; the rows are read only after the login notification
    // has brought up the list.
    fillFriends();
    appframe::NotificationCenter::defaultCenter().post(kPrlNetworkLoginSucceeded);
    EXPECT_EQ(controller->window()->centralWidget(), controller->friendListView());
    EXPECT_EQ(rows(), QStringList({"Home", " carl", "Work", " ann", " bob"}).join(','));
    // The friends are cleared first, then the logoff is announced.
    registry.clearAll();
    appframe::NotificationCenter::defaultCenter().post(kPrlNetworkLogoffCompleted);
    EXPECT_EQ(controller->window()->centralWidget(), controller->loginView());
    EXPECT_TRUE(controller->loginView()->isVisible());
}

// The pane signs in with its button and with Return in either field, shows the attempt, and after
// a failure says why and keeps what was typed.
TEST_F(FriendListTest, TheSignInPaneSignsInWithItsButtonOrReturnShowsTheAttemptAndWhyItFailed)
{
    makeController();
    // The same label is read throughout, as the controller lives to the end of the test.
    QLabel const& status = *controller->signInStatus();
    controller->signInButton()->click();
    EXPECT_EQ(status.text(), "Type your account name.");
    // An empty account name stops the sign-in before the helper is asked, so no attempt has begun.
    EXPECT_EQ(helper.connectionState(), PrlNetworkStatusHelper::Disconnected);
    QTest::keyClicks(controller->accountField(), "alice");
    QTest::keyClick(controller->accountField(), Qt::Key_Return);
    EXPECT_EQ(status.text(), "Type your password.");
    QTest::keyClicks(controller->passwordField(), "secret");

    struct Way {
        char const* what;
        std::function<void()> signIn;
    };
    Way const ways[] = {
        {"button", [&] { controller->signInButton()->click(); }},
        {"Return in the account", [&] { QTest::keyClick(controller->accountField(), Qt::Key_Return); }},
        {"Return in the password", [&] { QTest::keyClick(controller->passwordField(), Qt::Key_Return); }},
    };
    // The fields are filled once. Each way depends on the failure before it having left the name
    // and the password in place and the button enabled again.
    for (Way const& way : ways) {
        SCOPED_TRACE(way.what);
        way.signIn();
        ASSERT_EQ(helper.connectionState(), PrlNetworkStatusHelper::Connecting);
        EXPECT_TRUE(helper.user() && helper.user()->userID() == "alice");
        EXPECT_EQ(status.text(), "Signing in…");
        EXPECT_FALSE(controller->signInButton()->isEnabled());
        // The authentication error is reported before the login failure that ends the attempt, and
        // the text below is expected after both.
        helper.authenticationFailed(NyxError(TokenAuthErrors::TokenAuth_InvalidPassword));
        helper.loginFailed(NyxError(KALO_InvalidLoginCredentials));
        EXPECT_EQ(status.text(), "The account name or the password is not right.");
        EXPECT_TRUE(controller->signInButton()->isEnabled());
        EXPECT_EQ(controller->accountField()->text(), "alice");
        EXPECT_EQ(controller->password(), "secret");
        EXPECT_EQ(controller->window()->centralWidget(), controller->loginView());
    }

    // A success clears the line.
    controller->signInButton()->click();
    helper.loginSucceeded();
    EXPECT_EQ(status.text(), "");
}

TEST(SignInFailure, TellsWhyFromTheAuthenticationErrorFirstThenTheServicesError)
{
    // A null argument leaves its key out of the map altogether, which is how the case without an
    // answer is made.
    auto const info = [](char const* error, char const* authError) {
        QVariantMap map;
        if (error)
            map.insert("Error", appframe::boxed(NyxError(error)));
        if (authError)
            map.insert("AuthError", appframe::boxed(NyxError(authError)));
        return map;
    };
    struct Case {
        char const* error;
        char const* authError;
        char const* text;
    };
    // The service's error is the same in the rows that add an authentication error, so the
    // different texts come from the latter: a locked account gets its own sentence, while one
    // without a sentence of its own is told in the error's words after "Could not sign in:". With
    // neither error the text says that the service did not answer.
    Case const cases[] = {
        {KALO_InvalidLoginCredentials, nullptr, "The account name or the password is not right."},
        {KALO_InvalidLoginCredentials, TokenAuthErrors::TokenAuth_IdDoesNotExist, "The account name or the password is not right."},
        {KALO_InvalidLoginCredentials, TokenAuthErrors::TokenAuth_AccountIsLocked, "This account is locked."},
        {KALO_ParlaneSystemBusy, nullptr, "The service is busy. Try again later."},
        {KALO_InvalidLoginCredentials, TokenAuthErrors::TokenAuth_Antibot, "Could not sign in: User's account is in antibot state."},
        {nullptr, nullptr, "Could not sign in: the service did not answer."},
    };
    for (Case const& c : cases)
        EXPECT_EQ(PrlFriendListController::signInFailureText(info(c.error, c.authError)), QString::fromUtf8(c.text))
            << (c.authError ? c.authError : c.error ? c.error : "nothing");
}

// Rows arriving in an outline that held no friend, or while the sign-in pane is shown, land at
// once; a change of a list the user sees plays on the outline.
TEST_F(FriendListTest, AFirstFillLandsAtOnceAndLaterChangesPlay)
{
    makeController();
    // Undoes the two shortcuts of the fixture, so that a change the outline chooses to animate is
    // still running when it is asked.
    view().enableAnimations();
    appframe::setAnimationsCompleteImmediately(false);
    fillFriends();
    registry.selfSendNotification(kUC_FriendDataChanged);  // behind the sign-in pane
    EXPECT_FALSE(view().isAnimationRunning());
    appframe::setAnimationsCompleteImmediately(true);  // the pane's fade
    // Empties the outline before the sign-in, so the next fill meets a visible list without
    // friends, the second case that must not play.
    registry.clearAll();
    appframe::NotificationCenter::defaultCenter().post(kPrlNetworkLoginSucceeded);
    appframe::setAnimationsCompleteImmediately(false);
    fillFriends();
    registry.selfSendNotification(kUC_FriendDataChanged);  // the buddy list after the sign-in
    EXPECT_FALSE(view().isAnimationRunning());
    EXPECT_EQ(rows(), QStringList({"Home", " carl", "Work", " ann", " bob"}).join(','));
    PrlUserPtr const dora = registry.userWithID("dora", 0);
    registry.addFriend(dora);
    registry.friendGroupWithName("Home")->addUser(dora);
    registry.selfSendNotification(kUC_FriendDataChanged);
    // The outline is now visible and holds three friends, so the fourth one's row is animated.
    EXPECT_TRUE(view().isAnimationRunning());
}

// A presence change that moves no row redraws that row only: no reset, selection and
// collapsed groups stay; one that moves it (display by availability) plays the change.
TEST_F(FriendListTest, PresenceChangesUpdateSingleRowsAndMovesKeepSelectionAndExpansion)
{
    fillFriends();
    makeController();
    // In this mode the tester logs a broken model rule as a warning and does not fail the test
    // itself.
    QAbstractItemModelTester tester(view().model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    view().collapseItem(group("Home"));
    view().selectItem(item("bob"));
    // The spies start after the collapse and the selection, so they count only what the presence
    // changes cause.
    QSignalSpy resets(view().model(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(view().model(), &QAbstractItemModel::dataChanged);

    registry.updateInformation({{"away_status", 2}}, registry.userWithID("ann", 0));
    EXPECT_EQ(resets.count(), 0);
    ASSERT_GE(changes.count(), 1);
    // One change may be signalled more than once, but each signal has to name ann's row; its first
    // argument is the index where the changed range starts.
    for (QList<QVariant> const& change : changes)
        EXPECT_EQ(change[0].toModelIndex().data(appframe::ItemRole), item("ann"));
    EXPECT_EQ(rows(), QStringList({"Home", "Work", " ann", " bob"}).join(','));
    EXPECT_EQ(view().selectedItems(), QVariantList{item("bob")});

    // Now presence decides the order: ann goes offline and bob online, so they swap places within
    // Work while bob stays selected and Home stays closed.
    controller->setDisplayOrder(PrlFriendGroup::ByAvailability);
    registry.updateInformation({{"is_online", false}}, registry.userWithID("ann", 0));
    registry.updateInformation({{"is_online", true}}, registry.userWithID("bob", 0));
    EXPECT_EQ(rows(), QStringList({"Home", "Work", " bob", " ann"}).join(','));
    EXPECT_EQ(view().selectedItems(), QVariantList{item("bob")});
    EXPECT_FALSE(view().isItemExpanded(group("Home")));
}

// With offline friends hidden, a friend who signs in or out changes its group's rows, with groups
// shown and hidden; a friend in two groups shows in both.
TEST_F(FriendListTest, FriendsWhoSignInOrOutAppearAndGoInEveryGroupTheyAreIn)
{
    fillFriends();
    // Puts bob into two groups: with groups shown he must appear twice, with groups hidden once.
    registry.friendGroupWithName("Home")->addUser(registry.userWithID("bob", 0));
    makeController();
    controller->setShowOfflineFriends(false);
    struct Step {
        char const* user;
        bool online;
        QStringList withGroups, withoutGroups;
    };
    // The steps build on each other, from ann and carl online and bob offline. After the last one
    // only carl is online, so Work has no row to show and its heading goes too, because empty
    // groups are hidden.
    Step const steps[] = {
        {"bob", true, {"Home", " bob", " carl", "Work", " ann", " bob"}, {"ann", "bob", "carl"}},
        {"ann", false, {"Home", " bob", " carl", "Work", " bob"}, {"bob", "carl"}},
        {"bob", false, {"Home", " carl"}, {"carl"}},
    };
    for (bool const groups : {true, false}) {
        controller->setShowGroups(groups);
        controller->setShowEmptyGroups(false);
        // The pass before ended with both offline, so ann is brought back online and the second
        // pass starts from the same state as the first.
        for (auto [name, online] : {std::pair{"ann", true}, {"bob", false}})
            registry.updateInformation({{"is_online", online}}, registry.userWithID(name, 0));
        for (Step const& step : steps) {
            registry.updateInformation({{"is_online", step.online}}, registry.userWithID(step.user, 0));
            EXPECT_EQ(rows(), (groups ? step.withGroups : step.withoutGroups).join(',')) << step.user << " " << groups;
        }
    }
}

TEST_F(FriendListTest, DisplaySwitchesShowGroupsAndOfflineFriendsAsAsked)
{
    struct Case {
        bool groups, offline;
        QStringList rows;
    };
    // Without groups the friends form one list by name, not group after group: ann and bob of Work
    // come before carl of Home.
    Case const cases[] = {
        {true, true, {"Home", " carl", "Work", " ann", " bob"}},
        {true, false, {"Home", " carl", "Work", " ann"}},
        {false, true, {"ann", "bob", "carl"}},
        {false, false, {"ann", "carl"}},
    };
    fillFriends();
    makeController();
    for (Case const& c : cases) {
        controller->setShowGroups(c.groups);
        controller->setShowOfflineFriends(c.offline);
        EXPECT_EQ(rows(), c.rows.join(',')) << c.groups << c.offline;
        EXPECT_EQ(controller->showGroups(), c.groups);
        EXPECT_EQ(controller->showOfflineUsers(), c.offline);
    }
}

TEST_F(FriendListTest, AGroupsExpansionIsWrittenBackAndRestoredInTheNextWindow)
{
    prefs.setCurrentUser(registry.userWithID("alice", 0));  // the account's settings keep it
    fillFriends();
    makeController();
    view().collapseItem(group("Work"));
    EXPECT_FALSE(registry.friendGroupWithName("Work")->isExpanded());
    // The preference is stored under an id made from the group's name, so the test asks with that
    // same id.
    EXPECT_TRUE(prefs.groupCollapsed(PrlFriendGroup::idForGroupWithName("Work")));
    controller.reset();
    makeController();
    // Work shows its heading without members in the new window, which is how the restored state is
    // seen.
    EXPECT_EQ(rows(), QStringList({"Home", " carl", "Work"}).join(','));
    view().expandItem(group("Work"));
    EXPECT_FALSE(prefs.groupCollapsed(PrlFriendGroup::idForGroupWithName("Work")));
}

TEST_F(FriendListTest, DraggedFriendsAndGroupsGoOutAsPropertyLists)
{
    fillFriends();
    makeController();
    PrlFriendListOutline& outline = controller->outline();
    appframe::Pasteboard friends;
    ASSERT_TRUE(outline.writeItems({item("ann"), item("carl")}, friends));
    // The two lists run in step: the first group belongs to the first identity, so ann goes with
    // Work and carl with Home. An identity is the name and a number, as in "ann:0".
    EXPECT_EQ(friends.propertyList(PrlFriendListBuddiesPboardType),
              QVariant(QVariantMap{{"UserIdentities", QVariantList{"ann:0", "carl:0"}}, {"UserGroups", QVariantList{"Work", "Home"}}}));
    appframe::Pasteboard groups;
    ASSERT_TRUE(outline.writeItems({group("Work")}, groups));
    EXPECT_EQ(groups.propertyList(PrlFriendListGroupPboardType).toStringList(), QStringList{"Work"});
    appframe::Pasteboard none;
    // An empty selection answers false, so no drag starts.
    EXPECT_FALSE(outline.writeItems({}, none));
}

TEST_F(FriendListTest, TheAddFriendSheetSendsItsRequestAsTheChosenIdentityAndTheConfirmationAddsTheRow)
{
    PrlUserPtr const alice = registry.userWithID("alice", 0);
    PrlUserPtr const work = registry.userWithID("alice_work", 0);
    account.setPrimaryUser(alice);
    account.setProfiles({alice, work});
    fillFriends();
    makeController();
    // The identity passed here is not the primary one, so finding it preselected shows that the
    // argument is followed and not the account's default.
    controller->addNewFriend(registry.userWithID("dora", 0), work);
    PrlAddFriendSheet* const sheet = controller->addFriendSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->userIDField()->text(), "dora");
    EXPECT_EQ(sheet->identityMenu()->currentText(), "alice_work");
    EXPECT_EQ(sheet->identityMenu()->count(), 2);
    sheet->groupMenu()->setCurrentText("Home");
    sheet->messageField()->setText("hi <b>there</b>");
    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    // The markup reaches the request as it was typed. The two blanks at the end belong to the
    // empty first and last name.
    EXPECT_EQ(requests.calls, QStringList{"add dora Home alice_work hi <b>there</b>  "});

    // The server confirms: the friend joins the group and its row appears.
    PrlUserPtr const dora = registry.userWithID("dora", 0);
    registry.addFriend(dora);
    registry.friendGroupWithName("Home")->addUser(dora);
    // Until this is sent the outline has not been told of the new friend; the request alone adds
    // no row.
    registry.selfSendNotification(kUC_FriendDataChanged);
    EXPECT_EQ(rows(), "Home, carl, dora,Work, ann, bob");

    controller->addNewFriend();
    // The name field is cleared whatever it held before, because without a name there is nobody to
    // add and the button must be disabled.
    controller->addFriendSheet()->userIDField()->clear();
    EXPECT_FALSE(controller->addFriendSheet()->addButton()->isEnabled());
}

TEST_F(FriendListTest, AddRequestsAreAskedOneAtATimeInTheOrderTheyCame)
{
    PrlUserPtr const alice = registry.userWithID("alice", 0);
    makeController();
    controller->addRequestFromUser(registry.userWithID("eve", 0), alice, "<b>let me in</b>", "Eve", "E");
    controller->addRequestFromUser(registry.userWithID("finn", 0), alice, "", "", "");
    ASSERT_NE(controller->requestSheet(), nullptr);
    // The count leaves out the request on show: two came, one is being asked, one waits.
    EXPECT_EQ(controller->waitingRequests(), 1);
    EXPECT_EQ(controller->requestSheet()->user()->userID(), "eve");
    // The message comes from another person, so the label must take it as plain text; otherwise
    // the tags would be read as formatting.
    EXPECT_EQ(controller->requestSheet()->messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(controller->requestSheet()->messageLabel()->text(), "<b>let me in</b>");
    EXPECT_TRUE(controller->requestSheet()->questionLabel()->text().startsWith("Eve E (eve)"));
    // Answering the first request brings up the second during the click itself; the test processes
    // no further events in between.
    QTest::mouseClick(controller->requestSheet()->acceptButton(), Qt::LeftButton);
    ASSERT_NE(controller->requestSheet(), nullptr);
    EXPECT_EQ(controller->requestSheet()->user()->userID(), "finn");
    EXPECT_EQ(controller->waitingRequests(), 0);
    QTest::mouseClick(controller->requestSheet()->denyButton(), Qt::LeftButton);
    EXPECT_EQ(controller->requestSheet(), nullptr);
    EXPECT_EQ(requests.calls, QStringList({"accept eve as alice", "deny finn as alice"}));
}

// The status menu's items name the controller as target: each sets its status (the status
// button then shows it); a custom message goes through the editor and is kept among the recent.
TEST_F(FriendListTest, TheStatusMenuAndTheMessageEditorSetTheAccountsStatus)
{
    makeController();
    appframe::Menu menu;
    auto const addItem = [&](QString const& title, std::optional<PrlStatus> status) {
        appframe::MenuItem* const item = menu.addItem(title, "setStatus:");
        // With the controller as its target, the item calls it directly when triggered.
        item->setTarget(controller.get());
        if (status)
            item->setRepresentedObject(QVariant::fromValue(*status));
        return item;
    };
    appframe::MenuItem* const busy = addItem("Busy", PrlStatus::statusWithCode(PrlStatus::Busy));
    appframe::MenuItem* const plain = addItem("Edit…", std::nullopt);
    controller->setStatusMenu(&menu);
    EXPECT_EQ(controller->statusButton()->menu(), &menu);
    // Drops what building the window may have sent, so the list below holds only what the two
    // items cause.
    service.requests.clear();
    busy->trigger();
    plain->trigger();
    // One request for two triggers: the item without a status sends nothing and leaves the account
    // busy.
    EXPECT_EQ(service.requests, QStringList{QStringLiteral("status %1").arg(PrlStatus::Busy)});
    EXPECT_EQ(account.status().statusCode(), PrlStatus::Busy);
    EXPECT_EQ(controller->statusButton()->text(), account.status().displayString());

    prefs.setCurrentUser(registry.userWithID("alice", 0));  // the recent statuses are the account's
    ASSERT_TRUE(controller->performAction("doNewStatusMessage:", nullptr));
    PrlStatusMessageSheet* const sheet = controller->statusMessageSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->setButton()->isEnabled()) << "no message yet";
    EXPECT_GE(std::min(sheet->minimumWidth(), sheet->sizeHint().width()),
              2 * sheet->fontMetrics().horizontalAdvance(sheet->windowTitle()))
        << "room for the whole title beside the title bar's buttons";
    controller->newStatusMessage("<i>at lunch</i>");
    // The controller is asked for the sheet anew, because the earlier pointer need not be the
    // sheet now showing.
    ASSERT_NE(controller->statusMessageSheet(), nullptr);
    EXPECT_EQ(controller->statusMessageSheet()->messageField()->text(), "<i>at lunch</i>");
    QTest::mouseClick(controller->statusMessageSheet()->setButton(), Qt::LeftButton);
    EXPECT_EQ(account.status().statusCode(), PrlStatus::Custom);
    EXPECT_EQ(account.status().message(), "<i>at lunch</i>");
    // The newest status comes first in the list. value(0) gives an empty string for an empty list,
    // so a missing entry fails the comparison instead of the access.
    EXPECT_EQ(prefs.recentCustomStatusStorageStrings().value(0), account.status().customStatusStorageString());
}

// A long status message is cut to the column, the whole of it in the button's tool tip: the
// window keeps the width the user gave it.
TEST_F(FriendListTest, ALongStatusMessageIsElidedAndNeverWidensTheWindow)
{
    makeController();
    // The status button belongs to the list's view, so that has to be the one on show and laid out
    // before widths are measured.
    appframe::NotificationCenter::defaultCenter().post(kPrlNetworkLoginSucceeded);
    PrlStatus status = PrlStatus::statusWithCode(PrlStatus::Custom);
    // Forty-two characters six times over give 252, far more than a window 240 pixels wide can
    // show.
    status.setMessage(QString("Out of office until the end of the month; ").repeated(6), PrlStatus::NoLink);
    account.modifyStatus(status);
    QCoreApplication::processEvents();
    QToolButton* const button = controller->statusButton();
    QString const whole = account.status().displayString();
    EXPECT_EQ(controller->window()->width(), 240);
    // The smallest width the window asks for has to stay under 240 too; otherwise the layout would
    // push the window wider at a later moment.
    EXPECT_LT(controller->window()->minimumSizeHint().width(), 240);
    EXPECT_TRUE(button->text().endsWith(QChar(0x2026))) << button->text().toStdString();
    EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width());
    EXPECT_EQ(button->toolTip(), whole);

    status.setMessage(QStringLiteral("At lunch"), PrlStatus::NoLink);  // one that fits: all of it, no tip
    account.modifyStatus(status);
    EXPECT_EQ(button->text(), account.status().displayString());
    EXPECT_TRUE(button->toolTip().isEmpty());
}

// The window comes back where the user left it, kept inside the screen.
TEST_F(FriendListTest, TheWindowComesBackWhereItWasInsideTheScreen)
{
    makeController();
    QRect const screen = controller->window()->screen()->availableGeometry();
    controller->window()->move(screen.topLeft() + QPoint(150, 60));
    // Lets the move reach the window before its place is read and the controller is destroyed.
    QCoreApplication::processEvents();
    QRect const left = controller->window()->geometry();
    controller.reset();
    makeController();
    // Only the position is compared, because makeController sets the size again.
    EXPECT_EQ(controller->window()->geometry().topLeft(), left.topLeft());

    controller->window()->move(screen.right() + 500, screen.bottom() + 500);  // a larger screen's place
    QCoreApplication::processEvents();
    controller.reset();
    makeController();
    EXPECT_TRUE(screen.contains(controller->window()->geometry())) << "back on the screen";
}

TEST_F(FriendListTest, FriendsRowsShowTheirPicturesUnlessSwitchedOff)
{
    fillFriends();
    makeController();
    QImage red(64, 64, QImage::Format_ARGB32);
    red.fill(Qt::red);
    registry.userWithID("ann", 0)->setDisplayImage(std::make_shared<PrlDisplayImage>("ab", red));
    auto const shownImage = [&](QString const& id) {
        // Asks the delegate to fill a cell without painting it, so the picture can be looked at
        // directly. A friend without a picture leaves the image null.
        appframe::Cell cell;
        view().delegate()->willDisplayCell(cell, PrlFriendListOutline::nameColumn, item(id));
        return cell.image;
    };
    // The picture of 64 by 64 is brought down to 16 by 16, and (8, 8) lies in its middle, away
    // from edges that scaling may blend.
    EXPECT_EQ(shownImage("ann").size(), QSize(16, 16));
    EXPECT_EQ(shownImage("ann").pixelColor(8, 8), QColor(Qt::red));
    EXPECT_TRUE(shownImage("bob").isNull());
    controller->setShowDisplayImages(false);
    EXPECT_TRUE(shownImage("ann").isNull());
}

TEST_F(FriendListTest, AFriendsStatusMessageFollowsTheNameInTheRowElided)
{
    fillFriends();
    makeController();
    PrlUserPtr const ann = registry.userWithID("ann", 0);
    QVariant const row = item("ann");
    auto const drawnRow = [&](int width) {
        appframe::Cell cell;
        view().delegate()->willDisplayCell(cell, PrlFriendListOutline::nameColumn, row);
        QImage image(width, 20, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        // Drawing gets the width less 40: an image of 400 allows columns 0 to 359 and one of 120
        // columns 0 to 79. Ink beyond that would be text running out of its cell.
        cell.draw(painter, image.rect().adjusted(0, 0, -40, 0));  // the rest stays clear
        return image;
    };
    // Columns holding ink, from the left.
    auto const inked = [](QImage const& image) {
        // Gives the last column with a pixel that is not white, or -1 for a blank image.
        int last = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixelColor(x, y) != QColor(Qt::white))
                    last = x;
        return last;
    };
    int const nameOnly = inked(drawnRow(400));
    // The message holds a line break, yet the row has to show it beside the name on its one line.
    ann->setStatus(PrlStatus::customStatusWithDndFlag(0, "down at the harbour\nuntil six", 0));
    int const withMessage = inked(drawnRow(400));
    EXPECT_GT(withMessage, nameOnly + 40) << "the message follows the name";
    EXPECT_LT(withMessage, 360);
    EXPECT_LT(inked(drawnRow(120)), 80) << "elided within the row";
    ann->setIsOnline(false);
    // The status is still set, so the ink returning to the name's width shows that being offline
    // is what hides it.
    EXPECT_EQ(inked(drawnRow(400)), nameOnly) << "offline: no message";
}

TEST_F(FriendListTest, TheMailBadgeAndTheFloatingWindowFollowTheirSettings)
{
    prefs.setCurrentUser(registry.userWithID("alice", 0));  // the account's settings keep it
    makeController();
    controller->setMailBadgeCount(3);
    EXPECT_EQ(controller->mailButton()->badgeTextForLocation(0), "3");
    controller->setMailBadgeCount(0);
    // Zero clears the badge; it must not read "0".
    EXPECT_EQ(controller->mailButton()->badgeTextForLocation(0), "");

    for (bool floating : {true, false}) {
        prefs.setFloatingListFlag(floating);
        // Setting the preference alone does not tell the window; it follows when the notification
        // comes.
        appframe::NotificationCenter::defaultCenter().post("PrlP_FloatingListNotification");
        EXPECT_EQ(controller->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint), floating);
        // Qt hides a window whose flags are changed, so the controller has to show it again after
        // switching.
        EXPECT_TRUE(controller->window()->isVisible());
    }
}

} // namespace

// The window's actions by selector, as the menus and the dock send them, with and without the
// main controller and the other windows installed.
TEST_F(FriendListTest, CommandsReachTheBrowserTheMainControllerAndTheOtherWindows)
{
    platform::desktop::RecordingWorkspace workspace;
    platform::desktop::Workspace::setShared(&workspace);
    RecordingCommands commands;
    makeController();
    auto const browsed = [&] {
        // Taking the list with exchange leaves it empty, so each call gives only the pages opened
        // since the one before.
        QStringList urls;
        for (auto const& request : std::exchange(workspace.requests, {}))
            urls << request.target;
        return urls;
    };
    // The action counts as handled even when there is no object to pass it on to.
    for (char const* action : {"createLoginID:", "doShowChatBrowser:", "shareWebcam:"})
        EXPECT_TRUE(controller->performAction(action, nullptr)) << action;
    EXPECT_EQ(browsed(), (QStringList{"https://login.orvane.net/config/eval_register?.src=prl&.intl=us"}))
        << "nothing installed: the pages open unsigned, the windows do nothing";

    PrlMainControllerServices::setShared(&commands);
    PrlFriendListWindows::setShared(&commands);
    for (char const* action : {"doShowChatBrowser:", "shareWebcam:"})
        controller->performAction(action, nullptr);
    // Stands for a changed webcam message: the answer is the status menu built again, the third
    // call in the list.
    appframe::NotificationCenter::defaultCenter().post("PrlP_WebcamCustomMessageChanged", QStringLiteral("on air"));
    EXPECT_EQ(commands.calls, (QStringList{"chat browser", "webcam", "status menu"}));
    EXPECT_TRUE(browsed().isEmpty());

    // Without a camera the webcam is not shared: a sheet says that none was found.
    commands.calls.clear();
    commands.camera = false;
    EXPECT_TRUE(controller->performAction("shareWebcam:", nullptr));
    EXPECT_TRUE(commands.calls.isEmpty());
    ASSERT_TRUE(controller->noCameraSheet());
    EXPECT_TRUE(controller->noCameraSheet()->isVisible());
    EXPECT_EQ(controller->noCameraSheet()->messageText(), "No Camera Found");
    EXPECT_TRUE(controller->noCameraSheet()->informativeText().startsWith("No camera was found"));
    // The recorders are locals, so the shared pointers to them are cleared before they go out of
    // scope.
    PrlFriendListWindows::setShared(nullptr);
    PrlMainControllerServices::setShared(nullptr);
    platform::desktop::Workspace::setShared(nullptr);
}

// The Mail button (as the dock's Read Mail item and a conversation's Mail for a contact without
// card) opens the web mail page: signed in through the main controller when there is one, and a
// page on this computer as it is. While the strings table "URLs" keeps the shipped address in the
// reserved ".invalid" domain there is no mail service, and a sheet says so.
TEST_F(FriendListTest, TheMailButtonOpensTheMailPageOrSaysThatNoMailServiceIsSet)
{
    platform::desktop::RecordingWorkspace workspace;
    platform::desktop::Workspace::setShared(&workspace);
    RecordingCommands commands;
    makeController();
    QTest::mouseClick(controller->mailButton(), Qt::LeftButton);
    ASSERT_TRUE(controller->noMailSheet());
    EXPECT_TRUE(controller->noMailSheet()->isVisible());
    EXPECT_EQ(controller->noMailSheet()->messageText(), "No Mail Service");
    EXPECT_TRUE(workspace.requests.empty());
    // The sheet is still open, so the second click must not add another; counting the alerts below
    // the window shows that.
    QTest::mouseClick(controller->mailButton(), Qt::LeftButton);
    EXPECT_EQ(controller->window()->findChildren<appframe::Alert*>().size(), 1) << "one sheet at a time";
    controller->noMailSheet()->buttons().at(0)->click();
    EXPECT_FALSE(controller->noMailSheet());

    ScratchFolder overlay;
    QString const local = QUrl::fromLocalFile(overlay.path("page.html")).toString();
    struct Case {
        QString page;
        bool mainController;
        // In each case just one of the two is filled. A page on this computer goes to the desktop
        // even with a main controller installed, since it needs no sign-in.
        QString opened, signedIn;  // what the desktop opens, what the main controller signs in to
    } const cases[] = {
        {"https://mail.example.net/inbox", false, "https://mail.example.net/inbox", {}},
        {"https://mail.example.net/inbox", true, {}, "https://mail.example.net/inbox"},
        {local, true, local, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.page.toStdString() + (c.mainController ? " with the main controller" : ""));
        // Rewritten for each case under the same name. It is closed before the overlay folder is
        // set, so the whole line is on disk when the table can be read.
        QFile urls(overlay.path("URLs.strings"));
        ASSERT_TRUE(urls.open(QIODevice::WriteOnly | QIODevice::Truncate));
        urls.write(QStringLiteral("\"https://mail.parlane.invalid/\" = \"%1\";").arg(c.page).toUtf8());
        urls.close();
        // The overlay's table maps the shipped address to the page of this case, which is what
        // ends the state without a mail service.
        appframe::Bundle::main().setOverlayFolder(overlay.path());
        PrlMainControllerServices::setShared(c.mainController ? &commands : nullptr);
        commands.calls.clear();
        workspace.requests.clear();
        QTest::mouseClick(controller->mailButton(), Qt::LeftButton);
        // With no request the empty string stands for nothing opened, which matches the case whose
        // page goes to the main controller.
        EXPECT_EQ(workspace.requests.empty() ? QString() : workspace.requests.front().target, c.opened);
        EXPECT_EQ(commands.calls, c.signedIn.isEmpty() ? QStringList() : QStringList{"signed in " + c.signedIn});
        EXPECT_FALSE(controller->noMailSheet());
    }
    // The bundle is shared by the whole program, so the overlay is taken off again for the tests
    // that follow.
    appframe::Bundle::main().setOverlayFolder({});
    PrlMainControllerServices::setShared(nullptr);
    platform::desktop::Workspace::setShared(nullptr);
}

// The sign-in pane's invisible box stores the current account's flag and follows it when the
// preferences window changes it; the pictures follow their switch.
TEST_F(FriendListTest, TheInvisibleBoxAndThePicturesSwitchFollowTheirSettings)
{
    PrlUserPtr const alice = registry.userWithID("alice", 0);
    prefs.setCurrentUser(alice);
    prefs.setInvisibleSignInFlag(true, alice);
    makeController();
    EXPECT_TRUE(controller->invisibleBox()->isChecked());
    // The box was checked by the preference, so one click clears it and must write the flag back.
    QTest::mouseClick(controller->invisibleBox(), Qt::LeftButton);
    EXPECT_FALSE(prefs.invisibleSignInFlagForUser(alice));
    prefs.setInvisibleSignInFlag(true, alice);
    // Stands for the preferences window: the flag is stored first, then announced, and the box
    // reads it again.
    appframe::NotificationCenter::defaultCenter().post(kPrlPrefKey_InvisibleConnect);
    EXPECT_TRUE(controller->invisibleBox()->isChecked());

    // The new state travels with the notification itself; no preference is set here.
    appframe::NotificationCenter::defaultCenter().post("PrlP_FriendListDisplayImagesEnableChange", false);
    EXPECT_FALSE(controller->showDisplayImages());
    appframe::NotificationCenter::defaultCenter().post("PrlP_FriendListDisplayImagesEnableChange", true);
    EXPECT_TRUE(controller->showDisplayImages());
}

// Snapshots of the window through the layer: signed out the sign-in pane with the account's
// name drawn in its field; signed in a picture of its own in which every row the outline shows
// has its text drawn where the outline puts it.
TEST_F(FriendListTest, SnapshotsShowTheSignInPaneAndThenTheFriendsRows)
{
    fillFriends();
    makeController();
    controller->updateLoginScreenForUser(registry.userWithID("alice", 0));
    QWidget* const window = controller->window();
    auto const picture = [&] { return QImage::fromData(appframe::snapshot(window), "PNG"); };
    // Whether the rectangle (in the widget's coordinates) holds more than its background.
    auto const inked = [&](QImage const& image, QWidget* widget, QRect const& rect) {
        // The picture may hold more pixels than the window has units. In one 480 wide for a window
        // of 240 the scale is 2, and a rectangle at (10, 20) of 100 by 20 is looked up at (20, 40)
        // with 200 by 40.
        qreal const scale = qreal(image.width()) / window->width();
        QRect const area(QPoint(qRound(widget->mapTo(window, rect.topLeft()).x() * scale), qRound(widget->mapTo(window, rect.topLeft()).y() * scale)),
                         rect.size() * scale);
        QSet<QRgb> colors;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                colors.insert(image.pixel(x, y));
        // A plain area has one colour; text or a line adds at least a second.
        return colors.size() > 1;
    };

    QImage const signedOut = picture();
    ASSERT_FALSE(signedOut.isNull());
    EXPECT_TRUE(inked(signedOut, controller->accountField(), controller->accountField()->rect()));
    appframe::NotificationCenter::defaultCenter().post(kPrlNetworkLoginSucceeded);
    QImage const signedIn = picture();
    ASSERT_FALSE(signedIn.isNull());
    EXPECT_NE(signedIn, signedOut);
    // Two groups and three friends. The strip checked below relies on row 4 being the last.
    ASSERT_EQ(view().numberOfRows(), 5);
    for (int row = 0; row < view().numberOfRows(); ++row)
        EXPECT_TRUE(inked(signedIn, view().viewport(), view().rectOfRow(row).toRect())) << "row " << row;
    // Starts 4 units below the last row and is 8 high, over the left half of the view; a single
    // colour there means no further row was drawn.
    QRect const belowRows(0, view().rectOfRow(4).toRect().bottom() + 4, view().viewport()->width() / 2, 8);
    EXPECT_FALSE(inked(signedIn, view().viewport(), belowRows)) << "the outline ends with its rows";
}

// The rows as the user drives them: conversations open through the discussions' registry as the
// "im" link does, groups open and close, and each kind of row has its menu.
class FriendListInputTest : public FriendListTest {
public:
    FriendListInputTest()
    {
        PrlConversations::setShared(&conversations);
        PrlDiscussionViews::setShared(&views);
        fillFriends();
        makeController();
        // EXPECT and not ASSERT, because ASSERT returns from the function and googletest does not
        // allow that in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
        view().setFocus();
        QApplication::processEvents();  // the rows laid out at the window's size
    }
    ~FriendListInputTest() override
    {
        // This runs before the base class destroys the controller, and the fakes go in between.
        // Clearing the pointers here keeps the controller from reaching fakes that no longer
        // exist.
        PrlConversations::setShared(nullptr);
        PrlDiscussionViews::setShared(nullptr);
    }
    // In the coordinates of the viewport, so mouse events have to be sent to the viewport and not
    // to the view.
    QPoint centreOfRow(QVariant const& item) { return view().rectOfRow(view().rowForItem(item)).toRect().center(); }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&view(), static_cast<Qt::Key>(key), modifiers);
    }
    // The titles of the shown menu's items, disabled ones in brackets; the menu is closed.
    QStringList shownMenu()
    {
        appframe::Menu* const menu = controller->shownMenu();
        // Gives a text instead of an empty list, so a failed check prints that no menu came up.
        if (!menu)
            return {QStringLiteral("no menu")};
        QStringList titles;
        for (appframe::MenuItem* item : menu->items())
            if (!item->isSeparator() && !item->text().contains(u'\n'))
                titles << (item->isEnabled() ? item->title() : u'[' + item->title() + u']');
        menu->close();
        return titles;
    }

    // Declared before the two fakes that are given it, so it exists before them and outlives them.
    QStringList log;
    FakeConversations conversations{log};
    FakeViews views{log};
};

TEST_F(FriendListInputTest, ADoubleClickOrReturnOnAFriendOpensItsConversationAndOnAGroupOpensOrClosesIt)
{
    QTest::mouseDClick(view().viewport(), Qt::LeftButton, {}, centreOfRow(item("ann")));
    EXPECT_EQ(log, QStringList({"open ann", "front ann"}));
    view().selectItem(item("carl"));
    // Return opens carl's conversation and brings it to the front; Enter then finds it open and
    // only brings it forward, hence one "open carl" and two "front carl".
    for (int each : {Qt::Key_Return, Qt::Key_Enter})
        key(each);
    EXPECT_EQ(log, QStringList({"open ann", "front ann", "open carl", "front carl", "front carl"}));

    view().selectItem(group("Work"));
    // Return closes the open group and the double click after it opens it again, so both ways are
    // seen to toggle.
    key(Qt::Key_Return);
    EXPECT_EQ(rows(), QStringList({"Home", " carl", "Work"}).join(','));
    QTest::mouseDClick(view().viewport(), Qt::LeftButton, {}, centreOfRow(group("Work")));
    EXPECT_EQ(rows(), QStringList({"Home", " carl", "Work", " ann", " bob"}).join(','));
    EXPECT_TRUE(registry.friendGroupWithName("Work")->isExpanded());
    // The selected row is a group, which must not be taken for a friend.
    EXPECT_EQ(controller->selectedFriend(), nullptr);
    view().selectItem(item("bob"));
    EXPECT_EQ(controller->selectedFriend(), registry.userWithID("bob", 0));
}

TEST_F(FriendListInputTest, RightClickMenuKeyAndShiftF10ShowTheRowsMenuWithUnbuiltWindowsItemsDisabled)
{
    struct Case {
        QVariant item;  // invalid: below the rows
        QString wanted;
        QString disabled;
    };
    Case const cases[] = {
        {item("ann"), "Send Instant Message…", "[Delete Contact…]"},
        // The switch of offline friends is the main controller's, which none answers here.
        {group("Work"), "[Hide Offline Friends]", "[Rename Group…]"},
        {QVariant(), "Add a Friend…", "[Add a Group…]"},
    };
    for (Case const& c : cases) {
        // Five units under the last row, where no item lies, to reach the menu of the empty area.
        QPoint const below(5, view().rectOfRow(view().numberOfRows() - 1).toRect().bottom() + 5);
        QPoint const at = c.item.isValid() ? centreOfRow(c.item) : below;
        // The event is built and sent by hand, with both the local and the global place, because a
        // simulated right click need not produce a context menu event.
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, view().viewport()->mapToGlobal(at));
        QApplication::sendEvent(view().viewport(), &click);
        QStringList const items = shownMenu();
        EXPECT_TRUE(items.contains(c.wanted)) << items.join(" | ").toStdString();
        EXPECT_TRUE(items.contains(c.disabled)) << items.join(" | ").toStdString();
    }
    view().selectItem(item("carl"));
    // The keyboard gives no position, so the menu has to be the selected row's.
    key(Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(shownMenu().contains(QStringLiteral("Send Instant Message…")));
    key(Qt::Key_Menu);
    EXPECT_TRUE(shownMenu().contains(QStringLiteral("Send Instant Message…")));

    view().selectItem(item("ann"));
    key(Qt::Key_F10, Qt::ShiftModifier);
    appframe::Menu* const menu = controller->shownMenu();
    ASSERT_NE(menu, nullptr);
    for (appframe::MenuItem* each : menu->items())
        if (each->action() == "startInstantMessageWithParticipant:")
            each->trigger();
    EXPECT_EQ(log, QStringList({"open ann", "front ann"}));
}

// The engine's viewings and broadcasts, each a line of the log; a camera is attached.
struct RecordingWebcams : PrlWebcamEngine, PrlContactMenuSources {
    explicit RecordingWebcams(QStringList& log) : log(log)
    {
        // Installs itself for as long as it lives. As a local of the test it is destroyed, and
        // both pointers cleared, before the fixture's log and controller go.
        PrlWebcamEngine::setShared(this);
        PrlContactMenuSources::setShared(this);
    }
    ~RecordingWebcams() override
    {
        PrlWebcamEngine::setShared(nullptr);
        PrlContactMenuSources::setShared(nullptr);
    }
    bool isBroadcasting() override { return false; }
    bool isBroadcastStarting() override { return false; }
    // The comma writes the line and then returns 0 for the call.
    int startBroadcastingAs(PrlUserPtr const&, PrlUserPtr const& invitee) override { return log << "invite " + invitee->userID(), 0; }
    int startSharedBroadcastAs(PrlUserPtr const&) override { return 0; }
    void stopBroadcastingTo(PrlUserPtr const&) override {}
    void broadcastSendPermission(bool, PrlUserPtr const&) override {}
    void viewWebcamOf(PrlUserPtr const&, PrlUserPtr const& peer) override { log << "view " + peer->userID(); }
    bool hasWebcam() override { return true; }
    QString firstPhoneNumberWithLabel(PrlUser const&, int) override { return {}; }
    QStringList& log;
};

// A friend with a webcam that takes files: its menu's webcam items are there to be chosen and
// reach the engine, and Send File… opens the conversation's panel of files to send.
TEST_F(FriendListInputTest, AWebcamFriendsMenuViewsItsWebcamInvitesItToTheOwnAndSendsItFiles)
{
    RecordingWebcams webcams(log);
    // The two capabilities are joined as bits: one brings the webcam items, the other the sending
    // of files.
    registry.userWithID("ann", 0)->setCapabilityMatrix(PrlWebcamManager::kWebcamCapability | PrlUser::NEW_FT);
    for (char const* action : {"viewWebcamOfParticipant:", "inviteParticipantToViewMyWebcam:", "sendFileToParticipant:"}) {
        // The row is selected and the menu opened anew for each action, because the menu before
        // was used up by its chosen item.
        view().selectItem(item("ann"));
        key(Qt::Key_F10, Qt::ShiftModifier);
        appframe::Menu* const menu = controller->shownMenu();
        ASSERT_NE(menu, nullptr);
        appframe::MenuItem* chosen = nullptr;
        for (appframe::MenuItem* each : menu->items())
            if (each->action() == action)
                chosen = each;
        ASSERT_NE(chosen, nullptr) << action << " is not offered";
        EXPECT_TRUE(chosen->isEnabled()) << action;
        chosen->trigger();
    }
    // Sending files needs a conversation, so it is opened and brought forward before the panel;
    // the webcam items go straight to the engine.
    EXPECT_EQ(log, QStringList({"view ann", "invite ann", "open ann", "front ann", "send files ann"}));
}

TEST_F(FriendListInputTest, RowsShowPresenceAndTheWholeNameWithTheStatusInTheirToolTip)
{
    registry.userWithID("ann", 0)->setPrettyName(QStringLiteral("Ann with a name far too long for the narrow friend list"));
    // Only the first line is compared, the name; what follows the line break is the status.
    EXPECT_EQ(controller->toolTipForItem(item("ann")).section(u'\n', 0, 0),
              QStringLiteral("Ann with a name far too long for the narrow friend list"));
    EXPECT_EQ(controller->toolTipForItem(group("Work")), QString());
    QImage const shown = view().viewport()->grab().toImage();
    QRect const row = view().rectOfRow(view().rowForItem(item("ann"))).toRect();
    // The presence picture: green for available.
    int green = 0;
    for (int x = row.left(); x < row.left() + 60; ++x)
        if (QColor const pixel = shown.pixelColor(x, row.center().y() + 1); pixel.green() > pixel.red() + 60 && pixel.green() > pixel.blue() + 40)
            ++green;
    EXPECT_GE(green, 6);
}

// A row's tool tip shows the friend's name and status as they stand.
TEST_F(FriendListInputTest, ARowsToolTipShowsTheNameAndStatusAsTheyStand)
{
    PrlUserPtr const ann = registry.userWithID("ann", 0);
    // Name and status are both set by the friend, so both carry markup that the tip has to show as
    // characters.
    ann->setPrettyName(peer_text::markup);
    ann->setStatus(PrlStatus::customStatusWithDndFlag(0, peer_text::markup, 0));
    QPoint const at = centreOfRow(item("ann"));
    QHelpEvent help(QEvent::ToolTip, at, view().viewport()->mapToGlobal(at));
    QApplication::sendEvent(view().viewport(), &help);
    peer_text::expectToolTipShownAsItStands(peer_text::markup + u'\n' + peer_text::markup);
    // The tip is the application's, not the window's, so it is closed before another test looks
    // for one.
    QToolTip::hideText();
}

TEST_F(FriendListInputTest, TheWindowsSizeIsKeptForTheNextWindow)
{
    controller->window()->resize(300, 520);
    QApplication::processEvents();
    controller.reset();
    // Built directly, since makeController would force the size back to 240 by 400.
    controller = std::make_unique<PrlFriendListController>(prefs, registry, account, helper);
    EXPECT_EQ(controller->window()->size(), QSize(300, 520));
}

// The contact services as far as the friend list uses them: removals are noted.
struct RemovalServices : PrlConversationViewServices {
    QStringList removed;
    void viewProfile(PrlUserPtr const&) override {}
    void addNewFriend(PrlUserPtr const&, PrlUserPtr const&) override {}
    void sendMail(PrlUserPtr const&) override {}
    bool canShowContactDetails(PrlUserPtr const&) override { return false; }
    void showContactDetails(PrlUserPtr const&) override {}
    void showUserInformation(PrlUserPtr const&) override {}
    // Answers no groups, so the group named in a removal has to come from the selected row and not
    // from this service.
    QStringList groupsForFriend(PrlUserPtr const&) override { return {}; }
    void removeFriend(PrlUserPtr const& user, QString const& group, PrlUserPtr const&) override { removed << user->userID() + " from " + group; }
    void reportSpam(PrlConversation&) override {}
};

TEST_F(FriendListInputTest, DeleteAsksOnASheetBeforeTheFriendLeavesItsGroupAndTypingSelectsByName)
{
    RemovalServices services;
    PrlConversationViewServices::setShared(&services);
    view().selectItem(item("ann"));
    key(Qt::Key_Delete);
    ASSERT_NE(controller->removalSheet(), nullptr);
    EXPECT_TRUE(controller->removalSheet()->informativeText().contains(QStringLiteral("ann")));
    controller->removalSheet()->endSheet(appframe::AlertAlternateReturn);  // Cancel
    EXPECT_EQ(services.removed, QStringList());
    // The cancelled sheet must be gone by now, so that Delete asks again and the second answer
    // removes the friend once.
    key(Qt::Key_Delete);
    ASSERT_NE(controller->removalSheet(), nullptr);
    controller->removalSheet()->endSheet(appframe::AlertDefaultReturn);
    EXPECT_EQ(services.removed, QStringList({"ann from Work"}));
    view().selectItem(group("Home"));
    key(Qt::Key_Delete);
    EXPECT_EQ(controller->removalSheet(), nullptr) << "a group's row asks nothing";
    PrlConversationViewServices::setShared(nullptr);

    // The two letters count as one search: "ca" moves the selection from the group Home to carl.
    QTest::keyClicks(&view(), QStringLiteral("ca"));
    EXPECT_EQ(controller->selectedFriend(), registry.userWithID("carl", 0));
}
