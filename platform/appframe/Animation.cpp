/*
 * Drives a step function from progress 0 to 1 by the clock and reports the end once through a
 * completion. A running animation owns itself through m_self, while its timer holds only a weak
 * reference; finish(), reached at the end or through stop(), breaks that ownership. A set m_timer
 * is what counts as running. The window fade and the frame move are steps built on this.
 */
#include "platform/appframe/Animation.h"

#include <cmath>

namespace appframe {

namespace {

bool completeImmediately = false;

double curved(double t, AnimationCurve curve)
{
    // Half a cosine wave, slow at both ends: t = 0.25 gives about 0.15, and 0.5 gives 0.5.
    return curve == AnimationCurve::Linear ? t : (1 - std::cos(t * M_PI)) / 2;
}

double interpolate(double from, double to, double progress)
{
    return from + (to - from) * progress;
}

} // namespace

void setAnimationsCompleteImmediately(bool immediately)
{
    completeImmediately = immediately;
}

bool animationsCompleteImmediately()
{
    return completeImmediately;
}

Animation::Animation(Duration duration, Step step, Completion completion, AnimationCurve curve)
    : m_duration(std::max(duration, Duration::zero())), m_step(std::move(step)), m_completion(std::move(completion)), m_curve(curve)
{
}

std::shared_ptr<Animation> Animation::start(Duration duration, Step step, Completion completion, AnimationCurve curve)
{
    auto animation = std::make_shared<Animation>(duration, std::move(step), std::move(completion), curve);
    animation->m_start = clockNow();
    animation->m_step(0);
    // Here the completion runs before start() returns, so the caller has no pointer yet. A zero
    // duration ends here and never reaches the division in advance().
    if (completeImmediately || animation->m_duration == Duration::zero()) {
        animation->m_step(1);
        animation->finish(true);
        return animation;
    }
    animation->m_self = animation;
    animation->m_timer = Timer::scheduled(frameInterval, true, [weak = std::weak_ptr(animation)](Timer&) {
        if (auto const self = weak.lock())
            self->advance();
    });
    return animation;
}

void Animation::advance()
{
    double const t = std::min(1.0, static_cast<double>((clockNow() - m_start).count()) / static_cast<double>(m_duration.count()));
    auto const keep = shared_from_this();
    m_step(curved(t, m_curve));
    // With 40 ms, frames fall at about 17 and 33, and the next, due at 50, is pulled to 40.
    // m_timer is null if the step stopped the animation.
    if (t >= 1.0 && m_timer)
        finish(true);
    else if (m_timer)  // the last step falls on the end itself
        m_timer->setFireDate(std::min(m_timer->fireDate(), m_start + m_duration));
}

void Animation::stop()
{
    if (isRunning())
        finish(false);
}

void Animation::finish(bool finished)
{
    // Resetting m_self below may drop the last other reference.
    auto const keep = shared_from_this();
    if (m_timer)
        m_timer->invalidate();
    m_timer.reset();
    m_self.reset();
    // The timer is gone by now, so a stop() from the completion does nothing.
    if (auto const completion = std::exchange(m_completion, nullptr))
        completion(finished);
    m_step = nullptr;
}

std::shared_ptr<Animation> fadeWindow(QWidget* window, qreal opacity, Duration duration, Animation::Completion completion)
{
    QPointer<QWidget> const guarded = window;
    qreal const from = window->windowOpacity();
    return Animation::start(
        duration,
        [guarded, from, opacity](double progress) {
            if (guarded)
                guarded->setWindowOpacity(interpolate(from, opacity, progress));
        },
        [guarded, opacity, completion = std::move(completion)](bool finished) {
            // A fade stopped early leaves the window shown at the opacity it had reached.
            if (guarded && finished && opacity <= 0)
                guarded->hide();
            if (completion)
                completion(finished);
        });
}

std::shared_ptr<Animation> animateFrame(QWidget* widget, QRect const& frame, Duration duration, Animation::Completion completion)
{
    QPointer<QWidget> const guarded = widget;
    QRect const from = widget->geometry();
    return Animation::start(
        duration,
        [guarded, from, frame](double progress) {
            if (!guarded)
                return;
            // Rounds to the nearest pixel: halfway from 10 to 21 is 15.5, so 16.
            auto const at = [progress](int a, int b) { return static_cast<int>(std::lround(interpolate(a, b, progress))); };
            guarded->setGeometry(at(from.x(), frame.x()), at(from.y(), frame.y()), at(from.width(), frame.width()),
                                 at(from.height(), frame.height()));
        },
        std::move(completion));
}

} // namespace appframe
