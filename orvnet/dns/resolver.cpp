/*
 * Wraps the C interface of the DNS service in an object whose address travels as the callback's
 * user pointer, which leads static_callback back to m_callback.
 */
#include "orvnet/dns/resolver.h"

#include <stdexcept>

namespace orvnet::dns {

resolver::resolver(std::string const& host, callback bound) : m_callback(std::move(bound))
{
    // Priority 1 gives the service its own thread, so nobody has to pump it.
    tag_orvnet_dns_create_info info = {1, 1, 0, orvcl::pod::view(host)};
    if (host.empty())
        info.host_name.data = nullptr;
    m_service = orvnet_dns_create(&info);
    if (!m_service)
        throw std::runtime_error("unable to create the service");
    m_registration = orvnet_dns_register_callback(m_service, &resolver::static_callback, this);
    if (!m_registration) {
        // The destructor does not run when a constructor throws.
        orvnet_dns_release(m_service);
        throw std::runtime_error("unable to register callback");
    }
    // Started last, so no result can precede the registration.
    orvnet_dns_start(m_service);
}

resolver::~resolver()
{
    orvnet_dns_unregister_callback(m_service, m_registration);
    orvnet_dns_stop(m_service);
    orvnet_dns_release(m_service);
}

bool resolver::wait(int timeout_ms)
{
    return orvnet_dns_wait(m_service, timeout_ms);
}

void resolver::static_callback(int code, void* data, void* user)
{
    static_cast<resolver*>(user)->m_callback(static_cast<tag_orvnet_dns_event_code>(code), data);
}

}  // namespace orvnet::dns
