// Desktop notifications against a stand-in server on the private session bus (what is sent, and
// each way a notification ends), and against a real server (dunst) on a private X display.

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>

#include <optional>

#include "platform/appframe/DesktopNotifications.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/PrivateBus.h"
#include "platform/appframe/testing/NotificationServer.h"
#include "platform/appframe/testing/PrivateDisplay.h"
#include "platform/appframe/testing/ScratchFolder.h"

using namespace appframe;
using Outcome = DesktopNotifications::Outcome;

namespace {

// Records how one notification ended and how often that was reported. The callback from response()
// keeps a pointer to this object, so it must stay where it is and outlive any call of that
// callback.
struct Ended {
    std::optional<Outcome> outcome;
    QVariant context;
    // Counted apart from the outcome, because a second report would merely overwrite the first and
    // go unnoticed.
    int calls = 0;
    DesktopNotifications::Response response()
    {
        return [this](Outcome what, QVariant const& with) {
            outcome = what;
            context = with;
            ++calls;
        };
    }
};

QString const servicePath = QStringLiteral("/org/freedesktop/Notifications");
QString const serviceInterface = QStringLiteral("org.freedesktop.Notifications");

// A server that reads markup and records every Notify call.
class StandInServer {
public:
    StandInServer()
        : m_bus(test::BusKind::Session, DesktopNotifications::service, servicePath,
                [this](QDBusMessage const& call, QDBusConnection& connection) {
                    // Announcing body-markup tells the sender that the body will be read as
                    // markup, which is why the test below expects an escaped body.
                    if (call.member() == QStringLiteral("GetCapabilities")) {
                        connection.send(call.createReply(QStringList{"body", "body-markup", "actions"}));
                    } else if (call.member() == QStringLiteral("Notify")) {
                        // Kept in order of arrival, so a test finds a post by its index.
                        notifies << call.arguments();
                        // Argument 1 of Notify is the id to replace, with 0 for a new
                        // notification. A replacement keeps its id; a new one gets the next
                        // number, counted up before use so that 0 is never handed out.
                        uint const replaces = call.arguments().value(1).toUInt();
                        connection.send(call.createReply(replaces ? replaces : ++m_lastId));
                    } else if (call.member() == QStringLiteral("CloseNotification")) {
                        closed << call.arguments().value(0).toUInt();
                        connection.send(call.createReply());
                    }
                })
    {
    }
    bool isServing() const { return m_bus.isServing(); }
    void emitSignal(QString const& name, QVariantList const& arguments) { m_bus.emitSignal(serviceInterface, name, arguments); }
    // The newest id handed out. A post that replaces another does not change it.
    uint lastId() const { return m_lastId; }

    QList<QVariantList> notifies;
    QList<uint> closed;

private:
    test::BusStandIn m_bus;
    uint m_lastId = 0;
};

} // namespace

TEST(DesktopNotifications, FollowsTheServerAndSendsWhatItIsGiven)
{
    // Checked ahead of sessionBus(), so the test stops here if there is no private bus to work on.
    ASSERT_FALSE(test::privateBus().isEmpty());
    DesktopNotifications notifications(QDBusConnection::sessionBus(), "Parlane");
    int confirmed = 0;
    // A running total over the whole test. The waits below compare it with exact numbers, so a
    // post added in between shifts all the later ones.
    QObject::connect(&notifications, &DesktopNotifications::shown, [&] { ++confirmed; });
    EXPECT_FALSE(notifications.isAvailable());
    EXPECT_FALSE(notifications.post({.title = "nobody listens"}));

    // Held by pointer so that the test can take the server off the bus halfway through.
    auto server = std::make_unique<StandInServer>();
    ASSERT_TRUE(server->isServing());
    ASSERT_TRUE(test::pumpUntil([&] { return notifications.isAvailable(); }));
    // The capabilities come with the server's first answers.
    ASSERT_TRUE(notifications.post({.title = "warm-up"}));
    ASSERT_TRUE(test::pumpUntil([&] { return confirmed == 1; }));

    // Larger than the sender passes on: 300 by 150 scaled to a width of 128 gives a height of 150
    // * 128 / 300 = 64.
    QImage icon(300, 150, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    Ended first, second;
    ASSERT_TRUE(notifications.post({.title = "<b>bob</b> says", .body = "<i>hi</i> & bye", .icon = icon, .timeout = 0,
                                    .identifier = "bob", .context = 7},
                                   first.response()));
    ASSERT_TRUE(test::pumpUntil([&] { return confirmed == 2; }));
    // Entry 0 is the warm-up. The positions are those of the Notify call: 0 program name, 1
    // replaced id, 3 summary, 4 body, 5 actions as pairs of key and label, 6 hints, 7 time-out,
    // where 0 means that it never expires.
    QVariantList const sent = server->notifies[1];
    EXPECT_EQ(sent.value(0).toString(), "Parlane");
    EXPECT_EQ(sent.value(1).toUInt(), 0u);
    EXPECT_EQ(sent.value(3).toString(), "<b>bob</b> says");  // the summary is never markup
    EXPECT_EQ(sent.value(4).toString(), "&lt;i&gt;hi&lt;/i&gt; &amp; bye");
    EXPECT_EQ(sent.value(5).toStringList(), (QStringList{"default", "Open"}));
    EXPECT_EQ(sent.value(7).toInt(), 0);
    QVariantMap hints = qdbus_cast<QVariantMap>(sent.value(6));
    ASSERT_TRUE(hints.contains("image-data"));
    // The image is a D-Bus structure that starts with its width and height. The fields after them
    // are not needed here and stay unread.
    QDBusArgument const image = hints.value("image-data").value<QDBusArgument>();
    int width = 0, height = 0;
    image.beginStructure();
    image >> width >> height;
    image.endStructure();
    EXPECT_EQ(QSize(width, height), QSize(128, 64));  // scaled down, in proportion

    // A newer post of the same identifier replaces the shown one, which ends as replaced.
    uint const shownId = server->lastId();
    ASSERT_TRUE(notifications.post({.title = "bob again", .identifier = "bob", .context = 8}, second.response()));
    // Checked without running the event loop: the old notification's response is called within
    // post, before the server has answered.
    EXPECT_EQ(first.outcome, Outcome::Replaced);
    EXPECT_EQ(first.context, 7);
    ASSERT_TRUE(test::pumpUntil([&] { return confirmed == 3; }));
    EXPECT_EQ(server->notifies[2].value(1).toUInt(), shownId);

    // One replaced before the server told its id is taken off the screen once the id comes.
    Ended early;
    // Nothing runs the event loop between these two posts, so the second comes while the first
    // still has no id from the server.
    ASSERT_TRUE(notifications.post({.title = "typing", .identifier = "typing"}, early.response()));
    ASSERT_TRUE(notifications.post({.title = "typing", .identifier = "typing"}));
    EXPECT_EQ(early.outcome, Outcome::Replaced);
    // The total goes from 3 to 4 although two were posted, so the one already replaced is not
    // reported as shown. The single close call is for that one.
    ASSERT_TRUE(test::pumpUntil([&] { return server->closed.size() == 1 && confirmed == 4; }));

    // The server going away ends what it showed.
    server.reset();
    ASSERT_TRUE(test::pumpUntil([&] { return !notifications.isAvailable(); }));
    // "bob again" was still open when the server left. Its end has already been reported by the
    // time isAvailable() turns false.
    EXPECT_EQ(second.outcome, Outcome::Closed);
    EXPECT_EQ(second.context, 8);
    // Three responses were handed out, and the sum shows that none ran twice.
    EXPECT_EQ(first.calls + second.calls + early.calls, 3);
}

TEST(DesktopNotifications, ReportsEachEndOnceWithItsContext)
{
    ASSERT_FALSE(test::privateBus().isEmpty());
    // The server is up before the notifier is made, so the notifier must find it at once, without
    // waiting for it to appear.
    StandInServer server;
    ASSERT_TRUE(server.isServing());
    DesktopNotifications notifications(QDBusConnection::sessionBus(), "Parlane");
    ASSERT_TRUE(notifications.isAvailable());
    int confirmed = 0;
    QObject::connect(&notifications, &DesktopNotifications::shown, [&] { ++confirmed; });
    struct Case {
        char const* name;
        QString signal;
        // The id is known only after posting, so each case builds its arguments from it then.
        // Lambdas without captures convert to this plain function pointer.
        QVariantList (*arguments)(uint id);
        Outcome outcome;
    };
    Case const cases[] = {
        {"clicked", "ActionInvoked", [](uint id) { return QVariantList{id, QStringLiteral("default")}; }, Outcome::Clicked},
        {"expired", "NotificationClosed", [](uint id) { return QVariantList{id, 1u}; }, Outcome::Expired},
        {"dismissed", "NotificationClosed", [](uint id) { return QVariantList{id, 2u}; }, Outcome::Dismissed},
        {"closed", "NotificationClosed", [](uint id) { return QVariantList{id, 3u}; }, Outcome::Closed},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Ended ended;
        // The probes raise the total too, so each round counts from where it starts.
        int const before = confirmed;
        ASSERT_TRUE(notifications.post({.title = c.name, .context = QString::fromLatin1(c.name)}, ended.response()));
        ASSERT_TRUE(test::pumpUntil([&] { return confirmed == before + 1; }));
        uint const id = server.lastId();
        // Ids start at 1 and stay small here, so id + 100 belongs to nothing that was posted.
        // Taken for ours, it would end the notification as expired before the real signal came.
        server.emitSignal("NotificationClosed", {id + 100, 1u});  // another program's notification
        server.emitSignal(c.signal, c.arguments(id));
        // The id has already ended by now, so this must be ignored. Otherwise a click would turn
        // into a dismissal and calls would reach 2.
        server.emitSignal("NotificationClosed", {id, 2u});  // what a server sends after a click
        // The server's signals and answers come in order: once the probe's answer is in, every
        // signal before it was handled.
        ASSERT_TRUE(test::pumpUntil([&] { return ended.outcome.has_value(); }));
        // Serves as the context of the connection below. Destroying it at the end of the round
        // disconnects the lambda, which refers to the local drained.
        QObject probe;
        bool drained = false;
        notifications.post({.title = "probe"});
        QObject::connect(&notifications, &DesktopNotifications::shown, &probe, [&] { drained = true; });
        ASSERT_TRUE(test::pumpUntil([&] { return drained; }));
        EXPECT_EQ(ended.outcome, c.outcome);
        EXPECT_EQ(ended.context, QString::fromLatin1(c.name));
        EXPECT_EQ(ended.calls, 1);
    }

    // Closing by identifier takes it off the screen and ends it as closed.
    Ended closed;
    int const before = confirmed;
    ASSERT_TRUE(notifications.post({.title = "typing", .identifier = "typing"}, closed.response()));
    ASSERT_TRUE(test::pumpUntil([&] { return confirmed == before + 1; }));
    uint const id = server.lastId();
    notifications.close("typing");
    // The response runs within close itself; the server hears of it later, hence the wait that
    // follows.
    EXPECT_EQ(closed.outcome, Outcome::Closed);
    ASSERT_TRUE(test::pumpUntil([&] { return server.closed.contains(id); }));
}

namespace {

// Keeps the latest launcher update seen on the bus. Because the class is declared in a source file
// with Q_OBJECT, the .moc include at the end of the file is needed for it to link.
class LauncherListener : public QObject {
    Q_OBJECT
public:
    QString application;
    QVariantMap properties;
public slots:
    // The parameters have to match the signal's string and map, since the connection is made by
    // signature text and not checked when compiling.
    void update(QString const& uri, QVariantMap const& values)
    {
        application = uri;
        // Each update replaces the whole map, so a check sees only what the last signal carried.
        properties = values;
    }
};

} // namespace

TEST(DesktopNotifications, WorkWithARealServerThatStartsAfterTheProgram)
{
    ASSERT_FALSE(test::privateBus().isEmpty());
    test::PrivateDisplay display;
    // Without a display or dunst's control tool the test is skipped, not failed, so it can run on
    // machines that lack them.
    if (!display.start() || QStandardPaths::findExecutable("dunstctl").isEmpty())
        GTEST_SKIP() << "no Xvfb or dunst (Debian packages xvfb, dunst)";
    DesktopNotifications notifications(QDBusConnection::sessionBus(), "Parlane");
    int confirmed = 0;
    QObject::connect(&notifications, &DesktopNotifications::shown, [&] { ++confirmed; });
    // The notifier exists before the server does, so it has to notice the server's arrival by
    // itself.
    ASSERT_FALSE(notifications.isAvailable());
    test::Dunst dunst;
    ASSERT_TRUE(dunst.start(display));
    ASSERT_TRUE(test::pumpUntil([&] { return notifications.isAvailable(); }));

    // Post, then replace: one shown.
    Ended first, second, expiring;
    // A time-out of 0 keeps it on screen, so it cannot expire while the test is still working with
    // it.
    ASSERT_TRUE(notifications.post({.title = "bob", .body = "<b>hello</b>", .timeout = 0, .identifier = "bob", .context = 1},
                                   first.response()));
    ASSERT_TRUE(test::pumpUntil([&] { return confirmed == 1; }));
    EXPECT_EQ(dunst.control({"count", "displayed"}), "1");
    ASSERT_TRUE(notifications.post({.title = "bob", .body = "again", .timeout = 0, .identifier = "bob", .context = 2},
                                   second.response()));
    EXPECT_EQ(first.outcome, Outcome::Replaced);
    ASSERT_TRUE(test::pumpUntil([&] { return confirmed == 2; }));
    // Still one, so the second post took the place of the first and was not added beside it.
    EXPECT_EQ(dunst.control({"count", "displayed"}), "1");

    // A click on the shown one.
    dunst.control({"action", "0"});
    // The click travels from dunst over the bus, so its outcome arrives only while the event loop
    // runs.
    ASSERT_TRUE(test::pumpUntil([&] { return second.outcome.has_value(); }));
    EXPECT_EQ(second.outcome, Outcome::Clicked);
    EXPECT_EQ(second.context, 2);

    // Expiry: a short time-out of the server's own clock, waited for as an event.
    ASSERT_TRUE(notifications.post({.title = "soon gone", .timeout = 50, .context = 3}, expiring.response()));
    ASSERT_TRUE(test::pumpUntil([&] { return expiring.outcome.has_value(); }));
    EXPECT_EQ(expiring.outcome, Outcome::Expired);

    // The server goes away: what it showed ends, and posting fails.
    Ended orphan;
    ASSERT_TRUE(notifications.post({.title = "left behind", .timeout = 0, .context = 4}, orphan.response()));
    // Asks dunst itself whether the notification is on screen, so the server is stopped only once
    // it has something to lose. The earlier ones have ended by now, which makes the count exactly
    // 1.
    ASSERT_TRUE(test::pumpUntil([&] { return dunst.control({"count", "displayed"}) == "1"; }));
    dunst.stop();
    ASSERT_TRUE(test::pumpUntil([&] { return !notifications.isAvailable(); }));
    EXPECT_EQ(orphan.outcome, Outcome::Closed);
    EXPECT_FALSE(notifications.post({.title = "nobody"}));
}

TEST(DesktopNotifications, TheLauncherCountReachesAListenerOnTheBus)
{
    ASSERT_FALSE(test::privateBus().isEmpty());
    LauncherListener listener;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Empty service and path match any sender and any object, so the listener needs to know only
    // the interface and the signal name.
    ASSERT_TRUE(bus.connect({}, {}, "com.canonical.Unity.LauncherEntry", "Update", &listener,
                            SLOT(update(QString, QVariantMap))));
    DesktopNotifications notifications(bus, "Parlane");
    notifications.setLauncherCount(3);
    ASSERT_TRUE(test::pumpUntil([&] { return !listener.application.isEmpty(); }));
    // The program name was given as "Parlane", but the launcher address has it in lower case.
    EXPECT_EQ(listener.application, "application://parlane.desktop");
    EXPECT_EQ(listener.properties.value("count").toLongLong(), 3);
    EXPECT_EQ(listener.properties.value("count-visible").toBool(), true);
    // A count of zero hides the badge instead of showing a 0.
    notifications.setLauncherCount(0);
    ASSERT_TRUE(test::pumpUntil([&] { return listener.properties.value("count-visible") == false; }));
}

#include "DesktopNotificationsTests.moc"
