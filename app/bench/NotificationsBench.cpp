// 1,000 contact notifiers through the notifier manager and the notification controller to the
// notification server's Notify call on a private bus, beside 1,000 bare QtDBus Notify calls with
// the same texts; and 10,000 badge count changes recomposing the application icon, beside
// painting the same badge onto a cached icon with a bare QPainter.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QPainter>
#include <QProcess>

#include <signal.h>

#include "app/Alerts/PrlNotificationController.h"
#include "app/UI/PrlDockIcon.h"
#include "platform/appframe/DesktopNotifications.h"
#include "platform/appframe/bench/BenchApplication.h"
#include "testing/BenchPairs.h"

namespace {

// Each benchmark prepares its texts and images outside the timed lambdas, then hands takeTurns the
// program's path first and the bare Qt one second. The notification server and its clients live on
// one thread, so the slots run and replies are counted while pumpUntil turns the event loop;
// separate connections still send the calls through the daemon. The set-up order matters: daemon,
// server registration, client, then notifiers. The badge benchmark needs no bus and works on the
// shared dock icon, which it leaves without badges.
constexpr int notifiers = 1000;
constexpr int badgeChanges = 10000;
QString const service = QStringLiteral("org.freedesktop.Notifications");
QString const path = QStringLiteral("/org/freedesktop/Notifications");

// A session bus of the benchmark's own, stopped by its process id at the end.
class PrivateBus {
public:
    // Blocks up to 5 seconds for the start and 5 more for the printed line. If either wait fails
    // the address stays empty, which is how the benchmark learns that there is no bus. With
    // --nofork the daemon stays the direct child, so the process id used at the end is its own.
    PrivateBus()
    {
        m_daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        if (m_daemon.waitForStarted(5000) && m_daemon.waitForReadyRead(5000))
            address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // The process id is 0 when nothing runs, and kill with 0 would signal this process's own
        // group.
        if (m_daemon.processId() > 0)
            ::kill(static_cast<pid_t>(m_daemon.processId()), SIGTERM);
        m_daemon.waitForFinished(5000);
    }
    QString address;

private:
    QProcess m_daemon;
};

// The server side: answers Notify with a new id (or the one replaced) and the capabilities.
class Server : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public slots:
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")}; }
    uint Notify(QString const&, uint replaces, QString const&, QString const&, QString const&, QStringList const&,
                QVariantMap const&, int)
    {
        // Ids start at 1, since 0 in a request means that nothing is replaced. Two new
        // notifications get 1 and 2; a call replacing 2 gets 2 back and leaves the counter alone.
        return replaces ? replaces : ++m_lastId;
    }
    void CloseNotification(uint) {}

private:
    uint m_lastId = 0;
};

// Sleeps until events come and tests the condition again after each round. There is no time limit,
// so the condition must be one that an event handled on this thread makes true.
void pumpUntil(std::function<bool()> const& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_NotifiersToTheServer(benchmark::State& state)
{
    ensureWidgetApplication();
    static PrivateBus bus;
    // The static connections below are initialised when control first reaches them, so returning
    // here means no connection is tried with an empty address.
    if (bus.address.isEmpty()) {
        state.SkipWithError("no dbus-daemon");
        return;
    }
    static QDBusConnection serverBus = QDBusConnection::connectToBus(bus.address, "bench-server");
    static Server server;
    // Static, so the name and object are registered once although the benchmark library may call
    // this function several times; later calls reuse the stored result.
    static bool const serving = serverBus.registerService(service) &&
                                serverBus.registerObject(path, &server, QDBusConnection::ExportAllSlots);
    QDBusConnection clientBus = QDBusConnection::connectToBus(bus.address, "bench-client");
    static appframe::DesktopNotifications client(clientBus, "Parlane");
    if (!serving) {
        state.SkipWithError("the server could not register");
        return;
    }
    pumpUntil([] { return client.isAvailable(); });
    PrlNotificationController::useDesktopNotifications(client);
    PrlNotifierManager manager;
    manager.setDelegate(&PrlNotificationController::sharedController());
    int shown = 0;
    QObject::connect(&client, &appframe::DesktopNotifications::shown, [&] { ++shown; });

    QStringList titles, families;
    for (int index = 0; index < notifiers; ++index) {
        titles << QStringLiteral("user%1 is online").arg(index);
        families << PrlNotifier::familyWithID(kPrlNotifierContactStatus, QStringLiteral("user%1").arg(index));
    }
    // Wall time, because the daemon does its share of the work in another process while this one
    // waits.
    benchpairs::takeTurns(
        state, "1000 contact notifiers to the notification server", "notifications/s", notifiers, benchpairs::Clock::Wall,
        [&] {
            // The count runs on across turns, so each turn waits for 1,000 more than it found:
            // from 0 to 1,000, then from 1,000 to 2,000.
            int const before = shown;
            for (int index = 0; index < notifiers; ++index)
                manager.addNotifier(PrlNotifier::notifierWithFamily(families[index], titles[index], QStringLiteral("Online")));
            pumpUntil([&] { return shown - before >= notifiers; });
        },
        [&] {
            int answered = 0;
            for (int index = 0; index < notifiers; ++index) {
                QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
                // The types must match the slot's signature: the replaced id is unsigned, hence
                // 0u, and the last argument, the timeout, is a plain int.
                call << QStringLiteral("Parlane") << 0u << QString() << titles[index] << QStringLiteral("Online")
                     << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << QVariantMap() << -1;
                auto* const watcher = new QDBusPendingCallWatcher(clientBus.asyncCall(call));
                // Capturing the local counter by reference holds because the pump below does not
                // return before all 1,000 watchers have finished. An error reply also finishes a
                // watcher, so a refused call cannot stall the wait.
                QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [&answered](QDBusPendingCallWatcher* done) {
                    ++answered;
                    // The watcher is still emitting its signal here, so it is deleted later from
                    // the event loop.
                    done->deleteLater();
                });
            }
            pumpUntil([&] { return answered == notifiers; });
        });
    manager.removeNotifierFamily({});
}
BENCHMARK(BM_NotifiersToTheServer)->Unit(benchmark::kMillisecond);

QImage solid(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

void BM_BadgeCountChanges(benchmark::State& state)
{
    ensureWidgetApplication();
    PrlDockIcon& icon = PrlDockIcon::sharedDockIcon();
    icon.setOriginalIcon({});  // the program's own icon
    icon.setLauncherCountSink({});
    auto const badge = std::make_shared<PrlDockIconBadge>();
    // One background for each text length up to the five digits of 10,000, widening with the
    // digits: 42 pixels for one, 54 for two, 90 for five.
    for (int length = 1; length <= 5; ++length)
        badge->setImage(solid({30 + 12 * length, 46}, Qt::red), length);
    icon.addBadge(badge);

    QImage const cached = icon.originalIcon();
    QFont font;  // made once, as a cached icon would be painted
    font.setPixelSize(28);
    font.setBold(true);
    QImage result;
    benchpairs::takeTurns(
        state, "10000 badge count changes recomposing the icon", "changes/s", badgeChanges,
        [&] {
            // Each value differs from the one before, so no step repeats a count already shown.
            for (int count = 1; count <= badgeChanges; ++count)
                badge->setValue(count);
        },
        [&] {
            for (int count = 1; count <= badgeChanges; ++count) {
                QString const text = QString::number(count);
                // The assignment shares the cached pixels and painting then detaches them, so each
                // change pays for one full copy and the cached icon stays unpainted.
                result = cached;
                QPainter painter(&result);
                QImage const background = badge->imageForLength(static_cast<int>(text.size()));
                // Puts the badge in the top right corner: on an icon 128 wide, a background 54
                // wide starts at x 74.
                QRect const where(result.width() - background.width(), 0, background.width(), background.height());
                painter.drawImage(where, background);
                painter.setFont(font);
                painter.setPen(QColor(0, 0, 0, 153));  // the same badge: its shadow, then its text
                painter.drawText(where.translated(1, 1), Qt::AlignCenter, text);
                painter.setPen(Qt::white);
                painter.drawText(where, Qt::AlignCenter, text);
            }
            benchmark::DoNotOptimize(result);
        });
    // The dock icon is shared by the whole process, so a badge left on it would still be there
    // when this function is called again.
    icon.removeAllBadges();
}
BENCHMARK(BM_BadgeCountChanges)->Unit(benchmark::kMillisecond);

} // namespace

#include "NotificationsBench.moc"
