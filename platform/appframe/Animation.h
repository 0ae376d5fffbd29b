#pragma once
// Animations of views and windows on the layer's clock (the interval clock, manual in tests), on
// the main thread only: fades of a window's opacity, and moves and resizes of a widget's frame.
// They step about sixty times a second on a timer of the main run loop; where the design fades
// in a thread of its own, it runs such an animation instead.
//
// setAnimationsCompleteImmediately(true) makes every animation that starts finish at once (its
// end state and its completion), for tests and for runs without a screen.

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>

#include "platform/appframe/RunLoop.h"

namespace appframe {

enum class AnimationCurve { Linear, EaseInOut };

class Animation : public std::enable_shared_from_this<Animation> {
public:
    using Step = std::function<void(double progress)>;  // progress 0 to 1, after the curve
    using Completion = std::function<void(bool finished)>;  // false when stopped early

    static inline Duration const frameInterval = 16667us;

    // Starts at once: the step runs with 0 now and with 1 at the end. The animation keeps
    // itself alive while it runs; the result only serves to stop it.
    static std::shared_ptr<Animation> start(Duration duration, Step step, Completion completion = {},
                                            AnimationCurve curve = AnimationCurve::EaseInOut);
    // Ends it where it is; the completion is told so.
    void stop();
    bool isRunning() const { return m_timer != nullptr; }

    Animation(Duration duration, Step step, Completion completion, AnimationCurve curve);

private:
    void advance();
    void finish(bool finished);

    Duration const m_duration;
    Step m_step;
    Completion m_completion;
    AnimationCurve const m_curve;
    Duration m_start{};
    std::shared_ptr<Timer> m_timer;
    std::shared_ptr<Animation> m_self;  // while running
};

void setAnimationsCompleteImmediately(bool immediately);
bool animationsCompleteImmediately();

// The window's opacity from where it is to `opacity`; a fade-out to 0 hides the window at the
// end. A widget deleted meanwhile is
// left alone for the rest of the animation.
std::shared_ptr<Animation> fadeWindow(QWidget* window, qreal opacity, Duration duration, Animation::Completion completion = {});
// The widget's frame (its geometry) from where it is to `frame`.
std::shared_ptr<Animation> animateFrame(QWidget* widget, QRect const& frame, Duration duration,
                                        Animation::Completion completion = {});

} // namespace appframe
