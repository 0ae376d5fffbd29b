#pragma once
// Turns a host name into one IPv4 address without blocking the caller. The owner makes itself the
// listener, calls resolve, and later receives one result on its run loop: Success with the address
// as text, or Failure with an error. A numeric address is answered at once (still as a posted
// event); a name is looked up by the common library's DNS service, bounded by a 10-second timer.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "nyx/Common/NyxString.h"
#include "nyx/Errors/NyxError.h"
#include "nyx/Events/NyxEventEmitter.h"
#include "nyx/Events/NyxEventListener.h"
#include "nyx/Threads/NyxMutex.h"
#include "orvnet/dns/orvnet_dns.h"
#include "orvnet/dns/resolver.h"

class NyxTimer;

class NyxDNSResolver : public virtual NyxEventEmitter, public virtual NyxEventListener {
public:
    static char const* const Success;  // payload: NyxString, the dotted address
    static char const* const Failure;  // payload: NyxEventDataHolder<NyxError>
    static char const* const Timeout;  // the resolver's own timer; never reaches the listener
    static constexpr double s_timeLimitSeconds = 10;

    NyxDNSResolver();
    ~NyxDNSResolver() override;

    // Starts one resolution, replacing a running one (which then reports nothing). Throws
    // std::runtime_error when the DNS service cannot be set up.
    void resolve(NyxSharedPtr<NyxString const> host);
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

    static NyxError orvnet2NyxError(tag_orvnet_dns_error_code code);

protected:
    using Lookup = std::shared_ptr<orvnet::dns::resolver>;
    // Starts the lookup of one name; the result comes back through the callback on another thread.
    virtual Lookup startLookup(std::string const& host, orvnet::dns::resolver::callback callback);

private:
    void DNSCallback(std::uint64_t lookup, tag_orvnet_dns_event_code code, void* data);
    void stopTimer();
    // Posts without taking a strong reference to this resolver, which the DNS service's thread must
    // never do: the last reference would then be dropped on that thread.
    void postResult(char const* code, NyxSharedPtr<NyxObject> payload);
    void postFailure(NyxError const& error);

    NyxSharedPtr<NyxMutex> m_mutex;
    Lookup m_lookup;
    std::uint64_t m_current = 0;  // the number of the lookup whose result counts; guarded by the mutex
    NyxSharedPtr<NyxTimer> m_timer;
};
