#include "nyx/Network/NyxNetworkInterfaceWatcherLinux.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "nyx/Events/NyxApplication.h"
#include "nyx/Network/NyxNetUtil.h"
#include "nyx/Network/NyxNetworkSupport.h"
#include "nyx/Threads/NyxThread.h"

namespace {

// Never destroyed: threads still running while the process exits may log.
NyxLogNamedLogger& g_logger = *new NyxLogNamedLogger("NyxNetworkInterfaceWatcher");

char const s_changed[] = "NyxNetworkInterfaceWatcher::AddressesChanged";

int openAddressChanges()
{
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_IPV4_IFADDR;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Lives on the run loop of the thread that started watching; the change thread posts to it.
class NyxNetworkInterfaceWatcherLinux::ChangeListener : public virtual NyxEventListener {
public:
    explicit ChangeListener(NyxNetworkInterfaceWatcherLinux* watcher) : m_watcher(watcher) {}
    void processEvent(NyxSharedPtr<NyxEvent> event) override
    {
        if (event->eventCode() == s_changed)
            if (auto watcher = m_watcher.makeStrong())
                watcher->addressesChanged();
    }

private:
    NyxWeakPtr<NyxNetworkInterfaceWatcherLinux> m_watcher;
};

NyxNetworkInterfaceWatcherLinux::NyxNetworkInterfaceWatcherLinux() = default;

NyxNetworkInterfaceWatcherLinux::~NyxNetworkInterfaceWatcherLinux() { closeChangeThread(); }

// The addresses are counted afresh only when no change thread has been watching since the last
// count, or it saw a change while no one listened: a connection that signs in again while the
// thread runs makes no dump. The listener is set first, so that a change from then on is either
// posted to it or counted here.
void NyxNetworkInterfaceWatcherLinux::startWatching()
{
    if (m_changeThreadEnded)
        closeChangeThread();  // it met an error of its socket: a new one is made
    setChangeListener(NyxSharedPtr<ChangeListener>(new ChangeListener(this)));  // on the calling thread's run loop
    if (m_addressCountStale.exchange(false) || !m_thread) {
        std::vector<std::string> addresses;
        if (NyxNetUtil::localIPv4Addresses(addresses))
            m_addressCount = static_cast<int>(addresses.size());
        nyx_net::debug(g_logger, "%d interfaces at startup", m_addressCount);
    }
    if (m_thread)
        return;
    int wake[2];
    m_netlink = openAddressChanges();
    if (m_netlink < 0 || ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        closeChangeThread();  // watching failed: the watcher stays registered and silent
        return;
    }
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];
    m_changeThreadEnded = false;
    m_thread.reset(new NyxThread(&changeThreadFunction, this, "NyxNetworkInterfaceWatcher"));
    NyxError error;
    m_thread->start(1, error);
    if (nyx_net::failed(error))
        closeChangeThread();
}

// The change thread goes on reading the socket, and what it reads reaches no one.
void NyxNetworkInterfaceWatcherLinux::stopWatching() { setChangeListener({}); }

// The listener that goes is released outside the lock that the change thread takes to post.
void NyxNetworkInterfaceWatcherLinux::setChangeListener(NyxSharedPtr<ChangeListener> listener)
{
    std::lock_guard<std::mutex> hold(m_changeListenerMutex);
    m_changeListener.swap(listener);
}

void NyxNetworkInterfaceWatcherLinux::closeChangeThread()
{
    if (m_thread) {
        char byte = 0;
        (void)!::write(m_wakeWrite, &byte, 1);
        m_thread->join();
        m_thread.reset();
    }
    for (int* fd : {&m_netlink, &m_wakeRead, &m_wakeWrite}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    stopWatching();
}

int NyxNetworkInterfaceWatcherLinux::changeThreadFunction(void* watcher)
{
    auto* const self = static_cast<NyxNetworkInterfaceWatcherLinux*>(watcher);
    self->waitForChanges();
    self->m_changeThreadEnded = true;
    return 0;
}

// One notice per burst: every message waiting on the socket is read before the post. An
// overflow of the socket (ENOBUFS: changes were lost) is a change too. The thread ends only
// when woken through its pipe or when the socket is gone.
void NyxNetworkInterfaceWatcherLinux::waitForChanges()
{
    for (;;) {
        pollfd entries[2] = {{m_netlink, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            if (errno != EINTR && woken(s_retryMilliseconds))
                return;
            continue;
        }
        if (entries[1].revents || (entries[0].revents & (POLLHUP | POLLNVAL)))
            return;
        if (drain()) {
            std::lock_guard<std::mutex> hold(m_changeListenerMutex);
            if (m_changeListener)
                NyxApplication::postEvent(NyxWeakPtr<NyxEventListener>(m_changeListener.get()),
                                          NyxSharedPtr<NyxEvent>(new NyxEvent(NyxWeakPtr<NyxEventEmitter>(), s_changed)));
            else
                m_addressCountStale = true;
        } else if ((entries[0].revents & POLLERR) && woken(s_retryMilliseconds))
            return;  // an error that reading does not clear: wait a little rather than spin
    }
}

// Reads every message waiting; true when there was one or some were lost.
bool NyxNetworkInterfaceWatcherLinux::drain() const
{
    char buffer[8192];
    bool changed = false;
    for (;;) {
        ssize_t const got = ::recv(m_netlink, buffer, sizeof buffer, 0);
        if (got > 0 || (got < 0 && errno == ENOBUFS))
            changed = true;
        else if (got >= 0 || errno != EINTR)
            return changed;
    }
}

bool NyxNetworkInterfaceWatcherLinux::woken(int milliseconds) const
{
    pollfd wake = {m_wakeRead, POLLIN, 0};
    return ::poll(&wake, 1, milliseconds) > 0;
}

void NyxNetworkInterfaceWatcherLinux::addressesChanged()
{
    nyx_net::debug(g_logger, "Got IP address change notification");
    std::vector<std::string> addresses;
    if (!NyxNetUtil::localIPv4Addresses(addresses))
        return;
    int before = m_addressCount;
    m_addressCount = static_cast<int>(addresses.size());
    nyx_net::debug(g_logger, "%d -> %d intefaces up", before, m_addressCount);
    std::string joined;
    for (auto const& address : addresses)
        joined += (joined.empty() ? "" : ",") + address;
    nyx_net::debug(g_logger, "interfaces are: %s", joined.c_str());
    notifyListeners(NyxString::make(joined.c_str()), m_addressCount >= before ? 1 : 0);
}
