#pragma once
// The watcher on Linux: the addresses come from getifaddrs, and changes from an rtnetlink socket
// subscribed to IPv4 address changes. A thread of its own waits on that socket and posts each
// burst of changes to a listener on the run loop that started watching; the addresses are read
// and the listeners notified there.

#include "nyx/Network/NyxNetworkInterfaceWatcher.h"

class NyxThread;

class NyxNetworkInterfaceWatcherLinux : public virtual NyxNetworkInterfaceWatcher {
public:
    NyxNetworkInterfaceWatcherLinux();
    // Stops watching first, so that nothing is left that refers to this watcher.
    ~NyxNetworkInterfaceWatcherLinux() override;

    // On the watching run loop, after the system reported a change.
    void addressesChanged();

protected:
    void startWatching() override;
    void stopWatching() override;

private:
    class ChangeListener;
    static int changeThreadFunction(void* watcher);
    void waitForChanges();
    bool drain() const;
    // Waits on the wake pipe alone, at most so long; true when the watcher is stopping.
    bool woken(int milliseconds) const;

    // The pause after a failing wait, before the next.
    static constexpr int s_retryMilliseconds = 100;

    int m_addressCount = 0;
    int m_netlink = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    NyxSharedPtr<NyxThread> m_thread;
    NyxSharedPtr<ChangeListener> m_changeListener;
};
