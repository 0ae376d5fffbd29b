#pragma once
// Process-wide named notifications: listeners register for a name, optionally for one source
// object only, and raising a notification calls every matching listener at once, on the raising
// thread, in registration order. Names are exported constant texts matched by identity.
//
// The registry takes no lock: registering, removing and raising happen on one thread at a time
// (the thread of the main run loop). Use from inside processNotification is supported: a listener
// may raise, register and unregister there; registrations being delivered to are erased only when
// the outermost raise ends.

#include <map>
#include <vector>

#include "nyx/Events/NyxEvent.h"

class NyxNotification : public virtual NyxEventBase {
public:
    NyxNotification() = default;
    NyxNotification(NyxWeakPtr<NyxObject> source, char const* name, void* data);
    NyxNotification(NyxNotification const& other);
    NyxNotification& operator=(NyxNotification const& other);
    ~NyxNotification() override;

    NyxWeakPtr<NyxObject> source() const { return m_source; }
    // Whatever the name defines; valid only while the notification is delivered.
    void* data() const { return m_data; }

private:
    NyxWeakPtr<NyxObject> m_source;
    void* m_data = nullptr;
};

class NyxNotificationListener : public virtual NyxObject {
public:
    // Removes every registration of the listener.
    ~NyxNotificationListener() override;
    virtual void processNotification(NyxSharedPtr<NyxNotification> notification) = 0;
};

class NyxNotificationManager : public virtual NyxObject {
public:
    // The shared manager, made on first use; empty after shutdown().
    static NyxSharedPtr<NyxNotificationManager> sharedManager();
    static void startup();
    static void shutdown();

    // With an empty source the listener hears the name from every source.
    static void hookNotification(NyxWeakPtr<NyxNotificationListener> listener, char const* name,
                                 NyxWeakPtr<NyxObject> source);
    static void unhookNotification(NyxWeakPtr<NyxNotificationListener> listener, char const* name,
                                   NyxWeakPtr<NyxObject> source);
    static void unhookAllNotifications(NyxWeakPtr<NyxNotificationListener> listener);
    static void raiseNotification(NyxWeakPtr<NyxObject> source, char const* name, void* data);
    static void raiseNotification(NyxWeakPtr<NyxObject> source, char const* name);

    void registerListener(NyxWeakPtr<NyxNotificationListener> listener, char const* name,
                          NyxWeakPtr<NyxObject> source);
    // Removes the listener's registrations for the name: all of them when the source is empty,
    // else those for that source.
    void unregisterListener(NyxWeakPtr<NyxNotificationListener> listener, char const* name,
                            NyxWeakPtr<NyxObject> source);
    void unregisterForAllNotifications(NyxWeakPtr<NyxNotificationListener> listener);
    void sendNotification(NyxSharedPtr<NyxNotification> notification);
    void sendNotification(NyxWeakPtr<NyxObject> source, char const* name, void* data);

    struct NyxNotificationRegistration {
        NyxWeakPtr<NyxNotificationListener> listener;
        NyxWeakPtr<NyxObject> source;
        int removed = 0;
        int busy = 0;
    };

private:
    using Registrations = std::vector<NyxNotificationRegistration>;
    // Erases the registration at the position, or marks it for erasing when a send is under way;
    // answers the position of the next one.
    size_t removeListener(size_t position, Registrations& list);
    void trimMessageMap();

    std::map<char const*, Registrations> m_registry;
    int m_sendDepth = 0;
    int m_pendingRemovals = 0;

    static NyxSharedPtr<NyxNotificationManager> m_sharedNotificationManager;
    static int m_shuttingDown;
};
