/*
 * Runs the main thread's timers and delayed work on the interval clock, and gives synchronous
 * callers a bounded wait inside Qt's event loop. Scheduled timers sit in one queue ordered by fire
 * date, and a single QTimer, armed for the nearest date, calls back into the queue to fire what is
 * due. Delayed performs are one-shot timers with an extra index by target and selector, which
 * cancelling searches. A bounded wait fires due timers itself, delivers Qt events and sleeps until
 * the next fire date or its deadline at most. Nothing here locks, so the queue must stay on the
 * main thread.
 */
#include "platform/appframe/RunLoop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <vector>

#include "platform/appframe/MainThread.h"
#include "platform/hostrunloop/HostRunLoop.h"

namespace appframe {

Duration clockNow()
{
    return orvcl::sys::interval_clock().now();
}

namespace {

constexpr Duration minimumRepeatInterval = 100us;

// Whole milliseconds to wait for `span`, rounded up so that a wait never ends before its date.
int waitMilliseconds(Duration span)
{
    // The cap of one day keeps the count within int; a longer wait ends early and the queue arms
    // again. A span of 2.3 ms gives 3, a date already passed gives 0.
    auto const ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(span, Duration::zero())).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, 24 * 3600 * 1000));
}

} // namespace

// The main thread's timers by fire date, woken by one Qt timer armed for the nearest date. Lives
// as a child of the application object.
class TimerQueue : public QObject {
public:
    static TimerQueue& instance()
    {
        // Becomes null when the application object deletes its child, so a later application
        // object gets a new queue.
        static QPointer<TimerQueue> queue;
        if (!queue)
            queue = new TimerQueue(QCoreApplication::instance());
        return *queue;
    }

    void schedule(std::shared_ptr<Timer> const& timer)
    {
        unschedule(*timer);
        timer->m_position = m_timers.emplace(timer->m_fireDate, timer);
        timer->m_queued = true;
        rearm();
    }

    void unschedule(Timer& timer)
    {
        if (!timer.m_queued)
            return;
        // Cleared before the erase, since the timer may no longer exist after it.
        timer.m_queued = false;
        m_timers.erase(timer.m_position);  // may drop the last reference to the timer
        rearm();
    }

    int fireDue()
    {
        int fired = 0;
        Duration const now = clockNow();
        // The front is looked up afresh each time because actions may schedule or invalidate
        // timers. The clock is read once, so only dates up to that reading fire here, including
        // ones an action adds.
        while (!m_timers.empty() && m_timers.begin()->first <= now) {
            std::shared_ptr<Timer> const timer = m_timers.begin()->second;
            timer->m_queued = false;
            m_timers.erase(m_timers.begin());
            if (timer->m_repeats) {
                // Skips the missed dates and lands strictly after now: date 100 ms, interval 30 ms
                // and now 170 ms give missed 2 and a new date of 190 ms. The timer is queued again
                // before its action runs, so the action can still move or invalidate it.
                auto const missed = (now - timer->m_fireDate) / timer->m_interval;
                timer->m_fireDate += (missed + 1) * timer->m_interval;
                schedule(timer);
            } else {
                // Invalid before its action runs, so the action cannot put the timer back with
                // setFireDate.
                timer->m_valid = false;
            }
            ++fired;
            ++m_firedTotal;
            // A copy runs: an action that invalidates its own timer clears the stored one.
            if (Timer::Action const action = timer->m_action)
                action(*timer);
            if (!timer->m_repeats)
                timer->m_action = nullptr;  // lets go of what the action holds
        }
        rearm();
        return fired;
    }

    // The nearest fire date, or `fallback` when no timer is scheduled.
    Duration nextDate(Duration fallback) const
    {
        return m_timers.empty() ? fallback : std::min(fallback, m_timers.begin()->first);
    }

    unsigned long firedTotal() const { return m_firedTotal; }
    int wakeTimerId() const { return m_wake.timerId(); }

    // Pending delayed performs by target, each with its selector.
    std::multimap<void const*, std::pair<QString, std::weak_ptr<Timer>>> performs;

private:
    explicit TimerQueue(QObject* parent) : QObject(parent)
    {
        m_wake.setSingleShot(true);
        m_wake.setTimerType(Qt::PreciseTimer);
        connect(&m_wake, &QTimer::timeout, this, [this] { fireDue(); });
    }

    ~TimerQueue() override
    {
        // A timer held elsewhere can outlive the queue; with the flag cleared, unschedule returns
        // before it uses the dead iterator.
        for (auto& [date, timer] : m_timers)
            timer->m_queued = false;
    }

    // Arms the Qt timer for the nearest date; with a manual clock the slice is short, so the
    // queue looks at the clock again soon.
    void rearm()
    {
        if (m_timers.empty()) {
            m_wake.stop();
            return;
        }
        Duration const remaining = m_timers.begin()->first - clockNow();
        m_wake.start(waitMilliseconds(orvcl::sys::interval_clock().wait_slice(remaining)));
    }

    std::multimap<Duration, std::shared_ptr<Timer>> m_timers;
    QTimer m_wake;
    unsigned long m_firedTotal = 0;
};

// The floor on a repeating interval also keeps fireDue from dividing by zero.
Timer::Timer(Duration interval, bool repeats, Action action)
    : m_interval(repeats ? std::max(interval, minimumRepeatInterval) : std::max(interval, Duration::zero())),
      m_repeats(repeats),
      m_action(std::move(action))
{
}

std::shared_ptr<Timer> Timer::scheduled(Duration interval, bool repeats, Action action)
{
    auto timer = std::make_shared<Timer>(interval, repeats, std::move(action));
    timer->m_fireDate = clockNow() + timer->m_interval;
    TimerQueue::instance().schedule(timer);
    return timer;
}

void Timer::invalidate()
{
    if (!m_valid)
        return;
    m_valid = false;
    auto const self = shared_from_this();  // keeps this alive while the queue lets go of it
    TimerQueue::instance().unschedule(*this);
    m_action = nullptr;
}

void Timer::setFireDate(Duration date)
{
    if (!m_valid)
        return;
    // The date may change while the timer is still queued under the old one, because the queue
    // erases by iterator, not by key.
    m_fireDate = date;
    TimerQueue::instance().schedule(shared_from_this());
}

void Timer::fire()
{
    if (!m_valid)
        return;
    auto const self = shared_from_this();
    Action const action = m_action;
    // A one-shot timer leaves the queue before its action runs, so it cannot fire from there
    // again. Invalidating clears m_action, hence the copy above.
    if (!m_repeats)
        invalidate();
    if (action)
        action(*this);
}

void performAfterDelay(void const* target, QString const& selector, Duration delay, std::function<void()> work)
{
    auto& performs = TimerQueue::instance().performs;
    // The action must erase its own index entry, which exists only after the timer does. The
    // shared iterator is filled in last, before the event loop gets a chance to fire the timer.
    auto const entry = std::make_shared<std::multimap<void const*, std::pair<QString, std::weak_ptr<Timer>>>::iterator>();
    auto const timer = Timer::scheduled(delay, false, [&performs, entry, work = std::move(work)](Timer&) {
        // Erased before the work runs, so the work may request the same target and selector anew.
        performs.erase(*entry);
        work();
    });
    *entry = performs.emplace(target, std::pair{selector, std::weak_ptr<Timer>(timer)});
}

void releaseFreedMemorySoon()
{
    static char const requests = 0;
    QString const selector = QStringLiteral("releaseFreedMemory");
    // Each call starts the 15 s over: calls at 0 s and 10 s release once, at 25 s.
    cancelPreviousPerformRequests(&requests, selector);
    performAfterDelay(&requests, selector, 15s, [] { ::malloc_trim(0); });
}

void cancelPreviousPerformRequests(void const* target, QString const& selector)
{
    auto& performs = TimerQueue::instance().performs;
    auto [first, last] = performs.equal_range(target);
    // Timers are invalidated only after the walk, since destroying their actions can run
    // destructors that change the index.
    std::vector<std::shared_ptr<Timer>> cancelled;
    for (auto it = first; it != last;) {
        if (selector.isEmpty() || it->second.first == selector) {
            if (auto timer = it->second.second.lock())
                cancelled.push_back(std::move(timer));
            it = performs.erase(it);
        } else {
            ++it;
        }
    }
    for (auto const& timer : cancelled)
        timer->invalidate();
}

namespace RunLoop {

void attachHostRunLoop()
{
    QCoreApplication* const app = QCoreApplication::instance();
    if (!app || !isMainThread() || app->findChild<QSocketNotifier*>(QStringLiteral("hostRunLoop")))
        return;
    std::shared_ptr<HostRunLoop> const loop = HostRunLoop::current();
    auto* const notifier = new QSocketNotifier(loop->fileDescriptor(), QSocketNotifier::Read, app);
    notifier->setObjectName(QStringLiteral("hostRunLoop"));
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [loop] { loop->dispatch(); });
}

int fireDueTimers()
{
    return TimerQueue::instance().fireDue();
}

Duration nextTimerDate(Duration fallback)
{
    return TimerQueue::instance().nextDate(fallback);
}

namespace {

// Counts the events that the application delivers, apart from the wake-ups of the waits
// themselves.
class EventCounter : public QObject {
public:
    explicit EventCounter(std::vector<int> ignoredTimers) : m_ignored(std::move(ignoredTimers))
    {
        // Installed on the application object, the filter sees events before their receivers do;
        // it returns false to let them through.
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~EventCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    unsigned long count = 0;
    void ignore(int timerId) { m_ignored.push_back(timerId); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        bool const wakeUp = event->type() == QEvent::Timer &&
                            std::ranges::count(m_ignored, static_cast<QTimerEvent*>(event)->timerId()) > 0;
        count += wakeUp ? 0 : 1;
        return false;
    }

private:
    std::vector<int> m_ignored;
};

} // namespace

bool runOnce(Duration deadline)
{
    if (!QCoreApplication::instance())
        return false;
    TimerQueue& queue = TimerQueue::instance();
    EventCounter counter({queue.wakeTimerId()});
    unsigned long const firedBefore = queue.firedTotal();
    // Fired timers are compared apart from events because the queue's QTimer can also fire them
    // while events are processed.
    auto const handled = [&] { return counter.count > 0 || queue.firedTotal() != firedBefore; };
    for (;;) {
        queue.fireDue();
        // Takes what is pending without blocking, so even a deadline already passed gets one full
        // pass.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (handled())
            return true;
        Duration const now = clockNow();
        if (now >= deadline)
            return false;
        // Aims for the nearer of the next fire date and the deadline. The slice may be shorter;
        // the loop then reads the clock and waits again.
        Duration const until = queue.nextDate(deadline) - now;
        QTimer wake;
        wake.setSingleShot(true);
        wake.setTimerType(Qt::PreciseTimer);
        wake.start(waitMilliseconds(orvcl::sys::interval_clock().wait_slice(until)));
        // The timeout that ends this wait must not pass for a handled event.
        counter.ignore(wake.timerId());
        QEventLoop().processEvents(QEventLoop::WaitForMoreEvents);
        if (handled())
            return true;
    }
}

} // namespace RunLoop

} // namespace appframe
