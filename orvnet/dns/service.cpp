/*
 * Runs one blocking host lookup beside a state machine and turns its outcome into C records.
 * Entering resolve starts the lookup thread, which posts resolution_completed to the queue; the
 * state's handler then signals the callbacks and joins the thread. A stop leads from resolve to
 * final, where a late result is cleaned up but no longer reported. The lookup_running_ flag tells
 * other threads whether the lookup thread still needs the system.
 */
#include "orvnet/dns/service.h"

#include <prnetdb.h>

#include <cstring>

#include "orvcl/net/socket.h"
#include "orvcl/pod.h"
#include "orvlog/orvlog.h"

namespace orvnet::dns {

const char* get_service_name()
{
    return "orvnet_dns";
}

const char* get_log_context()
{
    return "orvnet_dns";
}

tag_orvnet_dns_host host_info::record()
{
    // Emptied first, so a second call does not list every address twice. The views point into this
    // object's strings, which must stay unchanged while the record is in use.
    address_view_.clear();
    alias_view_.clear();
    for (const auto& address : addresses)
        address_view_.push_back(orvcl::pod::view(address));
    for (const auto& alias : aliases)
        alias_view_.push_back(orvcl::pod::view(alias));
    tag_orvnet_dns_host view{};
    view.host_name = orvcl::pod::view(host_name);
    view.address_count = static_cast<uint32_t>(address_view_.size());
    // Taken after the list is complete, because a growing vector may move its elements.
    view.addresses = address_view_.empty() ? nullptr : address_view_.data();
    view.alias_count = static_cast<uint32_t>(alias_view_.size());
    view.aliases = alias_view_.empty() ? nullptr : alias_view_.data();
    return view;
}

tag_orvnet_dns_error error_info::record() const
{
    return tag_orvnet_dns_error{orvcl::pod::view(host_name), code};
}

tag_orvnet_dns_error_code map_errors(PRErrorCode error)
{
    return error == PR_DIRECTORY_LOOKUP_ERROR ? orvnet_dns_error_lookup_failed : orvnet_dns_error_other;
}

system::system(orvcl::smx::event_queue& queue, const tag_orvnet_dns_create_info& info)
    : orvcl::sf::light_system(queue, get_service_name(), get_log_context()),
      host_name_(orvcl::pod::copy(info.host_name)),
      priority_(info.thread_priority),
      required_version_(info.required_version),
      reserved_(info.reserved)
{
}

void system::start_lookup()
{
    // Raised before the thread exists: set afterwards, it could overwrite the false of a lookup
    // that had already ended and stay true for good. If no thread starts, the handler below lowers
    // it.
    lookup_running_.store(true, std::memory_order_release);
    try {
        lookup_thread_ = std::make_shared<orvcl::sys::thread_functor>([this] { lookup(); }, priority_);
    } catch (...) {
        lookup_running_.store(false, std::memory_order_release);
        throw;
    }
}

void system::finish_lookup()
{
    // The thread has posted its result by now and has only its flag left to lower, so this wait is
    // short.
    lookup_thread_.reset();
    completed_.set();
}

namespace {

// The host entry's addresses as dotted texts, and its aliases.
void read_entry(const socket::HostEnt& entry, host_info& info)
{
    // Only four-byte addresses are read; an entry of another length still counts as resolved, with
    // an address count of 0.
    if (entry.h_length == 4) {
        for (char** address = entry.h_addr_list; address && *address; ++address) {
            std::uint32_t network_order;
            // Copied bytewise, since the entry's char pointer promises no alignment for a 32-bit
            // read.
            std::memcpy(&network_order, *address, sizeof network_order);
            char text[16] = {};
            socket::NetAddrToString(socket::NetAddr{socket::Ntohl(network_order), 0}, text, sizeof text);
            info.addresses.emplace_back(text);
        }
    }
    for (char** alias = entry.h_aliases; alias && *alias; ++alias)
        info.aliases.emplace_back(*alias);
}

} // namespace

void system::lookup()
{
    fsm::event::resolution_completed result;
    // The entry's pointers lead into this buffer, so read_entry copies all texts before the
    // function returns.
    char buffer[PR_NETDB_BUF_SIZE];
    socket::HostEnt entry{};
    // A name with a NUL inside would be looked up as a shorter name: it fails instead.
    const bool valid = !host_name_.empty() && host_name_.find('\0') == std::string::npos;
    if (valid && socket::GetHostByName(host_name_.c_str(), buffer, sizeof buffer, entry) == PR_SUCCESS) {
        result.kind = fsm::event::resolution_completed::resolved;
        result.host = std::make_shared<host_info>();
        result.host->host_name = host_name_;
        read_entry(entry, *result.host);
    } else {
        result.kind = fsm::event::resolution_completed::failed;
        result.error = std::make_shared<error_info>();
        result.error->host_name = host_name_;
        // The library's error is asked for only after a real lookup; for a refused name it would
        // be left over from some earlier call.
        result.error->code = valid ? map_errors(socket::GetError()) : orvnet_dns_error_other;
    }
    orvlog_status(get_service_name(), get_log_context(), "firing event: %s", result.name);
    queue().post(result);
    // Must stay the last access to this object: once the flag is false, the collector may destroy
    // a released service. Posting first also means the result is queued before anyone sees the
    // lookup as ended.
    lookup_running_.store(false, std::memory_order_release);
}

namespace fsm {

start::start(system& owner) : state(owner, "start") {}

resolve::resolve(system& owner, const event::start& trigger) : base(owner, "resolve", trigger)
{
    owner.start_lookup();
}

void resolve::on_event(system& owner, const event::resolution_completed& result)
{
    if (result.kind == event::resolution_completed::resolved && result.host) {
        // The record's arrays belong to result.host, which the event keeps alive throughout the
        // signal.
        tag_orvnet_dns_host record = result.host->record();
        owner.signal(orvnet_dns_resolved, &record);
    } else if (result.error) {
        tag_orvnet_dns_error record = result.error->record();
        owner.signal(orvnet_dns_failed, &record);
    }
    owner.finish_lookup();
}

final::final(system& owner, const event::stop& request) : base(owner, "final", request)
{
    // With a lookup still running, the event is left to on_event below, which sets it after the
    // thread has been joined.
    if (!owner.lookup_running())
        owner.final_event().set();
    if (request.completion)
        request.completion->complete(true);
}

void final::on_event(system& owner, const event::resolution_completed&)
{
    owner.finish_lookup();
    owner.final_event().set();
}

} // namespace fsm

service::service(const tag_orvnet_dns_create_info& info) : basic_service(info.thread_priority, info) {}

} // namespace orvnet::dns
