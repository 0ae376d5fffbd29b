#pragma once
// The client of the desktop's notification server (org.freedesktop.Notifications on the session
// bus) and the launcher count that docks and panels show beside the window icon.
//
// Whether a server runs is the bus name's owner, followed as servers come and go. A post carries
// a title, a body, an icon, a time-out (0: it stays until the user closes it) and an identifier:
// a newer post with the same identifier replaces the one shown. Each post's end comes back once,
// with the post's context: clicked, expired, dismissed by the user, replaced, or closed another
// way (by the program, or because the server went away). A clicked notification is taken off
// the screen. A body is escaped when the server
// reads markup, and until it has said whether it does, so a peer's text is shown as it stands.

#include <QDBusConnection>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

class QDBusServiceWatcher;

namespace appframe {

class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    static QString const service;

    enum class Outcome { Clicked, Expired, Dismissed, Replaced, Closed };
    using Response = std::function<void(Outcome outcome, QVariant const& context)>;

    struct Notification {
        QString title{};
        QString body{};
        QImage icon{};
        // Milliseconds; 0 stays until closed, negative leaves it to the server.
        int timeout = -1;
        QString identifier{};  // empty: never replaces another
        QString defaultActionTitle = QStringLiteral("Open");
        QVariant context{};
    };

    // The process's client on the session bus.
    static DesktopNotifications& shared();
    explicit DesktopNotifications(QDBusConnection bus, QString applicationName, QObject* parent = nullptr);
    ~DesktopNotifications() override;

    bool isAvailable() const { return m_available; }

    // Posts; false (and no response ever) when no server runs.
    bool post(Notification const& notification, Response response = {});
    // Closes the notification shown under the identifier.
    void close(QString const& identifier);

    // The count beside the window icon in docks and panels that read the launcher entry of the
    // desktop file ("application://<desktopFile>"); 0 hides it.
    void setLauncherCount(qint64 count, QString const& desktopFile = QStringLiteral("parlane.desktop"));

signals:
    void availabilityChanged(bool available);
    // The server took a post and it is on screen.
    void shown(QVariant const& context);

private slots:
    // The server's signals.
    void notificationClosed(uint id, uint reason);
    void actionInvoked(uint id, QString const& action);

private:
    struct Pending;
    void setAvailable(bool available);
    void finish(quint64 key, Outcome outcome);
    void closeOnServer(uint id);
    void askCapabilities();

    QDBusConnection m_bus;
    QString const m_applicationName;
    QDBusServiceWatcher* m_watcher;
    bool m_available = false;
    bool m_markup = true;
    quint64 m_nextKey = 1;
    QHash<quint64, Pending*> m_pending;           // by our key
    QHash<uint, quint64> m_byServerId;            // the server's id → our key
    QHash<QString, quint64> m_byIdentifier;       // the identifier → our key of the one shown
};

} // namespace appframe
