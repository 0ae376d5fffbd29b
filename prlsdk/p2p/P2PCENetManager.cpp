#include "prlsdk/p2p/P2PCENetManager.h"

#include <signal.h>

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

} // namespace

P2PCENetManager::P2PCENetManager(tag_pod_thread_priority priority)
{
    m_wakeup = sock::NewPollableEvent();
    if (!m_wakeup) {
        P2P_ERROR("Failed to create pollable socket %x, %x", static_cast<unsigned>(sock::GetError()), 0u);
        ORVCL_THROW_LOGGED(P2P_LOG_MODULE, "Failed to create pollable socket");
    }
    m_running = true;
    m_thread = std::make_shared<orvcl::sys::thread_functor>([this] { thread_func(this); }, priority);
}

P2PCENetManager::~P2PCENetManager()
{
    if (m_thread)
        shutdown();
    if (m_wakeup)
        sock::DestroyPollableEvent(std::exchange(m_wakeup, nullptr));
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
    auto [entry, added] = m_sockets.emplace(descriptor, socket);
    if (!added) {
        if (entry->second == socket) {
            P2P_DEBUG("startProcessing called twice for %p", static_cast<void*>(descriptor));
            return;
        }
        // Open descriptors are unique, so the earlier owner of this one has closed it without
        // leaving the set: the handle now belongs to the new socket alone.
        entry->second = socket;
    }
    m_changed = true;
    // Without a wake-up a manager with nothing else to do would never poll the new socket.
    wake();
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
        if (entry == m_sockets.end() || entry->second != socket)
            return false;
        socket->shutdown();
        m_changed = true;
    }
    wake();
    return true;
}

void P2PCENetManager::forget(P2PCESocketImp_NSPR* socket)
{
    std::lock_guard guard(m_lock);
    for (auto entry = m_sockets.begin(); entry != m_sockets.end(); ++entry) {
        if (entry->second == socket) {
            m_sockets.erase(entry);
            m_changed = true;
            break;
        }
    }
}

bool P2PCENetManager::registered(const P2PCESocketImp_NSPR* socket) const
{
    return std::any_of(m_sockets.begin(), m_sockets.end(), [socket](const auto& entry) { return entry.second == socket; });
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

void P2PCENetManager::startTimer(std::uint32_t interval, P2PCETimer* timer)
{
    if (wakeDescriptorMissing(__PRETTY_FUNCTION__) || !timer)
        return;
    std::lock_guard guard(m_lock);
    m_timers[timer] = orvcl::sys::interval_now() + interval;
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

void P2PCENetManager::dropShutDownSockets(Sockets& copy, std::vector<sock::PollDesc>& polled)
{
    {
        std::lock_guard guard(m_lock);
        for (auto entry = m_sockets.begin(); entry != m_sockets.end();) {
            P2PCESocketImp_NSPR* socket = entry->second;
            if (!socket->isShutdown()) {
                ++entry;
                continue;
            }
            entry = m_sockets.erase(entry);
            socket->triggerCallback(P2PCESocketImp_NSPR::Removed);
        }
        copy = m_sockets;
    }
    polled.resize(copy.size() + 1);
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

void P2PCENetManager::fillPollVector(const Sockets& copy, std::vector<sock::PollDesc>& polled) const
{
    polled[0] = sock::PollDesc{m_wakeup, static_cast<PRInt16>(sock::NET_POLL_READ), 0};
    std::size_t at = 1;
    for (const auto& [descriptor, socket] : copy) {
        const int state = socket->state();
        const bool connecting = socket->type() == P2PCESocketImp_NSPR::Tcp &&
                                (state == P2PCESocketImp_NSPR::Created || state == P2PCESocketImp_NSPR::Connecting);
        const auto flags = sock::NET_POLL_READ | (connecting ? sock::NET_POLL_WRITE : 0);
        polled[at++] = sock::PollDesc{descriptor, static_cast<PRInt16>(flags), 0};
    }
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

void P2PCENetManager::dispatch(const Sockets& copy, std::vector<sock::PollDesc>& polled, int ready)
{
    int handled = 0;
    if (polled[0].out_flags & sock::NET_POLL_READ) {
        if (sock::WaitForPollableEvent(m_wakeup) != sock::NET_SUCCESS)
            P2P_ERROR("FATAL ERRROR******waitforpollableevent failed");
        ++handled;
    }
    constexpr auto errors = sock::NET_POLL_ERR | sock::NET_POLL_NVAL | sock::NET_POLL_EXCEPT;
    auto entry = copy.begin();
    for (std::size_t at = 1; at < polled.size() && handled < ready; ++at, ++entry) {
        const int flags = polled[at].out_flags;
        if (!(flags & (errors | sock::NET_POLL_READ | sock::NET_POLL_WRITE | sock::NET_POLL_HUP)))
            continue;
        ++handled;
        if (flags & sock::NET_POLL_ERR)
            P2P_ERROR("orvnet::socket::NET_POLL_ERR detected");
        else if (flags & sock::NET_POLL_NVAL)
            P2P_ERROR("orvnet::socket::NET_POLL_NVAL detected");
        else if (flags & sock::NET_POLL_EXCEPT)
            P2P_ERROR("orvnet::socket::NET_POLL_EXCEPT detected");
        std::lock_guard guard(m_lock);
        // Only a socket that is still registered under this handle hears of it, looked up again
        // before each action, since a callback may stop or destroy its socket; one that was shut
        // down meanwhile is dropped on the next pass.
        auto live = [&]() -> P2PCESocketImp_NSPR* {
            auto found = m_sockets.find(entry->first);
            if (found == m_sockets.end() || found->second != entry->second)
                return nullptr;
            if (found->second->isShutdown()) {
                m_changed = true;
                return nullptr;
            }
            return found->second;
        };
        if (flags & errors) {
            if (auto* socket = live())
                socket->triggerCallback(P2PCESocketImp_NSPR::Error);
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
    Sockets sockets;
    Timers timers;
    std::vector<sock::PollDesc> polled(16);
    {
        std::lock_guard guard(m_lock);
        timers = m_timers;
    }
    for (;;) {
        // Looked at before every poll too: the wake-up of a shutdown may have been consumed by
        // the pass that cleared an earlier one.
        {
            std::lock_guard guard(m_lock);
            if (!m_running)
                break;
        }
        if (m_changed.exchange(false))
            dropShutDownSockets(sockets, polled);
        fillPollVector(sockets, polled);
        const int ready = sock::Poll(polled.data(), static_cast<PRIntn>(sockets.size() + 1), pollTimeout(timers));
        {
            std::lock_guard guard(m_lock);
            if (!m_running)
                break;
        }
        if (ready > 0) {
            const bool woken = polled[0].out_flags & sock::NET_POLL_READ;
            dispatch(sockets, polled, ready);
            if (woken) {
                std::lock_guard guard(m_lock);
                timers = m_timers;
            }
        }
        sweepTimers(timers);
    }
    {
        std::lock_guard guard(m_lock);
        for (auto& [descriptor, socket] : m_sockets)
            socket->close();
        m_sockets.clear();
    }
    notifyDropped();
}
