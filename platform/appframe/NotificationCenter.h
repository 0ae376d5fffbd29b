#pragma once
// Notifications by name, with the object they are about and a dictionary of user information.
// Observers register for a name, an object or both; posting calls every matching observer
// synchronously on the posting thread, in the order of registration.
//
// Any thread may post, add and remove. Once removeObserver returns, the handlers it removed are not
// running on any thread and will not be called again: a removal waits for the calls of those
// handlers that other threads have under way. A handler may remove itself or any other observer;
// its own thread's calls further up its stack are not waited for, they simply return. So a handler
// must not wait for a thread that may at that moment be removing the handler's own registration.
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

    // An observer removed while a post is under way is not called after its removal; one added
    // meanwhile is called from the next post on.
    void post(Notification const& notification) const;
    void post(QString const& name, QVariant const& object = {}, QVariantMap const& userInfo = {}) const;
    // Posts from the main thread's event loop; any thread.
    void postOnMainThread(Notification notification) const;

    struct Registration;  // opaque

private:
    using Registrations = std::vector<std::shared_ptr<Registration>>;

    std::shared_ptr<Registrations const> registrations() const;
    // Replaces the registrations with those the predicate keeps, and returns once the calls under
    // way of those it dropped have returned.
    template <typename Removed>
    void removeWhere(Removed const& removed);

    mutable std::mutex m_mutex;
    // Replaced whole on every change, so that a post walks its own snapshot without the lock.
    std::shared_ptr<Registrations const> m_registrations = std::make_shared<Registrations const>();
    ObserverId m_nextId = 1;
};

} // namespace appframe
