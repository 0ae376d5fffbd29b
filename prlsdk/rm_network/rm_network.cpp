// The C entry points of the media network service. Every one checks its handle against the live
// services and lets no exception out: a failure is logged and reported as the function's
// failure value.
#include "prlsdk/rm_network/rm_network.h"

#include <cstdlib>
#include <memory>

#include "orvlog/orvlog.h"
#include "prlsdk/rm_network/relay_token.h"
#include "prlsdk/rm_network/service.h"

using rm_network::s_log_context;
using rm_network::s_log_module;
using rm_network::service;

namespace {

constexpr int32_t version_major = 1;
constexpr int32_t version_minor = 0;

// Runs the body, logging and swallowing any failure; the fallback then.
template <class Result, class Body>
Result guarded(const char* function, Result fallback, Body body)
{
    // An exception must not cross into a C caller, so both kinds end here. The catch-all takes
    // whatever does not derive from std::exception and therefore has no text to log.
    try {
        return body();
    } catch (const std::exception& error) {
        orvlog_error(s_log_module, function, "failed: %s", error.what());
    } catch (...) {
        orvlog_error(s_log_module, function, "%s", "failed: unknown exception");
    }
    return fallback;
}

// Runs the body with the live service behind the handle; the fallback for a bad handle.
template <class Result, class Body>
Result with_service(const char* function, tag_service_handle handle, Result fallback, Body body)
{
    // The handle lookup sits inside guarded as well, so a throw from it also gives the fallback.
    // The explicit return type makes the fallback and the body's result convert to one type.
    return guarded(function, fallback, [&]() -> Result {
        service* target = orvcl::sf::service::from_handle<service>(handle);
        if (target == nullptr) {
            orvlog_error(s_log_module, function, "%s", "the service handle is not a live service");
            return fallback;
        }
        return body(*target);
    });
}

// Throws on a null record and on whatever the constructor throws, so it must be called inside
// guarded, which turns that into a null handle or record.
std::unique_ptr<service> make_service(const tag_rm_network_create_info* info)
{
    if (info == nullptr)
        throw std::invalid_argument("no create info");
    return std::make_unique<service>(*info);
}

} // namespace

bool rm_network::set_relay_token(tag_service_handle rtp, const std::string& token)
{
    return with_service(__PRETTY_FUNCTION__, rtp, false, [&](service& target) { return target.set_relay_token(token); });
}

bool rm_network::relay_token_needed(tag_service_handle rtp)
{
    // The fallback is true here, unlike in set_relay_token: a bad handle reads as a pair that
    // still waits.
    return with_service(__PRETTY_FUNCTION__, rtp, true, [](service& target) { return target.needs_relay_token(); });
}

extern "C" {

int rm_network_get_version(tag_rm_network_version* version)
{
    // A null version is skipped, and the result is 1 either way.
    if (version != nullptr)
        *version = {version_major, version_minor};
    return 1;
}

tag_service_handle rm_network_create(const tag_rm_network_create_info* info)
{
    orvlog_status(s_log_module, s_log_context, "creating service v%d.%d", version_major, version_minor);
    return guarded(__PRETTY_FUNCTION__, tag_service_handle{}, [&] {
        auto created = make_service(info);
        orvlog_status(s_log_module, s_log_context, "%s", "service created");
        // From here no smart pointer owns the service; the client holds it through the handle
        // until rm_network_release deletes it.
        return created.release()->handle();
    });
}

tag_service_handle rm_network_create_mux_rtp(const tag_rm_network_create_info* info)
{
    // Builds the service with the same calls as rm_network_create, only without the status logs;
    // nothing here marks it as multiplexed.
    return guarded(__PRETTY_FUNCTION__, tag_service_handle{},
                   [&] { return make_service(info).release()->handle(); });
}

tag_rm_network_rtp_services* rm_network_create_rtp(const tag_rm_network_create_info* info)
{
    // The cast gives the null fallback the record's pointer type, from which guarded deduces its
    // result. Until the last step both services belong to unique_ptrs, so a throw on the way
    // destroys whichever already exist.
    return guarded(__PRETTY_FUNCTION__, static_cast<tag_rm_network_rtp_services*>(nullptr), [&] {
        auto rtp = make_service(info);
        auto rtcp = make_service(info);
        // One helper is shared by the two services, which it gets as plain pointers. Dereferencing
        // info is fine here because make_service has already thrown on null.
        auto helper = std::make_shared<rm_network::rtp_helper>(rtp.get(), rtcp.get(), rm_network::create_info(*info).profile);
        // The numbers tell the services their components, 1 for RTP and 2 for RTCP, as in
        // tag_st_media_component_type.
        rtp->set_relay_options(helper, 1);
        rtcp->set_relay_options(helper, 2);
        // malloc rather than new, because a C client frees the record. It comes before the release
        // calls: if it fails, the unique_ptrs still own both services and delete them.
        auto* services = static_cast<tag_rm_network_rtp_services*>(std::malloc(sizeof(tag_rm_network_rtp_services)));
        if (services == nullptr)
            throw std::bad_alloc();
        *services = {rtp.release()->handle(), rtcp.release()->handle(), 2};
        return services;
    });
}

int rm_network_release(tag_service_handle handle)
{
    orvlog_status(s_log_module, s_log_context, "%s", "releasing service");
    // Null is passed over without an error log. The result of with_service is dropped, so a stale
    // handle is logged but the function still returns 1.
    if (handle != nullptr)
        with_service(__PRETTY_FUNCTION__, handle, 0, [](service& target) {
            // Matches the make_unique in make_service, whose pointer the create functions
            // released. The handle must not be used after this.
            delete &target;
            return 1;
        });
    orvlog_status(s_log_module, s_log_context, "%s", "service released");
    return 1;
}

void rm_network_start(tag_service_handle handle)
{
    // The 0 and 1 are only there because with_service deduces its result type from the fallback
    // and needs a value; the function itself returns nothing.
    with_service(__PRETTY_FUNCTION__, handle, 0, [](service& target) {
        target.start();
        return 1;
    });
}

bool rm_network_stop(tag_service_handle handle)
{
    return with_service(__PRETTY_FUNCTION__, handle, false, [](service& target) { return target.stop(); });
}

int rm_network_get_local_connection_info(tag_service_handle handle, const tag_rm_network_remote_dest_info* remote,
                                         uint32_t timeout_ms)
{
    // remote goes on as a pointer, null included, since null has a meaning of its own here;
    // rm_network_set_remote_dest refuses it instead.
    return with_service(__PRETTY_FUNCTION__, handle, 0,
                        [&](service& target) { return target.start_detection(remote, timeout_ms); });
}

int rm_network_set_remote_dest(tag_service_handle handle, const tag_rm_network_remote_dest_info* remote,
                               uint32_t timeout_ms)
{
    // Checked before the handle, because the body below dereferences remote.
    if (remote == nullptr) {
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "%s", "no remote destination");
        return 0;
    }
    return with_service(__PRETTY_FUNCTION__, handle, 0,
                        [&](service& target) { return target.set_remote_dest(*remote, timeout_ms); });
}

int rm_network_set_connection_mode(tag_service_handle handle, rm_network_conn_mode mode)
{
    return with_service(__PRETTY_FUNCTION__, handle, 0,
                        [&](service& target) { return target.set_connection_mode(mode); });
}

int rm_network_hold(tag_service_handle handle)
{
    return with_service(__PRETTY_FUNCTION__, handle, 0, [](service& target) { return target.hold(); });
}

int rm_network_resume(tag_service_handle handle)
{
    return with_service(__PRETTY_FUNCTION__, handle, 0, [](service& target) { return target.resume(); });
}

int rm_network_send_data(tag_service_handle handle, const tag_rm_network_raw_data* packet)
{
    // The null test must come first, as the others read the packet. A length of 0 passes even with
    // null data; a negative length, or a positive one without data, gives -1, the same value as a
    // bad handle.
    if (packet == nullptr || packet->length < 0 || (packet->length > 0 && packet->data == nullptr))
        return -1;
    return with_service(__PRETTY_FUNCTION__, handle, -1, [&](service& target) { return target.send_data(*packet); });
}

tag_service_callback_handle rm_network_register_callback(tag_service_handle handle, tag_service_callback callback,
                                                         void* user)
{
    return with_service(__PRETTY_FUNCTION__, handle, tag_service_callback_handle{},
                        [&](service& target) { return orvcl::sf::register_callback(target, callback, user); });
}

int rm_network_unregister_callback(tag_service_handle handle, tag_service_callback_handle callback)
{
    // The 1 means that the handle was live and nothing threw; unregister_callback's own outcome is
    // not passed on.
    return with_service(__PRETTY_FUNCTION__, handle, 0, [&](service& target) {
        orvcl::sf::unregister_callback(target, callback);
        return 1;
    });
}

bool rm_network_pump_messages(tag_service_handle handle)
{
    // False stands for a bad handle or a failure too, so a pumping loop that ends on false also
    // ends then.
    return with_service(__PRETTY_FUNCTION__, handle, false, [](service& target) { return target.pump_messages(); });
}

intptr_t rm_network_get_queue_handle(tag_service_handle handle)
{
    return with_service(__PRETTY_FUNCTION__, handle, intptr_t{0}, [](service& target) {
        // This is the address of the queue's wake_up object as an integer, not a system handle, so
        // the client has to cast it back to a pointer. 0 means a bad handle.
        return reinterpret_cast<intptr_t>(&target.get_queue().wake_up());
    });
}

} // extern "C"
