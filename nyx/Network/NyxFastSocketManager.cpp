#include "nyx/Network/NyxFastSocketManager.h"

#include <private/pprio.h>
#include <prerror.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "nyx/Errors/NyxErrorEx.h"
#include "nyx/Events/NyxApplication.h"
#include "nyx/Events/NyxEvent.h"
#include "nyx/Log/NyxLogNamedLogger.h"
#include "nyx/Network/NyxNetworkSupport.h"
#include "nyx/Threads/NyxThread.h"
#include "platform/hostrunloop/HostRunLoop.h"

namespace {

// Never destroyed: threads still running while the process exits may log.
NyxLogNamedLogger& g_logger = *new NyxLogNamedLogger("nyx/Network/NyxFastSocketManager.cpp");

constexpr unsigned int ReadKind = 1;
constexpr unsigned int WriteKind = 2;
constexpr unsigned int s_longestPollPause = 200;  // milliseconds
constexpr int s_eventsPerCycle = 64;
constexpr std::uint64_t s_wakeUpRegistration = 0;  // sockets are numbered from 1

NyxSharedPtr<NyxObject> managerFailure(PRErrorCode nsprError, int osError = 0)
{
    NyxErrorEx error(NyxCommonErrors::FND_netSocketManagerFailure);
    error.setNsprErrorCode(nsprError);
    if (osError)
        error.setNativeErrorCode(osError);
    return NyxSharedPtr<NyxObject>(new NyxEventDataHolder<NyxErrorEx>(error));
}

// A wake-up that is already clear counts as cleared.
int clearWakeUp(int wakeUp)
{
    std::uint64_t count;
    return ::read(wakeUp, &count, sizeof count) == sizeof count || errno == EAGAIN ? 0 : -1;
}

}  // namespace

NyxFastSocketManager* NyxFastSocketManager::s_socketManager = nullptr;
std::atomic<NyxFastSocketManager::PollCall> NyxFastSocketManager::s_poll{&::epoll_wait};
std::atomic<NyxFastSocketManager::WaitCall> NyxFastSocketManager::s_wait{&clearWakeUp};

void NyxFastSocketManager::setPollCall(PollCall call) { s_poll = call ? call : &::epoll_wait; }

void NyxFastSocketManager::setWaitCall(WaitCall call) { s_wait = call ? call : &clearWakeUp; }

NyxFastSocketManager::NyxFastSocketManager()
    : m_mutex(new NyxMutex), m_epoll(::epoll_create1(EPOLL_CLOEXEC)), m_events(s_eventsPerCycle)
{
    openWakeUp();
}

NyxFastSocketManager::~NyxFastSocketManager()
{
    if (m_hostLoop)
        m_hostLoop->clearEventHandler();
    _stop();
    closeWakeUp();
    if (m_epoll >= 0)
        ::close(m_epoll);
}

void NyxFastSocketManager::setHostLoopWaits(bool waits)
{
    if (!s_socketManager)
        return;
    NyxMutex::Scope lock(*s_socketManager->m_mutex);
    s_socketManager->m_hostLoopWaits = waits;
}

void NyxFastSocketManager::mainRunLoopHosted(std::shared_ptr<HostRunLoop> const& loop, bool hosted)
{
    if (s_socketManager && loop)
        s_socketManager->hostedBy(loop, hosted);
}

// A new host loop takes over the sockets of the one before, which are entered in its set. When
// the host loop that waits leaves, its sockets are entered in the thread's set, which reports what
// is ready on them from then on; either way the entering reports what is ready on a socket at
// once, and the gating keeps a kind that was reported and not yet used from being reported twice.
void NyxFastSocketManager::hostedBy(std::shared_ptr<HostRunLoop> const& loop, bool hosted)
{
    NyxMutex::Scope lock(*m_mutex);
    if (hosted == (m_hostLoop == loop))
        return;
    int const left = m_hostSet;
    if (m_hostLoop)
        m_hostLoop->clearEventHandler();
    m_hostLoop.reset();
    m_hostSet = -1;
    if (hosted && loop->setEventHandler([](epoll_event const* events, int count) {
            if (s_socketManager)
                s_socketManager->harvestHostSet(events, count);
        })) {
        m_hostLoop = loop;
        m_hostSet = loop->fileDescriptor();
    }
    if (left >= 0 && moveSockets(left, m_hostSet >= 0 ? m_hostSet : m_epoll) && m_hostSet < 0)
        _start();
}

bool NyxFastSocketManager::moveSockets(int from, int to)
{
    bool moved = false;
    for (auto& [descriptor, watched] : m_sockets) {
        if (watched.set != from)
            continue;
        if (watched.entered)
            leave(descriptor, watched);
        watched.set = to;
        if (watched.entered)
            watched.entered = enter(EPOLL_CTL_ADD, descriptor, watched);
        moved = true;
    }
    return moved;
}

int NyxFastSocketManager::setFor(NyxSocketImp_NSPR const& socket) const
{
    return m_hostLoop && m_hostLoopWaits && socket.targetThreadId() == 0 ? m_hostSet : m_epoll;
}

void NyxFastSocketManager::addSocket(NyxSharedPtr<NyxSocketImp> socket)
{
    if (s_socketManager)
        s_socketManager->_addSocket(socket);
}

void NyxFastSocketManager::removeSocket(NyxSharedPtr<NyxSocketImp> socket, Removal removal)
{
    if (s_socketManager)
        s_socketManager->_removeSocket(socket, removal);
}

bool NyxFastSocketManager::enter(int operation, PRFileDesc* descriptor, Watched const& watched)
{
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    event.data.u64 = watched.registration;
    int const native = PR_FileDesc2NativeHandle(descriptor);
    if (::epoll_ctl(watched.set, operation, native, &event) == 0)
        return true;
    return operation == EPOLL_CTL_ADD && errno == EEXIST && ::epoll_ctl(watched.set, EPOLL_CTL_MOD, native, &event) == 0;
}

// A non-blocking connect has often ended by the time the socket is entered (on loopback it has
// when connect returns): one that ended cleanly is reported now, as the set's first report would
// report it, rather than a pass later; that first report, which repeats it, is then dropped. A
// connect that failed or still waits is left to the set.
bool NyxFastSocketManager::enterFirst(PRFileDesc* descriptor, Watched& watched, Readiness& found)
{
    watched.entered = enter(EPOLL_CTL_ADD, descriptor, watched);
    if (!watched.entered || !watched.socket->connectInProgress())
        return false;
    pollfd now{PR_FileDesc2NativeHandle(descriptor), POLLIN | POLLOUT | POLLRDHUP, 0};
    if (::poll(&now, 1, 0) != 1 || !(now.revents & POLLOUT) || (now.revents & (POLLERR | POLLHUP)))
        return false;
    // poll's flags are epoll's.
    examine(watched, std::uint32_t(now.revents), found);
    watched.enteredReady = watched.reported;
    found.socket = NyxSharedPtr<NyxEventEmitter>(watched.socket.get());
    return true;
}

void NyxFastSocketManager::leave(PRFileDesc* descriptor, Watched const& watched)
{
    ::epoll_ctl(watched.set, EPOLL_CTL_DEL, PR_FileDesc2NativeHandle(descriptor), nullptr);
}

void NyxFastSocketManager::_addSocket(NyxSharedPtr<NyxSocketImp> socket)
{
    NyxSharedPtr<NyxSocketImp_NSPR> socketImp = socket.dynamicCast<NyxSocketImp_NSPR>();
    PRFileDesc* descriptor = socketImp ? socketImp->rawSocket() : nullptr;
    if (!descriptor)
        return;
    Readiness found{NyxSharedPtr<NyxEventEmitter>(), NyxSharedPtr<NyxObject>(), false, false};
    bool connected = false;
    {
        NyxMutex::Scope lock(*m_mutex);
        int const set = setFor(*socketImp);
        if (set == m_epoll)
            _start();
        Watched& watched = m_sockets[descriptor];
        if (watched.socket == socketImp)
            return;  // entered once
        if (watched.socket) {
            // A socket closed without being removed left its entry to the descriptor's next owner.
            if (watched.entered)
                leave(descriptor, watched);
            m_registered.erase(watched.registration);
        }
        watched = Watched{socketImp, ++m_registrations};
        watched.set = set;
        m_registered[watched.registration] = descriptor;
        // The callback is in place before the lookup's state is read: a lookup that ends on another
        // thread right after the read finds it and has the socket entered. While the connect waits
        // for its lookup the socket stays out of the set: an unconnected socket is writable.
        socketImp->registerCallback(&socketUsedCallback, this);
        if (!socketImp->isResolving())
            connected = enterFirst(descriptor, watched, found);
    }
    if (connected)
        post(found);
}

// The thread examines a socket only under the lock and finds it by its registration, so once the
// entry is gone no event of the set, taken before or after, can reach the socket or a new socket
// that reuses the descriptor; the set itself holds only the native descriptor.
void NyxFastSocketManager::_removeSocket(NyxSharedPtr<NyxSocketImp> socket, Removal removal)
{
    NyxSharedPtr<NyxSocketImp_NSPR> socketImp = socket.dynamicCast<NyxSocketImp_NSPR>();
    if (!socketImp)
        return;
    NyxMutex::Scope lock(*m_mutex);
    auto entry = m_sockets.find(socketImp->rawSocket());
    if (entry != m_sockets.end() && entry->second.socket == socketImp) {
        if (entry->second.entered && removal == StaysOpen)
            leave(entry->first, entry->second);
        m_registered.erase(entry->second.registration);
        m_sockets.erase(entry);
    }
    socketImp->registerCallback(nullptr, nullptr);
}

void NyxFastSocketManager::_start()
{
    NyxMutex::Scope lock(*m_mutex);
    if (m_thread && m_threadEnded) {
        // The thread ended by itself after a wake-up failure and takes no lock any more.
        m_thread->join();
        m_thread.reset();
    }
    if (m_wakeUp < 0)
        openWakeUp();
    if (m_thread || m_wakeUp < 0)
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

// Level-triggered, unlike the sockets: it stays ready until the thread clears it.
bool NyxFastSocketManager::openWakeUp()
{
    if (m_epoll < 0)
        return false;
    m_wakeUp = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = s_wakeUpRegistration;
    if (m_wakeUp >= 0 && ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wakeUp, &event) != 0)
        closeWakeUp();
    return m_wakeUp >= 0;
}

void NyxFastSocketManager::closeWakeUp()
{
    if (m_wakeUp < 0)
        return;
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_wakeUp, nullptr);
    ::close(m_wakeUp);
    m_wakeUp = -1;
}

void NyxFastSocketManager::setWakeUp()
{
    std::uint64_t one = 1;
    if (m_wakeUp >= 0 && ::write(m_wakeUp, &one, sizeof one) != sizeof one)
        nyx_net::debug(g_logger, "setting the wake-up failed with error %d", errno);
}

void NyxFastSocketManager::socketUsedCallback(void* data, void* descriptor, NyxSocketImp_NSPR::callType use, bool more)
{
    static_cast<NyxFastSocketManager*>(data)->used(static_cast<PRFileDesc*>(descriptor),
                                                   use == NyxSocketImp_NSPR::Write ? WriteKind : ReadKind, more);
}

// A reported kind that the use may have left ready (or whose edge came meanwhile) is reported again
// from here; one that the use took to would-block waits for its next edge. After an error every
// kind waits for the first use, which has the set look at the socket afresh.
void NyxFastSocketManager::used(PRFileDesc* descriptor, unsigned int kind, bool more)
{
    Readiness again{NyxSharedPtr<NyxEventEmitter>(), NyxSharedPtr<NyxObject>(), false, false};
    {
        NyxMutex::Scope lock(*m_mutex);
        auto entry = m_sockets.find(descriptor);
        if (entry == m_sockets.end())
            return;
        Watched& watched = entry->second;
        if (!watched.entered) {
            // The connect has started after its lookup: the socket's readiness counts from now.
            if (watched.socket->isResolving() || !enterFirst(descriptor, watched, again))
                return;
        } else if (!reportedAgain(descriptor, watched, kind, more, again)) {
            return;
        }
    }
    post(again);
}

bool NyxFastSocketManager::reportedAgain(PRFileDesc* descriptor, Watched& watched, unsigned int kind, bool more,
                                         Readiness& again)
{
    if (watched.errorReported) {
        watched.errorReported = false;
        watched.reported = watched.pending = 0;
        enter(EPOLL_CTL_MOD, descriptor, watched);
        return false;
    }
    if (!(watched.reported & kind))
        return false;
    // Once the peer has ended, a short read leaves its end to be read, and no edge will say so.
    if (kind == ReadKind && watched.peerEnded)
        more = true;
    if (!more && !(watched.pending & kind)) {
        watched.reported &= ~kind;
        return false;
    }
    watched.pending &= ~kind;
    again.socket = NyxSharedPtr<NyxEventEmitter>(watched.socket.get());
    again.read = kind == ReadKind;
    again.write = kind == WriteKind;
    return true;
}

bool NyxFastSocketManager::examine(Watched& watched, std::uint32_t events, Readiness& found)
{
    unsigned int kinds = (events & (EPOLLIN | EPOLLRDHUP) ? ReadKind : 0) | (events & EPOLLOUT ? WriteKind : 0);
    kinds &= ~(watched.enteredReady & watched.reported);
    watched.enteredReady = 0;
    if (events & (EPOLLRDHUP | EPOLLHUP))
        watched.peerEnded = true;
    // A connecting socket turns writable without an error or a hang-up only once it is connected.
    if ((events & EPOLLOUT) && !(events & (EPOLLERR | EPOLLHUP)))
        watched.socket->noteWritable();
    if (watched.errorReported) {
        watched.pending |= kinds;
        return false;
    }
    unsigned int fresh = kinds & ~watched.reported;
    watched.pending |= kinds & watched.reported;
    watched.reported |= kinds;
    if (events & EPOLLERR) {
        watched.errorReported = true;
        found.error = managerFailure(PR_GetError());
    }
    found.read = fresh & ReadKind;
    found.write = fresh & WriteKind;
    // A hang-up alone asks for nothing: the readiness that comes with it is reported.
    return found.error || fresh;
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
        if (!m_running || m_wakeUp < 0)
            return false;
    }

    int ready = s_poll.load()(m_epoll, m_events.data(), static_cast<int>(m_events.size()), -1);
    int pollError = ready < 0 ? errno : 0;

    m_found.clear();
    bool const wokenUp = ready > 0 && collect(m_events.data(), ready, m_found);

    if (ready < 0 && pollError != EINTR) {
        // A failed wait is not retried at once: pauses that double up to a fifth of a second keep
        // a lasting failure from spinning a core.
        m_pollFailureDelay = m_pollFailureDelay ? std::min(2 * m_pollFailureDelay, s_longestPollPause) : 1;
        nyx_net::debug(g_logger, "poll failed with error %d; pausing %u ms", pollError, m_pollFailureDelay);
        PR_Sleep(PR_MillisecondsToInterval(m_pollFailureDelay));
    } else if (ready >= 0) {
        m_pollFailureDelay = 0;
    }

    for (Readiness& found : m_found)
        post(found);
    m_found.clear();

    if (!wokenUp)
        return true;
    {
        NyxMutex::Scope lock(*m_mutex);
        if (!m_running)
            return false;
    }
    return s_wait.load()(m_wakeUp) == 0 || recreateWakeUp();
}

bool NyxFastSocketManager::collect(epoll_event const* events, int ready, std::vector<Readiness>& collected)
{
    bool wokenUp = false;
    NyxMutex::Scope lock(*m_mutex);
    for (int i = 0; i < ready; ++i) {
        std::uint64_t registration = events[i].data.u64;
        if (registration == s_wakeUpRegistration) {
            wokenUp = true;
            continue;
        }
        auto descriptor = m_registered.find(registration);
        if (descriptor == m_registered.end())
            continue;
        Watched& watched = m_sockets.at(descriptor->second);
        Readiness found{NyxSharedPtr<NyxEventEmitter>(), NyxSharedPtr<NyxObject>(), false, false};
        if (!examine(watched, events[i].events, found))
            continue;
        found.socket = NyxSharedPtr<NyxEventEmitter>(watched.socket.get());
        collected.push_back(std::move(found));
    }
    return wokenUp;
}

// Runs on the host loop's thread with what its wait found on our sockets, and posts to the main
// run loop's queue as the socket thread would; the host loop performs that queue later in the
// same pass.
void NyxFastSocketManager::harvestHostSet(epoll_event const* events, int ready)
{
    thread_local std::vector<Readiness> collected;  // kept from pass to pass, empty between them
    collect(events, ready, collected);
    for (Readiness& found : collected)
        post(found);
    collected.clear();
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
    int osError = errno;
    std::vector<NyxSharedPtr<NyxSocketImp_NSPR>> failed;
    {
        NyxMutex::Scope lock(*m_mutex);
        if (m_wakeUpFailures < s_wakeUpRecreations) {
            ++m_wakeUpFailures;
            nyx_net::debug(
                g_logger, "NYX_WaitForPollableEvent error detected; recreating pollable event %d", m_wakeUpFailures);
            closeWakeUp();
            if (openWakeUp())
                return true;
        }
        nyx_net::debug(g_logger, "NYX_WaitForPollableEvent error detected; reporting the failure to every socket");
        for (auto& [descriptor, watched] : m_sockets) {
            if (watched.set != m_epoll)
                continue;  // the host loop waits for it
            watched.errorReported = true;
            failed.push_back(watched.socket);
        }
        closeWakeUp();
        m_running = 0;
        m_threadEnded = true;
    }
    for (auto const& socket : failed)
        socket->postEvent(SE_Error, managerFailure(PR_IO_ERROR, osError), 0);
    return false;
}

void NyxFastSocketManager::nyxInternalInit()
{
    // The thread posts through objects of static life (the application's monitor among them),
    // which the exit destroys after running the handlers registered later than they were made:
    // a process that ends without unloading the library ends the thread before them.
    static bool const stopsAtExit = std::atexit(&stopAtExit) == 0;
    (void)stopsAtExit;
    if (!s_socketManager)
        s_socketManager = new NyxFastSocketManager;
}

void NyxFastSocketManager::stopAtExit()
{
    if (s_socketManager)
        s_socketManager->_stop();
}

void NyxFastSocketManager::nyxInternalDestroy(int)
{
    if (!s_socketManager)
        return;
    s_socketManager->_stop();
    delete s_socketManager;
    s_socketManager = nullptr;
}
