#include "platform/appframe/NotificationCenter.h"

#include <atomic>

#include "platform/appframe/MainThread.h"

namespace appframe {

struct NotificationCenter::Registration {
    ObserverId id;
    void const* observer;
    QString name;
    QVariant object;
    Handler handler;
    std::atomic<bool> removed{false};

    bool matches(Notification const& notification) const
    {
        return (name.isEmpty() || name == notification.name) &&
               (!object.isValid() || object == notification.object);
    }
};

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter* const center = new NotificationCenter;  // outlives late posters
    return *center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(void const* observer, QString const& name,
                                                               QVariant const& object, Handler handler)
{
    std::lock_guard lock(m_mutex);
    auto registration = std::make_shared<Registration>();
    registration->id = m_nextId++;
    registration->observer = observer;
    registration->name = name;
    registration->object = object;
    registration->handler = std::move(handler);
    m_registrations.push_back(registration);
    return registration->id;
}

void NotificationCenter::removeObserver(ObserverId id)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_registrations, [id](auto const& registration) {
        bool const match = registration->id == id;
        if (match)
            registration->removed = true;
        return match;
    });
}

void NotificationCenter::removeObserver(void const* observer, QString const& name, QVariant const& object)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_registrations, [&](auto const& registration) {
        bool const match = registration->observer == observer && (name.isEmpty() || registration->name == name) &&
                           (!object.isValid() || registration->object == object);
        if (match)
            registration->removed = true;
        return match;
    });
}

void NotificationCenter::post(Notification const& notification) const
{
    std::vector<std::shared_ptr<Registration>> matching;
    {
        std::lock_guard lock(m_mutex);
        for (auto const& registration : m_registrations)
            if (registration->matches(notification))
                matching.push_back(registration);
    }
    for (auto const& registration : matching)
        if (!registration->removed)
            registration->handler(notification);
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
