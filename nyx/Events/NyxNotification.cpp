/*
 * Keeps a list of registrations per notification name and calls the matching listeners
 * synchronously. The static calls reach the registry through sharedManager() and do nothing once
 * it has been shut down. Removal has two stages: while m_sendDepth is above zero entries are only
 * marked, and trimMessageMap() erases them when the outermost send finishes. m_pendingRemovals
 * counts the entries marked but not yet erased.
 */
#include "nyx/Events/NyxNotification.h"

namespace {

// Compares addresses without taking a strong reference, so it also works for an object being
// destroyed. Two empty pointers count as the same.
bool sameObject(NyxWeakPtr<NyxObject> const& a, NyxWeakPtr<NyxObject> const& b) {
    return a.unsafeGet() == b.unsafeGet();
}

}  // namespace

// ---- NyxNotification ----

NyxNotification::NyxNotification(NyxWeakPtr<NyxObject> source, char const* name, void* data)
    : NyxEventBase(name), m_source(source), m_data(data) {}

// The copy starts with a fresh NyxObject base and shares the data pointer; what it points to is
// not duplicated.
NyxNotification::NyxNotification(NyxNotification const& other)
    : NyxObject(), NyxEventBase(other), m_source(other.m_source), m_data(other.m_data) {}

NyxNotification& NyxNotification::operator=(NyxNotification const& other) {
    NyxEventBase::operator=(other);
    m_source = other.m_source;
    m_data = other.m_data;
    return *this;
}

NyxNotification::~NyxNotification() = default;

NyxNotificationListener::~NyxNotificationListener() {
    // The object is dying, so no strong reference can be made; identity is all that is compared.
    NyxNotificationManager::unhookAllNotifications(NyxWeakPtr<NyxNotificationListener>(this));
}

// ---- the shared manager ----

NyxSharedPtr<NyxNotificationManager> NyxNotificationManager::m_sharedNotificationManager;
// Tells a manager that was not made yet from one that was shut down; both leave the shared pointer
// empty.
int NyxNotificationManager::m_shuttingDown = 0;

NyxSharedPtr<NyxNotificationManager> NyxNotificationManager::sharedManager() {
    if (!m_sharedNotificationManager && !m_shuttingDown)
        m_sharedNotificationManager.reset(new NyxNotificationManager);
    return m_sharedNotificationManager;
}

// Only permits a manager again; the next sharedManager() call makes it, with no registrations.
void NyxNotificationManager::startup() { m_shuttingDown = 0; }

void NyxNotificationManager::shutdown() {
    // Set before the release, so that a sharedManager() call made while the manager goes away
    // cannot create a new one.
    m_shuttingDown = 1;
    m_sharedNotificationManager.reset();
}

void NyxNotificationManager::hookNotification(NyxWeakPtr<NyxNotificationListener> listener, char const* name,
                                              NyxWeakPtr<NyxObject> source) {
    if (auto manager = sharedManager())
        manager->registerListener(listener, name, source);
}

void NyxNotificationManager::unhookNotification(NyxWeakPtr<NyxNotificationListener> listener, char const* name,
                                                NyxWeakPtr<NyxObject> source) {
    if (auto manager = sharedManager())
        manager->unregisterListener(listener, name, source);
}

void NyxNotificationManager::unhookAllNotifications(NyxWeakPtr<NyxNotificationListener> listener) {
    if (auto manager = sharedManager())
        manager->unregisterForAllNotifications(listener);
}

void NyxNotificationManager::raiseNotification(NyxWeakPtr<NyxObject> source, char const* name, void* data) {
    if (auto manager = sharedManager())
        manager->sendNotification(source, name, data);
}

void NyxNotificationManager::raiseNotification(NyxWeakPtr<NyxObject> source, char const* name) {
    raiseNotification(source, name, nullptr);
}

// ---- registrations ----

void NyxNotificationManager::registerListener(NyxWeakPtr<NyxNotificationListener> listener, char const* name,
                                              NyxWeakPtr<NyxObject> source) {
    // Duplicates are not filtered: a listener registered twice for the same name and source is
    // called twice per notification.
    m_registry[name].push_back(NyxNotificationRegistration{listener, source});
}

size_t NyxNotificationManager::removeListener(size_t position, Registrations& list) {
    auto& registration = list[position];
    // During a send nothing is erased, so that the positions the send walks stay put.
    if (registration.busy || m_sendDepth > 0) {
        if (!registration.removed) {
            registration.removed = 1;
            ++m_pendingRemovals;
        }
        return position + 1;
    }
    // An entry marked earlier was already counted, so erasing it here must take it off the count.
    if (registration.removed)
        --m_pendingRemovals;
    list.erase(list.begin() + static_cast<long>(position));
    // After the erase the next entry has moved into this position: removing position 1 of 3
    // returns 1, where the former entry 2 now sits.
    return position;
}

void NyxNotificationManager::unregisterListener(NyxWeakPtr<NyxNotificationListener> listener, char const* name,
                                                NyxWeakPtr<NyxObject> source) {
    auto found = m_registry.find(name);
    if (found == m_registry.end())
        return;
    auto& list = found->second;
    for (size_t i = 0; i < list.size();) {
        // An empty source matches whatever source was registered. A given source leaves the
        // catch-all registration alone: with entries (L, none) and (L, S), unregistering L for S
        // removes just the second.
        bool matches = list[i].listener.unsafeGet() == listener.unsafeGet() &&
                       (!source.unsafeGet() || sameObject(list[i].source, source));
        i = matches ? removeListener(i, list) : i + 1;
    }
    // Cannot happen during a send, when entries are only marked, so the list being walked stays in
    // the map.
    if (list.empty())
        m_registry.erase(found);
}

void NyxNotificationManager::unregisterForAllNotifications(NyxWeakPtr<NyxNotificationListener> listener) {
    for (auto name = m_registry.begin(); name != m_registry.end();) {
        auto& list = name->second;
        for (size_t i = 0; i < list.size();)
            i = list[i].listener.unsafeGet() == listener.unsafeGet() ? removeListener(i, list) : i + 1;
        name = list.empty() ? m_registry.erase(name) : std::next(name);
    }
}

void NyxNotificationManager::trimMessageMap() {
    // Stops at the first name reached with no marked entries left, sparing the rest of the map.
    for (auto name = m_registry.begin(); name != m_registry.end() && m_pendingRemovals > 0;) {
        auto& list = name->second;
        for (size_t i = 0; i < list.size();) {
            if (list[i].removed) {
                list.erase(list.begin() + static_cast<long>(i));
                --m_pendingRemovals;
            } else {
                ++i;
            }
        }
        name = list.empty() ? m_registry.erase(name) : std::next(name);
    }
}

// ---- delivery ----

void NyxNotificationManager::sendNotification(NyxWeakPtr<NyxObject> source, char const* name, void* data) {
    sendNotification(NyxSharedPtr<NyxNotification>(new NyxNotification(source, name, data)));
}

void NyxNotificationManager::sendNotification(NyxSharedPtr<NyxNotification> notification) {
    // Keeps the manager alive should a listener shut the registry down meanwhile.
    NyxSharedPtr<NyxNotificationManager> self(this);
    ++m_sendDepth;
    // Registrations are found by position each time: listeners may add to the list (those are
    // visited too) or mark entries removed while it is walked; nothing is erased before the
    // outermost send ends.
    for (size_t i = 0;; ++i) {
        auto found = m_registry.find(notification->eventCode());
        // The size is read anew each round, which is how entries added by a listener get their
        // turn.
        if (found == m_registry.end() || i >= found->second.size())
            break;
        auto& registration = found->second[i];
        // Covers entries unregistered earlier in this send. If the first of A, B, C unregisters B,
        // B stays at position 1 and is skipped, and C is still found at position 2.
        if (registration.removed)
            continue;
        // A registration without a source accepts every notification of the name.
        if (registration.source.unsafeGet() && !sameObject(registration.source, notification->source()))
            continue;
        ++registration.busy;
        // The strong reference keeps the listener alive until its call returns, even if its owner
        // releases it inside.
        NyxSharedPtr<NyxNotificationListener> listener = registration.listener.makeStrong();
        if (listener)
            listener->processNotification(notification);
        // The list may have grown and moved: look the registration up again.
        auto& after = m_registry[notification->eventCode()][i];
        // The listener died with its registration still here, as happens when shutdown() came
        // first and its destructor found no manager. The entry keeps its slot, so later positions
        // do not shift.
        if (!listener)
            after.listener.reset();
        --after.busy;
    }
    // A nested send brings the depth from 2 to 1 and leaves marked entries for the outer one,
    // whose position would be wrong if they were erased now.
    if (--m_sendDepth == 0 && m_pendingRemovals > 0)
        trimMessageMap();
}
