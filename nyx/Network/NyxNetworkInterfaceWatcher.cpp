#include "nyx/Network/NyxNetworkInterfaceWatcher.h"

#include "nyx/Events/NyxApplication.h"
#include "nyx/Network/NyxNetworkInterfaceWatcherLinux.h"

char const* const NyxNetworkInterfaceWatcher::InterfaceChangedEvent =
    "NyxNetworkInterfaceWatcher::InterfaceChangedEvent";

NyxSharedPtr<NyxNetworkInterfaceWatcher>* NyxNetworkInterfaceWatcher::s_singleton = nullptr;

NyxNetworkInterfaceWatcher::NyxNetworkInterfaceWatcher()
    : m_listenersMutex(new NyxMutex), m_registrationMutex(new NyxMutex)
{
}

NyxNetworkInterfaceWatcher::~NyxNetworkInterfaceWatcher() = default;

NyxSharedPtr<NyxNetworkInterfaceWatcher> NyxNetworkInterfaceWatcher::get()
{
    return s_singleton ? *s_singleton : NyxSharedPtr<NyxNetworkInterfaceWatcher>();
}

void NyxNetworkInterfaceWatcher::add(NyxWeakPtr<NyxEventListener> listener)
{
    NyxMutex::NyxLock registration(m_registrationMutex);
    NyxMutex::NyxLock listeners(m_listenersMutex);
    if (!listener.unsafeGet() || !m_listeners.emplace(listener.unsafeGet(), listener).second)
        return;
    if (m_listeners.size() == 1)
        startWatching();
}

void NyxNetworkInterfaceWatcher::remove(NyxWeakPtr<NyxEventListener> listener)
{
    NyxMutex::NyxLock registration(m_registrationMutex);
    bool empty;
    {
        NyxMutex::NyxLock listeners(m_listenersMutex);
        m_listeners.erase(listener.unsafeGet());
        empty = m_listeners.empty();
    }
    if (empty)
        stopWatching();
}

void NyxNetworkInterfaceWatcher::notifyListeners(NyxSharedPtr<NyxString> addresses, int grewOrSame)
{
    NyxSharedPtr<NyxEvent> event(new NyxEvent(NyxWeakPtr<NyxEventEmitter>(this), InterfaceChangedEvent, addresses,
                                              static_cast<unsigned int>(grewOrSame)));
    NyxMutex::NyxLock listeners(m_listenersMutex);
    for (auto const& [identity, listener] : m_listeners)
        NyxApplication::postEvent(listener, event);
}

void NyxNetworkInterfaceWatcher::startWatching() {}

void NyxNetworkInterfaceWatcher::stopWatching() {}

void NyxNetworkInterfaceWatcher::nyxInternalInit()
{
    if (!s_singleton)
        s_singleton = new NyxSharedPtr<NyxNetworkInterfaceWatcher>(new NyxNetworkInterfaceWatcherLinux);
}

void NyxNetworkInterfaceWatcher::nyxInternalDestroy(int)
{
    delete s_singleton;
    s_singleton = nullptr;
}
