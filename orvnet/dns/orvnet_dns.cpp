// The C interface of the DNS service.

#include "orvnet/dns/orvnet_dns.h"

#include <list>
#include <memory>
#include <mutex>

#include "orvcl/exception.h"
#include "orvnet/dns/service.h"

namespace orvnet::dns {
namespace {

// Upper bound for the second wait in orvnet_dns_stop; a lookup that blocks longer than this
// outlasts the call, and the stop returns anyway.
constexpr int stop_final_wait_ms = 50;

void log_status(const char* text)
{
    // The text goes in as an argument, so a percent sign inside it is not taken for a format.
    orvlog_status(get_service_name(), get_log_context(), "%s", text);
}

// Released services whose lookup still ran; destroyed once it has ended, so that no caller
// waits for a slow name lookup.
class pending_releases {
public:
    void add(std::unique_ptr<service> released)
    {
        std::lock_guard lock(lock_);
        services_.push_back(std::move(released));
    }

    // Called on each create and release as well as from the public garbage collection, so parked
    // services go away without a timer or a thread for it.
    void collect()
    {
        std::list<std::unique_ptr<service>> ended;
        {
            std::lock_guard lock(lock_);
            for (auto it = services_.begin(); it != services_.end();) {
                // Taken before the splice: splice moves the node itself into the other list, and
                // stepping on from it afterwards would walk that list instead.
                auto next = std::next(it);
                if (!(*it)->get_system().lookup_running())
                    ended.splice(ended.end(), services_, it);
                it = next;
            }
        }
        // Destroyed outside the lock: a destruction waits for the service's threads.
    }

private:
    std::mutex lock_;
    std::list<std::unique_ptr<service>> services_;
};

pending_releases& collector()
{
    // Built on first use, which the language makes safe against concurrent first calls; services
    // still parked at program exit are destroyed with it.
    static pending_releases instance;
    return instance;
}

service* live(tag_service_handle handle)
{
    return orvcl::sf::service::from_handle<service>(handle);
}

tag_service_handle create(const tag_orvnet_dns_create_info& info)
{
    collector().collect();
    orvlog_status(get_service_name(), get_log_context(), "creating service v%d.%d", version_major, version_minor);
    try {
        // Only the major version counts: with major 1, a required version of 1 or less passes and
        // 2 is refused. The throw ends in the handler below, so the caller sees a null handle.
        if (version_major < info.required_version)
            ORVCL_THROW_LOGGED(get_service_name(), "the required service version is not supported");
        // Ownership passes to whoever holds the handle, until release() puts the pointer back into
        // a unique_ptr.
        auto* created = new service(info);
        log_status("service created");
        return created->handle();
    } catch (const std::exception&) {
        log_status("service create failed");
        return nullptr;
    }
}

void release(service* released)
{
    log_status("releasing service");
    std::unique_ptr<service> owned(released);
    // Moving the service to the collector leaves owned empty, so the reset below destroys only a
    // service that was not parked.
    if (owned->get_system().lookup_running())
        collector().add(std::move(owned));
    owned.reset();
    // Also catches the service just parked, if its lookup ended in the meantime.
    collector().collect();
    log_status("service released");
}

} // namespace
} // namespace orvnet::dns

using orvnet::dns::live;

extern "C" {

bool orvnet_dns_get_version(tag_orvnet_dns_version* version)
{
    if (version == nullptr)
        return false;
    version->major = orvnet::dns::version_major;
    version->minor = orvnet::dns::version_minor;
    return true;
}

tag_service_handle orvnet_dns_create(const tag_orvnet_dns_create_info* info)
{
    return info ? orvnet::dns::create(*info) : nullptr;
}

tag_service_callback_handle orvnet_dns_register_callback(tag_service_handle handle, tag_service_callback callback,
                                                         void* user)
{
    auto* service = live(handle);
    if (service == nullptr)
        return nullptr;
    // No exception may cross into a C caller, so a failed registration becomes a null handle.
    try {
        return orvcl::sf::register_callback(*service, callback, user);
    } catch (const std::exception&) {
        return nullptr;
    }
}

void orvnet_dns_start(tag_service_handle handle)
{
    if (auto* service = live(handle))
        orvcl::sf::fire(*service, orvnet::dns::fsm::event::start{});
}

void orvnet_dns_stop(tag_service_handle handle)
{
    auto* service = live(handle);
    if (service == nullptr)
        return;
    try {
        orvcl::sf::fire_and_wait(*service, orvnet::dns::fsm::event::stop{});
        // Entering the final state already answers the stop request; a lookup still running sets
        // the final event only once its result is handled, and this wait gives it time.
        service->wait_final(&service->get_system(), orvnet::dns::stop_final_wait_ms);
    } catch (const std::exception&) {
        // A failure while pumping has been logged by the machine.
    }
}

bool orvnet_dns_unregister_callback(tag_service_handle handle, tag_service_callback_handle callback)
{
    auto* service = live(handle);
    if (service == nullptr)
        return false;
    try {
        return orvcl::sf::unregister_callback(*service, callback);
    } catch (const std::exception&) {
        return false;
    }
}

bool orvnet_dns_release(tag_service_handle handle)
{
    auto* service = live(handle);
    if (service == nullptr)
        return false;
    orvnet::dns::release(service);
    return true;
}

void orvnet_dns_garbage_collection(void)
{
    orvnet::dns::collector().collect();
}

bool orvnet_dns_pump_messages(tag_service_handle handle)
{
    auto* service = live(handle);
    if (service == nullptr)
        return false;
    try {
        return service->pump_messages();
    } catch (const std::exception&) {
        return false;
    }
}

bool orvnet_dns_wait(tag_service_handle handle, int ms)
{
    auto* service = live(handle);
    if (service == nullptr)
        return false;
    try {
        // The event is set after the result callback has returned, so a caller who sees true has
        // already been called back, unless a stop came first.
        return service->wait_for(service->get_system().completion(), ms);
    } catch (const std::exception&) {
        return false;
    }
}

void* orvnet_dns_get_queue_handle(tag_service_handle handle)
{
    auto* service = live(handle);
    // The event belongs to the service's queue, so the pointer must not be used after the release.
    return service ? &service->get_queue().wake_up() : nullptr;
}

} // extern "C"
