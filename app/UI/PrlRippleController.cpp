/*
 * Computes the geometry, filter values and animation curves of a window's ripple, without running
 * one. The curve functions are pure functions of the progress p. animateWithWindow reports false,
 * which tells the caller to show the window by its own means.
 */
#include "app/UI/PrlRippleController.h"

#include <QWidget>

#include <cmath>

namespace {
// The share of the duration over which a ripple fades the window in.
constexpr double fadeShare = 0.07;
}

PrlRippleController& PrlRippleController::sharedController()
{
    static PrlRippleController controller;
    return controller;
}

QRectF PrlRippleController::filterWindowFrame(QRectF const& windowFrame, QRectF const& screenFrame)
{
    // Flips the y axis by measuring down from the screen's top edge to the window's. With a screen
    // from 0 to 900 and a window at y = 100, 300 high, the result is 900 - 400 = 500.
    return {windowFrame.x(), (screenFrame.y() + screenFrame.height()) - (windowFrame.y() + windowFrame.height()),
            windowFrame.width(), windowFrame.height()};
}

QRectF PrlRippleController::filterWindowFrameForWindow(QWidget const* window)
{
    return window->frameGeometry();
}

QVariantMap PrlRippleController::ciFilterValues(QRectF const& frame, PrlRippleControllerOptions const& options)
{
    auto point = [](double x, double y) {
        // Fractions are cut towards zero, not rounded, so 12.9 becomes 12.
        return QStringLiteral("[%1 %2]").arg(static_cast<int>(std::trunc(x))).arg(static_cast<int>(std::trunc(y)));
    };
    return {
        {QStringLiteral("inputPoint0"), point(frame.left(), frame.top())},
        {QStringLiteral("inputPoint1"), point(frame.x() + frame.width(), frame.y() + frame.height())},
        {QStringLiteral("inputCornerRadius"), options.cornerRadius},
        {QStringLiteral("inputRefraction"), options.refraction},
        {QStringLiteral("inputDuration"), options.duration},
        {QStringLiteral("inputMaxDistance"), options.maximumDistance},
    };
}

double PrlRippleController::wobbleScale(double p)
{
    // The sine is 0 at p = 0, so the scale starts at exactly 1. Its argument is negative, so the
    // first swing shrinks the window. The swing decays as exp(-5p), leaving about 0.0008 at p = 1.
    return 1 + 0.12 * std::exp(-p * 0.2 * 25) * std::sin(p * 28 / -1.5);
}

double PrlRippleController::fadeOpacity(double start, double span, double p, bool* done)
{
    double const f = p / fadeShare;
    if (done)
        *done = f >= 1;
    // The clamp holds the end value once p passes fadeShare. From 0.2 by 0.8, p = 0.035 is half
    // the fade and gives 0.6.
    return start + span * std::min(f, 1.0);
}

bool PrlRippleController::animateWithWindow(QWidget*, PrlRippleControllerOptions const&)
{
    return false;  // no screen can ripple
}
