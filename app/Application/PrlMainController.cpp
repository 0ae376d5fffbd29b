/*
 * Wires the menus, dock badges and sign-in events to the controllers that do the work. Menu items
 * carry action strings, which actionTable maps to methods and validateMenuItem enables or
 * disables. The constructor builds the menus and subscribes to the network's notifications;
 * awakeFromNib then publishes the shared instances and fills the sign-in pane, and
 * applicationDidFinishLaunching runs the startup checks and signs in. Login and logoff
 * notifications later move the menus, badges and session windows from one account to the next. The
 * display switches write a preference first and then set the display from what they read back.
 */
#include "app/Application/PrlMainController.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include "app/AddressBook/PrlAddressBookController.h"
#include "app/AddressBook/PrlInfoWindowController.h"
#include "app/Alerts/PrlNotificationController.h"
#include "app/Application/PrlAboutWindowController.h"
#include "app/Alerts/PrlNotifier.h"
#include "app/Alerts/PrlNotifierManager.h"
#include "app/FileTransfer/PrlFileTransferController.h"
#include "app/Application/PrlIdleStatus.h"
#include "app/Application/PrlServicesProvider.h"
#include "app/ContentFeeds/PrlContentCache.h"
#include "app/Conversations/Controllers/PrlConversationController.h"
#include "app/Conversations/Archive/PrlMessageArchiveWindowController.h"
#include "app/Conversations/Controllers/PrlMessageArchiveController.h"
#include "app/Conversations/Windows/PrlDiscussionWindowsController.h"
#include "app/FriendList/PrlPeoplePicker.h"
#include "app/MediaCalls/Dialing/PrlMediaPSTNWindow.h"
#include "app/MediaCalls/Helpers/PrlPersonPhoneNumbers.h"
#include "app/MediaCalls/Helpers/PrlPhoneNumberHelpers.h"
#include "app/FriendList/PrlProfilesManager.h"
#include "app/MediaCalls/PrlMediaConversationController.h"
#include "app/Network/PrlNetworkStatusHelper.h"
#include "app/Network/PrlSignOut.h"
#include "app/Network/PrlService.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlSessionCollaborators.h"
#include "app/Services/PrlURLController.h"
#include "app/UI/NyxAdditions.h"
#include "app/UI/PrlAlert.h"
#include "app/PreferencePanes/PrlAlertsPreferences.h"
#include "app/PreferencePanes/PrlPreferencesWindowController.h"
#include "app/UI/PrlDockIcon.h"
#include "app/Users/PrlAppUser.h"
#include "app/WebWindows/PrlCrashReporterController.h"
#include "app/WebWindows/PrlLaunchURLController.h"
#include "app/WebWindows/PrlProblemReport.h"
#include "app/WebWindows/PrlWebModule.h"
#include "kalo/Core/KALOErrors.h"
#include "nyx/Files/NyxPath.h"
#include "nyx/Log/NyxLog.h"
#include "nyx/Log/NyxLogFileAppender.h"
#include "nyx/Log/NyxLogLogger.h"
#include "nyx/Log/NyxLogStandardLayout.h"
#include "platform/appframe/Application.h"
#include "platform/appframe/AttributedString.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Panels.h"
#include "platform/appframe/Values.h"
#include "platform/desktop/Workspace.h"

Q_LOGGING_CATEGORY(launchLog, "parlane.launch")

namespace {

// Set in awakeFromNib and not in the constructor, so sharedController returns null until then, and
// again once the controller is destroyed.
PrlMainController* s_shared = nullptr;

QString localized(QString const& english) { return appframe::Bundle::main().localizedString(english, {}); }

// The program's web alerts, whose module loads at the first.
PrlDeferredWebAlerts& webAlerts()
{
    // One object for the whole run: awakeFromNib registers its address, and the destructor
    // compares with the same address before it withdraws it.
    static PrlDeferredWebAlerts alerts;
    return alerts;
}

QString localizedURL(QString const& address)
{
    // The address is also the lookup key in the URLs table, so changing it here means changing the
    // key there.
    return appframe::Bundle::main().localizedString(address, {}, QStringLiteral("URLs"));
}

// The menu tags that the controller finds its items by.
enum MenuTag { WebcamMenuTag = 1, BulletinItemTag = 998 };

// Tells, once the event is over, that a window of the program has hidden.
class WindowHidingWatch final : public QObject {
public:
    // Installed on the application object, which must exist by now, so that windows made later are
    // watched as well.
    explicit WindowHidingWatch(std::function<void()> hidden) : m_hidden(std::move(hidden)) { qApp->installEventFilter(this); }

private:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Dialogs, tool windows, popups and child widgets have other window types and do not
        // count. The zero timer runs the callback after the current event, when the window's
        // visibility has settled; tied to this object, it does not fire once the watch is gone.
        // The filter returns false, so the event still reaches its receiver.
        if (event->type() == QEvent::Hide && watched->isWidgetType() && static_cast<QWidget*>(watched)->windowType() == Qt::Window)
            QTimer::singleShot(0, this, m_hidden);
        return false;
    }
    std::function<void()> m_hidden;
};

// The web login page opened after five failed sign-ins in a row.
QString webLoginPage()
{
    return localizedURL(QStringLiteral(
        "https://login.orvane.net/config/login?.done=https://www.orvane.net%2findex.php&.src=pg&.intl=us"));
}

} // namespace

// Each observer is registered under this and its lambda captures this, so the one removeObserver
// call in the destructor has to cover them all, including the one that setStatusMenuSources adds
// later.
PrlMainController::PrlMainController(PrlPreferences& preferences, PrlNetworkStatusHelper& networkStatus,
                                     PrlSessionLifecycle& session, PrlFriendListHost& friendList)
    : m_preferences(preferences), m_networkStatus(networkStatus), m_session(session), m_friendList(friendList)
{
    PrlNotifierManager::sharedManager().setDelegate(&PrlNotificationController::sharedController());
    auto& center = appframe::NotificationCenter::defaultCenter();
    center.addObserver(this, kPrlNetworkLoginSucceeded, {}, [this](auto const&) { onLoginSucceeded(); });
    center.addObserver(this, kPrlNetworkLogoffCompleted, {}, [this](auto const&) { onLogoffCompleted(); });
    center.addObserver(this, kPrlNetworkLoginFailed, {}, [this](auto const&) { onLoginFailed(); });
    // Three ways of losing the connection share one handler, which takes the cause from the
    // notification's userInfo.
    for (QString const& closed : {kPrlNetworkConnectionFailed, kPrlNetworkConnectionClosed, kPrlNetworkLogoffFailed})
        center.addObserver(this, closed, {}, [this](appframe::Notification const& n) { onConnectionClosed(n); });
    center.addObserver(this, kPrlMobilePhone, {}, [this](appframe::Notification const& n) { mobilePhoneChanged(n.object); });
    center.addObserver(this, kGlobalAlertChanged, {}, [this](appframe::Notification const& n) { onGlobalAlertChange(n); });

    m_messagesBadge = PrlDockIconBadge::withImages(QStringLiteral("newMessageBadge"), {});
    PrlDockIcon::sharedDockIcon().addBadge(m_messagesBadge);
    m_mailBadge = PrlDockIconBadge::withImages(QStringLiteral("newMailBadge"), QPointF(0, 75));
    PrlDockIcon::sharedDockIcon().addBadge(m_mailBadge);
    buildDockMenu();

    m_mainMenu = new appframe::MainMenu([this](appframe::MainMenu& menu) { buildMainMenu(menu); });
    // QMainWindow takes ownership of its menu bar. The destructor therefore deletes the menu
    // itself only when it has no parent.
    m_friendList.window()->setMenuBar(m_mainMenu);
    m_windowsHidden = std::make_unique<WindowHidingWatch>([this] { lastWindowClosed(); });
}

// The shared pointers and the delegate are cleared only where they still point to this controller
// or its alerts, so that a replacement registered in the meantime stays in place.
PrlMainController::~PrlMainController()
{
    appframe::NotificationCenter::defaultCenter().removeObserver(this);
    if (appframe::Application::shared().delegate() == this)
        appframe::Application::shared().setDelegate(nullptr);
    if (s_shared == this)
        s_shared = nullptr;
    if (PrlMainControllerServices::shared() == this)
        PrlMainControllerServices::setShared(nullptr);
    if (PrlWebAlerts::shared() == &webAlerts())
        PrlWebAlerts::setShared(nullptr);
    if (m_mainMenu && !m_mainMenu->parent())
        delete m_mainMenu;
}

PrlMainController* PrlMainController::sharedController() { return s_shared; }

// Fills the menu bar and keeps pointers to the items that change later. Tags mark the items that
// are found by number, here or in the windows controller. An action string must match an
// actionTable entry, or one of the other object that handles it, letter for letter and with its
// colon.
void PrlMainController::buildMainMenu(appframe::MainMenu& menu)
{
    appframe::Menu* application = menu.addMenuNamed(QStringLiteral("Parlane"));
    application->addItem(localized(QStringLiteral("About Parlane")), "showAboutWindow:");
    // Ctrl+, as desktops on Linux have it: the toolkit knows no key for Preferences there.
    application->addItem(localized(QStringLiteral("Preferences…")), "showPreferences:", QKeySequence(Qt::CTRL | Qt::Key_Comma));
    application->addSeparatorItem();
    application->addItem(localized(QStringLiteral("Disable Diagnostic Logs")), "disableDiagnosticLogs:");
    application->addSeparatorItem();
    application->addItem(localized(QStringLiteral("Quit Parlane")), "terminate:", QKeySequence::Quit);

    appframe::Menu* file = menu.addMenuNamed(localized(QStringLiteral("File")));
    m_signInMenuItem = file->addItem(localized(QStringLiteral("Sign In…")), "showSignInDialog:");
    file->addItem(localized(QStringLiteral("New Instant Message…")), "newInstantMessage:", QKeySequence::New);
    file->addItem(localized(QStringLiteral("New Text Message…")), "newTextMessage:");
    file->addItem(localized(QStringLiteral("New Phone Call…")), "newCall:");
    m_mobileLoginMenuItem = file->addItem(localized(QStringLiteral("Sign In to Mobile Device…")), "setupMobileLogin:");
    m_mobileLoginMenuItem->setTarget(this);
    auto* chatRooms = new appframe::Menu(localized(QStringLiteral("Recent Chat Rooms")), file);
    m_chatMenuItem = file->addSubmenuItem(localized(QStringLiteral("Recent Chat Rooms")), chatRooms);
    file->addItem(localized(QStringLiteral("Join a Chat Room…")), "doShowChatBrowser:");
    file->addSeparatorItem();
    file->addItem(localized(QStringLiteral("Close Tab")), "closeTab:")->setTag(PrlDiscussionWindowsController::CloseTabTag);
    file->addItem(localized(QStringLiteral("Close Window")), "performClose:", QKeySequence(Qt::CTRL | Qt::Key_W))->setTag(PrlDiscussionWindowsController::CloseWindowTag);
    m_fileMenu = file;

    appframe::Menu* friends = menu.addMenuNamed(localized(QStringLiteral("Friends")));
    m_showOfflineUsersItem = friends->addItem(localized(QStringLiteral("Show Offline Friends")), "toggleShowOfflineFriends:");
    m_showGroupsItem = friends->addItem(localized(QStringLiteral("Show Groups")), "toggleShowGroups:");
    m_showEmptyGroupsItem = friends->addItem(localized(QStringLiteral("Show Empty Groups")), "toggleShowEmptyGroups:");
    friends->addSeparatorItem();
    auto* status = new appframe::Menu(localized(QStringLiteral("Change Status")), friends);
    m_changeStatusMenuItem = friends->addSubmenuItem(localized(QStringLiteral("Change Status")), status);
    friends->addItem(localized(QStringLiteral("Edit Profiles…")), "editProfiles:");
    friends->addItem(localized(QStringLiteral("Privacy Options…")), "showPrivacyOptions:");
    friends->addItem(localized(QStringLiteral("Edit My Display Image…")), "editPrimaryFriendIcon:");
    friends->addSeparatorItem();
    friends->addItem(localized(QStringLiteral("Get Info")), "doGetInfo:");
    friends->addItem(localized(QStringLiteral("Contact Details")), "doContactDetails:");
    friends->addItem(localized(QStringLiteral("My Contact Details")), "doMyContactDetails:");

    auto* webcam = new appframe::Menu(localized(QStringLiteral("Webcam")), &menu);
    webcam->addItem(localized(QStringLiteral("Share My Webcam…")), "shareWebcam:");
    // The webcam menu is hidden in the bar. It is reached through the tagged item below, and
    // awakeFromNib finds it by that tag to use it as the webcam view's context menu.
    menu.addMenu(webcam)->setVisible(false);
    auto* webcamItem = new appframe::MenuItem(localized(QStringLiteral("Webcam")), {}, {}, &menu);
    webcamItem->setTag(WebcamMenuTag);
    webcamItem->setSubmenu(webcam);
    friends->addItem(webcamItem);

    appframe::Menu* window = menu.addMenuNamed(localized(QStringLiteral("Window")));
    window->addItem(localized(QStringLiteral("Friend List")), "showFriendList:", QKeySequence(Qt::CTRL | Qt::Key_0));
    window->addItem(localized(QStringLiteral("Message Archive")), "showMessageArchive:");
    window->addItem(localized(QStringLiteral("File Transfers")), "showFileTransfers:");
    window->addItem(localized(QStringLiteral("Address Book")), "showAddressBook:");
    window->addItem(localized(QStringLiteral("Show Colors")), "showColorPanel:");
    window->addItem(localized(QStringLiteral("Orvane! Bulletin")), "showBulletin:")->setTag(BulletinItemTag);
    auto* discussions = new appframe::Menu(localized(QStringLiteral("Conversations")), window);
    // A placeholder without an action; awakeFromNib finds it by its tag and disables it.
    discussions->addItem(localized(QStringLiteral("No Conversations")))->setTag(PrlDiscussionWindowsController::NoConversationsTag);
    window->addSubmenuItem(localized(QStringLiteral("Conversations")), discussions)->setTag(PrlDiscussionWindowsController::ConversationsMenuTag);
    appframe::MenuItem* const listed = appframe::MenuItem::separatorItem(window);
    listed->setTag(PrlDiscussionWindowsController::kPrlWindowsMenuSeparator);
    window->addItem(listed);
    m_windowMenu = window;

    appframe::Menu* help = menu.addMenuNamed(localized(QStringLiteral("Help")));
    help->addItem(localized(QStringLiteral("Parlane Help")), "doHelp:", QKeySequence::HelpContents);
    help->addItem(localized(QStringLiteral("Send Feedback…")), "sendFeedback:");
    help->addItem(localized(QStringLiteral("Report a Problem…")), "reportProblem:");

    // A fixed target keeps sign-in and the display switches with this controller, whichever window
    // has the focus.
    for (appframe::MenuItem* item : {m_signInMenuItem.data(), m_showOfflineUsersItem.data(), m_showGroupsItem.data(),
                                     m_showEmptyGroupsItem.data()})
        item->setTarget(this);
}

// The dock is the desktop's tray here, which has no items of its own: the menu ends with the way
// back to the friend list and Quit, shown also while signed out.
void PrlMainController::buildDockMenu()
{
    m_statusMenu = std::make_unique<appframe::Menu>();
    // Has neither action nor submenu yet: applicationDockMenu attaches the submenu when the dock
    // menu is asked for, and sets the mail item's target there too.
    m_statusMenuItem = m_statusMenu->addItem(localized(QStringLiteral("Status")));
    m_mailMenuItem = m_statusMenu->addItem(localized(QStringLiteral("Read Orvane! Mail")), "doMail:");
    m_dockSeparator = appframe::MenuItem::separatorItem(m_statusMenu.get());
    m_statusMenu->addItem(m_dockSeparator);
    m_statusMenu->addItem(localized(QStringLiteral("Show Friend List")), "showFriendList:")->setTarget(this);
    m_statusMenu->addItem(localized(QStringLiteral("Quit Parlane")), "terminate:")->setTarget(&appframe::Application::shared());
}

// Only once the friend list has been on screen (it has its native window then): a question asked
// before it shows is no last window. Panels, dialogs and menus are no windows of their own here.
void PrlMainController::lastWindowClosed()
{
    // With a tray icon the program can still be reached without a window, so it goes on running.
    if (appframe::Application::shared().trayIcon() || !m_friendList.window()->windowHandle())
        return;
    for (QWidget const* const window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowType() == Qt::Window)
            return;
    // Goes through terminate and does not exit at once, so that applicationShouldTerminate can
    // still ask about running calls.
    appframe::Application::shared().terminate();
}

void PrlMainController::awakeFromNib()
{
    s_shared = this;
    PrlMainControllerServices::setShared(this);
    // Static, since its address is handed out and has to stay valid after this method returns.
    static PrlDeferredWebForms webForms;
    PrlWebFormWindowControllerServices::setShared(&webForms);
    PrlWebAlerts::setShared(&webAlerts());
    initializeCommonLog();
    // The account of the automatic sign-in comes first. Without one, the current user is taken if
    // its account information may be saved; otherwise the pane is left empty, so that an account
    // which is not to be remembered does not show up there.
    PrlUserPtr user = m_preferences.autoConnectUser();
    if (!user) {
        PrlUserPtr const current = m_preferences.currentUser();
        user = current && m_preferences.saveAccountInfoForUser(current) ? current : nullptr;
    }
    m_friendList.updateLoginScreenForUser(user);
    if (QWidget* const webcam = m_friendList.webcamView()) {
        appframe::MenuItem* const item = m_mainMenu->itemWithTag(WebcamMenuTag);
        // Without a webcam submenu the policy is NoContextMenu, with which Qt leaves the right
        // click to the parent widget.
        webcam->setContextMenuPolicy(item && item->submenu() ? Qt::CustomContextMenu : Qt::NoContextMenu);
        // The webcam view is the sender and the submenu the context object, so the connection ends
        // when either is destroyed. That keeps the two plain pointers in the lambda from being
        // used afterwards.
        if (item && item->submenu())
            QObject::connect(webcam, &QWidget::customContextMenuRequested, item->submenu(),
                             [webcam, menu = item->submenu()](QPoint const& at) { menu->popup(webcam->mapToGlobal(at)); });
    }
    if (appframe::MenuItem* discussions = m_mainMenu->itemWithTag(PrlDiscussionWindowsController::ConversationsMenuTag))
        if (appframe::MenuItem* placeholder = discussions->submenu()->itemWithTag(PrlDiscussionWindowsController::NoConversationsTag))
            placeholder->setEnabled(false);
    if (!m_preferences.bulletinHasBeenShown())
        if (appframe::MenuItem* bulletin = m_mainMenu->itemWithTag(BulletinItemTag))
            bulletin->setVisible(false);
    mobilePhoneChanged();
    buildChatMenu();
}

void PrlMainController::applicationDidFinishLaunching()
{
    PrlCrashReporterController::makeForProgram()->showReporterIfCrashed();
    performStartupChecks();
    // The idle status and the startup content are optional: a null pointer or an empty callback is
    // skipped.
    if (m_idleStatus)
        m_idleStatus->install();
    if (m_refreshStartupContent)
        m_refreshStartupContent();
    // The address-book action plug-ins have no host program on this system.
    qCInfo(launchLog, "no address-book plug-ins to install: nothing copied");
    // Last, so that the login notification finds the status menu, the idle check and the startup
    // content in place.
    if (!m_skipAutoLogin)
        m_networkStatus.loginAutomatically();
}

void PrlMainController::performStartupChecks()
{
    rebuildStatusMenu();
    if (m_preferences.showFriendListFlag())
        showFriendList(nullptr);
    // The flag is set before the question, so that a No is not followed by the same question at
    // the next launch. The return skips the check below, since the handler has just been decided.
    if (!m_preferences.hasLaunched()) {
        m_preferences.setHasLaunched(true);
        askToHandleLinks();
        return;
    }
    // The handler the user chose, where the desktop lost it since.
    QString const preferred = m_preferences.defaultURLHandler();
    // The handler is set again when three things hold: one is stored, it differs from the
    // desktop's present one, and its file still exists. A stored file that has been deleted is
    // left alone, as there is nothing to register.
    if (!preferred.isEmpty() && preferred != PrlURLController::defaultURLHandlerFile() && QFileInfo(preferred).isFile())
        PrlURLController::setURLHandlerFile(preferred, QCoreApplication::applicationFilePath());
}

void PrlMainController::askToHandleLinks()
{
    if (PrlURLController::isDefaultURLHandler())
        return;
    std::unique_ptr<PrlAlert> const alert(PrlAlert::alertWithMessageText(
        localized(QStringLiteral("Parlane Links")), localized(QStringLiteral("Set Default")), localized(QStringLiteral("No")), {},
        localized(QStringLiteral("Would you like Parlane to be the default messenger for Orvane! contacts?"))));
    // 1 is the first button, Set Default. With another answer both the desktop's handler and the
    // preference stay as they are.
    if (alert->runModal() != 1)
        return;
    // As the General preferences make it: the program's desktop file, written for this program.
    QString const handler = PrlURLController::selfURLHandlerFile();
    // The preference follows a successful change only; otherwise performStartupChecks would try at
    // later launches to bring back a handler that was not set.
    if (PrlURLController::setURLHandlerFile(handler, QCoreApplication::applicationFilePath()))
        m_preferences.setDefaultURLHandler(handler);
}

// ---- the network log

NyxLogLevel PrlMainController::loggingLevelForName(QString const& name)
{
    // The match is exact and case-sensitive: debug gives Debug, while DEBUG, an empty string or an
    // unknown word falls through to Off.
    static std::pair<char16_t const*, NyxLogLevel> const levels[] = {
        {u"all", NyxLogLevel::All},    {u"debug", NyxLogLevel::Debug}, {u"info", NyxLogLevel::Info},
        {u"warn", NyxLogLevel::Warn},  {u"error", NyxLogLevel::Error}, {u"fatal", NyxLogLevel::Fatal},
        {u"off", NyxLogLevel::Off}};
    for (auto const& [text, level] : levels)
        if (name == QStringView(text))
            return level;
    return NyxLogLevel::Off;
}

NyxLogLevel PrlMainController::loggingLevel() const { return loggingLevelForName(m_preferences.logLevel()); }

// Each call adds one more appender to the root logger, so this belongs once in a run; awakeFromNib
// makes that call.
void PrlMainController::initializeCommonLog()
{
    NyxSharedPtr<NyxLogLogger> const root = NyxLog::rootLogger();
    root->setLevel(loggingLevel());
    QString const path = m_preferences.logPath();
    // Removed before the appender for the same path is made, since the appender may hold the file
    // open from then on.
    QFile::remove(path);  // every launch starts a new network log
    NyxSharedPtr<NyxPath> const file(new NyxPath(NyxAdditions::NyxString(path)));
    NyxSharedPtr<NyxLogFileAppender> const appender(new NyxLogFileAppender(NyxAdditions::NyxString(QStringLiteral("file")), file));
    appender->setLayout(new NyxLogStandardLayout());
    root->addAppender(appender);
}

// The preferences take care of later starts, where initializeCommonLog reads the level again; the
// direct calls silence what is already running. Without a media session the stored switch has to
// do.
void PrlMainController::disableDiagnosticLogs(appframe::Sender)
{
    m_preferences.setLogLevel(QStringLiteral("off"));
    NyxLog::rootLogger()->setLevel(NyxLogLevel::Off);
    m_preferences.setObject(false, QStringLiteral("EnableRMPLogging"), m_preferences.appDomain());  // the media side's log switch
    if (PrlMediaSession* const media = PrlMediaSession::shared())
        media->setIsLogging(false);
}

// ---- menus

bool PrlMainController::validateMenuItem(appframe::MenuItem& item)
{
    // The order of the tests decides. Those above the connection test answer alike signed in or
    // out: clearChatMenu: depends on the stored rooms alone. Below it, signed out leaves just the
    // listed actions enabled, while signed in leaves everything enabled but the bulletin and
    // empty-groups items, which have conditions of their own.
    std::string const& action = item.action();
    if (action == "showColorPanel:") {
        // The panel's existence is asked first, so that opening a menu does not reach for a color
        // panel nobody has used yet.
        item.setTitle(appframe::colorPanelExists() && appframe::sharedColorPanel().isVisible() ? localized(QStringLiteral("Hide Colors"))
                                                      : localized(QStringLiteral("Show Colors")));
        return true;
    }
    if (action == "fontTrait:") {
        item.setState(appframe::ControlState::Off);
        return false;
    }
    if (action == "clearChatMenu:")
        return !m_preferences.lastChatRooms().isEmpty();
    if (action == "disableDiagnosticLogs:")  // the network log's level or the media side's switch
        return loggingLevel() != NyxLogLevel::Off || m_preferences.boolForKey(QStringLiteral("EnableRMPLogging"), m_preferences.appDomain());
    if (!m_networkStatus.isConnected()) {
        // A new action that has to work while signed out needs its name here; otherwise it is
        // disabled without a connection.
        static char const* const signedOut[] = {"showSignInDialog:", "showPreferences:", "showMessageArchive:",
                                                "showAboutWindow:", "sendFeedback:", "reportProblem:"};
        return std::any_of(std::begin(signedOut), std::end(signedOut), [&](char const* a) { return action == a; });
    }
    if (action == "showBulletin:")
        return m_preferences.bulletinHasBeenShown();
    if (action == "toggleShowEmptyGroups:")
        return m_preferences.showFriendGroups() && !m_preferences.showOfflineFriends();
    return true;
}

void PrlMainController::showSignInDialog(appframe::Sender)
{
    // One item serves both ways: showSignedIn sets the tag to 1 together with the title Sign Out,
    // and back to 0 with Sign In. Since the tag decides here, and not the connection, the click
    // does what the title says.
    if (m_signInMenuItem && m_signInMenuItem->tag() != 0)
        signOutAskingAboutCalls(m_networkStatus);
    else
        m_friendList.showFriendList();
}

void PrlMainController::showFriendList(appframe::Sender) { m_friendList.showFriendList(); }

void PrlMainController::quit(appframe::Sender sender) { appframe::Application::shared().terminate(sender); }

void PrlMainController::sendFeedback(appframe::Sender)
{
    platform::desktop::Workspace::shared().openUrl(QUrl(localizedURL(QStringLiteral(
        "https://help.orvane.net/feedback.php?.src=prl&.done=https%3A%2F%2Fwww.orvane.net%2Fparlane%2F&.from=client"))));
}

// The help site is for anyone: its pages open as they are, without the question about signing in.
void PrlMainController::doHelp(appframe::Sender)
{
    platform::desktop::Workspace::shared().openUrl(QUrl(localizedURL(QStringLiteral("https://help.orvane.net/parlane/"))));
}

// Addresses come from servers (reminders, alerts) as well as from the program: only web pages
// are opened, so that no file, share or link of another handler is launched on the server's word.
void PrlMainController::launchOrvaneURLWithLogin(QUrl const& url)
{
    if (!platform::desktop::Workspace::isWebPage(url)) {
        qCInfo(launchLog, "an address that is no web page was not opened (scheme \"%s\")", qPrintable(url.scheme()));
        return;
    }
    // Made at the first web page and then kept, so the account is chosen once: m_account if it is
    // set by then, else the current app user.
    if (!m_launcher)
        m_launcher = std::make_unique<PrlLaunchURLController>(m_preferences, m_account ? *m_account : PrlAppUser::currentAppUser());
    m_launcher->launchOrvaneURLWithLogin(url);
}

void PrlMainController::showColorPanel(appframe::Sender) { appframe::orderFrontColorPanel(); }

void PrlMainController::showBulletin(appframe::Sender) { PrlWebModule::shared().showBulletinWindow(); }

void PrlMainController::reportProblem(appframe::Sender) { PrlReportProblemWindowController::sharedController().showProblemReporter(); }

void PrlMainController::showAboutWindow(appframe::Sender) { PrlAboutWindowController::sharedController().showWindow(); }

void PrlMainController::showMessageArchive(appframe::Sender) { PrlMessageArchiveWindowController::sharedController().show(); }

void PrlMainController::showPreferences(appframe::Sender) { PrlPreferencesWindowController::sharedPreferences().showPreferencesPane(); }

void PrlMainController::showPrivacyOptions(appframe::Sender)
{
    PrlPreferencesWindowController::sharedPreferences().showPreferencesPanelForKey(QStringLiteral("privacy"));
}

void PrlMainController::editPrimaryFriendIcon(appframe::Sender)
{
    PrlPreferencesWindowController::sharedPreferences().showPreferencesPanelForKey(QStringLiteral("personal"));
}

void PrlMainController::showFileTransfers(appframe::Sender) { PrlFileTransferController::sharedController().showTransferWindow(); }

void PrlMainController::showAddressBook(appframe::Sender)
{
    // The shared controller can be null, in which case the command does nothing.
    if (PrlAddressBookController* const book = PrlAddressBookController::sharedController())
        book->showWindow();
}

namespace {

// Compares with isEqual and not by pointer, so that two objects for the same user match. A null
// user is in no list, and null entries are skipped.
bool holds(QList<PrlUserPtr> const& users, PrlUserPtr const& user)
{
    return user && std::any_of(users.begin(), users.end(), [&](PrlUserPtr const& u) { return u && u->isEqual(*user); });
}

} // namespace

// Picks the identity to enter a recent room with: the stored one if it is still a profile of the
// account, then the last chat profile under the same test, then the chat login, and finally the
// account's current user. A room last joined under a profile that has since been removed is thus
// entered with the last chat profile. A room without a stored identity gives null, and the menu
// leaves it out.
PrlUserPtr PrlMainController::identityForRoom(QString const& room) const
{
    PrlUserPtr const stored = m_preferences.lastChatRoomIdentities().value(room);
    if (!stored)
        return nullptr;
    // Without an account the list is empty, so both profile tests fail and the chat login is the
    // one remaining source.
    QList<PrlUserPtr> const profiles = m_account ? m_account->profiles() : QList<PrlUserPtr>{};
    if (holds(profiles, stored))
        return stored;
    if (PrlUserPtr const last = m_preferences.lastChatProfile(); holds(profiles, last))
        return last;
    PrlUserPtr const chatLogin = m_chatRooms.loginIdentity ? m_chatRooms.loginIdentity() : nullptr;
    return chatLogin ? chatLogin : (m_account ? m_account->currentUser() : nullptr);
}

void PrlMainController::buildChatMenu()
{
    if (!m_chatMenuItem)
        return;
    appframe::Menu* menu = m_chatMenuItem->submenu();
    // Emptied and filled anew, so that the calls at start, after a sign-in and after clearing do
    // not double the entries.
    menu->removeAllItems();
    QStringList const rooms = m_preferences.lastChatRooms();
    // Rooms and identities are stored apart, and both are needed: without identities no room could
    // be joined, so the whole list is skipped.
    if (!rooms.isEmpty() && !m_preferences.lastChatRoomIdentities().isEmpty()) {
        for (QString const& room : rooms) {
            PrlUserPtr const identity = identityForRoom(room);
            if (!identity)
                continue;
            // The plain title stays empty because the attributed title set below carries the text,
            // with the room in larger letters and the user ID in small gray ones.
            appframe::MenuItem* item = menu->addItem(QString(), "doJoinRecentChatRoom:");
            item->setTarget(this);
            QFont name = QApplication::font("QMenu");
            name.setPointSize(14);
            QFont id = QApplication::font();
            id.setPointSize(10);
            appframe::TextAttributes roomName;
            roomName.font = name;
            appframe::TextAttributes userID;
            userID.font = id;
            userID.color = QColor(Qt::darkGray);
            // The parsed room travels with the item. At the click doJoinRecentChatRoom looks the
            // identity up by its stringValue, so that has to give back the text under which the
            // identity was stored.
            PrlChatRoomIdentityPtr const identityOfRoom = PrlChatRoomIdentity::initWithString(room);
            appframe::AttributedString title(identityOfRoom->joinName() + QStringLiteral("  "), roomName);
            title.append(appframe::AttributedString(identity->userID(), userID));
            item->setAttributedTitle(title);
            item->setRepresentedObject(QVariant::fromValue(identityOfRoom));
        }
        menu->addSeparatorItem();
    }
    // Added without rooms too; validateMenuItem then disables it.
    menu->addItem(localized(QStringLiteral("Clear Menu")), "clearChatMenu:")->setTarget(this);
}

void PrlMainController::doJoinRecentChatRoom(appframe::Sender sender)
{
    auto* item = qobject_cast<appframe::MenuItem*>(sender);
    PrlChatRoomIdentityPtr const room = item ? item->representedObject().value<PrlChatRoomIdentityPtr>() : nullptr;
    // Worked out again at the click, since the account's profiles may have changed after the menu
    // was built.
    PrlUserPtr const identity = room ? identityForRoom(room->stringValue()) : nullptr;
    if (!identity || !m_chatRooms.join)
        return;
    // No question for a profile that is already active, nor when the user has chosen automatic
    // activation; the alert is for the remaining case.
    bool const active = m_account && holds(m_account->activeProfiles(), identity);
    if (active || m_preferences.autoLoginChatProfile()) {
        m_chatRooms.join(room, identity);
        return;
    }
    std::unique_ptr<PrlAlert> const alert(PrlAlert::alertWithMessageText(
        localized(QStringLiteral("Profile Inactive")), localized(QStringLiteral("Activate Profile")),
        localized(QStringLiteral("Cancel")), {},
        appframe::format(localized(QStringLiteral("The profile %@ is currently inactive, do you wish to activate it only for chat?")),
                         identity->userID())));
    alert->setShowsCheckbox(true);
    alert->setCheckboxText(localized(QStringLiteral("Always activate chat profiles automatically.")));
    // Ticked in advance the first time the question appears, and clear from the second time on.
    alert->setCheckboxState(m_preferences.seenAutoLoginChatProfile() ? 0 : 1);
    int const answer = alert->runModal();
    // Both settings are stored whichever button was pressed: ticking the box and then cancelling
    // does not join the room, but the next inactive profile is activated without a question.
    m_preferences.setAutoLoginChatProfile(alert->checkboxState() != 0);
    m_preferences.setSeenAutoLoginChatProfile(true);
    if (answer == 1)
        m_chatRooms.join(room, identity);
}

void PrlMainController::clearChatMenu(appframe::Sender)
{
    // Rooms and identities are cleared together, since identityForRoom looks up the one by the
    // other.
    m_preferences.setLastChatRooms(std::nullopt);
    m_preferences.setLastChatRoomIdentities(std::nullopt);
    buildChatMenu();
}

void PrlMainController::setupMobileLogin(appframe::Sender)
{
    appframe::NotificationCenter::defaultCenter().post(QStringLiteral("PrlP_AddMobileDeviceNotification"));
}

void PrlMainController::loginToMobile(appframe::Sender) { m_networkStatus.loginWithMobilePhone(); }

// One menu item changes its role: without a phone number it leads to the setup, with one it signs
// in to that phone. Title and action have to change together.
void PrlMainController::mobilePhoneChanged(QVariant const& number)
{
    if (!m_mobileLoginMenuItem)
        return;
    // A notification brings the new number itself; an invalid variant means that the current
    // account is asked. A valid but empty number counts as having no phone.
    QString const phone = number.isValid() ? number.toString() : PrlAppUser::currentAppUser().mobilePhone();
    m_mobileLoginMenuItem->setTarget(this);
    if (phone.isEmpty()) {
        m_mobileLoginMenuItem->setTitle(localized(QStringLiteral("Sign In to Mobile Device…")));
        m_mobileLoginMenuItem->setAction("setupMobileLogin:");
        return;
    }
    m_mobileLoginMenuItem->setTitle(appframe::format(localized(QStringLiteral("Sign In to %@")), phone));
    m_mobileLoginMenuItem->setAction("loginToMobile:");
}

void PrlMainController::setStatusMenuSources(std::function<PrlStatusMenuSources()> sources)
{
    m_statusMenuSources = std::move(sources);
    // This subscribes but does not build the menu; the startup checks or a sign-in do that, or the
    // first change of status.
    appframe::NotificationCenter::defaultCenter().addObserver(this, kAppUserStatusChangedNotification, {},
                                                              [this](auto const&) { rebuildStatusMenu(); });
}

// Refilled in place: a change of status comes from the click on one of the menu's own items,
// which Qt is still delivering, so the menu stays and its old items go once the click is over.
void PrlMainController::rebuildStatusMenu()
{
    // Until setStatusMenuSources has been called there is nothing to list, so early calls return
    // without making a menu.
    if (!m_statusMenuSources)
        return;
    if (!m_builtStatusMenu)
        m_builtStatusMenu = std::make_unique<appframe::Menu>(QStringLiteral("Status Menu"));
    m_builtStatusMenu->removeAllItems();
    PrlStatusMenu::addStatusItems(*m_builtStatusMenu, m_account, m_statusMenuSources(), &m_friendList, "setStatus:");
    // The same menu object serves the main menu and the friend list. It is set only where it is
    // not in place yet, so a rebuild during a click does not swap the menu that is open.
    if (m_changeStatusMenuItem && m_changeStatusMenuItem->submenu() != m_builtStatusMenu.get())
        m_changeStatusMenuItem->setSubmenu(m_builtStatusMenu.get());
    if (m_friendList.statusMenu() != m_builtStatusMenu.get())
        m_friendList.setStatusMenu(m_builtStatusMenu.get());
}

void PrlMainController::shareWebcam(appframe::Sender sender) { m_friendList.performAction("shareWebcam:", sender); }

void PrlMainController::doNewCall(appframe::Sender sender)
{
    // An item whose contact is itself a phone number is called at once. Anything else, such as a
    // sender that is no menu item or a contact without an identity, goes on to the number picker
    // in newCall.
    auto* const item = qobject_cast<appframe::MenuItem*>(sender);
    PrlUserPtr const contact = item ? item->representedObject().value<PrlUserPtr>() : nullptr;
    if (contact && contact->identity() && contact->identity()->isPhoneNumber())
        PrlMediaConversationController::sharedController().callWithTargetIdentity(contact->identity(), true, true);
    else
        newCall(sender);
}

void PrlMainController::newCall(appframe::Sender sender)
{
    auto const* const item = dynamic_cast<appframe::TargetAction const*>(sender);
    PrlUserPtr const contact = item ? item->representedObject().value<PrlUserPtr>() : nullptr;
    PrlUserPtr const number = PrlMediaPSTNWindow::pickPhoneNumber(localized(QStringLiteral("New Phone Call")));
    // Without a picked number nothing is noted on the contact's card and nothing is dialled.
    if (!number || !number->identity())
        return;
    // The contact comes from the sender and is null when it carries none. The number goes in as a
    // home number, whereas newTextMessage files its number as a mobile one.
    PrlPersonPhoneNumbers::addNumberToContactCard(contact, *number, PrlPersonPhoneNumbers::Home);
    PrlMediaConversationController::sharedController().callWithTargetIdentity(number->identity(), true, true);
}

QMenu* PrlMainController::applicationDockMenu()
{
    bool const signedIn = m_networkStatus.isConnected();
    // Signed out, these three are hidden and just the items added after them in buildDockMenu
    // remain.
    for (appframe::MenuItem* item : {m_statusMenuItem.data(), m_mailMenuItem.data(), m_dockSeparator.data()})
        item->setVisible(signedIn);
    if (!signedIn)
        return m_statusMenu.get();
    // Built anew at each request while signed in, because rebuildStatusMenu replaces the items of
    // the menu it is taken from.
    m_oldFriendMenu.reset();
    if (appframe::Menu const* statusMenu = m_friendList.statusMenu()) {
        // The new menu borrows the friend list's items: Qt lets an action sit in several menus,
        // and addAction does not take ownership. Dropping this menu later therefore leaves the
        // items to their owner.
        m_oldFriendMenu = std::make_unique<appframe::Menu>(statusMenu->title());
        QList<appframe::MenuItem*> const items = statusMenu->items();
        // Starts at 1, so the status menu's first item is left out of the dock's copy; with one
        // item or none the copy stays empty.
        for (qsizetype at = 1; at < items.size(); ++at)
            m_oldFriendMenu->addAction(items[at]);
    }
    // Null when the friend list has no status menu, which takes the earlier submenu away.
    m_statusMenuItem->setSubmenu(m_oldFriendMenu.get());
    if (!m_mailMenuItem->target())
        m_mailMenuItem->setTarget(&m_friendList);
    return m_statusMenu.get();
}

QString PrlMainController::numericVersionString(QString const& shortVersion, QString const& build)
{
    QString const run = QRegularExpression(QStringLiteral("^[0-9.]*")).match(shortVersion).captured();
    QStringList const parts = run.split(u'.');
    auto part = [&](qsizetype at) { return at < parts.size() ? parts[at].toInt() : 0; };
    return QStringLiteral("%1.%2.%3.%4").arg(part(0)).arg(part(1)).arg(part(2)).arg(build);
}

QString PrlMainController::numericVersionString() const
{
    appframe::Bundle const& bundle = appframe::Bundle::main();
    return numericVersionString(bundle.objectForInfoKey(QStringLiteral("CFBundleShortVersionString")).toString(),
                                bundle.objectForInfoKey(QStringLiteral("CFBundleVersion")).toString());
}

// ---- sign-in events

void PrlMainController::onLoginSucceeded()
{
    // Windows left from another account are dealt with first, before menus and friend list are set
    // up for the new one.
    cleanUpOrphanedWindows();
    setupApplicationForCurrentUser();
    rebuildStatusMenu();
    // Requests that waited for the sign-in run now, when the display already belongs to the
    // account.
    if (m_services)
        m_services->processServicesQueue();
    // A success starts the count again, so that failures spread over several sessions do not add
    // up to the web login page.
    m_failedLoginCount = 0;
    mobilePhoneChanged();
    if (m_showBulletinAtLogin)
        m_showBulletinAtLogin();
}

void PrlMainController::onLoginFailed()
{
    if (m_services)
        m_services->processServicesQueue();  // requests wait for one sign-in attempt at most
    // The fifth failure raises the count to 5, which is above 4: the page opens and the count
    // returns to 0, so the tenth in a row opens it once more.
    if (++m_failedLoginCount > 4) {
        m_failedLoginCount = 0;
        platform::desktop::Workspace::shared().openUrl(QUrl(webLoginPage()));
    }
}

QString PrlMainController::disconnectionText(QVariantMap const& userInfo, bool networkAvailable)
{
    // A missing Error entry, or one of another type, becomes a default NyxError, which the tests
    // below treat as no error.
    NyxError const error = appframe::unboxed<NyxError>(userInfo.value(QStringLiteral("Error"))).value_or(NyxError());
    QString const message = userInfo.value(QStringLiteral("ErrorMessage")).toString();
    // The most exact cause comes first: a sign-in elsewhere, then a server error that has a
    // message. An error without a message falls through, and the state of the network then chooses
    // between the last two texts.
    if (!userInfo.isEmpty()) {
        if (error == NyxError(KALO_LoginAtOtherPlace))
            return localized(QStringLiteral(
                "You have been signed out because you signed in on a different computer or device."));
        if (error != NyxError() && !message.isEmpty())
            return appframe::format(localized(QStringLiteral("Server Error: %@.")), message);
    }
    if (networkAvailable)
        return localized(QStringLiteral("It appears that you have lost your connection to the server."));
    return localized(QStringLiteral("It appears you were disconnected because you lost your network connection.  "
                                    "Please check your network connection and try reconnecting."));
}

void PrlMainController::onConnectionClosed(appframe::Notification const& notification)
{
    // The network's state is read now, when the connection has just been lost, to tell a server
    // that went away from a network that is down.
    QString const text = disconnectionText(notification.userInfo, PrlNetworkStatusHelper::isNetworkAvailable(m_preferences));
    QString const family = PrlNotifier::familyWithID(kPrlNotifierAlert, QStringLiteral("ConnectionError"));
    PrlNotifierManager::sharedManager().addNotifier(
        PrlNotifier::notifierWithFamily(family, localized(QStringLiteral("Disconnected")), text));
}

void PrlMainController::onLogoffCompleted()
{
    showSignedIn(false);
    // The manager was built on the account, so it goes before the session is closed; editProfiles
    // makes a new one for the next account.
    m_profilesManager.reset();
    if (m_sessionWindows)
        m_sessionWindows->cleanUpWindowsForLogoff();
    // Asks for the module only if it is loaded already, so that signing out does not load it just
    // to close forms it never had.
    if (PrlWebModule* const web = PrlWebModule::loaded())
        web->disposeWebForms();
    // Closing and then initialising again leaves modules ready for another sign-in. What belongs
    // to the old session has to be released above this line.
    m_session.closeAndCleanup();
    m_session.initializeModules();
}

void PrlMainController::showSignedIn(bool signedIn)
{
    if (!m_signInMenuItem)
        return;
    m_signInMenuItem->setTitle(signedIn ? localized(QStringLiteral("Sign Out")) : localized(QStringLiteral("Sign In…")));
    m_signInMenuItem->setTag(signedIn ? 1 : 0);
}

void PrlMainController::cleanUpOrphanedWindows()
{
    // Without an account the list of profiles is empty, so no window can be matched to a profile.
    // The same cleanup runs at quit.
    if (m_sessionWindows)
        m_sessionWindows->cleanUpOrphanedWindows(m_account ? m_account->profiles() : QList<PrlUserPtr>{});
}

void PrlMainController::setChecked(appframe::MenuItem* item, bool on)
{
    if (item)
        item->setState(on ? appframe::ControlState::On : appframe::ControlState::Off);
}

// The Alerts pane changed an event's alerts: the mail badge follows mail's at once.
void PrlMainController::onGlobalAlertChange(appframe::Notification const& notification)
{
    // Changes to other events are ignored. setupApplicationForCurrentUser uses the same number for
    // the badge at sign-in, so the two have to stay alike.
    int const mail = 6;
    if (notification.object.toInt() == mail)
        m_mailBadge->setEnabled(m_preferences.sysAlertForEventType(mail));
}

void PrlMainController::setupApplicationForCurrentUser()
{
    m_mailBadge->setEnabled(m_preferences.sysAlertForEventType(6));
    m_friendList.setShowDisplayImages(m_preferences.enableFriendListDisplayImages());
    applyFriendListDisplay();
    m_friendList.setDisplayOrder(m_preferences.friendDisplayOrder());
    showSignedIn(true);
    buildChatMenu();
}

// Sets all three switches at once, because they depend on each other: turning offline friends on
// also changes what happens to empty groups. Sign-in and each of the toggles end here.
void PrlMainController::applyFriendListDisplay()
{
    bool const offline = m_preferences.showOfflineFriends();
    setChecked(m_showOfflineUsersItem, offline);
    m_friendList.setShowOfflineFriends(offline);
    bool const groups = m_preferences.showFriendGroups();
    setChecked(m_showGroupsItem, groups);
    m_friendList.setShowGroups(groups);
    // The item shows its own setting; with offline friends shown or no groups, no group is hidden
    // for being empty, and the item has nothing to change (see validateMenuItem).
    bool const empty = m_preferences.showEmptyGroups();
    setChecked(m_showEmptyGroupsItem, empty);
    // With offline friends off, groups on and this setting off, the value is false and empty
    // groups are hidden. Turning offline friends on makes it true, while the item keeps showing
    // its own setting as off.
    m_friendList.setShowEmptyGroups(offline || !groups || empty);
}

void PrlMainController::toggleShowOfflineFriends(appframe::Sender)
{
    // The preference holds the state, not the item's check mark: it is flipped first, and
    // applyFriendListDisplay then reads it back for the menu and the list.
    m_preferences.setShowOfflineFriends(!m_preferences.showOfflineFriends());
    applyFriendListDisplay();
}

void PrlMainController::toggleShowGroups(appframe::Sender)
{
    m_preferences.setShowFriendGroups(!m_preferences.showFriendGroups());
    applyFriendListDisplay();
}

void PrlMainController::toggleShowEmptyGroups(appframe::Sender)
{
    m_preferences.setShowEmptyGroups(!m_preferences.showEmptyGroups());
    applyFriendListDisplay();
}

// ---- activation and quit

void PrlMainController::applicationDidBecomeActive()
{
    // A visible dialog or panel is enough here, unlike in lastWindowClosed, which counts plain
    // windows. The friend list comes up when nothing at all is on screen.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->isWindow())
            return;
    showFriendList(nullptr);
}

bool PrlMainController::applicationShouldHandleReopen(bool)
{
    applicationDidBecomeActive();
    // The line above has done what the reopening needs, so no further handling is asked for.
    return false;
}

appframe::TerminateReply PrlMainController::applicationShouldTerminate()
{
    // The wordings for one call and for several are both handed over. A refusal cancels the quit,
    // and the cleanup in applicationWillTerminate is not started.
    bool const goOn = confirmEndingCalls(QStringLiteral("Quit during the call?"), QStringLiteral("Quit"),
                                         QStringLiteral("Quitting ends your call."), QStringLiteral("Quitting ends your calls."));
    return goOn ? appframe::TerminateReply::Now : appframe::TerminateReply::Cancel;
}

// The order matters: edits in open windows are saved while the connection still stands, the
// sign-off comes before the media session is shut down, and preferences and cache are written
// last, so that they take in what the earlier steps changed.
void PrlMainController::applicationWillTerminate()
{
    PrlInfoWindowController::saveEditedWindowsAtQuit();  // before the sign-off and the last writes
    m_signInMenuItem = nullptr;  // the sign-off below leaves the menu alone
    cleanUpOrphanedWindows();
    // Stopped before the sign-off, so that no idle check changes the account's status in the
    // middle of it.
    if (m_idleStatus)
        m_idleStatus->remove();
    // Skipped when there is no connection to sign off from; the timeout limits how long a silent
    // server can hold up the quit.
    if (m_networkStatus.isConnected())
        m_networkStatus.logoffWithTimeout(quitLogoffTimeout);
    // The calls end with the program, each peer told (the voice service's stop sends the BYE and
    // waits for its answer), also when no sign-off ran to end them: the messaging link may be
    // down while a call goes on.
    if (PrlMediaSession* const media = PrlMediaSession::shared())
        media->shutdown();
    // Asks for an existing controller only, so that quitting does not set up an archive that was
    // not used. What is pending is flushed before the loading is stopped.
    if (PrlMessageArchiveController* const archive = PrlMessageArchiveController::existingController()) {
        archive->flush();
        archive->stopLoading();  // a rebuild of the index is finished at the next start
    }
    m_preferences.synchronize();
    PrlContentCache::finishWrites();
}

namespace {

// The conversation with the user for the account's default identity, made when needed, with its
// view in front; null when there is none.
PrlConversationPtr bringConversationToFront(PrlUserPtr const& user)
{
    // A null user, as when nobody was picked, gives no conversation, so callers can pass the
    // picker's result on unchecked.
    PrlConversationPtr const conversation = user ? PrlConversationController::sharedController().getConversationAs(nullptr, user) : nullptr;
    PrlDiscussionViews* const views = PrlDiscussionViews::shared();
    // The views are checked before the conversation is returned, so a result that is not null also
    // means that PrlDiscussionViews::shared is set. newInstantMessageWithText relies on this when
    // it uses it without a test.
    if (!conversation || !views)
        return nullptr;
    views->bringToFront(conversation.get());
    return conversation;
}

} // namespace

void PrlMainController::newInstantMessageWithText(QString const& text)
{
    PrlUserPtr const user =
        PrlPeoplePicker::pickUser(localized(QStringLiteral("New Instant Message")), nullptr, m_friendList.selectedFriend());
    // An empty text is not passed on, so that a draft already in the conversation's input is not
    // wiped out.
    if (PrlConversationPtr const conversation = bringConversationToFront(user); conversation && !text.isEmpty())
        PrlDiscussionViews::shared()->setTextInputString(conversation.get(), text);
}

void PrlMainController::newTextMessage(appframe::Sender sender)
{
    auto const* const item = dynamic_cast<appframe::TargetAction const*>(sender);
    PrlUserPtr const contact = item ? item->representedObject().value<PrlUserPtr>() : nullptr;
    // A number that cannot be texted is said over the picker, and stays in it to be corrected.
    PrlUserPtr texted;
    // The callback runs while the picker is open and before pickPhoneNumber returns, so it may
    // hold texted by reference. Returning false refuses the number. Each attempt overwrites
    // texted, so that it belongs to the last number tried and is null if that one was refused.
    PrlUserPtr const number = PrlMediaPSTNWindow::pickPhoneNumber(
        localized(QStringLiteral("Send a Text Message")), localized(QStringLiteral("SMS")), [&texted](PrlUserPtr const& picked) {
            texted = PrlService::sharedService().userForTextingNumber(picked);
            if (!texted)
                PrlPhoneNumberHelpers::tellNotTexted(picked->userID(), appframe::Application::shared().modalWindow());
            return texted != nullptr;
        });
    if (!number || !texted)
        return;
    // The card gets the number as it was picked, while the conversation is opened with the user
    // found for texting, who may be a different object.
    PrlPersonPhoneNumbers::addNumberToContactCard(contact, *number, PrlPersonPhoneNumbers::Mobile);
    bringConversationToFront(texted);
}


void PrlMainController::editProfiles(appframe::Sender sender)
{
    // The manager below is built on the account itself, so a connection without an account is not
    // enough.
    if (!m_networkStatus.isConnected() || !m_account)
        return;
    if (!m_profilesManager)
        m_profilesManager = std::make_unique<PrlProfilesManager>(*m_account);
    m_profilesManager->showEditor(sender);
}

appframe::ActionTableBase const* PrlMainController::actionTable() const
{
    // Built at the first call and shared from then on. A new command needs its method and an entry
    // here, spelled like the menu item's action with the colon; an item whose action has no entry
    // does not reach this controller through the table.
    static appframe::ActionTable<PrlMainController> const actions{
        {"disableDiagnosticLogs:", &PrlMainController::disableDiagnosticLogs},
        {"showSignInDialog:", &PrlMainController::showSignInDialog},
        {"showFriendList:", &PrlMainController::showFriendList},
        {"newInstantMessage:", &PrlMainController::newInstantMessage},
        {"newTextMessage:", &PrlMainController::newTextMessage},
        {"editProfiles:", &PrlMainController::editProfiles},
        {"sendFeedback:", &PrlMainController::sendFeedback},
        {"doHelp:", &PrlMainController::doHelp},
        {"clearChatMenu:", &PrlMainController::clearChatMenu},
        {"doJoinRecentChatRoom:", &PrlMainController::doJoinRecentChatRoom},
        {"showColorPanel:", &PrlMainController::showColorPanel},
        {"showAboutWindow:", &PrlMainController::showAboutWindow},
        {"reportProblem:", &PrlMainController::reportProblem},
        {"showBulletin:", &PrlMainController::showBulletin},
        {"showMessageArchive:", &PrlMainController::showMessageArchive},
        {"showPreferences:", &PrlMainController::showPreferences},
        {"showPrivacyOptions:", &PrlMainController::showPrivacyOptions},
        {"editPrimaryFriendIcon:", &PrlMainController::editPrimaryFriendIcon},
        {"showFileTransfers:", &PrlMainController::showFileTransfers},
        {"showAddressBook:", &PrlMainController::showAddressBook},
        {"setupMobileLogin:", &PrlMainController::setupMobileLogin},
        {"loginToMobile:", &PrlMainController::loginToMobile},
        {"shareWebcam:", &PrlMainController::shareWebcam},
        {"doNewCall:", &PrlMainController::doNewCall},
        {"newCall:", &PrlMainController::newCall},
        {"toggleShowOfflineFriends:", &PrlMainController::toggleShowOfflineFriends},
        {"toggleShowGroups:", &PrlMainController::toggleShowGroups},
        {"toggleShowEmptyGroups:", &PrlMainController::toggleShowEmptyGroups},
    };
    return &actions;
}
