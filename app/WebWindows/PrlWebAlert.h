#pragma once
// A web alert of the service: a small XML document, either a plain alert (a piece of HTML with an
// edit address, "alert") or a social-network activity alert ("soiree"), whose news items about
// contacts become notifiers of the process-wide queue. A click on such a notifier opens the item's
// page signed in.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QUrl>

#include <memory>

#include "app/Alerts/PrlNotifier.h"
#include "platform/appframe/Responder.h"

class PrlUserController;
class PrlPreferences;

class PrlWebAlert : public QObject, public appframe::Responder {
    Q_OBJECT
public:
    enum Type { Plain = 0, Activity = 1 };

    // The data's alert, or null when the data is refused (see the .cpp for the format). The time is
    // in seconds since 1 January 2001 UTC. Contacts are looked up (made when missing) in the users.
    static std::shared_ptr<PrlWebAlert> alertWithID(int identifier, double receiveTime, QString const& data,
                                                    PrlUserController& users, PrlPreferences& preferences);
    // Over the shared user controller and preferences.
    static std::shared_ptr<PrlWebAlert> alertWithID(int identifier, double receiveTime, QString const& data);

    QDateTime receiveTime() const { return m_time; }
    QString html() const { return m_html; }
    QUrl editURL() const { return m_editURL; }
    int alertID() const { return m_alertID; }
    int alertType() const { return m_alertType; }
    QList<PrlNotifierPtr> const& notifiers() const { return m_notifiers; }

    bool isEqual(PrlWebAlert const& other) const { return m_alertID == other.m_alertID && m_time == other.m_time; }
    QString description() const;

    // The default action of its notifiers: the notifier's page, signed in.
    void notifierClicked(appframe::Sender notifier);

    // Longer data is refused unread.
    static constexpr qsizetype largestData = 256 * 1024;

protected:
    appframe::ActionTableBase const* actionTable() const override { return &actions; }

private:
    PrlWebAlert(int identifier, double receiveTime);
    bool parseData(QString const& data, PrlUserController& users, PrlPreferences& preferences);

    static inline appframe::ActionTable<PrlWebAlert> const actions{{"notifierClicked:", &PrlWebAlert::notifierClicked}};

    QDateTime m_time;
    QString m_html;
    QUrl m_editURL;
    int m_alertID = 0;
    int m_alertType = Plain;
    QList<PrlNotifierPtr> m_notifiers;
};
