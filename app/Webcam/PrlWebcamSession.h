#pragma once
// A webcam session ties one of the user's own identities to one contact whose webcam the user
// watches or has been invited to watch: it holds the pair, the one window of the pair and a
// notifier manager that shows the session's notifiers as sheets on that window, and it answers
// the contact's invitation. The registry keeps one session per pair, so that every way of opening
// a contact's webcam reaches the same window. Main thread only.

#include "app/Alerts/PrlNotifierManager.h"
#include "app/Services/PrlSessionCollaborators.h"
#include "app/Users/PrlUser.h"
#include "app/Webcam/PrlWebcamWindowController.h"

#include <QObject>
#include <QPointer>

#include <memory>

class PrlWebcamSession;

class PrlWebcamSessionNotifierManager : public PrlConversationNotifierManager {
public:
    explicit PrlWebcamSessionNotifierManager(PrlWebcamSession& session);
    PrlWebcamSession& webcamSession() const { return m_webcamSession; }

protected:
    QWidget* sheetWindow() const override;

private:
    PrlWebcamSession& m_webcamSession;
};

class PrlWebcamSession : public QObject, public std::enable_shared_from_this<PrlWebcamSession> {
    Q_OBJECT
public:
    static std::shared_ptr<PrlWebcamSession> sessionAs(PrlUserPtr const& identity, PrlUserPtr const& user);
    PrlWebcamSession(PrlUserPtr identity, PrlUserPtr user);
    ~PrlWebcamSession() override;

    PrlUserPtr targetUser() const { return m_targetUser; }
    PrlUserPtr identity() const { return m_identity; }
    PrlWebcamWindowController* primaryWindowController() const { return m_primaryWindowController; }
    PrlWebcamSessionNotifierManager& notifierManager() { return m_notifiers; }

    bool isBetween(PrlUserPtr const& identity, PrlUserPtr const& user) const;
    // The session's window, made when it has none.
    PrlWebcamWindowController* createWebcamWindowController();
    void setPrimaryWindowController(PrlWebcamWindowController* controller) { m_primaryWindowController = controller; }

    // The contact has invited the user.
    void addWebcamInvitation();
    void acceptWebcamInvitation();
    // Closes the window, which ends the session.
    void declineWebcamInvitation();
    void addNotifier(PrlNotifierPtr const& notifier) { m_notifiers.addNotifier(notifier); }

private:
    void answerInvitation(bool accept);

    PrlUserPtr m_targetUser;
    PrlUserPtr m_identity;
    QPointer<PrlWebcamWindowController> m_primaryWindowController;
    PrlWebcamSessionNotifierManager m_notifiers;
};

// The registry of the sessions, in the order they were made; installed as the callbacks' webcams.
class PrlWebcamSessionController : public PrlWebcams {
public:
    static PrlWebcamSessionController& sharedController();
    static void install();

    // No identity: the signed-in user's current one.
    std::shared_ptr<PrlWebcamSession> getSessionAs(PrlUserPtr identity, PrlUserPtr const& user);
    void removeSession(PrlWebcamSession const* session);
    QList<std::shared_ptr<PrlWebcamSession>> const& sessions() const { return m_sessionsTable; }

    // The callbacks' questions: sessions are PrlWebcamSession objects.
    QObject* sessionAs(PrlUserPtr const& own, PrlUserPtr const& user) override;
    PrlUserPtr targetUser(QObject* session) override;
    bool hasPrimaryWindow(QObject* session) override;
    void createWebcamWindowController(QObject* session) override;
    bool primaryWindowIsMain(QObject* session) override;
    void addWebcamInvitation(QObject* session) override;
    void onInviteResponse(bool accepted, PrlUserPtr const& user, PrlUserPtr const& own) override;

private:
    QList<std::shared_ptr<PrlWebcamSession>> m_sessionsTable;
};
