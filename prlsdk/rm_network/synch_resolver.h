#pragma once
// Resolves one host name through the common library's DNS service and returns only when the
// answer is there or the time limit has passed.

#include <memory>
#include <mutex>
#include <string>

#include "orvnet/dns/resolver.h"
#include "orvnet/dns/service.h"

namespace orvnet::dns {

// The results are the DNS service's own records: host_info (the name, its addresses as dotted
// texts in the service's order, its aliases) and error_info (the service's text and error code).
class synch_resolver {
public:
    // Throws std::runtime_error when the DNS service cannot be created or registered with.
    synch_resolver(const std::string& host, int timeout_ms);
    synch_resolver(const synch_resolver&) = delete;
    synch_resolver& operator=(const synch_resolver&) = delete;

    // Takes the DNS service's report; one that comes after the wait has ended is dropped, so the
    // caller never reads a result that is being written.
    void callback(tag_orvnet_dns_event_code code, void* data);

    // Declared in reverse order of destruction: the resolver goes first, so no callback runs
    // while the results are released.
    std::mutex lock_;
    bool waited_ = false;
    std::shared_ptr<host_info> host_info_;
    std::shared_ptr<error_info> error_info_;
    std::shared_ptr<resolver> resolver_;
};

} // namespace orvnet::dns
