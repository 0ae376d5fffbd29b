#pragma once
// The friend list window: signed out it shows the sign-in pane (the account and its password,
// or the placeholder of a saved token), signed in the friend outline over the registry's display
// list. A change of one friend redraws its row only; changes of the rows play on the animating
// outline, which keeps selection and expansion; a group's expansion goes back to the group.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "app/FriendList/PrlFriendListOutline.h"
#include "app/FriendList/PrlFriendListSheets.h"
#include "app/Services/PrlSessionCollaborators.h"
#include "app/UI/PrlAnimatingOutlineView.h"

class PrlAppUser;
class PrlBadgedButton;
class PrlNetworkStatusHelper;
class PrlPreferences;
class QAction;
class QLineEdit;
class QMenu;
class QMainWindow;

class PrlFriendListController : public QObject, public PrlFriendListWindow, private appframe::ItemViewDelegate {
    Q_OBJECT
public:
    // Installs itself as the friend list window of the sign-in road until destroyed.
    PrlFriendListController(PrlPreferences& preferences, PrlUserController& users, PrlAppUser& account,
                            PrlNetworkStatusHelper& networkStatus);
    ~PrlFriendListController() override;

    QMainWindow* window() const { return m_window.get(); }
    QWidget* loginView() const { return m_loginView; }
    QWidget* friendListView() const { return m_friendListView; }
    PrlAnimatingOutlineView& outlineView() { return *m_outline; }
    PrlFriendListOutline& outline() { return m_dataSource; }

    // ---- the sign-in pane
    void updateLoginScreenForUser(PrlUserPtr const& user);
    QLineEdit* accountField() const { return m_accountField; }
    QLineEdit* passwordField() const { return m_passwordField; }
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
    void addNewFriend(PrlUserPtr const& user, PrlUserPtr const& identity) { addFriend(user, identity); }
    PrlAddFriendSheet* addFriendSheet() const { return m_addFriendSheet; }
    // The request being asked, and those waiting for it.
    PrlAddRequestSheet* requestSheet() const { return m_requestSheet; }
    int waitingRequests() const { return static_cast<int>(m_waitingRequests.size()); }

    // ---- the status menu: its items carry the status codes
    void setStatusMenu(QMenu* menu);
    QMenu* statusMenu() const { return m_statusMenu; }
    void setStatus(QAction* item);

    // ---- the window
    // The unread-mail count on the mail button; none shown for 0.
    void setMailBadgeCount(int count);
    PrlBadgedButton* mailButton() const { return m_mailButton; }
    // The broadcast view, a plain view until the webcam windows fill it.
    QWidget* webcamView() const { return m_webcamView; }
    // Keeps the window above others while the "FloatingList" setting is on.
    void onFloatingListChanged();
    void showFriendList();
    void onLoginSucceeded();
    void onLogoffCompleted();

    // ---- display switches: each reads the display list again
    void setShowOfflineFriends(bool show);
    void setShowGroups(bool show);
    void setDisplayOrder(int order);
    // Friends' pictures in their rows.
    void setShowDisplayImages(bool show);
    bool showDisplayImages() const { return m_showDisplayImages; }
    bool showOfflineUsers() const { return m_showOfflineUsers; }
    bool showGroups() const { return m_showGroups; }

private:
    void buildLoginView();
    void buildFriendListView();
    void passwordEdited(QString const& text);
    void friendDataChanged(PrlUserPtr const& user);
    void reloadFriends();
    // Expands and collapses the groups as they are kept.
    void applyGroupExpansion();
    void switchTo(QWidget* view);
    void askNextRequest();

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
    QPointer<QMenu> m_statusMenu;
    std::unique_ptr<QMainWindow> m_window;
    QWidget* m_loginView = nullptr;       // owned here, shown in the window in turn
    QWidget* m_friendListView = nullptr;  // with the friend list view
    QLineEdit* m_accountField = nullptr;
    QLineEdit* m_passwordField = nullptr;
    PrlAnimatingOutlineView* m_outline = nullptr;
    PrlBadgedButton* m_mailButton = nullptr;
    QWidget* m_webcamView = nullptr;
    PrlFriendListOutline m_dataSource;
    PrlUserPtr m_loginUser;
    bool m_showsPlaceholder = false;
    bool m_applyingExpansion = false;
    bool m_showDisplayImages = true;
    bool m_showOfflineUsers = true;
    bool m_showGroups = true;
};
