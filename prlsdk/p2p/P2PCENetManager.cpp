#include "prlsdk/p2p/P2PCENetManager.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <utility>

#include "orvcl/exception.h"
#include "orvcl/sys/clock.h"
#include "orvlog/orvlog.h"

namespace sock = orvnet::socket;

namespace {

// Wrap-safe: the deadline is due when it is not after now.
bool due(std::uint32_t deadline, std::uint32_t now)
{
    return static_cast<std::int32_t>(deadline - now) <= 0;
}

void ignoreBrokenPipe()
{
    ::signal(SIGPIPE, SIG_IGN);
}

// What the poll waits for on a socket: reading, and writing too while a TCP connect may complete.
std::uint32_t interestOf(const P2PCESocketImp_NSPR& socket)
{
    const int state = socket.state();
    const bool connecting = socket.type() == P2PCESocketImp_NSPR::Tcp &&
                            (state == P2PCESocketImp_NSPR::Created || state == P2PCESocketImp_NSPR::Connecting);
    return EPOLLIN | (connecting ? EPOLLOUT : 0u);
}

// The epoll readiness as the socket layer's poll flags.
int pollFlags(std::uint32_t events)
{
    int flags = 0;
    if (events & EPOLLIN)
        flags |= sock::NET_POLL_READ;
    if (events & EPOLLOUT)
        flags |= sock::NET_POLL_WRITE;
    if (events & EPOLLERR)
        flags |= sock::NET_POLL_ERR;
    if (events & EPOLLHUP)
        flags |= sock::NET_POLL_HUP;
    return flags;
}

// A datagram socket's error is one report of the network (a peer's port that was unreachable,
// say) and does not end the socket; reading it clears it, so that the level-triggered poll does
// not report it again and again.
void clearDatagramError(const P2PCESocketImp_NSPR& socket, sock::_FileDesc* descriptor)
{
    if (socket.type() == P2PCESocketImp_NSPR::Tcp)
        return;
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(sock::NativeHandle(descriptor), SOL_SOCKET, SO_ERROR, &error, &length);
}

bool control(int epoll, int operation, sock::_FileDesc* descriptor, std::uint32_t interest, std::uint64_t serial)
{
    epoll_event event{};
    event.events = interest;
    event.data.u64 = serial;
    return ::epoll_ctl(epoll, operation, sock::NativeHandle(descriptor), &event) == 0;
}

} // namespace

P2PCENetManager::P2PCENetManager(tag_pod_thread_priority priority)
{
    m_wakeup = sock::NewPollableEvent();
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (!m_wakeup || m_epoll < 0 || !control(m_epoll, EPOLL_CTL_ADD, m_wakeup, EPOLLIN, 0)) {
        P2P_ERROR("Failed to create pollable socket %x, %x", static_cast<unsigned>(sock::GetError()),
                  static_cast<unsigned>(errno));
        if (m_wakeup)
            sock::DestroyPollableEvent(std::exchange(m_wakeup, nullptr));
        if (m_epoll >= 0)
            ::close(std::exchange(m_epoll, -1));
        ORVCL_THROW_LOGGED(P2P_LOG_MODULE, "Failed to create pollable socket");
    }
    m_events.resize(16);
    m_running = true;
    m_thread = std::make_shared<orvcl::sys::thread_functor>([this] { thread_func(this); }, priority);
}

P2PCENetManager::~P2PCENetManager()
{
    if (m_thread)
        shutdown();
    if (m_wakeup)
        sock::DestroyPollableEvent(std::exchange(m_wakeup, nullptr));
    if (m_epoll >= 0)
        ::close(std::exchange(m_epoll, -1));
}

bool P2PCENetManager::wakeDescriptorMissing(const char* function) const
{
    if (m_wakeup)
        return false;
    orvlog_error(P2P_LOG_MODULE, function, "FATAL ERRROR******pollable event null********");
    return true;
}

void P2PCENetManager::wake()
{
    if (sock::SetPollableEvent(m_wakeup) != sock::NET_SUCCESS)
        P2P_ERROR("FATAL ERRROR******unable to set event");
}

P2PCESocketImp_NSPR* P2PCENetManager::create(NetType type, bool nonBlocking)
{
    if (wakeDescriptorMissing(__PRETTY_FUNCTION__))
        return nullptr;
    auto* socket = new P2PCESocketImp_NSPR;
    bool ok = true;
    socket->initialize(type, nonBlocking, ok);
    if (!ok) {
        delete socket;
        return nullptr;
    }
    return socket;
}

void P2PCENetManager::release(P2PCESocketImp_NSPR* socket)
{
    delete socket;
}

void P2PCENetManager::startProcessing(P2PCESocketImp_NSPR* socket)
{
    if (wakeDescriptorMissing(__PRETTY_FUNCTION__) || !socket)
        return;
    auto* descriptor = socket->rawSocket();
    if (!descriptor)
        return;
    std::lock_guard guard(m_lock);
    auto [entry, added] = m_sockets.emplace(descriptor, Registration{socket, 0, 0});
    if (!added) {
        if (entry->second.socket == socket) {
            // Still in the epoll set unless the socket closed its descriptor and opened another
            // under the same handle, which the set forgot on that close.
            if (!control(m_epoll, EPOLL_CTL_ADD, descriptor, entry->second.interest, entry->second.serial))
                P2P_DEBUG("startProcessing called twice for %p", static_cast<void*>(descriptor));
            return;
        }
        // Open descriptors are unique, so the earlier owner of this one has closed it without
        // leaving the set (which forgot it on that close): the handle now belongs to the new
        // socket alone.
        m_serials.erase(entry->second.serial);
        entry->second = Registration{socket, 0, 0};
    }
    if (!watch(descriptor, entry->second)) {
        P2P_ERROR("Failed to watch socket %p: %d", static_cast<void*>(descriptor), errno);
        m_sockets.erase(entry);
        return;
    }
    // The poll thread reads the new socket's interest afresh on its next turn.
    wake();
}

bool P2PCENetManager::watch(sock::_FileDesc* descriptor, Registration& registration)
{
    registration.serial = m_nextSerial++;
    registration.interest = interestOf(*registration.socket);
    if (!control(m_epoll, EPOLL_CTL_ADD, descriptor, registration.interest, registration.serial))
        return false;
    m_serials.emplace(registration.serial, descriptor);
    registration.socket->m_manager = this;
    return true;
}

void P2PCENetManager::unwatch(Sockets::iterator entry)
{
    // A socket that closed its descriptor has left the epoll set with it, and the number may
    // belong to another socket by now.
    if (entry->second.socket->rawSocket() == entry->first)
        control(m_epoll, EPOLL_CTL_DEL, entry->first, 0, 0);
    m_serials.erase(entry->second.serial);
    m_sockets.erase(entry);
}

bool P2PCENetManager::stopProcessing(P2PCESocketImp_NSPR* socket)
{
    if (wakeDescriptorMissing(__PRETTY_FUNCTION__) || !socket)
        return true;
    auto* descriptor = socket->rawSocket();
    if (!descriptor)
        return true;
    {
        std::lock_guard guard(m_lock);
        auto entry = m_sockets.find(descriptor);
        if (entry == m_sockets.end() || entry->second.socket != socket)
            return false;
        socket->shutdown();
        m_changed = true;
    }
    wake();
    return true;
}

void P2PCENetManager::forget(P2PCESocketImp_NSPR* socket)
{
    if (!socket)
        return;
    std::lock_guard guard(m_lock);
    disown(*socket);
    for (auto entry = m_sockets.begin(); entry != m_sockets.end(); ++entry) {
        if (entry->second.socket == socket) {
            unwatch(entry);
            break;
        }
    }
}

void P2PCENetManager::disown(P2PCESocketImp_NSPR& socket)
{
    P2PCENetManager* self = this;
    socket.m_manager.compare_exchange_strong(self, nullptr);
    if (m_removing == &socket)
        m_removing = nullptr;
}

bool P2PCENetManager::registered(const P2PCESocketImp_NSPR* socket) const
{
    return std::any_of(m_sockets.begin(), m_sockets.end(), [socket](const auto& entry) { return entry.second.socket == socket; });
}

bool P2PCENetManager::waitUntilDropped(P2PCESocketImp_NSPR* socket, int timeout_ms)
{
    if (onPollThread()) {
        std::lock_guard guard(m_lock);
        return !registered(socket);
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock drops(m_dropLock);
    for (;;) {
        const std::uint64_t seen = m_drops;
        {
            std::lock_guard guard(m_lock);
            if (!registered(socket))
                return true;
        }
        // Once the poll thread has ended nothing drops the socket but this call.
        if (m_pollEnded) {
            forget(socket);
            return true;
        }
        if (timeout_ms < 0)
            m_dropped.wait(drops, [&] { return m_drops != seen; });
        else if (!m_dropped.wait_until(drops, limit, [&] { return m_drops != seen; }))
            return false;
    }
}

std::uint32_t P2PCENetManager::secondsToInterval(unsigned seconds)
{
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{seconds} * 1000, maxInterval));
}

void P2PCENetManager::startTimer(std::uint32_t interval, P2PCETimer* timer)
{
    if (wakeDescriptorMissing(__PRETTY_FUNCTION__) || !timer)
        return;
    std::lock_guard guard(m_lock);
    m_timers[timer] = orvcl::sys::interval_now() + std::min(interval, maxInterval);
    wake();
}

void P2PCENetManager::stopTimer(P2PCETimer* timer)
{
    if (wakeDescriptorMissing(__PRETTY_FUNCTION__))
        return;
    std::lock_guard guard(m_lock);
    m_timers.erase(timer);
    wake();
}

void P2PCENetManager::shutdown()
{
    if (wakeDescriptorMissing(__PRETTY_FUNCTION__))
        return;
    {
        std::lock_guard guard(m_lock);
        m_running = false;
        wake();
    }
    m_thread.reset();
    m_pollEnded = true;
    notifyDropped();
}

void P2PCENetManager::thread_func(P2PCENetManager* manager)
{
    ignoreBrokenPipe();
    manager->process();
}

void P2PCENetManager::dropShutDownSockets()
{
    {
        std::lock_guard guard(m_lock);
        std::vector<std::pair<sock::_FileDesc*, std::uint64_t>> shutDown;
        for (const auto& [descriptor, registration] : m_sockets)
            if (registration.socket->isShutdown())
                shutDown.emplace_back(descriptor, registration.serial);
        // Each looked up again: the callback of one may stop, forget or destroy another.
        for (const auto& [descriptor, serial] : shutDown) {
            auto entry = m_sockets.find(descriptor);
            if (entry == m_sockets.end() || entry->second.serial != serial)
                continue;
            P2PCESocketImp_NSPR* socket = entry->second.socket;
            unwatch(entry);
            // The socket still names this manager while it hears of its removal, so that an
            // owner that destroys it on another thread meanwhile waits for this lock; a callback
            // that forgets or destroys it releases it itself.
            m_removing = socket;
            socket->triggerCallback(P2PCESocketImp_NSPR::Removed);
            if (m_removing == socket)
                disown(*socket);
        }
    }
    notifyDropped();
}

void P2PCENetManager::notifyDropped()
{
    {
        std::lock_guard drops(m_dropLock);
        ++m_drops;
    }
    m_dropped.notify_all();
}

void P2PCENetManager::updateInterests()
{
    std::lock_guard guard(m_lock);
    for (auto& [descriptor, registration] : m_sockets) {
        const std::uint32_t interest = interestOf(*registration.socket);
        // A closed descriptor has left the set; its number may be another socket's now.
        if (interest == registration.interest || registration.socket->rawSocket() != descriptor)
            continue;
        registration.interest = interest;
        control(m_epoll, EPOLL_CTL_MOD, descriptor, interest, registration.serial);
    }
    if (m_events.size() < m_sockets.size() + 1)
        m_events.resize(m_sockets.size() + 1);
}

int P2PCENetManager::pollTimeout(const Timers& timers) const
{
    if (timers.empty())
        return -1;
    const std::uint32_t now = orvcl::sys::interval_now();
    std::int64_t limit = INT32_MAX;
    for (const auto& [timer, deadline] : timers)
        limit = std::min<std::int64_t>(limit, static_cast<std::int32_t>(deadline - now));
    if (limit < 0)
        limit = 1;
    // A manual clock moves on its own: look at it again every slice of real time.
    const auto slice = orvcl::sys::interval_clock().wait_slice(std::chrono::milliseconds(limit));
    return static_cast<int>(std::min<std::int64_t>(
        limit, std::chrono::duration_cast<std::chrono::milliseconds>(slice).count()));
}

bool P2PCENetManager::collectReady(int count)
{
    bool woken = false;
    m_ready.clear();
    {
        std::lock_guard guard(m_lock);
        for (int at = 0; at < count; ++at) {
            const std::uint64_t serial = m_events[at].data.u64;
            if (serial == 0) {
                woken = true;
                continue;
            }
            if (auto found = m_serials.find(serial); found != m_serials.end())
                m_ready.push_back(Ready{found->second, serial, pollFlags(m_events[at].events)});
        }
    }
    // Handed out in the order of the socket set, as one poll over it would.
    std::sort(m_ready.begin(), m_ready.end(),
              [](const Ready& a, const Ready& b) { return std::less<>()(a.descriptor, b.descriptor); });
    if (woken && sock::WaitForPollableEvent(m_wakeup) != sock::NET_SUCCESS)
        P2P_ERROR("FATAL ERRROR******waitforpollableevent failed");
    return woken;
}

void P2PCENetManager::dispatch()
{
    constexpr auto errors = sock::NET_POLL_ERR | sock::NET_POLL_NVAL | sock::NET_POLL_EXCEPT;
    for (const Ready& ready : m_ready) {
        const int flags = ready.flags;
        if (!(flags & (errors | sock::NET_POLL_READ | sock::NET_POLL_WRITE | sock::NET_POLL_HUP)))
            continue;
        if (flags & sock::NET_POLL_ERR)
            P2P_ERROR("orvnet::socket::NET_POLL_ERR detected");
        else if (flags & sock::NET_POLL_NVAL)
            P2P_ERROR("orvnet::socket::NET_POLL_NVAL detected");
        else if (flags & sock::NET_POLL_EXCEPT)
            P2P_ERROR("orvnet::socket::NET_POLL_EXCEPT detected");
        std::lock_guard guard(m_lock);
        // Only the registration that the readiness was reported for hears of it, looked up again
        // before each action, since a callback may stop, forget or destroy its socket (or another
        // of the batch); one that was shut down meanwhile is dropped on the next pass.
        auto live = [&]() -> P2PCESocketImp_NSPR* {
            auto found = m_sockets.find(ready.descriptor);
            if (found == m_sockets.end() || found->second.serial != ready.serial)
                return nullptr;
            if (found->second.socket->isShutdown()) {
                m_changed = true;
                return nullptr;
            }
            return found->second.socket;
        };
        if (flags & errors) {
            if (auto* socket = live()) {
                if (flags & sock::NET_POLL_ERR)
                    clearDatagramError(*socket, ready.descriptor);
                socket->triggerCallback(P2PCESocketImp_NSPR::Error);
            }
            continue;
        }
        // A hang-up without data still reads as the end of the stream.
        if (flags & (sock::NET_POLL_READ | sock::NET_POLL_HUP))
            if (auto* socket = live())
                socket->triggerCallback(P2PCESocketImp_NSPR::Readable);
        if (flags & sock::NET_POLL_WRITE)
            if (auto* socket = live())
                socket->triggerCallback(P2PCESocketImp_NSPR::Writable);
    }
}

void P2PCENetManager::sweepTimers(Timers& copy)
{
    const std::uint32_t now = orvcl::sys::interval_now();
    bool fired = false;
    for (const auto& [timer, deadline] : copy) {
        if (!due(deadline, now))
            continue;
        std::lock_guard guard(m_lock);
        // The live entry decides: the timer may have been stopped or re-armed meanwhile.
        auto live = m_timers.find(timer);
        if (live == m_timers.end() || !due(live->second, now))
            continue;
        m_timers.erase(live);
        fired = true;
        timer->on_timer_event();
    }
    if (fired) {
        std::lock_guard guard(m_lock);
        copy = m_timers;
    }
}

void P2PCENetManager::process()
{
    m_pollThreadId = std::this_thread::get_id();
    ignoreBrokenPipe();
    Timers timers;
    {
        std::lock_guard guard(m_lock);
        timers = m_timers;
    }
    for (;;) {
        // Looked at before every wait too: the wake-up of a shutdown may have been consumed by
        // the pass that cleared an earlier one.
        {
            std::lock_guard guard(m_lock);
            if (!m_running)
                break;
        }
        if (m_changed.exchange(false))
            dropShutDownSockets();
        updateInterests();
        int ready = ::epoll_wait(m_epoll, m_events.data(), static_cast<int>(m_events.size()), pollTimeout(timers));
        if (ready < 0 && errno != EINTR)
            P2P_ERROR("epoll_wait failed: %d", errno);
        {
            std::lock_guard guard(m_lock);
            if (!m_running)
                break;
        }
        if (ready > 0) {
            const bool woken = collectReady(ready);
            dispatch();
            if (woken) {
                std::lock_guard guard(m_lock);
                timers = m_timers;
            }
        }
        sweepTimers(timers);
    }
    {
        std::lock_guard guard(m_lock);
        // Closing a descriptor takes it out of the epoll set.
        for (auto& [descriptor, registration] : m_sockets) {
            disown(*registration.socket);
            registration.socket->close();
        }
        m_sockets.clear();
        m_serials.clear();
    }
    m_pollThreadId = std::thread::id(); // the native thread may serve other work from now on
    notifyDropped();
}
