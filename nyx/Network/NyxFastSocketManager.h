#pragma once
// The socket thread: one thread of the library waits on an edge-triggered epoll set, in which each
// non-blocking socket is entered once, and posts "SE.read", "SE.write" and "SE.error" from the
// socket to its listener. Once it has reported a kind of readiness it reports that kind no more
// until the owner has used the socket (read, accepted or written), which the socket tells it
// through its use callback: a use that may have left the kind ready is answered by the event
// again, posted from the owner's own thread; a use that ended at would-block leaves the kind to
// the next edge, so nothing is ever re-armed and the thread only wakes for new readiness.
//
// Sockets whose events go to the main run loop while a host run loop pumps it are waited for by
// that host loop instead, entered in its own epoll set: their readiness is found by the host
// loop's one wait, on the thread that delivers their events, with the same gating, events and
// order, and no thread hop. When the main run loop leaves the host loop, they return to the
// socket thread.

#include <sys/epoll.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "nyx/Network/NyxSocketImp_NSPR.h"
#include "nyx/Threads/NyxMutex.h"

class HostRunLoop;
class NyxThread;

class NyxFastSocketManager {
public:
    // The two system calls of the cycle: the wait on the epoll set (as epoll_wait) and the clearing
    // of the wake-up descriptor (0 on success, else -1 with errno). Tests replace them to make them
    // fail; null restores the system's.
    using PollCall = int (*)(int epoll, epoll_event* events, int capacity, int milliseconds);
    using WaitCall = int (*)(int wakeUp);
    static void setPollCall(PollCall call);
    static void setWaitCall(WaitCall call);

    static constexpr int s_wakeUpRecreations = 5;

    // Whether sockets of the main run loop are waited for by the host loop that pumps it (the
    // default) or by the socket thread; applies to sockets entered from then on.
    static void setHostLoopWaits(bool waits);
    // The main run loop is now pumped by the given host loop (true), or no longer (false).
    static void mainRunLoopHosted(std::shared_ptr<HostRunLoop> const& loop, bool hosted);

    virtual ~NyxFastSocketManager();

    // The socket must be a NyxSocketImp_NSPR with a descriptor. Nothing without a manager.
    static void addSocket(NyxSharedPtr<NyxSocketImp> socket);
    // On return the thread no longer reports the socket, so its owner may close it. A socket that
    // its owner closes next is left in its epoll set: closing the descriptor takes it out.
    enum Removal { StaysOpen, ClosedNext };
    static void removeSocket(NyxSharedPtr<NyxSocketImp> socket, Removal removal = StaysOpen);

    void _addSocket(NyxSharedPtr<NyxSocketImp> socket);
    void _removeSocket(NyxSharedPtr<NyxSocketImp> socket, Removal removal);
    void _start();
    void _stop();

    static void socketUsedCallback(void* manager, void* descriptor, NyxSocketImp_NSPR::callType use, bool more);
    static int socketThreadFunction(void* manager);

    static void nyxInternalInit();
    static void nyxInternalDestroy(int join);
    static void stopAtExit();

private:
    NyxFastSocketManager();
    // One cycle: wait, then post what it found. False when the thread is to end.
    bool pollOnce();
    // After the wake-up could not be cleared: makes a new one, at most five times in the thread's
    // life. Beyond that, or when none can be made, every socket learns of it through "SE.error" and
    // the thread ends (false); the next addSocket starts a new one.
    bool recreateWakeUp();
    bool openWakeUp();
    void closeWakeUp();
    void setWakeUp();
    void unregisterCallbacks();
    // Enters the socket's descriptor in its epoll set, or again (re-evaluating its readiness); a
    // descriptor still in the set, as one removed for a close that did not follow is, is entered again.
    struct Watched;
    bool enter(int operation, PRFileDesc* descriptor, Watched const& watched);
    struct Readiness;
    // Enters a socket first; true when `found` holds a connect's ending to report now.
    bool enterFirst(PRFileDesc* descriptor, Watched& watched, Readiness& found);
    void leave(PRFileDesc* descriptor, Watched const& watched);
    // The epoll set that waits for a socket entered now.
    int setFor(NyxSocketImp_NSPR const& socket) const;
    // The host loop's pass: posts what its wait found ready on our sockets.
    void harvestHostSet(epoll_event const* events, int ready);
    void hostedBy(std::shared_ptr<HostRunLoop> const& loop, bool hosted);
    // Enters the sockets of one epoll set in another; true when there were any.
    bool moveSockets(int from, int to);

    // A watched socket with the number of its registration, which is what an epoll set carries:
    // an event is matched to the registration it was waited for, so it reaches no later socket on
    // the same descriptor, and the thread holds no reference while it waits.
    struct Watched {
        NyxSharedPtr<NyxSocketImp_NSPR> socket;
        std::uint64_t registration;
        unsigned int reported = 0;  // kinds reported and not used up to would-block since
        unsigned int pending = 0;   // kinds whose edge came while they were reported
        unsigned int enteredReady = 0;  // kinds reported as the socket was entered, which the set repeats
        bool errorReported = false; // every kind rests until the next use of any
        bool peerEnded = false;     // the peer's end of sending has been seen: no later edge comes
        bool entered = false;       // in the epoll set (not while the connect waits for its lookup)
        int set = -1;               // the epoll set: the thread's or the host loop's
    };
    // What one cycle found on one socket, with the reference that keeps it alive while it is posted.
    struct Readiness {
        NyxSharedPtr<NyxEventEmitter> socket;
        NyxSharedPtr<NyxObject> error;
        bool read;
        bool write;
    };

    // Examines what a wait found, with the lock held, into `found`; true when it woke the thread.
    bool collect(epoll_event const* events, int ready, std::vector<Readiness>& found);
    static void post(Readiness& found);
    // After a use of a reported kind: true when `again` holds the kind to report again.
    bool reportedAgain(PRFileDesc* descriptor, Watched& watched, unsigned int kind, bool more, Readiness& again);
    // The kinds of the event that are reported now; the others are noted as pending.
    bool examine(Watched& watched, std::uint32_t events, Readiness& found);
    void used(PRFileDesc* descriptor, unsigned int kind, bool more);

    std::map<PRFileDesc*, Watched> m_sockets;
    std::map<std::uint64_t, PRFileDesc*> m_registered;
    NyxSharedPtr<NyxMutex> m_mutex;
    int m_running = 0;
    std::uint64_t m_registrations = 0;
    int m_epoll = -1;
    // The thread alone uses these, kept from cycle to cycle so that a cycle allocates nothing.
    std::vector<epoll_event> m_events;
    std::vector<Readiness> m_found;
    NyxSharedPtr<NyxThread> m_thread;
    bool m_threadEnded = false;  // the thread left its loop by itself and waits to be joined
    int m_wakeUpFailures = 0;
    unsigned int m_pollFailureDelay = 0;  // milliseconds to pause after a failed wait
    int m_wakeUp = -1;                    // an eventfd, entered with registration 0
    int m_hostSet = -1;                   // the host loop's epoll set, while there is one
    std::shared_ptr<HostRunLoop> m_hostLoop;  // the host loop that pumps the main run loop, or none
    bool m_hostLoopWaits = true;

    static NyxFastSocketManager* s_socketManager;
    static std::atomic<PollCall> s_poll;
    static std::atomic<WaitCall> s_wait;
};
