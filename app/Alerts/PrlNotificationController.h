#pragma once
// Desktop notifications of notifiers: through the desktop's notification server while one runs,
// else as the application's own toasts. The choice is made again at every display. A click
// answers 1, a time-out (or a dismissal) 0, and a replacement by a newer notification of the same
// identifier -1; for a notifier, 1 performs its default action and 0 or -1 its alternate one.

#include <QHash>
#include <QImage>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

#include "app/Alerts/PrlNotifierManager.h"

namespace appframe {
class DesktopNotifications;
}

// What a display call answers to: a call that takes the response code, or one that takes only
// the creator's data, which runs on a click alone.
struct PrlNotificationResponse {
    std::function<void(int result)> call;
    bool takesResult = true;

    explicit operator bool() const { return bool(call); }
    // Runs it as the code asks.
    void answer(int result) const
    {
        if (call && (result == 1 || takesResult))
            call(result);
    }
};

class PrlNotificationController : public PrlNotifierManagerDelegate {
public:
    static inline double const kPrlNotificationTimeoutDefault = 4;
    static inline double const kPrlNotificationTimeoutNone = 0;

    static PrlNotificationController& sharedController();
    // The server's controller when a server runs now, else the toasts'.
    static PrlNotificationController& activeController();
    // The server's client the controllers use from now on (not retained); the process's own
    // when none is set or the one set is gone.
    static void useDesktopNotifications(appframe::DesktopNotifications& client);

    virtual ~PrlNotificationController() = default;
    virtual bool isAvailable() const { return true; }

    // The timeout is in seconds: none or 0 stays until clicked (on the server), or the default
    // (toasts). An empty identifier never replaces another notification.
    virtual void displayNotification(QString const& title, QString const& text, QString const& ok, QString const& cancel,
                                     QImage const& icon, std::optional<double> timeout, QString const& identifier,
                                     PrlNotificationResponse const& response);

    std::optional<bool> displayPrlNotifier(PrlNotifier& notifier) override;
    static void callbackToNotifier(PrlNotifierPtr const& notifier, int result);
    bool multiplePrlNotifierCapable() const { return true; }

protected:
    PrlNotificationController() = default;
};

// Responses of the notifications shown, by a context of their own, and the context shown under
// each identifier: what the server's and the toasts' controllers share.
class PrlNotificationResponses {
public:
    static QString newContext();
    // Keeps the response (when there is one) under the context.
    void add(QString const& context, PrlNotificationResponse const& response);
    // Answers the context shown under the identifier with -1 and returns it.
    QString replaceShown(QString const& identifier);
    void setShown(QString const& identifier, QString const& context);
    QString shownUnder(QString const& identifier) const { return m_shown.value(identifier); }
    // Answers the context once; later answers do nothing.
    void respond(QString const& context, int result);
    bool isPending(QString const& context) const { return m_responses.contains(context); }

private:
    QHash<QString, PrlNotificationResponse> m_responses;
    QHash<QString, QString> m_shown;  // identifier → context
};

class PrlExternalNotificationController : public PrlNotificationController {
public:
    // Asks for the server's client at each use.
    explicit PrlExternalNotificationController(std::function<appframe::DesktopNotifications*()> client);
    bool isAvailable() const override;
    void displayNotification(QString const& title, QString const& text, QString const& ok, QString const& cancel,
                             QImage const& icon, std::optional<double> timeout, QString const& identifier,
                             PrlNotificationResponse const& response) override;

private:
    std::function<appframe::DesktopNotifications*()> const m_client;
    PrlNotificationResponses m_responses;
};
