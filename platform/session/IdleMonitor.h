#pragma once
// How long the user has not touched keyboard or pointer, and the modifier keys held at launch.
// The reading comes from the X screen-saver extension on X11, from the desktop's
// org.freedesktop.ScreenSaver service where it offers GetSessionIdleTime, and is 0 where neither
// is there (the offscreen platform).

#include <Qt>
#include <QString>

#include <memory>

namespace platform::session {

class IdleMonitor {
public:
    virtual ~IdleMonitor() = default;
    virtual double secondsSinceLastInput() = 0;

    // The monitor of the application's platform: X11 on "xcb", else the desktop's service where
    // the session bus offers it, else a monitor that reads 0.
    static std::unique_ptr<IdleMonitor> forPlatform();
    // Null when the display does not open or lacks the extension.
    static std::unique_ptr<IdleMonitor> x11(QString const& display);
    // Null when no service on the session bus answers GetSessionIdleTime.
    static std::unique_ptr<IdleMonitor> screenSaver();
};

// The keyboard modifiers held now (at launch: Shift asks for a start without signing in).
Qt::KeyboardModifiers modifiersHeld();

} // namespace platform::session
