#pragma once
// Requests of other programs over the session bus: a selected text sent as a message to the
// account it names, as the start of a new message, as a new friend or as a custom status, and the
// account's status message read and set. While the account is signed out the requests wait, at
// most `queueLimit` of them, until the next sign-in attempt ends; later ones are refused.
// Main thread only.

#include <QDBusContext>
#include <QObject>
#include <QString>

#include <functional>

#include "app/Users/PrlUser.h"

class PrlAppUser;
class PrlPreferences;
class PrlUserController;

// The windows that carry out the requests.
class PrlServicesWindows {
public:
    virtual ~PrlServicesWindows() = default;
    // Opens the conversation with the user for the default identity and brings it to the front.
    virtual void openConversation(PrlUserPtr const& user) = 0;
    virtual void newInstantMessageWithText(QString const& text) = 0;
    // Opens the add-friend sheet prefilled with the user.
    virtual void addFriend(PrlUserPtr const& user) = 0;
};

class PrlServicesProvider {
public:
    enum class Request { SendMessageTo, SendAsMessage, AddContact, SetSelectionAsStatus };
    static constexpr qsizetype queueLimit = 32;

    // Not retained; `isConnected` answers whether the account is signed in.
    PrlServicesProvider(std::function<bool()> isConnected, PrlUserController& users, PrlAppUser& account,
                        PrlPreferences& preferences, PrlServicesWindows& windows);

    // Carries the request out now when signed in, else queues it; the error text when refused.
    QString request(Request request, QString const& text);
    // Carries out the queued requests, oldest first, and empties the queue.
    void processServicesQueue();
    qsizetype queuedCount() const { return m_queue.size(); }

    // The display text of the account's status; setting it makes the plain available status (the
    // empty text or "Available") or a custom available one, shown but not sent to the service.
    QString statusMessage() const;
    void setStatusMessage(QString const& text);

    static QString refusalText();

private:
    void perform(Request request, QString const& text);

    std::function<bool()> m_isConnected;
    PrlUserController& m_users;
    PrlAppUser& m_account;
    PrlPreferences& m_preferences;
    PrlServicesWindows& m_windows;
    QList<std::pair<Request, QString>> m_queue;
};

// The provider on the session bus, at `path` of the application's name.
class PrlScriptingObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.parlane.Parlane")
    Q_PROPERTY(QString StatusMessage READ statusMessage WRITE setStatusMessage SCRIPTABLE true)
public:
    static QString const path;

    explicit PrlScriptingObject(PrlServicesProvider& provider, QObject* parent = nullptr);

    QString statusMessage() const { return m_provider.statusMessage(); }
    void setStatusMessage(QString const& text) { m_provider.setStatusMessage(text); }

public slots:
    Q_SCRIPTABLE void SendMessageTo(QString const& text) { answer(PrlServicesProvider::Request::SendMessageTo, text); }
    Q_SCRIPTABLE void SendAsMessage(QString const& text) { answer(PrlServicesProvider::Request::SendAsMessage, text); }
    Q_SCRIPTABLE void AddContact(QString const& text) { answer(PrlServicesProvider::Request::AddContact, text); }
    Q_SCRIPTABLE void SetSelectionAsStatus(QString const& text)
    {
        answer(PrlServicesProvider::Request::SetSelectionAsStatus, text);
    }

private:
    void answer(PrlServicesProvider::Request request, QString const& text);

    PrlServicesProvider& m_provider;
};
