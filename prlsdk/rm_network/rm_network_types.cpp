/*
 * Turns the C records of the interface into the service's own C++ types, formats a path's state as
 * text and logs each event as it is built. The create_info constructor converts both sides'
 * profiles through the profile constructor.
 */
#include "prlsdk/rm_network/rm_network_types.h"

#include "orvlog/orvlog.h"
#include "prlsdk/rm_network/rm_network_events.h"

namespace rm_network {

profile::profile(const tag_rm_network_profile& c)
    : ice_version(c.ice_version), is_callee(c.is_callee), relay_token(orvcl::pod::copy(c.relay_token)),
      nat_type(c.nat_type)
{
}

create_info::create_info(const tag_rm_network_create_info& c)
    : thread_priority(c.thread_priority), media_type(c.media_type), stats_handle(c.stats_handle)
{
    // Qualified because the member called profile hides the type of that name inside this
    // constructor.
    profile.local_profile = rm_network::profile(c.local_profile);
    profile.remote_profile = rm_network::profile(c.remote_profile);
    profile.relay_vip = orvcl::pod::copy(c.relay_vip);
    profile.relay_port = c.relay_port;
    profile.stun_vip = orvcl::pod::copy(c.stun_vip);
    profile.stun_port = c.stun_port;
    profile.local_ip = orvcl::pod::copy(c.local_ip);
    profile.network_choice = c.network_choice;
    profile.proxy_type = c.proxy_type;
    profile.proxy_ip = orvcl::pod::copy(c.proxy_ip);
    profile.proxy_port = c.proxy_port;
    profile.proxy_user = orvcl::pod::copy(c.proxy_user);
    profile.proxy_password = orvcl::pod::copy(c.proxy_password);
    // Copied by length, so zero bytes are kept: a length of 4 takes exactly 4 bytes. A null
    // pointer or a length of 0 or less adds no bytes, yet the interval is still taken over.
    if (c.keep_alive_length > 0 && c.keep_alive_data)
        ka.bytes.assign(c.keep_alive_data, c.keep_alive_data + c.keep_alive_length);
    ka.interval = c.keep_alive_interval;
}

std::string active_comp_info::getString() const
{
    // Gives one key=value pair per line, the last one ended too, with flags as 1 or 0, for example
    // "comp=1" and then "channel=3".
    return "comp=" + std::to_string(comp) + "\nchannel=" + std::to_string(channel) + "\nlocal_ip=" + local_ip +
           "\nlocal_port=" + std::to_string(local_port) + "\ndest_ip=" + dest_ip +
           "\ndest_port=" + std::to_string(dest_port) + "\nactive=" + (active ? "1" : "0") +
           "\nconnected=" + (connected ? "1" : "0") + "\n";
}

namespace fsm::event {

// name must not be null, since a std::string is built from it.
base::base(const char* name) : event_name(name)
{
    orvlog_status(s_log_module, s_log_context, "firing event: %s", name);
}

} // namespace fsm::event

} // namespace rm_network
