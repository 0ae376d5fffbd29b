#pragma once
// Notifications by name, with the object they are about and a dictionary of user information.
// Observers register for a name, an object or both; posting calls every matching observer
// synchronously on the posting thread, in the order of registration.
//
// Objects are compared as QVariant values: texts by their text, model objects (shared pointers)
// by identity.

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace appframe {

struct Notification {
    QString name;
    QVariant object;
    QVariantMap userInfo;
};

class NotificationCenter {
public:
    using Handler = std::function<void(Notification const&)>;
    using ObserverId = quint64;

    static NotificationCenter& defaultCenter();

    // An empty name matches every name, an invalid object every object. The observer is a key
    // for removal only: it is neither retained nor called.
    ObserverId addObserver(void const* observer, QString const& name, QVariant const& object, Handler handler);
    void removeObserver(ObserverId id);
    // Removes the observer's registrations, only those of the name or the object when given.
    void removeObserver(void const* observer, QString const& name = {}, QVariant const& object = {});

    // An observer removed while a post is under way is not called after its removal.
    void post(Notification const& notification) const;
    void post(QString const& name, QVariant const& object = {}, QVariantMap const& userInfo = {}) const;
    // Posts from the main thread's event loop; any thread.
    void postOnMainThread(Notification notification) const;

private:
    struct Registration;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Registration>> m_registrations;
    ObserverId m_nextId = 1;
};

} // namespace appframe
