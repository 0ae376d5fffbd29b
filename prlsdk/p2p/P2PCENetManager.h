#pragma once
// One poll thread for one owner of network work: it waits for readiness on the owner's sockets and
// a wake-up descriptor, hands each readiness to its socket, and runs one-shot timers on the common
// library's interval clock. Every socket callback and every timer callback runs on that thread, one
// at a time, with the manager's recursive lock held. The wait is one level-triggered epoll set that
// holds each socket from its startProcessing until it is dropped.

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sys/epoll.h>

#include "orvcl/net/socket.h"
#include "orvcl/pod.h"
#include "orvcl/sys/mutex.h"
#include "orvcl/sys/thread.h"
#include "prlsdk/p2p/P2PCESocketImp_NSPR.h"

class P2PCENetManager {
public:
    enum NetType : int { TCP = 1, UDP = 2 };

    // Throws orvcl::exception "Failed to create pollable socket" when the wake-up descriptor
    // cannot be made; no thread is started then.
    explicit P2PCENetManager(tag_pod_thread_priority priority);
    virtual ~P2PCENetManager();
    P2PCENetManager(const P2PCENetManager&) = delete;
    P2PCENetManager& operator=(const P2PCENetManager&) = delete;

    // The socket joins the poll at once. A socket without descriptor is ignored.
    void startProcessing(P2PCESocketImp_NSPR* socket);
    // Shuts the socket down; the poll thread drops it soon after and gives it event 4 (closed).
    // False when the socket is not registered.
    bool stopProcessing(P2PCESocketImp_NSPR* socket);
    // Waits until the poll thread has dropped the socket, so that its owner may destroy it. True
    // at once for a socket that is not registered, and after shutdown (the socket is forgotten
    // then); false on the poll thread itself (which drops it once the running callback has
    // returned) and when the time ran out.
    bool waitUntilDropped(P2PCESocketImp_NSPR* socket, int timeout_ms = -1);
    // Takes the socket out of the poll at once, without event 4: for an owner that destroys it
    // inside one of this manager's callbacks, where waiting for the drop is not possible.
    void forget(P2PCESocketImp_NSPR* socket);
    // The longest timer interval, in milliseconds: deadlines are told from the past by a signed
    // 32-bit difference, so a longer one would be due at once.
    static constexpr std::uint32_t maxInterval = INT32_MAX;
    // Seconds as a timer interval, clamped to maxInterval.
    static std::uint32_t secondsToInterval(unsigned seconds);
    // Arms (or re-arms) the timer to fire once, interval milliseconds from now (at most
    // maxInterval).
    void startTimer(std::uint32_t interval, P2PCETimer* timer);
    // After it returns the timer does not fire, and its callback is not running on another thread.
    void stopTimer(P2PCETimer* timer);
    // Ends the poll loop and waits for the thread; not on the poll thread itself.
    void shutdown();

    // A new socket of that type and mode, owned by the caller; null when it cannot be initialized.
    P2PCESocketImp_NSPR* create(NetType type, bool nonBlocking);
    void release(P2PCESocketImp_NSPR* socket);

    // The lock that every callback of this manager runs under. An owner takes it to work on
    // state that its callbacks share, as if it ran on the poll thread.
    orvcl::sys::mutex& lock() { return m_lock; }

    bool onPollThread() const { return std::this_thread::get_id() == m_pollThreadId.load(); }

private:
    // A socket in the epoll set. The serial is the key that the set reports readiness under: it is
    // never used twice, so readiness of a socket dropped (or replaced under the same handle) in the
    // same batch finds no registration and is not delivered.
    struct Registration {
        P2PCESocketImp_NSPR* socket;
        std::uint64_t serial;
        std::uint32_t interest;
    };
    using Sockets = std::map<orvnet::socket::_FileDesc*, Registration>;
    using Timers = std::map<P2PCETimer*, std::uint32_t>;
    // A readiness of one batch: the registration's handle and serial, and the poll flags.
    struct Ready {
        orvnet::socket::_FileDesc* descriptor;
        std::uint64_t serial;
        int flags;
    };

    static void thread_func(P2PCENetManager* manager);
    void process();
    bool wakeDescriptorMissing(const char* function) const;
    void wake();
    bool watch(orvnet::socket::_FileDesc* descriptor, Registration& registration);
    void unwatch(Sockets::iterator entry);
    // The socket no longer names this manager: its close does not come here any more.
    void disown(P2PCESocketImp_NSPR& socket);
    void dropShutDownSockets();
    void notifyDropped();
    void updateInterests();
    int pollTimeout(const Timers& timers) const;
    bool collectReady(int count);
    void dispatch();
    void sweepTimers(Timers& copy);
    bool registered(const P2PCESocketImp_NSPR* socket) const;

    Timers m_timers;
    Sockets m_sockets;
    orvcl::sys::mutex m_lock{""};
    bool m_running = false;
    orvnet::socket::_FileDesc* m_wakeup = nullptr;
    int m_epoll = -1;
    // Serial to handle of every registration; serial 0 is the wake-up descriptor.
    std::unordered_map<std::uint64_t, orvnet::socket::_FileDesc*> m_serials;
    std::uint64_t m_nextSerial = 1;
    // The socket that is hearing of its removal from the poll, until it is released.
    P2PCESocketImp_NSPR* m_removing = nullptr;
    std::shared_ptr<orvcl::sys::thread_functor> m_thread;
    std::atomic<bool> m_changed{false};
    std::atomic<bool> m_pollEnded{false};
    std::atomic<std::thread::id> m_pollThreadId{};
    // The poll thread's own: the batch that epoll gave and the readiness sorted out of it.
    std::vector<epoll_event> m_events;
    std::vector<Ready> m_ready;

    // Signalled after every pass that dropped sockets.
    std::mutex m_dropLock;
    std::condition_variable m_dropped;
    std::uint64_t m_drops = 0;
};
