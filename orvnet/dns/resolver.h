#pragma once
// The owner of one DNS service instance, shared by the foundation's and the media side's name
// resolution: created, registered and started for one host name; destruction unregisters the
// callback, stops and releases the service, so no result follows it.

#include <functional>
#include <string>

#include "orvnet/dns/orvnet_dns.h"

namespace orvnet::dns {

class resolver {
public:
    using callback = std::function<void(tag_orvnet_dns_event_code code, void* data)>;

    // Throws std::runtime_error when the service cannot be created or the callback registered.
    resolver(std::string const& host, callback bound);
    ~resolver();
    resolver(resolver const&) = delete;
    resolver& operator=(resolver const&) = delete;

    // Waits until the service has finished or the time has passed; true when it finished.
    bool wait(int timeout_ms);

    static void static_callback(int code, void* data, void* user);

private:
    callback m_callback;
    tag_service_handle m_service = nullptr;
    tag_service_callback_handle m_registration = nullptr;
};

}  // namespace orvnet::dns
