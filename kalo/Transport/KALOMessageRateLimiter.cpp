#include "kalo/Transport/KALOMessageRateLimiter.h"

#include "kalo/Util/KALOLogging.h"
#include "orvcl/sys/clock.h"

#include "kalo/Util/KALOStringConversions.h"

#include <algorithm>

char const* const KALOMessageRateLimiter::TimerEvent = "KALOMessageRateLimiter::TimerEvent";

namespace {

std::chrono::nanoseconds now() { return orvcl::sys::interval_clock().now(); }

}  // namespace

KALOMessageRateLimiter::KALOMessageRateLimiter(NyxWeakPtr<INetworkControllerNotifier> route, double intervalSeconds)
    : m_interval(std::chrono::duration_cast<Clock>(std::chrono::duration<double>(std::max(0.0, intervalSeconds)))),
      m_mutex(new NyxMutex),
      m_route(std::move(route))
{
}

KALOMessageRateLimiter::KALOMessageRateLimiter(double intervalSeconds)
    : KALOMessageRateLimiter(NyxWeakPtr<INetworkControllerNotifier>(), intervalSeconds)
{
}

KALOMessageRateLimiter::~KALOMessageRateLimiter() { stopTimer(); }

void KALOMessageRateLimiter::initLogger(NyxSharedPtr<NyxLogLogger> parent, NyxSharedPtr<NyxString> suffix)
{
    m_loggerName = suffix;
    if (!parent)
        return;
    m_logger = KALONamedLogger("com.kalo.messageratelimiter:" + UTF8Text(suffix), parent);
}

void KALOMessageRateLimiter::logf(char const* format, KALOMessage const& message) const
{
    if (!m_logger || !m_logger->isDebugEnabled())
        return;
    m_logger->logFormat(NyxLogLevel::Debug, format, UTF8Text(KALOMessage::commandToString(message.header.service)).c_str(),
                        UTF8Text(KALOMessage::statusToString(message.header.status)).c_str());
}

std::size_t KALOMessageRateLimiter::queuedCount() const
{
    NyxMutex::Scope lock(*m_mutex);
    return m_queue.size();
}

void KALOMessageRateLimiter::release(NyxSharedPtr<KALOMessage> const& message, char const* format)
{
    NyxSharedPtr<INetworkControllerNotifier> route(m_route);
    if (!route)
        return;  // the route is gone: the message is dropped
    logf(format, *message);
    m_lastRelease = now();
    route->onSendMessage(message);
}

void KALOMessageRateLimiter::queueMessage(NyxSharedPtr<KALOMessage> message, int atHead)
{
    if (!message)
        return;
    NyxMutex::Scope lock(*m_mutex);
    Clock const current = now();
    if (m_queue.empty() && (!m_lastRelease || *m_lastRelease + m_interval <= current)) {
        release(message, "KALOMessageRateLimiter::queueMessage: sending message %s-%s to transport for immediate sending");
        return;
    }
    logf("KALOMessageRateLimiter::queueMessage: postponing message %s-%s (there is one pending already)", *message);
    if (m_queue.empty())
        setTimer(std::clamp(m_interval - (current - *m_lastRelease), Clock::zero(), m_interval));
    if (atHead)
        m_queue.push_front(std::move(message));
    else
        m_queue.push_back(std::move(message));
}

void KALOMessageRateLimiter::flushQueuedMessages(std::deque<NyxSharedPtr<KALOMessage>>& out)
{
    NyxMutex::Scope lock(*m_mutex);
    for (auto& message : m_queue)
        out.push_back(std::move(message));
    m_queue.clear();
    stopTimer();
}

void KALOMessageRateLimiter::processEvent(NyxSharedPtr<NyxEvent> event)
{
    if (event->eventCode() != TimerEvent)
        return;
    NyxMutex::Scope lock(*m_mutex);
    if (m_queue.empty())
        return;
    NyxSharedPtr<KALOMessage> message = std::move(m_queue.front());
    m_queue.pop_front();
    if (m_queue.empty())
        stopTimer();
    else
        setTimer(m_interval);
    release(message,
            "KALOMessageRateLimiter::processEvent: the message interval timer has expired, releasing message %s-%s to "
            "transport for immediate sending");
}

void KALOMessageRateLimiter::setTimer(Clock wait)
{
    if (!m_timer)
        m_timer = NyxSharedPtr<NyxTimer>(new NyxTimer(NyxWeakPtr<NyxEventListener>(this), TimerEvent, 0));
    else
        m_timer->stop();
    m_timer->setIntervalSeconds(std::chrono::duration<double>(wait).count());
    m_timer->start();
}

void KALOMessageRateLimiter::stopTimer()
{
    if (!m_timer)
        return;
    m_timer->stop();
    m_timer.reset();
}
