#include "nyx/Network/NyxFastSocketManager.h"

#include <prerror.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "nyx/Errors/NyxErrorEx.h"
#include "nyx/Events/NyxApplication.h"
#include "nyx/Events/NyxEvent.h"
#include "nyx/Log/NyxLogNamedLogger.h"
#include "nyx/Network/NyxNetworkSupport.h"
#include "nyx/Threads/NyxThread.h"

namespace nyx_nspr_hack {
PRFileDesc* NYX_NewPollableEvent() { return PR_NewPollableEvent(); }
PRStatus NYX_DestroyPollableEvent(PRFileDesc* event) { return PR_DestroyPollableEvent(event); }
PRStatus NYX_SetPollableEvent(PRFileDesc* event) { return PR_SetPollableEvent(event); }
PRStatus NYX_WaitForPollableEvent(PRFileDesc* event) { return PR_WaitForPollableEvent(event); }
}  // namespace nyx_nspr_hack

using namespace nyx_nspr_hack;

namespace {

// Never destroyed: threads still running while the process exits may log.
NyxLogNamedLogger& g_logger = *new NyxLogNamedLogger("nyx/Network/NyxFastSocketManager.cpp");

constexpr unsigned int ReadKind = 1;
constexpr unsigned int WriteKind = 2;
constexpr unsigned int s_longestPollPause = 200;  // milliseconds

NyxSharedPtr<NyxObject> managerFailure(PRErrorCode nsprError)
{
    NyxErrorEx error(NyxCommonErrors::FND_netSocketManagerFailure);
    error.setNsprErrorCode(nsprError);
    return NyxSharedPtr<NyxObject>(new NyxEventDataHolder<NyxErrorEx>(error));
}

}  // namespace

NyxFastSocketManager* NyxFastSocketManager::s_socketManager = nullptr;
std::atomic<NyxFastSocketManager::PollCall> NyxFastSocketManager::s_poll{&PR_Poll};
std::atomic<NyxFastSocketManager::WaitCall> NyxFastSocketManager::s_wait{&NYX_WaitForPollableEvent};

void NyxFastSocketManager::setPollCall(PollCall call) { s_poll = call ? call : &PR_Poll; }

void NyxFastSocketManager::setWaitCall(WaitCall call) { s_wait = call ? call : &NYX_WaitForPollableEvent; }

NyxFastSocketManager::NyxFastSocketManager() : m_mutex(new NyxMutex), m_wakeUp(NYX_NewPollableEvent()) {}

NyxFastSocketManager::~NyxFastSocketManager()
{
    _stop();
    if (m_wakeUp)
        NYX_DestroyPollableEvent(m_wakeUp);
}

void NyxFastSocketManager::addSocket(NyxSharedPtr<NyxSocketImp> socket)
{
    if (s_socketManager)
        s_socketManager->_addSocket(socket);
}

void NyxFastSocketManager::removeSocket(NyxSharedPtr<NyxSocketImp> socket)
{
    if (s_socketManager)
        s_socketManager->_removeSocket(socket);
}

void NyxFastSocketManager::_addSocket(NyxSharedPtr<NyxSocketImp> socket)
{
    NyxSharedPtr<NyxSocketImp_NSPR> watched = socket.dynamicCast<NyxSocketImp_NSPR>();
    if (!watched || !watched->rawSocket())
        return;
    NyxMutex::Scope lock(*m_mutex);
    _start();
    m_sockets[watched->rawSocket()] = {watched, ++m_registrations};
    // The callback is in place before the lookup's state is read: a lookup that ends on another
    // thread right after the read finds it and releases the socket for polling.
    watched->registerCallback(&socketUsedCallback, this);
    if (watched->isResolving())
        m_outstanding[watched->rawSocket()] = s_errorReported;
    // Outside a poll the thread builds its next poll from the sockets anyway.
    if (m_polling)
        setWakeUp();
}

// Waits for the end of the poll under way when that poll watches the descriptor, and not for a
// mere notification: only then can no poll touch the descriptor, and the results of that poll
// are examined before the wait ends, so none of them can be taken for a new socket that reuses
// the descriptor.
void NyxFastSocketManager::_removeSocket(NyxSharedPtr<NyxSocketImp> socket)
{
    NyxSharedPtr<NyxSocketImp_NSPR> watched = socket.dynamicCast<NyxSocketImp_NSPR>();
    if (!watched)
        return;
    NyxMutex::Scope lock(*m_mutex);
    auto entry = m_sockets.find(watched->rawSocket());
    if (entry != m_sockets.end() && entry->second.socket == watched) {
        m_sockets.erase(entry);
        m_outstanding.erase(watched->rawSocket());
    }
    watched->registerCallback(nullptr, nullptr);
    bool polled = std::binary_search(m_polled.begin(), m_polled.end(), watched->rawSocket());
    if (!m_polling || !polled || !m_wakeUp || NYX_SetPollableEvent(m_wakeUp) != PR_SUCCESS)
        return;
    std::uint64_t poll = m_pollNumber;
    while (m_polling && m_pollNumber == poll)
        m_mutex->wait();
}

void NyxFastSocketManager::_start()
{
    NyxMutex::Scope lock(*m_mutex);
    if (m_thread && m_threadEnded) {
        // The thread ended by itself after a wake-up failure and takes no lock any more.
        m_thread->join();
        m_thread.reset();
    }
    if (!m_wakeUp)
        m_wakeUp = NYX_NewPollableEvent();
    if (m_thread || !m_wakeUp)
        return;
    for (auto const& [descriptor, watched] : m_sockets)
        watched.socket->registerCallback(&socketUsedCallback, this);
    m_thread.reset(new NyxThread(&socketThreadFunction, this, "NyxSocketThread"));
    m_running = 1;
    m_threadEnded = false;
    m_wakeUpFailures = 0;
    NyxError error;
    m_thread->start(1, error);
    if (nyx_net::failed(error)) {
        m_running = 0;
        m_thread.reset();
    }
}

void NyxFastSocketManager::_stop()
{
    NyxSharedPtr<NyxThread> thread;
    {
        NyxMutex::Scope lock(*m_mutex);
        // Also without a thread: no socket may call back into a manager that is going away.
        unregisterCallbacks();
        if (!m_thread)
            return;
        m_running = 0;
        setWakeUp();
        thread.swap(m_thread);
    }
    thread->join();
}

void NyxFastSocketManager::unregisterCallbacks()
{
    for (auto const& [descriptor, watched] : m_sockets)
        watched.socket->registerCallback(nullptr, nullptr);
}

void NyxFastSocketManager::setWakeUp()
{
    if (m_wakeUp)
        NYX_SetPollableEvent(m_wakeUp);
}

// Waking the thread is needed only when a kind it had stopped polling is to be polled again, and
// only while it polls.
void NyxFastSocketManager::socketUsedCallback(void* data, void* descriptor, NyxSocketImp_NSPR::callType use)
{
    auto* manager = static_cast<NyxFastSocketManager*>(data);
    NyxMutex::Scope lock(*manager->m_mutex);
    auto entry = manager->m_outstanding.find(static_cast<PRFileDesc*>(descriptor));
    if (entry == manager->m_outstanding.end())
        return;
    switch (use) {
    case NyxSocketImp_NSPR::Accept:
    case NyxSocketImp_NSPR::Read:
        entry->second = entry->second == s_errorReported ? 0 : entry->second & ~ReadKind;
        break;
    case NyxSocketImp_NSPR::Write:
        entry->second = entry->second == s_errorReported ? 0 : entry->second & ~WriteKind;
        break;
    default:
        std::abort();
    }
    if (entry->second == 0)
        manager->m_outstanding.erase(entry);
    // Outside a poll the thread builds its next poll from the masks anyway.
    if (manager->m_polling)
        manager->setWakeUp();
}

void NyxFastSocketManager::recordOutstandingEvents(void* descriptor, unsigned int kinds)
{
    NyxMutex::Scope lock(*m_mutex);
    m_outstanding[static_cast<PRFileDesc*>(descriptor)] |= kinds;
}

int NyxFastSocketManager::socketThreadFunction(void* data)
{
    auto* manager = static_cast<NyxFastSocketManager*>(data);
    while (manager->pollOnce()) {
    }
    return 0;
}

// The thread changes the strong count of a socket only for one that is reported, and hands that
// reference to the owner's run loop with the event: the count of an object is guarded by a lock
// that the owner's thread takes too, and each change the two threads make at once costs a wait.
bool NyxFastSocketManager::pollOnce()
{
    {
        NyxMutex::Scope lock(*m_mutex);
        if (!m_running || !m_wakeUp)
            return false;
        m_entries.clear();
        m_entryRegistrations.clear();
        m_polled.clear();
        m_entries.push_back({m_wakeUp, PR_POLL_READ, 0});
        m_entryRegistrations.push_back(0);
        for (auto const& [descriptor, watched] : m_sockets) {
            auto outstanding = m_outstanding.find(descriptor);
            unsigned int gated = outstanding == m_outstanding.end() ? 0 : outstanding->second;
            PRInt16 flags = (gated & ReadKind ? 0 : PR_POLL_READ) | (gated & WriteKind ? 0 : PR_POLL_WRITE);
            // An entry that asks for nothing is left out: poll would still report its errors and
            // hang-ups, again and again.
            if (!flags)
                continue;
            m_entries.push_back({descriptor, flags, 0});
            m_entryRegistrations.push_back(watched.registration);
            // In the order of the map, that is sorted.
            m_polled.push_back(descriptor);
        }
        m_polling = 1;
        ++m_pollNumber;
    }

    PRInt32 ready = s_poll.load()(m_entries.data(), static_cast<PRIntn>(m_entries.size()), PR_INTERVAL_NO_TIMEOUT);
    PRErrorCode pollError = ready < 0 ? PR_GetError() : 0;

    m_found.clear();
    bool wokenUp = ready > 0 && (m_entries[0].out_flags & PR_POLL_READ);
    {
        NyxMutex::Scope lock(*m_mutex);
        m_polling = 0;
        for (size_t i = 1; ready > 0 && !wokenUp && i < m_entries.size(); ++i) {
            PRFileDesc* descriptor = m_entries[i].fd;
            PRInt16 flags = m_entries[i].out_flags;
            auto entry = m_sockets.find(descriptor);
            if (!flags || entry == m_sockets.end() || entry->second.registration != m_entryRegistrations[i])
                continue;
            Readiness found{NyxSharedPtr<NyxEventEmitter>(), NyxSharedPtr<NyxObject>(), false, false};
            if (flags & (PR_POLL_EXCEPT | PR_POLL_ERR | PR_POLL_NVAL)) {
                recordOutstandingEvents(descriptor, s_errorReported);
                found.error = managerFailure(PR_GetError());
            }
            if (flags & PR_POLL_READ) {
                recordOutstandingEvents(descriptor, ReadKind);
                found.read = true;
            }
            if (flags & PR_POLL_WRITE) {
                recordOutstandingEvents(descriptor, WriteKind);
                found.write = true;
            }
            // A hang-up alone asked for nothing: the socket rests until its owner uses it, which
            // it will for the readiness already reported.
            if (!found.error && !found.read && !found.write) {
                recordOutstandingEvents(descriptor, s_errorReported);
                continue;
            }
            found.socket = NyxSharedPtr<NyxEventEmitter>(entry->second.socket.get());
            m_found.push_back(std::move(found));
        }
        m_mutex->notifyAll();
    }

    if (ready < 0) {
        // A failed poll is not retried at once: pauses that double up to a fifth of a second keep
        // a lasting failure from spinning a core, and a wake-up still ends the pause's poll.
        m_pollFailureDelay = m_pollFailureDelay ? std::min(2 * m_pollFailureDelay, s_longestPollPause) : 1;
        nyx_net::debug(
            g_logger, "poll failed with NSPR error %d; pausing %u ms", static_cast<int>(pollError), m_pollFailureDelay);
        PR_Sleep(PR_MillisecondsToInterval(m_pollFailureDelay));
    } else {
        m_pollFailureDelay = 0;
    }

    if (wokenUp && s_wait.load()(m_entries[0].fd) != PR_SUCCESS && !recreateWakeUp())
        return false;

    for (Readiness& found : m_found)
        post(found);
    m_found.clear();
    return true;
}

// In the order error, read, write. The last event takes the reference along into the run loop's
// queue, which releases it on the owner's thread after delivery; the earlier ones are posted while
// the reference still keeps the socket alive.
void NyxFastSocketManager::post(Readiness& found)
{
    NyxEventEmitter* source = found.socket.get();
    char const* codes[3];
    NyxSharedPtr<NyxObject> payloads[3];
    int count = 0;
    if (found.error) {
        codes[count] = SE_Error;
        payloads[count++] = std::move(found.error);
    }
    if (found.read)
        codes[count++] = SE_Read;
    if (found.write)
        codes[count++] = SE_Write;
    for (int i = 0; i < count; ++i) {
        NyxSharedPtr<NyxEvent> event(
            new NyxEvent(NyxWeakPtr<NyxEventEmitter>(source), codes[i], std::move(payloads[i]), 0));
        if (i + 1 < count)
            source->postEvent(std::move(event));
        else
            NyxApplication::postEvent(std::move(found.socket), std::move(event));
    }
}

bool NyxFastSocketManager::recreateWakeUp()
{
    PRErrorCode nsprError = PR_GetError();
    std::vector<NyxSharedPtr<NyxSocketImp_NSPR>> failed;
    {
        NyxMutex::Scope lock(*m_mutex);
        if (m_wakeUpFailures < s_wakeUpRecreations) {
            ++m_wakeUpFailures;
            nyx_net::debug(
                g_logger, "NYX_WaitForPollableEvent error detected; recreating pollable event %d", m_wakeUpFailures);
            NYX_DestroyPollableEvent(m_wakeUp);
            m_wakeUp = NYX_NewPollableEvent();
            if (m_wakeUp)
                return true;
        }
        nyx_net::debug(g_logger, "NYX_WaitForPollableEvent error detected; reporting the failure to every socket");
        for (auto const& [descriptor, watched] : m_sockets) {
            m_outstanding[descriptor] = s_errorReported;
            failed.push_back(watched.socket);
        }
        if (m_wakeUp)
            NYX_DestroyPollableEvent(m_wakeUp);
        m_wakeUp = nullptr;
        m_running = 0;
        m_threadEnded = true;
    }
    for (auto const& socket : failed)
        socket->postEvent(SE_Error, managerFailure(nsprError), 0);
    return false;
}

void NyxFastSocketManager::nyxInternalInit()
{
    if (!s_socketManager)
        s_socketManager = new NyxFastSocketManager;
}

void NyxFastSocketManager::nyxInternalDestroy(int)
{
    if (!s_socketManager)
        return;
    s_socketManager->_stop();
    delete s_socketManager;
    s_socketManager = nullptr;
}
