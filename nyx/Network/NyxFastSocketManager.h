#pragma once
// The socket thread: one thread of the library waits on an edge-triggered epoll set, in which each
// non-blocking socket is entered once, and posts "SE.read", "SE.write" and "SE.error" from the
// socket to its listener. Once it has reported a kind of readiness it reports that kind no more
// until the owner has used the socket (read, accepted or written), which the socket tells it
// through its use callback: a use that may have left the kind ready is answered by the event
// again, posted from the owner's own thread; a use that ended at would-block leaves the kind to
// the next edge, so nothing is ever re-armed and the thread only wakes for new readiness.

#include <sys/epoll.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "nyx/Network/NyxSocketImp_NSPR.h"
#include "nyx/Threads/NyxMutex.h"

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

    virtual ~NyxFastSocketManager();

    // The socket must be a NyxSocketImp_NSPR with a descriptor. Nothing without a manager.
    static void addSocket(NyxSharedPtr<NyxSocketImp> socket);
    // On return the thread no longer reports the socket, so its owner may close it.
    static void removeSocket(NyxSharedPtr<NyxSocketImp> socket);

    void _addSocket(NyxSharedPtr<NyxSocketImp> socket);
    void _removeSocket(NyxSharedPtr<NyxSocketImp> socket);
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
    // Enters the socket's descriptor in the epoll set, or (again: re-evaluating its readiness).
    bool enter(int operation, PRFileDesc* descriptor, std::uint64_t registration);

    // A watched socket with the number of its registration, which is what the epoll set carries:
    // an event is matched to the registration it was waited for, so it reaches no later socket on
    // the same descriptor, and the thread holds no reference while it waits.
    struct Watched {
        NyxSharedPtr<NyxSocketImp_NSPR> socket;
        std::uint64_t registration;
        unsigned int reported = 0;  // kinds reported and not used up to would-block since
        unsigned int pending = 0;   // kinds whose edge came while they were reported
        bool errorReported = false; // every kind rests until the next use of any
        bool entered = false;       // in the epoll set (not while the connect waits for its lookup)
    };
    // What one cycle found on one socket, with the reference that keeps it alive while it is posted.
    struct Readiness {
        NyxSharedPtr<NyxEventEmitter> socket;
        NyxSharedPtr<NyxObject> error;
        bool read;
        bool write;
    };

    static void post(Readiness& found);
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

    static NyxFastSocketManager* s_socketManager;
    static std::atomic<PollCall> s_poll;
    static std::atomic<WaitCall> s_wait;
};
