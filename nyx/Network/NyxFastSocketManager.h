#pragma once
// The socket thread: one thread of the library polls every non-blocking socket and posts
// "SE.read", "SE.write" and "SE.error" from the socket to its listener. Once it has reported a
// kind of readiness it stops polling the socket for that kind until the owner has used the socket
// (read, accepted or written), which the socket tells it through its use callback.

#include <prio.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "nyx/Network/NyxSocketImp_NSPR.h"
#include "nyx/Threads/NyxMutex.h"

class NyxThread;

// The wake-up event of the poll: a descriptor that is readable while it is set.
namespace nyx_nspr_hack {
PRFileDesc* NYX_NewPollableEvent();
PRStatus NYX_DestroyPollableEvent(PRFileDesc* event);
PRStatus NYX_SetPollableEvent(PRFileDesc* event);
PRStatus NYX_WaitForPollableEvent(PRFileDesc* event);
}  // namespace nyx_nspr_hack

class NyxFastSocketManager {
public:
    // The two system calls of the poll cycle. Tests replace them to make them fail; production
    // code keeps NSPR's.
    using PollCall = PRInt32 (*)(PRPollDesc* entries, PRIntn count, PRIntervalTime limit);
    using WaitCall = PRStatus (*)(PRFileDesc* event);
    // Null restores NSPR's call.
    static void setPollCall(PollCall call);
    static void setWaitCall(WaitCall call);

    static constexpr unsigned int s_errorReported = 4294967295u;  // every kind gated after an error
    static constexpr int s_wakeUpRecreations = 5;

    virtual ~NyxFastSocketManager();

    // The socket must be a NyxSocketImp_NSPR with a descriptor. Nothing without a manager.
    static void addSocket(NyxSharedPtr<NyxSocketImp> socket);
    // On return the thread no longer polls the socket's descriptor, so its owner may close it.
    static void removeSocket(NyxSharedPtr<NyxSocketImp> socket);

    void _addSocket(NyxSharedPtr<NyxSocketImp> socket);
    void _removeSocket(NyxSharedPtr<NyxSocketImp> socket);
    void _start();
    void _stop();

    static void socketUsedCallback(void* manager, void* descriptor, NyxSocketImp_NSPR::callType use);
    void recordOutstandingEvents(void* descriptor, unsigned int kinds);
    static int socketThreadFunction(void* manager);

    static void nyxInternalInit();
    static void nyxInternalDestroy(int join);

private:
    NyxFastSocketManager();
    // One cycle: poll, then post what it found. False when the thread is to end.
    bool pollOnce();
    // After the wake-up event could not be cleared: makes a new one, at most five times in the
    // thread's life. Beyond that, or when none can be made, every socket learns of it through
    // "SE.error" and the thread ends (false); the next addSocket starts a new one.
    bool recreateWakeUp();
    void setWakeUp();
    void unregisterCallbacks();

    // A watched socket with the number of its registration: a poll's results are matched to the
    // registration they were polled for, so they reach no later socket on the same descriptor, and
    // the poll takes no reference to every socket on each cycle.
    struct Watched {
        NyxSharedPtr<NyxSocketImp_NSPR> socket;
        std::uint64_t registration;
    };
    // What one poll found on one socket, with the reference that keeps it alive while it is posted.
    struct Readiness {
        NyxSharedPtr<NyxEventEmitter> socket;
        NyxSharedPtr<NyxObject> error;
        bool read;
        bool write;
    };

    static void post(Readiness& found);

    std::map<PRFileDesc*, Watched> m_sockets;
    std::map<PRFileDesc*, unsigned int> m_outstanding;
    NyxSharedPtr<NyxMutex> m_mutex;
    int m_running = 0;
    int m_polling = 0;
    std::uint64_t m_pollNumber = 0;  // counts the polls, so a remover waits for the one it saw
    std::uint64_t m_registrations = 0;
    std::vector<PRFileDesc*> m_polled;  // the descriptors of the poll under way, sorted
    // The poll's entries and the registrations they stand for, kept from cycle to cycle so that a
    // cycle allocates nothing; the socket thread alone uses them.
    std::vector<PRPollDesc> m_entries;
    std::vector<std::uint64_t> m_entryRegistrations;
    std::vector<Readiness> m_found;
    NyxSharedPtr<NyxThread> m_thread;
    bool m_threadEnded = false;  // the thread left its loop by itself and waits to be joined
    int m_wakeUpFailures = 0;
    unsigned int m_pollFailureDelay = 0;  // milliseconds to pause after a failed poll
    PRFileDesc* m_wakeUp = nullptr;

    static NyxFastSocketManager* s_socketManager;
    static std::atomic<PollCall> s_poll;
    static std::atomic<WaitCall> s_wait;
};
