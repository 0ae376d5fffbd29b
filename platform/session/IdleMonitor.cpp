/*
 * Measures how long the user has been idle, through whichever source the desktop offers.
 * forPlatform() picks the source once: the X server when Qt runs on xcb, then the screen-saver
 * service on the session bus, then a monitor that reads 0. The x11() and screenSaver() factories
 * test their source before they build a monitor, so a null result means "try the next one". After
 * that a failed reading counts as 0, which callers see as an active user.
 */
#include "platform/session/IdleMonitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QLoggingCategory>

// After Qt's headers: Xlib defines macros (Status, Bool) that Qt's headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace platform::session {
namespace {

Q_LOGGING_CATEGORY(lcIdle, "parlane.idle")

class X11IdleMonitor final : public IdleMonitor {
public:
    // Takes ownership of both pointers. They must be non-null, since neither the reading nor the
    // destructor checks them.
    X11IdleMonitor(Display* display, XScreenSaverInfo* info) : m_display(display), m_info(info) {}
    ~X11IdleMonitor() override
    {
        XFree(m_info);
        XCloseDisplay(m_display);
    }

    double secondsSinceLastInput() override
    {
        // The server fills the one buffer anew at each call. Its idle field is in whole
        // milliseconds, so 1500 reads as 1.5; the division has to be by a double to keep the
        // fraction.
        if (!XScreenSaverQueryInfo(m_display, DefaultRootWindow(m_display), m_info))
            return 0;
        return m_info->idle / 1000.0;
    }

private:
    Display* m_display;
    XScreenSaverInfo* m_info;
};

QDBusMessage idleTimeCall()
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                          QStringLiteral("/org/freedesktop/ScreenSaver"),
                                          QStringLiteral("org.freedesktop.ScreenSaver"),
                                          QStringLiteral("GetSessionIdleTime"));
}

int const callTimeout = 1000;  // ms

// The service answers in seconds.
class ScreenSaverIdleMonitor final : public IdleMonitor {
public:
    double secondsSinceLastInput() override
    {
        // Blocks the calling thread until the answer comes, at most callTimeout. An error or a
        // timeout arrives as another message type and reads as 0, as does a reply without
        // arguments, because value(0) then gives an invalid QVariant.
        QDBusMessage const reply = QDBusConnection::sessionBus().call(idleTimeCall(), QDBus::Block, callTimeout);
        return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toDouble() : 0;
    }
};

class NoIdleMonitor final : public IdleMonitor {
public:
    double secondsSinceLastInput() override { return 0; }
};

} // namespace

std::unique_ptr<IdleMonitor> IdleMonitor::x11(QString const& display)
{
    // A null name makes Xlib read DISPLAY itself.
    Display* const opened = XOpenDisplay(display.isEmpty() ? nullptr : display.toLocal8Bit().constData());
    if (!opened)
        return nullptr;
    int event = 0;
    int error = 0;
    // The extension is queried before anything is allocated. A missing extension and a failed
    // allocation both leave info null, and then the connection has to be closed here because no
    // monitor owns it yet.
    XScreenSaverInfo* info = XScreenSaverQueryExtension(opened, &event, &error) ? XScreenSaverAllocInfo() : nullptr;
    if (!info) {
        XCloseDisplay(opened);
        return nullptr;
    }
    return std::make_unique<X11IdleMonitor>(opened, info);
}

std::unique_ptr<IdleMonitor> IdleMonitor::screenSaver()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // A real call is the test: a service can own the name and still not answer this method.
    if (!bus.isConnected() || bus.call(idleTimeCall(), QDBus::Block, callTimeout).type() != QDBusMessage::ReplyMessage)
        return nullptr;
    return std::make_unique<ScreenSaverIdleMonitor>();
}

std::unique_ptr<IdleMonitor> IdleMonitor::forPlatform()
{
    std::unique_ptr<IdleMonitor> monitor;
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        monitor = x11(qEnvironmentVariable("DISPLAY"));
    // Also reached on xcb when x11() gave null. Offscreen is left out, so no bus call is made
    // there.
    if (!monitor && QGuiApplication::platformName() != QLatin1String("offscreen"))
        monitor = screenSaver();
    if (monitor)
        return monitor;
    qCInfo(lcIdle) << "No idle time on the" << QGuiApplication::platformName() << "platform: the user reads as active";
    return std::make_unique<NoIdleMonitor>();
}

// Asks the window system for the present state instead of using the one from the last event, so it
// also works before any key event has arrived.
Qt::KeyboardModifiers modifiersHeld() { return QGuiApplication::queryKeyboardModifiers(); }

} // namespace platform::session
