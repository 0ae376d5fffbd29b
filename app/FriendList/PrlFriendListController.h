#pragma once
// The friend list window: signed out it shows the sign-in pane (the account and its password,
// or the placeholder of a saved token), signed in the friend outline over the registry's display
// list. A change of one friend redraws its row only; changes of the rows play on the animating
// outline, which keeps selection and expansion; a group's expansion goes back to the group.
// The window is the controller's responder: its actions answer the main menu and the dock.
//
// The rows as the user drives them: a double click, Return or Enter on a friend's row opens (or
// brings forward) the conversation with the friend as the "im" link does, on a group's row opens
// or closes the group; a right click, the menu key or Shift+F10 shows the row's menu (the
// friend's contact menu, the group's menu, or the list's own under the rows), whose items for
// windows not built yet stay disabled; Delete asks to remove the selected friend. A friend's
// row shows its presence picture, its name (elided, whole in the tool tip with the status
// message) and its display picture while those are shown. The window's size and the split
// between the rows and the webcam view are kept in the preferences.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "app/Application/PrlFriendListHost.h"
#include "platform/appframe/Alert.h"
#include "app/FriendList/PrlFriendListOutline.h"
#include "app/FriendList/PrlFriendListSheets.h"
#include "app/Services/PrlSessionCollaborators.h"
#include "app/UI/PrlAnimatingOutlineView.h"

class PrlAppUser;
class PrlBadgedButton;
class PrlNetworkStatusHelper;
class PrlPreferences;
class QCheckBox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QSplitter;
class QLineEdit;
class QToolButton;

// The windows the friend list opens that come with other subsystems; until one is installed its
// commands do nothing.
class PrlFriendListWindows : public PrlInstalled<PrlFriendListWindows> {
public:
    virtual ~PrlFriendListWindows() = default;
    virtual void showChatBrowser() = 0;
    // Starts broadcasting the account's webcam.
    virtual void shareWebcam() = 0;
    // Whether a camera is attached to share.
    virtual bool hasCamera() const = 0;
};

class PrlFriendListController : public QObject,
                                public PrlFriendListWindow,
                                public PrlFriendListHost,
                                public appframe::MenuValidation,
                                private appframe::ItemViewDelegate {
    Q_OBJECT
public:
    // Installs itself as the friend list window of the sign-in road and as the shared controller
    // until destroyed.
    PrlFriendListController(PrlPreferences& preferences, PrlUserController& users, PrlAppUser& account,
                            PrlNetworkStatusHelper& networkStatus);
    ~PrlFriendListController() override;
    // The installed controller; null when none.
    static PrlFriendListController* sharedController();

    QMainWindow* window() const override { return m_window.get(); }
    QWidget* loginView() const { return m_loginView; }
    QWidget* friendListView() const { return m_friendListView; }
    PrlAnimatingOutlineView& outlineView() { return *m_outline; }
    PrlFriendListOutline& outline() { return m_dataSource; }

    // ---- the sign-in pane
    void updateLoginScreenForUser(PrlUserPtr const& user) override;
    QLineEdit* accountField() const { return m_accountField; }
    QLineEdit* passwordField() const { return m_passwordField; }
    // Signs the account in invisible ("InvisibleConnect" of the current account).
    QCheckBox* invisibleBox() const { return m_invisibleBox; }
    // Signs in the account of the fields (also Return in either); the fields stay as typed. The
    // status line shows the sign-in under way and why one failed.
    void signIn();
    QPushButton* signInButton() const { return m_signInButton; }
    QLabel* signInStatus() const { return m_signInStatus; }
    // Why a sign-in failed, from the login-failed notification's "Error" and "AuthError".
    static QString signInFailureText(QVariantMap const& userInfo);
    QString password() override;
    void clearPassword() override;
    void addRequestFromUser(PrlUserPtr const& user, PrlUserPtr const& identity, QString const& message,
                            QString const& nickname, QString const& lastname) override;

    // ---- the sheets, over the service's requests (not retained)
    void setFriendRequests(PrlFriendRequests* requests) { m_requests = requests; }
    // The add-friend sheet prefilled with the user, for the identity among the active ones.
    void addFriend(PrlUserPtr const& user, PrlUserPtr const& asIdentity = {}, QString const& nickname = {},
                   QString const& lastname = {});
    void addNewFriend() { addFriend(nullptr); }
    void addNewFriend(PrlUserPtr const& user, PrlUserPtr const& identity) override { addFriend(user, identity); }
    PrlAddFriendSheet* addFriendSheet() const { return m_addFriendSheet; }
    // The request being asked, and those waiting for it.
    PrlAddRequestSheet* requestSheet() const { return m_requestSheet; }
    int waitingRequests() const { return static_cast<int>(m_waitingRequests.size()); }

    // ---- the status menu: its items carry their statuses as represented objects
    void setStatusMenu(appframe::Menu* menu) override;
    appframe::Menu* statusMenu() const override { return m_statusMenu; }
    QToolButton* statusButton() const { return m_statusButton; }
    // The item's status for the account; Offline signs off.
    void setStatus(appframe::Sender sender);
    // The editor of a custom status (code 99) with the text; the status it confirms is set and
    // kept among the recent ones.
    void newStatusMessage(QString const& text) override;
    void newStatusMessageFromStatus(PrlStatus const& status);
    PrlStatusMessageSheet* statusMessageSheet() const { return m_statusSheet; }

    // ---- commands
    // The account-registration page in the browser.
    void createLoginID() override;
    // Mail to the sender's person (the address of its card), else the account's web mail.
    void doMail(appframe::Sender sender);
    void doShowChatBrowser() override;
    // The webcam broadcast; without a camera, a sheet that says none was found.
    void shareWebcam(appframe::Sender sender);
    appframe::Alert* noCameraSheet() const { return m_noCameraSheet; }
    appframe::Alert* noMailSheet() const { return m_noMailSheet; }
    // The selected friend's information window; its, and the account's own, detail page of the
    // server address book (enabled while the address book has a card for them).
    void doGetInfo(appframe::Sender sender);
    void doContactDetails(appframe::Sender sender);
    void doMyContactDetails(appframe::Sender sender);

    // ---- the window
    // The unread-mail count on the mail button; none shown for 0.
    void setMailBadgeCount(int count) override;
    PrlBadgedButton* mailButton() const { return m_mailButton; }
    // The broadcast view, a plain view until the webcam windows fill it.
    QWidget* webcamView() const override { return m_webcamView; }
    // Keeps the window above others while the "FloatingList" setting is on.
    void onFloatingListChanged();
    void showFriendList() override;
    void onLoginSucceeded();
    void onLogoffCompleted();

    // ---- display switches: each reads the display list again
    void setShowOfflineFriends(bool show) override;
    void setShowGroups(bool show) override;
    void setShowEmptyGroups(bool show) override;
    void setDisplayOrder(int order) override;
    // Friends' pictures in their rows.
    void setShowDisplayImages(bool show) override;
    bool showDisplayImages() const { return m_showDisplayImages; }
    bool showOfflineUsers() const override { return m_showOfflineUsers; }
    bool showGroups() const override { return m_showGroups; }

    // ---- the rows as the user drives them
    // The friend of the selected row; null when none is selected or the row is a group's.
    PrlUserPtr selectedFriend() const override;
    // A friend's conversation opened or brought forward; a group opened or closed.
    void activateItem(QVariant const& item);
    // The row's menu: the friend's contact menu, the group's menu, or the list's own (no item).
    std::unique_ptr<appframe::Menu> menuForItem(QVariant const& item) const;
    // Shows the item's menu at the screen point; the menu shown last, while it is open.
    void showMenuForItem(QVariant const& item, QPoint const& onScreen);
    appframe::Menu* shownMenu() const { return m_shownMenu; }
    // The confirmation sheet that asks to remove the selected friend; null when none is open.
    appframe::Alert* removalSheet() const { return m_removalSheet; }
    // The tool tip of the item's row: the whole name, then the status message.
    QString toolTipForItem(QVariant const& item) const;
    bool validateMenuItem(appframe::MenuItem& item) override;

protected:
    appframe::ActionTableBase const* actionTable() const override;

private:
    // The actions of the menus, by their selectors.
    void showFriendList(appframe::Sender) { showFriendList(); }
    void doNewStatusMessage(appframe::Sender) { newStatusMessage({}); }
    void createLoginID(appframe::Sender) { createLoginID(); }
    void doShowChatBrowser(appframe::Sender) { doShowChatBrowser(); }
    void addNewFriend(appframe::Sender) { addNewFriend(); }
    void startInstantMessageWithParticipant(appframe::Sender sender);
    void viewParticipantProfile(appframe::Sender sender);
    // The invitation window of a new conference, with the user in it.
    void inviteParticipantToConference(appframe::Sender sender);
    void sendFileToParticipant(appframe::Sender sender);
    // The contact menu's webcam items, for the represented user, as the signed-in user's current
    // identity.
    void viewWebcamOfParticipant(appframe::Sender sender);
    void inviteParticipantToViewMyWebcam(appframe::Sender sender);
    void deleteSelection(appframe::Sender sender);
    void addOfflineFriendsItem(appframe::Menu& menu) const;
    void targetOwnItems(appframe::Menu& menu) const;

    bool eventFilter(QObject* watched, QEvent* event) override;
    bool handleKey(QKeyEvent const& key);
    // The menu of the selected row (of the list without one) under the row, for the keyboard.
    void showMenuForSelection();
    void askToRemove(PrlUserPtr const& user);
    // A sheet on the friend list that says why a command did nothing; one at a time for each.
    void showNotice(QPointer<appframe::Alert>& sheet, QString const& name, QString const& title, QString const& message);
    void drawFriendRow(QPainter& painter, QRect const& rect, PrlUserPtr const& user, bool highlighted) const;
    // The status message a row shows after the name, on one line; empty for none.
    static QString rowStatusText(PrlUser const& user);
    void reportRows() const;
    void reportStatus() const;
    void restoreGeometry();
    void saveGeometry() const;

    void buildLoginView();
    void buildFriendListView();
    void passwordEdited(QString const& text);
    void accountEdited();
    void onSignInUnderWay(bool underWay);
    void onLoginFailed(QVariantMap const& userInfo);
    void showSignInStatus(QString const& status);
    void friendDataChanged(PrlUserPtr const& user);
    void reloadFriends();
    void logShownRows();
    // Expands and collapses the groups as they are kept.
    void applyGroupExpansion();
    void switchTo(QWidget* view);
    void askNextRequest();
    void showAccountStatus();
    void onInvisibleSignInChange();
    void onWebcamMessageChange();

    void willDisplayCell(appframe::Cell& cell, QString const& column, QVariant const& item) override;
    void itemDidExpand(QVariant const& item) override;
    void itemDidCollapse(QVariant const& item) override;

    PrlPreferences& m_preferences;
    PrlUserController& m_users;
    PrlAppUser& m_account;
    PrlNetworkStatusHelper& m_networkStatus;
    PrlFriendRequests* m_requests = nullptr;
    QPointer<PrlAddFriendSheet> m_addFriendSheet;
    QPointer<PrlAddRequestSheet> m_requestSheet;
    QList<std::function<PrlAddRequestSheet*()>> m_waitingRequests;
    QPointer<PrlStatusMessageSheet> m_statusSheet;
    QPointer<appframe::Menu> m_statusMenu;
    std::unique_ptr<QMainWindow> m_window;
    QWidget* m_loginView = nullptr;       // owned here, shown in the window in turn
    QWidget* m_friendListView = nullptr;  // with the friend list view
    QLineEdit* m_accountField = nullptr;
    QLineEdit* m_passwordField = nullptr;
    QCheckBox* m_invisibleBox = nullptr;
    QPushButton* m_signInButton = nullptr;
    QLabel* m_signInStatus = nullptr;
    QToolButton* m_statusButton = nullptr;
    PrlAnimatingOutlineView* m_outline = nullptr;
    QSplitter* m_splitter = nullptr;
    QPointer<appframe::Menu> m_shownMenu;
    QPointer<appframe::Alert> m_removalSheet;
    QPointer<appframe::Alert> m_noCameraSheet;
    QPointer<appframe::Alert> m_noMailSheet;
    PrlBadgedButton* m_mailButton = nullptr;
    QWidget* m_webcamView = nullptr;
    PrlFriendListOutline m_dataSource;
    PrlUserPtr m_loginUser;
    bool m_showsPlaceholder = false;
    bool m_signingIn = false;
    bool m_applyingExpansion = false;
    bool m_showDisplayImages = true;
    bool m_showOfflineUsers = true;
    bool m_showGroups = true;
};
