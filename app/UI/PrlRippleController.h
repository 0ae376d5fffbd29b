#pragma once
// The ripple for a newly shown window: its options, the filter's frame and values, and the wobble
// and fade it would run. No screen here can ripple (canRippleWithScreen answers no), so a window
// fades in instead and the window-server part is not built.

#include <QRectF>
#include <QString>
#include <QVariantMap>

class QScreen;
class QWidget;

struct PrlRippleControllerOptions {
    float duration = 3.0f;
    float maximumDistance = 175.0f;
    float refraction = 150.0f;
    float cornerRadius = 40.0f;
    float phaseRange = 450.0f;
    bool fadeIn = false;
    float targetOpacity = 1.0f;
};

class PrlRippleController {
public:
    static PrlRippleController& sharedController();
    static PrlRippleControllerOptions defaultRippleOptions() { return {}; }
    // What a toast would ripple with.
    static PrlRippleControllerOptions toastRippleOptions() { return {2, 50, 5, 20, 200, true, 1}; }
    static bool canRippleWithScreen(QScreen const*) { return false; }

    // The window's frame (y-up) measured from the top of its screen (y-up).
    static QRectF filterWindowFrame(QRectF const& windowFrame, QRectF const& screenFrame);
    // The same for a window in Qt's coordinates, which already measure from the top.
    static QRectF filterWindowFrameForWindow(QWidget const* window);
    static QVariantMap ciFilterValues(QRectF const& filterFrame, PrlRippleControllerOptions const& options);

    // The wobble's scale at the progress p (0 to 1) of the animation.
    static double wobbleScale(double p);
    // The opacity while fading in at p, from `start` by `span`; done once the fade has reached it.
    static double fadeOpacity(double start, double span, double p, bool* done = nullptr);

    // Ripples the window where its screen can; here never (false), so the caller fades it in.
    bool animateWithWindow(QWidget* window, PrlRippleControllerOptions const& options = {});
};
