// Desktop notifications of notifiers: through a notification server on the private session bus
// while one runs, else as own toasts; toasts' placement, growth, coalescing, clicks and fades.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QStandardPaths>
#include <QTest>

#include "app/tests/NotifierFixture.h"
#include "app/Alerts/PrlInternalNotificationController.h"
#include "app/UI/PrlNSTextView.h"
#include "platform/appframe/Animation.h"
#include "platform/appframe/DesktopNotifications.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/NotificationServer.h"
#include "platform/appframe/testing/PrivateBus.h"

using namespace appframe;
using namespace std::chrono_literals;

namespace {

// The private buses start before any test of the program opens a bus connection (the address
// cannot change once one is open).
struct PrivateBuses : ::testing::Environment {
    void SetUp() override { test::privateBus(); }
};
[[maybe_unused]] ::testing::Environment* const buses = ::testing::AddGlobalTestEnvironment(new PrivateBuses);

QString const servicePath = QStringLiteral("/org/freedesktop/Notifications");
QString const serviceInterface = QStringLiteral("org.freedesktop.Notifications");

// A notification server that reads markup and records what it is sent.
class Server {
public:
    Server()
        : m_bus(test::BusKind::Session, DesktopNotifications::service, servicePath,
                [this](QDBusMessage const& call, QDBusConnection& connection) {
                    if (call.member() == "GetCapabilities") {
                        connection.send(call.createReply(QStringList{"body", "body-markup", "actions"}));
                    } else if (call.member() == "Notify") {
                        notifies << call.arguments();
                        uint const replaces = call.arguments().value(1).toUInt();
                        connection.send(call.createReply(replaces ? replaces : ++lastId));
                    } else {
                        connection.send(call.createReply());
                    }
                })
    {
    }
    void emitSignal(QString const& name, QVariantList const& arguments) { m_bus.emitSignal(serviceInterface, name, arguments); }
    QList<QVariantList> notifies;
    uint lastId = 0;

private:
    test::BusStandIn m_bus;
};

using Creator = NotifierCreator;

PrlNotifierPtr offer(QString const& title, Creator& creator, QString const& family, double duration = 4)
{
    auto notifier = PrlNotifier::notifierWithFamily(family, title, "<i>body</i>", "Accept", "accept:", "Decline", "decline:", &creator);
    notifier->setDuration(duration);
    return notifier;
}

// Records the codes its display calls are answered with, by title.
struct Answers {
    QStringList codes;
    PrlNotificationResponse response(QString const& title)
    {
        return {[this, title](int code) { codes << QStringLiteral("%1 %2").arg(title).arg(code); }};
    }
};

} // namespace

// The shared controller goes to the server while it runs and to the toasts otherwise; a click is
// the default action, an expiry or dismissal and a replacement the alternate one.
TEST(NotificationController, ChoosesTheServerWhileItRunsAndAnswersItsNotifiers)
{
    ASSERT_FALSE(test::privateBus().isEmpty());
    DesktopNotifications client(QDBusConnection::sessionBus(), "Parlane");
    PrlNotificationController::useDesktopNotifications(client);
    Creator creator;
    PrlNotifierManager manager;
    manager.setDelegate(&PrlNotificationController::sharedController());

    // No server: a toast.
    manager.addNotifier(offer("toast", creator, kPrlNotifierAlert));
    auto& internal = static_cast<PrlInternalNotificationController&>(PrlNotificationController::activeController());
    ASSERT_EQ(internal.toasts().size(), 1);
    QTest::mouseClick(internal.toasts().value(0)->textView(), Qt::LeftButton);  // the text lets the click through
    EXPECT_EQ(creator.performed, QStringList{"accept toast"});
    EXPECT_EQ(manager.count(), 0);

    auto server = std::make_unique<Server>();
    ASSERT_TRUE(test::pumpUntil([&] { return client.isAvailable(); }));
    creator.performed.clear();
    PrlNotifierPtr const first = offer("<b>bob</b>", creator, "Contact Status:bob", 0);
    manager.addNotifier(first);
    manager.addNotifier(offer("bob again", creator, "Contact Status:bob"));
    manager.addNotifier(offer("carol", creator, "Contact Status:carol"));
    EXPECT_EQ(creator.performed, QStringList{"decline <b>bob</b>"});  // replaced
    ASSERT_TRUE(test::pumpUntil([&] { return server->notifies.size() == 3 && server->lastId == 3; }));
    EXPECT_EQ(server->notifies[0].value(3).toString(), "<b>bob</b>");
    EXPECT_EQ(server->notifies[0].value(4).toString(), "&lt;i&gt;body&lt;/i&gt;");
    EXPECT_EQ(server->notifies[0].value(7).toInt(), 0);   // duration 0: stays
    EXPECT_EQ(server->notifies[1].value(7).toInt(), -1);  // the server's own time
    EXPECT_EQ(manager.count(), 2);

    server->emitSignal("ActionInvoked", {3u, QStringLiteral("default")});
    server->emitSignal("NotificationClosed", {2u, 2u});  // dismissed by the user
    ASSERT_TRUE(test::pumpUntil([&] { return creator.performed.size() == 3; }));
    EXPECT_EQ(creator.performed, (QStringList{"decline <b>bob</b>", "accept carol", "decline bob again"}));
    EXPECT_EQ(manager.count(), 0);
    server.reset();
    ASSERT_TRUE(test::pumpUntil([&] { return !client.isAvailable(); }));
}

// Against a real server that starts after the program and goes away before it ends.
TEST(NotificationController, WorksWithARealServer)
{
    test::PrivateDisplay display;
    if (!display.start() || QStandardPaths::findExecutable("dunstctl").isEmpty())
        GTEST_SKIP() << "no Xvfb or dunst (Debian packages xvfb, dunst)";
    DesktopNotifications client(QDBusConnection::sessionBus(), "Parlane");
    PrlNotificationController::useDesktopNotifications(client);
    Creator creator;
    PrlNotifierManager manager;
    manager.setDelegate(&PrlNotificationController::sharedController());
    int shown = 0;
    QObject::connect(&client, &DesktopNotifications::shown, [&] { ++shown; });
    test::Dunst dunst;
    ASSERT_TRUE(dunst.start(display));
    ASSERT_TRUE(test::pumpUntil([&] { return client.isAvailable(); }));
    auto displayed = [&](char const* count) { return test::pumpUntil([&] { return dunst.control({"count", "displayed"}) == count; }); };

    manager.addNotifier(offer("bob", creator, "Contact Status:bob", 0));
    ASSERT_TRUE(test::pumpUntil([&] { return shown == 1; }));
    ASSERT_TRUE(displayed("1"));
    manager.addNotifier(offer("bob again", creator, "Contact Status:bob", 0));
    EXPECT_EQ(creator.performed, QStringList{"decline bob"});
    ASSERT_TRUE(test::pumpUntil([&] { return shown == 2; }));
    EXPECT_TRUE(displayed("1"));
    dunst.control({"action", "0"});
    ASSERT_TRUE(test::pumpUntil([&] { return creator.performed.size() == 2; }));
    EXPECT_EQ(creator.performed.last(), "accept bob again");

    manager.addNotifier(offer("carol", creator, "Contact Status:carol", 0));
    ASSERT_TRUE(test::pumpUntil([&] { return shown == 3; }));
    ASSERT_TRUE(displayed("1"));
    dunst.control({"close"});  // dismissed counts as timed out
    ASSERT_TRUE(test::pumpUntil([&] { return creator.performed.size() == 3; }));
    EXPECT_EQ(creator.performed.last(), "decline carol");
    EXPECT_EQ(manager.count(), 0);

    dunst.stop();
    ASSERT_TRUE(test::pumpUntil([&] { return !client.isAvailable(); }));
    auto& internal = static_cast<PrlInternalNotificationController&>(PrlNotificationController::activeController());
    qsizetype const toasts = internal.toasts().size();
    manager.addNotifier(offer("dave", creator, "Contact Status:dave", 0));
    EXPECT_EQ(internal.toasts().size(), toasts + 1);
    // The toast answers its notifier when it closes: close it while the creator is alive, or its
    // time-out would reach a creator that is gone in a later test.
    internal.closeNotification(*internal.toasts().last(), 0);
    EXPECT_EQ(creator.performed.last(), "decline dave");
}

TEST(Toasts, StackDownwardsAndStartAgainAtTheTop)
{
    setAnimationsCompleteImmediately(true);
    PrlInternalNotificationController toasts;
    toasts.positioningController().setVisibleFrame(QRect(0, 20, 800, 170));
    for (QString const title : {"<b>one</b>", "two", "three", "four"})
        toasts.displayNotification(title, {}, {}, {}, {}, {}, {}, {});
    bool const literal = std::ranges::any_of(toasts.toasts(), [](auto* toast) { return toast->textView()->string().string() == "<b>one</b>"; });
    EXPECT_TRUE(literal);  // a title is text as it stands, never markup
    QList<QRect> frames;
    for (auto* toast : toasts.toasts())
        frames << toast->window()->geometry();
    std::ranges::sort(frames, {}, [](QRect const& r) { return r.y() * 1000 + r.x(); });
    EXPECT_EQ(frames.value(0), QRect(490, 30, 300, 50));
    EXPECT_EQ(frames.value(1), QRect(490, 30, 300, 50));  // the third no longer fit below
    EXPECT_EQ(frames.value(2), QRect(490, 90, 300, 50));
    EXPECT_EQ(frames.value(3), QRect(490, 90, 300, 50));
    setAnimationsCompleteImmediately(false);
}

TEST(Toasts, GrowDownwardsForLongerTextAndTakeOverUnderOneIdentifier)
{
    setAnimationsCompleteImmediately(true);
    PrlInternalNotificationController toasts;
    toasts.positioningController().setVisibleFrame(QRect(0, 0, 800, 600));
    Answers answers;
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    toasts.displayNotification("short", {}, {}, {}, icon, {}, "id", answers.response("short"));
    ASSERT_EQ(toasts.toasts().size(), 1);
    PrlInternalNotificationWindowController* const toast = toasts.toasts().value(0);
    EXPECT_EQ(toast->window()->height(), 50);
    EXPECT_EQ(toast->textView()->geometry().left(), 50);
    // What it shows: the dark panel, the icon, white text in the text's place and nothing outside.
    QImage const shot = toast->window()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(shot.pixel(0, 0)), 0);  // the rounded corner
    QColor const panel = shot.pixelColor(5, 25);
    EXPECT_NEAR(panel.red(), 33, 1);
    EXPECT_NEAR(panel.alphaF(), 0.8, 0.01);
    EXPECT_EQ(shot.pixelColor(30, 25), QColor(Qt::red));
    bool white = false;
    QRect const text = toast->textView()->geometry();
    for (int y = text.top(); y <= text.bottom() && !white; ++y)
        for (int x = text.left(); x <= text.right() && !white; ++x)
            white = shot.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_TRUE(white);

    toasts.displayNotification("long", "line one\nline two\nline three", {}, {}, icon, {}, "id", answers.response("long"));
    EXPECT_EQ(answers.codes, QStringList{"short -1"});
    ASSERT_EQ(toasts.toasts().value(0), toast);  // the same panel
    EXPECT_GT(toast->window()->height(), 50);
    EXPECT_EQ(toast->window()->geometry().top(), 10);
    EXPECT_EQ(toast->imageView()->geometry().top(), 9);
    EXPECT_EQ(toast->textView()->geometry().top(), 9);
    EXPECT_EQ(toast->textView()->geometry().bottom(), toast->window()->height() - 6);
    QTest::mouseClick(toast->imageView(), Qt::LeftButton);
    EXPECT_EQ(answers.codes, (QStringList{"short -1", "long 1"}));
    setAnimationsCompleteImmediately(false);
}

TEST(Toasts, FadeOnTheClockAndTimeOut)
{
    test::ManualClock clock;
    PrlInternalNotificationController toasts;
    Answers answers;
    toasts.displayNotification("t", "b", {}, {}, {}, 0.0, {}, answers.response("t"));
    QWidget* const panel = toasts.toasts().value(0)->window();
    EXPECT_NEAR(panel->windowOpacity(), 0.0, 0.02);
    clock.advance(200ms);
    EXPECT_NEAR(panel->windowOpacity(), 0.5, 0.05);
    clock.advance(200ms);
    EXPECT_NEAR(panel->windowOpacity(), 1.0, 0.02);
    clock.advance(3500ms);
    EXPECT_TRUE(answers.codes.isEmpty());
    clock.advance(100ms);  // 4 seconds for a time-out of none
    EXPECT_EQ(answers.codes, QStringList{"t 0"});
    clock.advance(200ms);
    EXPECT_NEAR(panel->windowOpacity(), 0.5, 0.05);
    clock.advance(250ms);
    EXPECT_FALSE(panel->isVisible());
}
