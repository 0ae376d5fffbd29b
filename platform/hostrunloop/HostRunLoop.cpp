#include "platform/hostrunloop/HostRunLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

// ---- HostRunLoopSource ----

HostRunLoopSource::HostRunLoopSource(std::function<void()> perform, int order)
    : m_perform(std::move(perform)), m_order(order) {}

HostRunLoopSource::~HostRunLoopSource() = default;

void HostRunLoopSource::signal() {
    // A source that is still signalled has a wake-up on its way already: the loop clears the
    // signal just before it performs, and whatever the signal announced is then seen.
    if (m_signalled.exchange(true))
        return;
    std::shared_ptr<HostRunLoop> loop;
    {
        std::lock_guard lock(m_mutex);
        if (!m_valid)
            return;
        loop = m_loop.lock();
    }
    if (loop)
        loop->passDue();
}

void HostRunLoopSource::invalidate() {
    std::shared_ptr<HostRunLoop> loop;
    {
        std::lock_guard lock(m_mutex);
        m_valid = false;
        loop = m_loop.lock();
    }
    if (loop)
        loop->removeSource(shared_from_this());
}

bool HostRunLoopSource::isValid() const {
    std::lock_guard lock(m_mutex);
    return m_valid;
}

void HostRunLoopSource::performIfSignalled() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_valid || !m_signalled.exchange(false))
            return;
    }
    m_perform();
}

void HostRunLoopSource::detach(HostRunLoop const* loop) {
    std::lock_guard lock(m_mutex);
    if (m_loop.lock().get() == loop)
        m_loop.reset();
}

// ---- HostRunLoop ----

namespace {

// The epoll data of the loop's own entries: its wake-up and the watched descriptors.
constexpr std::uint64_t s_wakeUpData = ~std::uint64_t(0);
constexpr std::uint64_t s_watchData = HostRunLoop::s_loopData;
constexpr int s_eventsPerWait = 64;

int makeEventFd() {
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    return fd;
}

// The loop's epoll set, with its wake-up in it.
int makePollFd(int eventFd) {
    int fd = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event wanted{};
    wanted.events = EPOLLIN | EPOLLET;
    wanted.data.u64 = s_wakeUpData;
    if (fd < 0 || ::epoll_ctl(fd, EPOLL_CTL_ADD, eventFd, &wanted) != 0) {
        int failure = errno;
        if (fd >= 0)
            ::close(fd);
        ::close(eventFd);
        throw std::system_error(failure, std::generic_category(), "epoll");
    }
    return fd;
}

}  // namespace

std::shared_ptr<HostRunLoop> HostRunLoop::current() {
    thread_local std::shared_ptr<HostRunLoop> loop(new HostRunLoop);
    return loop;
}

HostRunLoop::HostRunLoop()
    : m_eventFd(makeEventFd()), m_pollFd(makePollFd(m_eventFd)), m_thread(std::this_thread::get_id()),
      m_events(s_eventsPerWait) {}

HostRunLoop::~HostRunLoop() {
    for (auto const& source : m_sources)
        source->detach(this);
    ::close(m_pollFd);
    ::close(m_eventFd);
}

void HostRunLoop::run() {
    m_running = true;
    while (!m_stopRequested.exchange(false))
        performPass(collectEvents(std::exchange(m_passDue, false) ? 0 : -1));
    m_running = false;
}

void HostRunLoop::dispatch() {
    performPass(collectEvents(0));
    if (!m_running && std::exchange(m_passDue, false))
        wakeUp();
}

// A pass that was woken waits, if only to take the wake-up's edge off the set. Its writer notes
// it after writing, so a pass that comes in between leaves the set readable, and the pass that
// this brings about takes it.
int HostRunLoop::collectEvents(int milliseconds) {
    bool const woken = m_wokenUp.exchange(false, std::memory_order_acquire);
    if (milliseconds == 0 && !woken && !m_hasEventHandler.load(std::memory_order_acquire))
        return 0;
    int found;
    while ((found = ::epoll_wait(m_pollFd, m_events.data(), s_eventsPerWait, milliseconds)) < 0 && errno == EINTR) {
    }
    return std::max(found, 0);
}

void HostRunLoop::performPass(int events) {
    m_performing = true;
    performWatches(events);
    performSignalledSources();
    m_performing = false;
}

void HostRunLoop::passDue() {
    if (!isCurrent() || !m_performing)
        wakeUp();
    else if (!m_watching)  // a signal made by a watch is performed later in the same pass
        m_passDue = true;
}

void HostRunLoop::stop() {
    m_stopRequested.store(true);
    passDue();
}

// The wake-up is edge-triggered in the loop's set: each write makes the set readable until a wait
// of the loop reports it, and the count itself is never read. Should it ever fill up (2^64 - 2
// writes), it is emptied, so that the write still makes an edge.
void HostRunLoop::wakeUp() {
    std::uint64_t one = 1;
    if (::write(m_eventFd, &one, sizeof one) < 0 && errno == EAGAIN) {
        std::uint64_t count;
        [[maybe_unused]] ssize_t read = ::read(m_eventFd, &count, sizeof count);
        [[maybe_unused]] ssize_t written = ::write(m_eventFd, &one, sizeof one);
    }
    m_wokenUp.store(true, std::memory_order_release);
}

// Every watch is performed at each pass: it finds for itself what is ready on its descriptor,
// which costs it no more than asking the loop's set which watches are ready would. The event
// handler is given the events of the pass that are its own, in the order the wait found them.
void HostRunLoop::performWatches(int events) {
    if (!m_hasWatches.load(std::memory_order_acquire))
        return;
    std::shared_ptr<EventHandler> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_eventHandler;
        for (auto const& [descriptor, watch] : m_watches)
            m_watchesOfPass.push_back(watch);
    }
    m_watching = true;
    if (handler) {
        auto const end = std::remove_if(m_events.begin(), m_events.begin() + events,
                                        [](epoll_event const& event) { return event.data.u64 >= s_loopData; });
        if (int const own = int(end - m_events.begin()))
            (*handler)(m_events.data(), own);
    }
    for (auto const& watch : m_watchesOfPass)
        (*watch)();
    m_watching = false;
    m_watchesOfPass.clear();
}

bool HostRunLoop::watchDescriptor(int descriptor, std::function<void()> ready) {
    std::lock_guard lock(m_mutex);
    if (descriptor == m_eventFd || m_watches.count(descriptor))
        return false;
    epoll_event wanted{};
    wanted.events = EPOLLIN;
    wanted.data.u64 = s_watchData;
    if (::epoll_ctl(m_pollFd, EPOLL_CTL_ADD, descriptor, &wanted) != 0)
        return false;
    m_watches.emplace(descriptor, std::make_shared<std::function<void()>>(std::move(ready)));
    m_hasWatches.store(true, std::memory_order_release);
    return true;
}

void HostRunLoop::unwatchDescriptor(int descriptor) {
    std::lock_guard lock(m_mutex);
    if (m_watches.erase(descriptor) == 0)
        return;
    ::epoll_ctl(m_pollFd, EPOLL_CTL_DEL, descriptor, nullptr);
    m_hasWatches.store(!m_watches.empty() || m_eventHandler, std::memory_order_release);
}

bool HostRunLoop::setEventHandler(EventHandler ready) {
    std::lock_guard lock(m_mutex);
    if (m_eventHandler || !ready)
        return false;
    m_eventHandler = std::make_shared<EventHandler>(std::move(ready));
    m_hasEventHandler.store(true, std::memory_order_release);
    m_hasWatches.store(true, std::memory_order_release);
    return true;
}

void HostRunLoop::clearEventHandler() {
    std::lock_guard lock(m_mutex);
    m_eventHandler.reset();
    m_hasEventHandler.store(false, std::memory_order_release);
    m_hasWatches.store(!m_watches.empty(), std::memory_order_release);
}

// The list of a pass keeps its storage from pass to pass; a pass nested in a perform (a modal
// loop's, say) finds it taken and makes one of its own.
void HostRunLoop::performSignalledSources() {
    std::vector<std::shared_ptr<HostRunLoopSource>> sources = std::move(m_sourcesOfPass);
    {
        std::lock_guard lock(m_mutex);
        sources.assign(m_sources.begin(), m_sources.end());
    }
    for (auto const& source : sources)
        source->performIfSignalled();
    sources.clear();
    m_sourcesOfPass = std::move(sources);
}

bool HostRunLoop::addSource(std::shared_ptr<HostRunLoopSource> const& source) {
    if (!source || !source->isValid())
        return false;
    {
        std::lock_guard lock(m_mutex);
        if (std::find(m_sources.begin(), m_sources.end(), source) != m_sources.end())
            return true;
        {
            std::lock_guard sourceLock(source->m_mutex);
            if (!source->m_loop.expired())
                return false;
            source->m_loop = weak_from_this();
        }
        auto place = std::upper_bound(m_sources.begin(), m_sources.end(), source,
                                      [](auto const& a, auto const& b) { return a->order() < b->order(); });
        m_sources.insert(place, source);
    }
    if (source->m_signalled.load())
        wakeUp();
    return true;
}

void HostRunLoop::removeSource(std::shared_ptr<HostRunLoopSource> const& source) {
    {
        std::lock_guard lock(m_mutex);
        auto found = std::find(m_sources.begin(), m_sources.end(), source);
        if (found == m_sources.end())
            return;
        m_sources.erase(found);
    }
    source->detach(this);
}

bool HostRunLoop::containsSource(std::shared_ptr<HostRunLoopSource> const& source) const {
    std::lock_guard lock(m_mutex);
    return std::find(m_sources.begin(), m_sources.end(), source) != m_sources.end();
}
