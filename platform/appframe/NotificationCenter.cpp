#include "platform/appframe/NotificationCenter.h"

#include <algorithm>
#include <atomic>

#include "platform/appframe/MainThread.h"

namespace appframe {

struct NotificationCenter::Registration {
    ObserverId id;
    void const* observer;
    QString name;
    QVariant object;
    Handler handler;
    bool anyName = true;    // the name is empty
    bool anyObject = true;  // the object is invalid
    std::atomic<bool> removed{false};
    std::atomic<int> callsUnderWay{0};  // on every thread

    bool matches(Notification const& notification) const
    {
        return (anyName || sameName(notification.name)) && (anyObject || object == notification.object);
    }
    // Names are mostly one shared constant: the same characters need no comparison.
    bool sameName(QString const& other) const
    {
        return name.size() == other.size() && (name.constData() == other.constData() || name == other);
    }
};

namespace {

using Registration = NotificationCenter::Registration;

class Call;
// The innermost call this thread is running; each call links to the one it runs within.
thread_local Call const* t_innermost = nullptr;

// One call of a handler unless its registration is removed. Counting the call before reading the
// removal, and the removal before reading the count, both with full ordering, lets one of the two
// see the other: either the call does not start, or the removal waits for it.
class Call {
public:
    explicit Call(Registration& registration) : m_registration(registration)
    {
        m_registration.callsUnderWay.fetch_add(1, std::memory_order_seq_cst);
        m_live = !m_registration.removed.load(std::memory_order_seq_cst);
        if (m_live)
            t_innermost = this;
    }
    ~Call()
    {
        if (m_live)
            t_innermost = m_outer;
        m_registration.callsUnderWay.fetch_sub(1, std::memory_order_seq_cst);
        if (m_registration.removed.load(std::memory_order_seq_cst))
            m_registration.callsUnderWay.notify_all();
    }
    Call(Call const&) = delete;
    Call& operator=(Call const&) = delete;
    bool live() const { return m_live; }

    // The calls of the registration's handler this thread has under way.
    static int ownCallsOf(Registration const& registration)
    {
        int calls = 0;
        for (Call const* call = t_innermost; call; call = call->m_outer)
            calls += &call->m_registration == &registration;
        return calls;
    }

private:
    Registration& m_registration;
    Call const* const m_outer = t_innermost;
    bool m_live;
};

// Marks a registration removed and waits until no other thread is calling its handler.
void retire(Registration& registration)
{
    registration.removed.store(true, std::memory_order_seq_cst);
    int const own = Call::ownCallsOf(registration);
    for (int calls; (calls = registration.callsUnderWay.load(std::memory_order_seq_cst)) > own;)
        registration.callsUnderWay.wait(calls, std::memory_order_seq_cst);
}

} // namespace

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter* const center = new NotificationCenter;  // outlives late posters
    return *center;
}

std::shared_ptr<NotificationCenter::Registrations const> NotificationCenter::registrations() const
{
    std::lock_guard lock(m_mutex);
    return m_registrations;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(void const* observer, QString const& name,
                                                               QVariant const& object, Handler handler)
{
    auto registration = std::make_shared<Registration>();
    registration->observer = observer;
    registration->name = name;
    registration->object = object;
    registration->anyName = name.isEmpty();
    registration->anyObject = !object.isValid();
    registration->handler = std::move(handler);
    std::lock_guard lock(m_mutex);
    registration->id = m_nextId++;
    auto next = std::make_shared<Registrations>(*m_registrations);
    next->push_back(registration);
    m_registrations = std::move(next);
    return registration->id;
}

template <typename Removed>
void NotificationCenter::removeWhere(Removed const& removed)
{
    Registrations dropped;
    {
        std::lock_guard lock(m_mutex);
        auto kept = std::make_shared<Registrations>();
        for (auto const& registration : *m_registrations)
            (removed(*registration) ? dropped : *kept).push_back(registration);
        if (dropped.empty())
            return;
        m_registrations = std::move(kept);
    }
    for (auto const& registration : dropped)
        retire(*registration);
}

void NotificationCenter::removeObserver(ObserverId id)
{
    removeWhere([id](Registration const& registration) { return registration.id == id; });
}

void NotificationCenter::removeObserver(void const* observer, QString const& name, QVariant const& object)
{
    removeWhere([&](Registration const& registration) {
        return registration.observer == observer && (name.isEmpty() || registration.name == name) &&
               (!object.isValid() || registration.object == object);
    });
}

void NotificationCenter::post(Notification const& notification) const
{
    std::shared_ptr<Registrations const> const snapshot = registrations();
    for (auto const& registration : *snapshot) {
        if (!registration->matches(notification))
            continue;
        Call call(*registration);
        if (call.live())
            registration->handler(notification);
    }
}

void NotificationCenter::post(QString const& name, QVariant const& object, QVariantMap const& userInfo) const
{
    post(Notification{name, object, userInfo});
}

void NotificationCenter::postOnMainThread(Notification notification) const
{
    performOnMainThread([this, notification = std::move(notification)] { post(notification); });
}

} // namespace appframe
