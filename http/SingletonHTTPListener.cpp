/*
 * Keeps a table from client to listener under m_lock and takes an entry out at the client's first
 * event; a separate mutex guards the shared instance.
 */
#include "http/SingletonHTTPListener.h"

#include "http/OrvHTTPLog.h"

#include <mutex>

namespace {

std::mutex g_sharedMutex;
NyxSharedPtr<SingletonHTTPListener> g_shared;

}  // namespace

SingletonHTTPListener::SingletonHTTPListener() : m_lock(new NyxNRMutex()) {}

SingletonHTTPListener::~SingletonHTTPListener() = default;

void SingletonHTTPListener::add(NyxSharedPtr<OrvHTTPClient> client, NyxSharedPtr<NyxEventListener> listener) {
    NyxNRMutex::NyxLock hold(m_lock);
    // Keys compare by address, so adding the same client again replaces its listener.
    m_table[client] = listener;
}

void SingletonHTTPListener::processEvent(NyxSharedPtr<NyxEvent> event) {
    NyxSharedPtr<OrvHTTPClient> const client = event->eventSource().makeStrong().dynamicCast<OrvHTTPClient>();
    if (!client) {
        orvHTTPLogger()->debug(NyxString::make("SingletonHTTPListener::processEvent called with dead event source"));
        return;
    }
    // The listener is copied out under the lock, and the lock is released before the client is
    // called, so setListener and postEvent run without it.
    NyxSharedPtr<NyxEventListener> listener;
    {
        NyxNRMutex::NyxLock hold(m_lock);
        auto const found = m_table.find(client);
        if (found != m_table.end())
            listener = found->second;
    }
    if (!listener) {
        orvHTTPLogger()->logFormat(NyxLogLevel::Debug,
                                   "Recieved response for query %u, but no listener is registered",
                                   event->eventParameter());
    } else {
        // The client gets a weak reference; after the erase below the table no longer keeps the
        // listener alive.
        client->setListener(NyxWeakPtr<NyxEventListener>(listener.get()));
        client->postEvent(event->eventCode(), event->eventData(), event->eventParameter());
    }
    NyxNRMutex::NyxLock hold(m_lock);
    m_table.erase(client);
}

NyxSharedPtr<SingletonHTTPListener> SingletonHTTPListener::shared() {
    std::lock_guard lock(g_sharedMutex);
    return g_shared;
}

void SingletonHTTPListener::setShared(NyxSharedPtr<SingletonHTTPListener> listener) {
    // Declared before the lock, so it is destroyed after the unlock: if it holds the last
    // reference, the old listener's destructor runs outside the mutex.
    NyxSharedPtr<SingletonHTTPListener> old;
    std::lock_guard lock(g_sharedMutex);
    old = g_shared;
    g_shared = listener;
}
