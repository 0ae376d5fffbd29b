#pragma once
// The application's delegate and the hub of its user interface: it starts the process's
// controllers in their order, builds the main menu and the dock menu, enables and titles the
// menu items, reacts to sign-in, sign-out and lost connections, and signs off within 4 seconds
// when the program quits. Main thread only.

#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

#include "app/Application/PrlFriendListHost.h"
#include "app/Application/PrlStatusMenu.h"
#include "app/Conversations/Model/PrlRoomIdentity.h"
#include "app/Services/PrlWebPages.h"
#include "nyx/Log/NyxLogLevel.h"
#include "platform/appframe/Application.h"
#include "platform/appframe/Menu.h"
#include "platform/appframe/NotificationCenter.h"

class PrlDockIconBadge;
class PrlLaunchURLController;
class PrlAppUser;
class PrlIdleStatus;
class PrlServicesProvider;
class PrlNetworkStatusHelper;
class PrlPreferences;

// The protocol session as the controller closes it after each sign-out.
class PrlSessionLifecycle {
public:
    virtual ~PrlSessionLifecycle() = default;
    virtual void closeAndCleanup() = 0;
    virtual void initializeModules() = 0;
};

// The windows that the start and the end of a session tidy.
class PrlSessionWindows {
public:
    virtual ~PrlSessionWindows() = default;
    // At sign-in and at quit: conversation views of identities that the account does not own go
    // and the text entries show again.
    virtual void cleanUpOrphanedWindows(QList<PrlUserPtr> const& ownedIdentities) = 0;
    // After sign-out: the text entries hide.
    virtual void cleanUpWindowsForLogoff() = 0;
};

class PrlProfilesManager;
class PrlMainController : public appframe::ApplicationDelegate,
                          public appframe::MenuValidation,
                          public PrlMainControllerServices {
public:
    // How long quitting waits for the sign-off.
    static constexpr double quitLogoffTimeout = 4.0;

    PrlMainController(PrlPreferences& preferences, PrlNetworkStatusHelper& networkStatus, PrlSessionLifecycle& session,
                      PrlFriendListHost& friendList);
    ~PrlMainController() override;
    PrlMainController(PrlMainController const&) = delete;
    PrlMainController& operator=(PrlMainController const&) = delete;

    // The instance registered by awakeFromNib (also as the callbacks' main controller); null before.
    static PrlMainController* sharedController();

    // After the main menu is built: the network log, the sign-in pane, the menus' tags.
    void awakeFromNib();
    void applicationDidFinishLaunching() override;
    // The user's quit during a call asks first, as a sign-out does; Cancel keeps the call.
    appframe::TerminateReply applicationShouldTerminate() override;
    void applicationWillTerminate() override;
    void applicationDidBecomeActive() override;
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
    // The tray's menu: the status menu and the web mail while signed in, then Show Friend List
    // and Quit.
    QMenu* applicationDockMenu() override;
    // After a window hid: with none left, the program stays only where the tray leads back to
    // them; else it quits.
    void lastWindowClosed();
    bool validateMenuItem(appframe::MenuItem& item) override;

    // The automatic sign-in at launch is skipped (the command line's --no-auto-login).
    void setSkipsAutoLogin(bool skip) { m_skipAutoLogin = skip; }
    // The idle status that runs from the end of launch until quit; not retained.
    void setIdleStatus(PrlIdleStatus* idle) { m_idleStatus = idle; }
    // Loads the content caches and asks for the start-up feeds, at the end of launch.
    void setStartupContentRefresh(std::function<void()> refresh) { m_refreshStartupContent = std::move(refresh); }
    // The Services requests that wait for the end of the next sign-in attempt; not retained.
    void setServicesProvider(PrlServicesProvider* services) { m_services = services; }
    // The windows tidied at sign-in, sign-out and quit; not retained.
    void setSessionWindows(PrlSessionWindows* windows) { m_sessionWindows = windows; }
    // Shows the bulletin after each sign-in when it is due.
    void setBulletinAtLogin(std::function<void()> show) { m_showBulletinAtLogin = std::move(show); }
    // The signed-in account; not retained.
    void setAccount(PrlAppUser* account) { m_account = account; }
    // What the status menu shows beside the account's statuses.
    void setStatusMenuSources(std::function<PrlStatusMenuSources()> sources);
    // The chat controller as the recent rooms reach it: its login identity (null while logged
    // out) and the join of a room as an identity.
    struct ChatRooms {
        std::function<PrlUserPtr()> loginIdentity;
        std::function<void(PrlChatRoomIdentityPtr const&, PrlUserPtr const&)> join;
    };
    void setChatRooms(ChatRooms rooms) { m_chatRooms = std::move(rooms); }

    // ---- the network log
    NyxLogLevel loggingLevel() const;
    static NyxLogLevel loggingLevelForName(QString const& name);
    void initializeCommonLog();
    void disableDiagnosticLogs(appframe::Sender sender);

    // ---- menus and actions
    appframe::MainMenu* mainMenu() const { return m_mainMenu; }
    // The File menu with its close commands and the Window menu, whose discussions the window
    // registry lists after its separator.
    appframe::Menu* fileMenu() const { return m_fileMenu; }
    appframe::Menu* windowMenu() const { return m_windowMenu; }
    appframe::MenuItem* signInMenuItem() const { return m_signInMenuItem; }
    appframe::MenuItem* showEmptyGroupsItem() const { return m_showEmptyGroupsItem; }
    appframe::MenuItem* showOfflineUsersItem() const { return m_showOfflineUsersItem; }
    appframe::MenuItem* chatMenuItem() const { return m_chatMenuItem; }
    PrlDockIconBadge* messagesBadge() override { return m_messagesBadge.get(); }
    PrlDockIconBadge* mailBadge() override { return m_mailBadge.get(); }
    void showSignInDialog(appframe::Sender sender);
    void showFriendList(appframe::Sender sender);
    // The friend chosen in the contact picker, in a conversation brought to the front with the
    // text (if any) in its entry.
    void newInstantMessageWithText(QString const& text);
    void newInstantMessage(appframe::Sender) { newInstantMessageWithText({}); }
    // Asks for a phone number (the sender's represented contact, when there is one, gets it on
    // its address-book card as the mobile number) and opens the text conversation with it.
    void newTextMessage(appframe::Sender sender);
    // Signed in, the profile editor (made on first use, dropped at sign-out).
    void editProfiles(appframe::Sender sender);
    void quit(appframe::Sender sender);
    void sendFeedback(appframe::Sender sender);
    void doHelp(appframe::Sender sender);
    // Opens the page in the browser, signed in as the account when the user agreed (asked once).
    void launchOrvaneURLWithLogin(QUrl const& url) override;
    void buildChatMenu() override;
    void clearChatMenu(appframe::Sender sender);
    void doJoinRecentChatRoom(appframe::Sender sender);
    void showColorPanel(appframe::Sender sender);
    void showAboutWindow(appframe::Sender sender);
    // The bulletin window, at once (its page replaces the loading state once accepted).
    void showBulletin(appframe::Sender sender);
    // "Report a Problem…": the report window, or first the consent to logging.
    void reportProblem(appframe::Sender sender);
    void showMessageArchive(appframe::Sender sender);
    void showPreferences(appframe::Sender sender);
    // Opens the Privacy pane.
    void showPrivacyOptions(appframe::Sender sender);
    void editPrimaryFriendIcon(appframe::Sender sender);
    void showFileTransfers(appframe::Sender sender);
    // The web address book, signed in.
    void showAddressBook(appframe::Sender sender);
    // The Friends menu's display switches: each is stored for the account and applied.
    void toggleShowOfflineFriends(appframe::Sender sender);
    void toggleShowGroups(appframe::Sender sender);
    void toggleShowEmptyGroups(appframe::Sender sender);
    void setupMobileLogin(appframe::Sender sender);
    void loginToMobile(appframe::Sender sender);
    void mobilePhoneChanged(QVariant const& number = {});
    // Builds the status menu for the account, under the main menu's change-status item and in
    // the friend list window.
    void rebuildStatusMenu();
    void rebuildStatusMenuForAppUser(PrlAppUser& /*account*/) override { rebuildStatusMenu(); }
    // The friend list's webcam broadcast.
    void shareWebcam(appframe::Sender sender);
    // A contact's phone number (the sender's represented object) called at once; for any other
    // sender, as newCall:.
    void doNewCall(appframe::Sender sender);
    // Asks for a number in the dialling window, keeps it on the contact's card and calls it.
    void newCall(appframe::Sender sender);
    // "major.minor.patch.build" of the bundle's short version and build.
    static QString numericVersionString(QString const& shortVersion, QString const& build);
    QString numericVersionString() const;

    // ---- sign-in events
    void onLoginSucceeded();
    void onLoginFailed();
    void onConnectionClosed(appframe::Notification const& notification);
    void onLogoffCompleted();
    void onGlobalAlertChange(appframe::Notification const& notification);
    // The text that tells the user why the connection ended.
    static QString disconnectionText(QVariantMap const& userInfo, bool networkAvailable);
    int failedLoginCount() const { return m_failedLoginCount; }

    // Every action of the main menu, by its selector.
    appframe::ActionTableBase const* actionTable() const override;

private:
    void buildMainMenu(appframe::MainMenu& menu);
    void buildDockMenu();
    void performStartupChecks();
    // The first launch's question whether the program handles its links.
    void askToHandleLinks();
    void setupApplicationForCurrentUser();
    void applyFriendListDisplay();
    void cleanUpOrphanedWindows();
    void setChecked(appframe::MenuItem* item, bool on);
    void showSignedIn(bool signedIn);
    // The identity remembered for the room, or the one that stands in when the account does not own it.
    PrlUserPtr identityForRoom(QString const& room) const;

    PrlPreferences& m_preferences;
    PrlNetworkStatusHelper& m_networkStatus;
    PrlSessionLifecycle& m_session;
    PrlFriendListHost& m_friendList;

    QPointer<appframe::MainMenu> m_mainMenu;
    QPointer<appframe::Menu> m_fileMenu;
    QPointer<appframe::Menu> m_windowMenu;
    QPointer<appframe::MenuItem> m_showOfflineUsersItem;
    QPointer<appframe::MenuItem> m_showGroupsItem;
    QPointer<appframe::MenuItem> m_showEmptyGroupsItem;
    QPointer<appframe::MenuItem> m_mobileLoginMenuItem;
    QPointer<appframe::MenuItem> m_changeStatusMenuItem;
    QPointer<appframe::MenuItem> m_signInMenuItem;
    QPointer<appframe::MenuItem> m_chatMenuItem;

    std::function<void()> m_showBulletinAtLogin;
    std::unique_ptr<PrlLaunchURLController> m_launcher;  // made on the first link
    std::shared_ptr<PrlDockIconBadge> m_messagesBadge;
    std::shared_ptr<PrlDockIconBadge> m_mailBadge;
    std::unique_ptr<appframe::Menu> m_statusMenu;  // the dock menu
    QPointer<appframe::MenuItem> m_statusMenuItem;
    QPointer<appframe::MenuItem> m_mailMenuItem;
    QPointer<appframe::MenuItem> m_dockSeparator;
    std::unique_ptr<QObject> m_windowsHidden;  // tells lastWindowClosed
    std::unique_ptr<appframe::Menu> m_oldFriendMenu;
    PrlIdleStatus* m_idleStatus = nullptr;
    PrlServicesProvider* m_services = nullptr;
    PrlSessionWindows* m_sessionWindows = nullptr;
    PrlAppUser* m_account = nullptr;
    std::unique_ptr<PrlProfilesManager> m_profilesManager;
    std::function<PrlStatusMenuSources()> m_statusMenuSources;
    ChatRooms m_chatRooms;
    std::function<void()> m_refreshStartupContent;
    std::unique_ptr<appframe::Menu> m_builtStatusMenu;
    int m_failedLoginCount = 0;
    bool m_skipAutoLogin = false;
};
