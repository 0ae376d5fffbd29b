/*
 * Sends desktop notifications to the session's notification server over D-Bus and reports through
 * a callback how each one ended. Each post gets a local key at once, while the server's id arrives
 * later in an asynchronous reply; m_pending, m_byIdentifier and m_byServerId tie key, caller's
 * identifier and server id together. Server signals, replacement, closing and loss of the server
 * all go through finish, which removes the entry before it calls the response. Posting works only
 * while a server owns the service name, which a watcher follows.
 */
#include "platform/appframe/DesktopNotifications.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

#include "platform/appframe/Constants.h"

namespace appframe {

QString const DesktopNotifications::service APPFRAME_CONSTANT = QStringLiteral("org.freedesktop.Notifications");

namespace {

QString const path = QStringLiteral("/org/freedesktop/Notifications");
QString const interface = QStringLiteral("org.freedesktop.Notifications");
QString const defaultAction = QStringLiteral("default");

// The "image-data" hint: width, height, row stride, alpha, bits per sample, channels, bytes.
struct ImageData {
    QImage image;
};

// Pixels go out as bytes in the order red, green, blue, alpha on any machine, so the fixed alpha,
// 8 bits and 4 channels hold for every source format. A 128 by 64 picture gives a stride of 512
// and 32768 bytes.
QDBusArgument& operator<<(QDBusArgument& argument, ImageData const& data)
{
    QImage const image = data.image.convertToFormat(QImage::Format_RGBA8888);
    argument.beginStructure();
    argument << image.width() << image.height() << static_cast<int>(image.bytesPerLine()) << true << 8 << 4
             << QByteArray(reinterpret_cast<char const*>(image.constBits()), image.sizeInBytes());
    argument.endStructure();
    return argument;
}

// qDBusRegisterMetaType needs a reading operator as well as the writing one.
QDBusArgument const& operator>>(QDBusArgument const& argument, ImageData&)
{
    return argument;  // only ever sent
}

// Icons beyond this are scaled down: a notification shows a small picture.
constexpr int largestIcon = 128;

} // namespace
} // namespace appframe

// The macro has to stand at global scope, so the namespace is closed around it;
// QVariant::fromValue needs it to carry the picture in the hints.
Q_DECLARE_METATYPE(appframe::ImageData)

namespace appframe {

// Owned by m_pending from post until finish. serverId stays 0 until the reply to Notify arrives,
// and 0 means that the server can't yet be told to replace or close it.
struct DesktopNotifications::Pending {
    Response response;
    QVariant context;
    QString identifier;
    uint serverId = 0;
    bool ended = false;  // replaced or closed before the server told its id
};

// The application object is the parent and deletes the instance, so call this only while that
// object exists.
DesktopNotifications& DesktopNotifications::shared()
{
    static DesktopNotifications* const notifications =
        new DesktopNotifications(QDBusConnection::sessionBus(), QStringLiteral("Parlane"), QCoreApplication::instance());
    return *notifications;
}

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QString applicationName, QObject* parent)
    : QObject(parent),
      m_bus(std::move(bus)),
      m_applicationName(std::move(applicationName)),
      m_watcher(new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this))
{
    qDBusRegisterMetaType<ImageData>();
    // The watch starts before the service is looked up below, so a server that starts in between
    // is still noticed.
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](QString const&, QString const&, QString const& owner) { setAvailable(!owner.isEmpty()); });
    m_bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint, uint)));
    m_bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    if (m_bus.isConnected() && m_bus.interface())
        setAvailable(m_bus.interface()->isServiceRegistered(service));
}

// Responses of notifications still pending are not called here.
DesktopNotifications::~DesktopNotifications()
{
    qDeleteAll(m_pending);
}

void DesktopNotifications::setAvailable(bool available)
{
    if (available) {
        // A new server may read markup where the old one did not; until it says, a body is
        // escaped as if it did, so that a peer's text never goes out as markup.
        m_markup = true;
        // Asked even when a server was already available, because an owner change can put another
        // server in its place.
        askCapabilities();
    }
    if (available == m_available)
        return;
    // Set before the responses run, so one that posts again is refused. keys() returns a copy,
    // which lets finish remove entries during the loop.
    m_available = available;
    if (!available) {
        // The server went away with its notifications: each ends, none is left waiting.
        for (quint64 const key : m_pending.keys())
            finish(key, Outcome::Closed);
    }
    emit availabilityChanged(available);
}

void DesktopNotifications::askCapabilities()
{
    QDBusMessage const call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    auto* const watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        QDBusPendingReply<QStringList> const reply = *done;
        // An error reply leaves m_markup true, so bodies stay escaped.
        if (reply.isValid())
            m_markup = reply.value().contains(QStringLiteral("body-markup"));
        done->deleteLater();
    });
}

// True means only that the call was sent: a later failure reaches the response as Closed. After
// false the response is never called.
bool DesktopNotifications::post(Notification const& notification, Response response)
{
    if (!m_available)
        return false;
    // 0 asks for a new notification. It also stays 0 when the previous one has no server id yet;
    // that one is then closed once its id comes.
    uint replaces = 0;
    if (!notification.identifier.isEmpty()) {
        if (auto const shown = m_byIdentifier.constFind(notification.identifier); shown != m_byIdentifier.constEnd()) {
            // Copied out first, since finish removes the entry the iterator points to and frees
            // the Pending that holds the id.
            quint64 const previous = *shown;
            replaces = m_pending.value(previous)->serverId;
            finish(previous, Outcome::Replaced);
        }
    }
    quint64 const key = m_nextKey++;
    auto* const pending = new Pending{std::move(response), notification.context, notification.identifier};
    m_pending.insert(key, pending);
    if (!notification.identifier.isEmpty())
        m_byIdentifier.insert(notification.identifier, key);

    QVariantMap hints;
    if (!notification.icon.isNull()) {
        QImage icon = notification.icon;
        // Keeps the proportions: 512 by 256 becomes 128 by 64, and smaller icons are not enlarged.
        if (icon.width() > largestIcon || icon.height() > largestIcon)
            icon = icon.scaled(largestIcon, largestIcon, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(ImageData{icon}));
    }
    // The list alternates action key and title; the key comes back in actionInvoked, which
    // compares it.
    QStringList const actions{defaultAction, notification.defaultActionTitle};
    QString const body = m_markup ? notification.body.toHtmlEscaped() : notification.body;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    call << m_applicationName << replaces << QString() << notification.title << body << actions << hints
         << notification.timeout;
    auto* const watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    // Captures the key, not the Pending, which may be freed before the reply comes.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        QDBusPendingReply<uint> const reply = *done;
        Pending* const pending = m_pending.value(key);
        if (!reply.isValid()) {
            if (pending)
                finish(key, Outcome::Closed);
            return;
        }
        if (!pending) {
            closeOnServer(reply.value());  // replaced or closed before its id came
            return;
        }
        pending->serverId = reply.value();
        m_byServerId.insert(pending->serverId, key);
        emit shown(pending->context);
    });
    return true;
}

void DesktopNotifications::close(QString const& identifier)
{
    auto const shown = m_byIdentifier.constFind(identifier);
    if (shown == m_byIdentifier.constEnd())
        return;
    quint64 const key = *shown;
    uint const id = m_pending.value(key)->serverId;
    finish(key, Outcome::Closed);
    if (id != 0)
        closeOnServer(id);
}

void DesktopNotifications::closeOnServer(uint id)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("CloseNotification"));
    m_bus.asyncCall(call << id);
}

void DesktopNotifications::notificationClosed(uint id, uint reason)
{
    // The signal also reports notifications of other applications, whose ids are not in the map.
    if (!m_byServerId.contains(id))
        return;
    Outcome const outcome = reason == 1 ? Outcome::Expired : reason == 2 ? Outcome::Dismissed : Outcome::Closed;
    finish(m_byServerId.value(id), outcome);
}

void DesktopNotifications::actionInvoked(uint id, QString const& action)
{
    if (action != defaultAction || !m_byServerId.contains(id))
        return;
    // Finished before the server is asked to close it, so the NotificationClosed that follows
    // finds no entry and the response hears Clicked only.
    finish(m_byServerId.value(id), Outcome::Clicked);
    closeOnServer(id);
}

void DesktopNotifications::finish(quint64 key, Outcome outcome)
{
    // Taking the entry out first makes a second finish for the key do nothing, and lets the
    // response post or close again; `owned` keeps the context alive until it returns.
    Pending* const pending = m_pending.take(key);
    if (!pending)
        return;
    std::unique_ptr<Pending> const owned(pending);
    if (pending->serverId != 0)
        m_byServerId.remove(pending->serverId);
    // The identifier may already belong to a newer notification, whose entry must stay.
    if (!pending->identifier.isEmpty() && m_byIdentifier.value(pending->identifier) == key)
        m_byIdentifier.remove(pending->identifier);
    if (pending->response)
        pending->response(outcome, pending->context);
}

// A broadcast without reply, sent whether or not a notification server is available. A count of 3
// is shown; 0 or less hides the badge.
void DesktopNotifications::setLauncherCount(qint64 count, QString const& desktopFile)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/parlane/LauncherEntry"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap const properties{{QStringLiteral("count"), count}, {QStringLiteral("count-visible"), count > 0}};
    signal << (QStringLiteral("application://") + desktopFile) << properties;
    m_bus.send(signal);
}

} // namespace appframe
