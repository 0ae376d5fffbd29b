#include "nyx/Network/NyxDNSResolver.h"

#include <prnetdb.h>

#include <cstring>
#include <stdexcept>

#include "nyx/Events/NyxApplication.h"
#include "nyx/Events/NyxTimer.h"
#include "nyx/Log/NyxLogNamedLogger.h"
#include "nyx/Network/NyxNetworkSupport.h"

char const* const NyxDNSResolver::Success = "NyxDNSResolver::Success";
char const* const NyxDNSResolver::Failure = "NyxDNSResolver::Failure";
char const* const NyxDNSResolver::Timeout = "NyxDNSResolver::Timeout";

namespace {

// Never destroyed: threads still running while the process exits may log.
NyxLogNamedLogger& g_logger = *new NyxLogNamedLogger("NyxDNSResolver");

std::string text(tag_pod_string const& value) { return orvcl::pod::copy(value); }

void logResolved(tag_orvnet_dns_host const& host)
{
    if (!g_logger.isEnabledFor(NyxLogLevel::DetailedDebug))
        return;
    auto logger = g_logger.logger();
    if (!logger)
        return;
    std::string lines = "\n" + text(host.host_name) + "\nIP's\n====\n";
    for (uint32_t i = 0; i < host.address_count; ++i)
        lines += text(host.addresses[i]) + "\n";
    lines += "Aliases\n======\n";
    for (uint32_t i = 0; i < host.alias_count; ++i)
        lines += text(host.aliases[i]) + "\n";
    logger->log(NyxLogLevel::DetailedDebug, NyxString::make(lines.c_str()));
}

void logFailed(tag_orvnet_dns_error const& failure)
{
    if (!g_logger.isEnabledFor(NyxLogLevel::DetailedDebug))
        return;
    auto logger = g_logger.logger();
    if (!logger)
        return;
    std::string lines = "\n" + text(failure.host_name) + "\nerror code: [" + std::to_string(failure.error_code) + "]\n";
    logger->log(NyxLogLevel::DetailedDebug, NyxString::make(lines.c_str()));
}

}  // namespace

NyxDNSResolver::NyxDNSResolver()
    : m_mutex(new NyxMutex), m_timer(new NyxTimer(NyxWeakPtr<NyxEventListener>(this), Timeout, 0))
{
    m_timer->setIntervalSeconds(s_timeLimitSeconds);
}

// The lookup goes first: its destruction waits for a callback that is running, which still uses
// the mutex, the timer and the listener.
NyxDNSResolver::~NyxDNSResolver()
{
    Lookup lookup;
    {
        NyxMutex::NyxLock lock(m_mutex);
        lookup.swap(m_lookup);
        ++m_current;
    }
    lookup.reset();
    stopTimer();
}

NyxDNSResolver::Lookup NyxDNSResolver::startLookup(std::string const& host, orvnet::dns::resolver::callback callback)
{
    return std::make_shared<orvnet::dns::resolver>(host, std::move(callback));
}

void NyxDNSResolver::resolve(NyxSharedPtr<NyxString const> host)
{
    std::string name = nyx_net::utf8(host);
    PRNetAddr numeric;
    if (!name.empty() && PR_StringToNetAddr(name.c_str(), &numeric) == PR_SUCCESS) {
        postResult(Success, NyxString::make(name.c_str()));
        return;
    }
    Lookup previous;
    {
        NyxMutex::NyxLock lock(m_mutex);
        std::uint64_t number = m_current + 1;
        Lookup started = startLookup(name, [this, number](tag_orvnet_dns_event_code code, void* data) {
            DNSCallback(number, code, data);
        });
        m_current = number;
        previous.swap(m_lookup);
        m_lookup = started;
        m_timer->start();
    }
    // Discarded outside the mutex: ending a lookup waits for its callback, which takes the mutex.
    previous.reset();
}

void NyxDNSResolver::DNSCallback(std::uint64_t lookup, tag_orvnet_dns_event_code code, void* data)
{
    {
        NyxMutex::NyxLock lock(m_mutex);
        if (lookup != m_current)
            return;
    }
    stopTimer();
    if (code == orvnet_dns_resolved) {
        auto const& host = *static_cast<tag_orvnet_dns_host const*>(data);
        logResolved(host);
        if (host.address_count == 0)
            postFailure(NyxCommonErrors::FND_commonUnknownError);
        else
            postResult(Success, NyxString::make(text(host.addresses[0]).c_str()));
    } else if (code == orvnet_dns_failed) {
        auto const& failure = *static_cast<tag_orvnet_dns_error const*>(data);
        logFailed(failure);
        postFailure(orvnet2NyxError(static_cast<tag_orvnet_dns_error_code>(failure.error_code)));
    }
}

void NyxDNSResolver::processEvent(NyxSharedPtr<NyxEvent> event)
{
    if (event->eventCode() == Success || event->eventCode() == Failure) {
        sendEvent(event);
        return;
    }
    if (event->eventCode() != Timeout)
        return;
    Lookup discarded;
    {
        NyxMutex::NyxLock lock(m_mutex);
        discarded.swap(m_lookup);
        ++m_current;
    }
    discarded.reset();
    postFailure(NyxCommonErrors::FND_netConnectionTimeout);
}

NyxError NyxDNSResolver::orvnet2NyxError(tag_orvnet_dns_error_code code)
{
    switch (code) {
    case orvnet_dns_error_other:
        return NyxCommonErrors::FND_netConnectionTimeout;
    case orvnet_dns_error_lookup_failed:
        return NyxCommonErrors::FND_netDNSLookupFailure;
    default:
        return NyxCommonErrors::FND_commonUnknownError;
    }
}

void NyxDNSResolver::stopTimer()
{
    NyxMutex::NyxLock lock(m_mutex);
    m_timer->stop();
}

// The result goes to the resolver itself first, on its run loop, and from there to the listener:
// a resolver released meanwhile is not reached, so it reports nothing.
void NyxDNSResolver::postResult(char const* code, NyxSharedPtr<NyxObject> payload)
{
    NyxSharedPtr<NyxEvent> event(new NyxEvent(NyxWeakPtr<NyxEventEmitter>(this), code, payload, 0));
    NyxApplication::postEvent(NyxWeakPtr<NyxEventListener>(this), event);
}

void NyxDNSResolver::postFailure(NyxError const& error)
{
    postResult(Failure, NyxSharedPtr<NyxObject>(new NyxEventDataHolder<NyxError>(error)));
}
