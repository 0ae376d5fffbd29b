#pragma once
// The window in which the user gathers the contacts to invite and confirms: to the joined chat
// room (a chat given: they get a chat invitation with the typed message), to a running conference
// (a conference given: they are invited into it) or to a new conference hosted for them with a
// topic as one of the account's profiles (neither given). The mode is fixed when the window is
// first made. The content shows in a window of its own (the one shared controller) or as a sheet
// on a discussion window (a new controller per sheet, owned by the view that shows it). Closing,
// cancelling or confirming empties the list of invitees.

#include <QObject>
#include <QPointer>

#include <memory>

#include "app/Conversations/Model/PrlChat.h"
#include "app/Conversations/Model/PrlDiscussionServices.h"
#include "app/UI/PrlSmallViews.h"
#include "platform/appframe/Controls.h"
#include "platform/appframe/Responder.h"

class PrlSearchField;
class PrlUserSearchController;
class QMenu;

class PrlConferenceInviteController : public QObject,
                                      public appframe::Responder,
                                      public PrlConferenceInviteWindow,
                                      public appframe::TableDataSource,
                                      public PrlTableViewDelegate {
    Q_OBJECT
public:
    enum class Mode { Chat, RunningConference, NewConference };

    // The stand-alone controller, made on first use; lives until exit.
    static PrlConferenceInviteController& defaultController();
    explicit PrlConferenceInviteController(bool standalone = false);
    ~PrlConferenceInviteController() override;

    // Made on the first call, in the mode of what was given by then.
    QWidget* window();
    bool isWindowLoaded() const { return !m_window.isNull(); }
    Mode mode() const { return m_mode; }
    bool isStandalone() const { return m_isStandalone; }
    bool isSheet() const { return m_isSheet; }

    // ---- what the controllers give it
    void addUsers(QList<PrlUserPtr> const& users) override;
    // The user is listed afterwards.
    bool addUser(PrlUserPtr const& user);
    void setTopic(QString const& topic) override;
    // The topic field's text once the window is made, else the topic given.
    QString topic() const;
    // Has no effect: the window sends as the profile chosen in its pop-up.
    void setUserProfile(PrlUserPtr const&) override {}
    void setConference(PrlConferencePtr const& conference) override;
    void setChat(PrlChatPtr const& chat) override;
    PrlConferencePtr conference() const { return m_conference; }
    PrlChatPtr chat() const { return m_chat; }
    void beginSheetForWindow(QWidget* parent) override;
    void showWindow() override;

    // The profile chosen in the pop-up, else the account's current user.
    PrlUserPtr userProfile() const;
    QList<PrlUserPtr> users() const { return m_invitedUsers; }

    // ---- the window's parts and actions
    appframe::Label* titleField() const { return m_titleField; }
    appframe::Label* topicLabelField() const { return m_topicLabelField; }
    appframe::TextField* topicField() const { return m_topicField; }
    PrlSearchField* userSearchField() const { return m_userSearchField; }
    PrlTableView* invitedUsersTable() const { return m_invitedUsersTable; }
    appframe::PopUpButton* profileSelectionPopUp() const { return m_profilePopUp; }
    appframe::Label* profileAsStringField() const { return m_profileLabel; }
    appframe::Button* defaultButton() const { return m_defaultButton; }
    std::shared_ptr<PrlUserSearchController> const& userSearchController() const { return m_userSearchController; }

    // Adds the contact chosen in the search field, then empties the field and focuses it.
    void performAddUser(appframe::Sender sender);
    void startConferencing(appframe::Sender sender);
    void cancelConferencing(appframe::Sender sender);
    void bringToFront();

    // ---- the invitee table
    int numberOfRows() override { return int(m_invitedUsers.size()); }
    QVariant objectValueForTableColumn(QString const& column, int row) override;
    bool tableViewDeleteRows(PrlTableView& table) override;
    QMenu* contextMenu(PrlTableView& table, int column, int row) override;

signals:
    void usersChanged();

protected:
    static inline appframe::ActionTable<PrlConferenceInviteController> const actions{
        {"performAddUser:", &PrlConferenceInviteController::performAddUser},
        {"startConferencing:", &PrlConferenceInviteController::startConferencing},
        {"cancelConferencing:", &PrlConferenceInviteController::cancelConferencing},
    };
    appframe::ActionTableBase const* actionTable() const override { return &actions; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadWindow();
    void setUpProfiles();
    void applyMode();
    void setInvitedUsers(QList<PrlUserPtr> users);
    // Ends the sheet or closes the window, and empties the list.
    void finish();

    bool const m_isStandalone;
    bool m_isSheet = false;
    Mode m_mode = Mode::NewConference;
    QList<PrlUserPtr> m_invitedUsers;
    QString m_topicString;
    PrlConferencePtr m_conference;
    PrlChatPtr m_chat;
    std::shared_ptr<PrlUserSearchController> m_userSearchController;
    QPointer<QWidget> m_window;
    appframe::Label* m_titleField = nullptr;
    appframe::Label* m_topicLabelField = nullptr;
    appframe::TextField* m_topicField = nullptr;
    PrlSearchField* m_userSearchField = nullptr;
    PrlTableView* m_invitedUsersTable = nullptr;
    appframe::Label* m_profileLabel = nullptr;
    appframe::PopUpButton* m_profilePopUp = nullptr;
    appframe::Button* m_defaultButton = nullptr;
    QMenu* m_contextMenu = nullptr;
};
