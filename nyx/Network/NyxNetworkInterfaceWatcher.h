#pragma once
// The process-wide watcher of the local IPv4 addresses. Listeners register with it, and every
// change the system reports for the IPv4 addresses reaches each of them, on its own run loop, as
// InterfaceChangedEvent: the payload is the current addresses (dotted, joined by ","), the
// parameter 1 when their number is the same or larger than before, 0 when it is smaller. The
// watcher watches only while at least one listener is registered.

#include <map>

#include "nyx/Common/NyxString.h"
#include "nyx/Events/NyxEventEmitter.h"
#include "nyx/Events/NyxEventListener.h"
#include "nyx/Threads/NyxMutex.h"

class NyxNetworkInterfaceWatcher : public virtual NyxEventEmitter {
public:
    static char const* const InterfaceChangedEvent;

    NyxNetworkInterfaceWatcher();
    ~NyxNetworkInterfaceWatcher() override;

    static NyxSharedPtr<NyxNetworkInterfaceWatcher> get();
    // The first listener starts watching, on the calling thread's run loop; the last one to
    // leave stops it. A listener is registered at most once.
    void add(NyxWeakPtr<NyxEventListener> listener);
    void remove(NyxWeakPtr<NyxEventListener> listener);
    // Posts one event to every registered listener.
    void notifyListeners(NyxSharedPtr<NyxString> addresses, int grewOrSame);

    static void nyxInternalInit();
    static void nyxInternalDestroy(int join);

protected:
    virtual void startWatching();
    virtual void stopWatching();

private:
    std::map<NyxEventListener const*, NyxWeakPtr<NyxEventListener>> m_listeners;
    NyxSharedPtr<NyxMutex> m_listenersMutex;
    NyxSharedPtr<NyxMutex> m_registrationMutex;

    static NyxSharedPtr<NyxNetworkInterfaceWatcher>* s_singleton;
};
