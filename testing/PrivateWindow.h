// A window of its own, mapped on a private X server, for tests that render into a window and read
// back what it shows. The window, the connection to the server and the server go with the object.
#pragma once

#include <X11/Xlib.h>

#include "testing/PrivateX.h"

namespace parlane_test {

class PrivateWindow {
public:
    PrivateWindow(int width, int height)
    {
        if (!x_.running() || (display_ = XOpenDisplay(nullptr)) == nullptr)
            return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, unsigned(width),
                                      unsigned(height), 0, 0, 0);
        XMapWindow(display_, window_);
        XSync(display_, False);
    }
    ~PrivateWindow()
    {
        if (display_ == nullptr)
            return;
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    PrivateWindow(const PrivateWindow&) = delete;
    PrivateWindow& operator=(const PrivateWindow&) = delete;

    bool server_running() const { return x_.running(); }
    // The connection to the server, or null when none could be opened.
    Display* display() const { return display_; }
    Window window() const { return window_; }

private:
    PrivateX x_;
    Display* display_ = nullptr;
    Window window_ = 0;
};

} // namespace parlane_test
