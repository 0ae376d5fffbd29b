// Idle time from a private X server (Xvfb) with input made by xdotool, from a screen-saver
// stand-in on the private session bus, and on the offscreen platform.

#include <gtest/gtest.h>

#include <chrono>

#include <QProcess>
#include <QStandardPaths>

#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/PrivateBus.h"
#include "platform/appframe/testing/PrivateDisplay.h"
#include "platform/session/IdleMonitor.h"

using namespace platform::session;
using appframe::test::PrivateDisplay;
using appframe::test::pumpUntil;

namespace {

TEST(IdleMonitor, FollowsInputOnX11AndAgreesWithXprintidle)
{
    PrivateDisplay display;
    if (!display.start() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "no Xvfb or xdotool (Debian packages xvfb, xdotool)";
    auto const monitor = IdleMonitor::x11(display.name);
    ASSERT_TRUE(monitor);

    struct Input {
        char const* name;
        QStringList arguments;
    };
    double const slack = 0.01;  // the server counts whole milliseconds
    auto const secondsSince = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    Input const inputs[] = {
        {"pointer", {QStringLiteral("mousemove"), QStringLiteral("31"), QStringLiteral("17")}},
        {"keyboard", {QStringLiteral("key"), QStringLiteral("a")}},
    };
    for (auto const& input : inputs) {
        SCOPED_TRACE(input.name);
        // Idle time grows by itself; wait (bounded) until it is clearly above a fresh reading.
        // Each later reading is judged against the real time that passed around it, however long
        // the helper programs took to run on a busy machine.
        ASSERT_TRUE(pumpUntil([&] { return monitor->secondsSinceLastInput() >= 1.2; }));
        auto const asked = std::chrono::steady_clock::now();
        double const program = display.run(QStringLiteral("xprintidle"), {}).toDouble() / 1000.0;
        double const read = monitor->secondsSinceLastInput();
        EXPECT_GE(program, 1.2 - slack);
        EXPECT_GE(read, program - slack) << "read after the program's reading";
        EXPECT_LE(read, program + secondsSince(asked) + slack);
        auto const input_at = std::chrono::steady_clock::now();
        display.run(QStringLiteral("xdotool"), input.arguments);
        EXPECT_LE(monitor->secondsSinceLastInput(), secondsSince(input_at) + slack) << "input resets the idle time";
    }
}

TEST(IdleMonitor, NoDisplayGivesNoX11Monitor)
{
    EXPECT_FALSE(IdleMonitor::x11(QStringLiteral(":4711")));
}

TEST(IdleMonitor, AsksTheDesktopsScreenSaverService)
{
    if (appframe::test::privateBus().isEmpty())
        GTEST_SKIP() << "no private session bus (Debian package dbus-daemon)";
    EXPECT_FALSE(IdleMonitor::screenSaver()) << "no service yet";
    appframe::test::BusStandIn service(
        appframe::test::BusKind::Session, QStringLiteral("org.freedesktop.ScreenSaver"),
        QStringLiteral("/org/freedesktop/ScreenSaver"), [](QDBusMessage const& call, QDBusConnection& connection) {
            if (call.member() == QStringLiteral("GetSessionIdleTime"))
                connection.send(call.createReply(QVariant::fromValue(87u)));
        },
        appframe::test::BusStandIn::Serving::OnOwnThread);
    ASSERT_TRUE(service.isServing());
    auto const monitor = IdleMonitor::screenSaver();
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->secondsSinceLastInput(), 87.0);
}

TEST(IdleMonitor, ReadsZeroOnTheOffscreenPlatform)
{
    EXPECT_EQ(IdleMonitor::forPlatform()->secondsSinceLastInput(), 0.0);
    EXPECT_EQ(modifiersHeld(), Qt::NoModifier);
}

} // namespace
