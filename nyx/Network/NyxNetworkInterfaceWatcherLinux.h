#pragma once
// The watcher on Linux: the addresses come from an rtnetlink dump, and changes from an rtnetlink socket
// subscribed to IPv4 address changes. A thread of its own waits on that socket and posts each
// burst of changes to a listener on the run loop that started watching; the addresses are read
// and the listeners notified there. Between watchings the thread and its socket stay, with no
// listener to post to, so that a session that ends and the next that begins do not each pay for
// a thread; the watcher's destruction ends them.

#include "nyx/Network/NyxNetworkInterfaceWatcher.h"

#include <atomic>
#include <mutex>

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
    // Ends the change thread and closes its descriptors.
    void closeChangeThread();
    void setChangeListener(NyxSharedPtr<ChangeListener> listener);

    int m_addressCount = 0;
    int m_netlink = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    NyxSharedPtr<NyxThread> m_thread;
    std::atomic<bool> m_changeThreadEnded{false};
    std::atomic<bool> m_addressCountStale{false};  // the change thread saw a change while no one listened
    std::mutex m_changeListenerMutex;  // the change thread reads the listener while watching starts and stops
    NyxSharedPtr<ChangeListener> m_changeListener;  // null while not watching
};
