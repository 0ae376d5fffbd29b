// The C interface's frame: the SDK's life, the log level, host callbacks, the polled loop and the
// answer to the login challenge.
#include "prlsdk/prlsdk/prlsdk.h"

#include <cstring>

#include "orvcl/pod.h"
#include "prlsdk/prlsdk/export_support.h"
#include "prlsdk/prlsdk/generic_event.h"

using namespace prlsdk;
using namespace prlsdk::exports;
namespace api = prlsdk::fsm::event::api;

namespace {

// Registration and unregistration wait until the SDK thread has done them.
template <class Request>
void change_callbacks(const char* function, tag_service_handle* handle, prlsdk_callback callback, void* user)
{
    guarded(function, handle, [&](service& sdk) {
        orvlog_status(s_log_module, "*", "%s", function);
        const Request request(callback, user);
        post_and_wait(sdk, request, *request.completion);
    });
}

} // namespace

extern "C" {

prlsdk_version* prlsdk_get_version(prlsdk_version* version)
{
    if (version != nullptr)
        *version = {service::s_major_version, service::s_minor_version};
    return version;
}

tag_service_handle* prlsdk_create(const prlsdk_create_info* info)
{
    orvlog_status(s_log_module, "*", "creating service v%d.%d", service::s_major_version, service::s_minor_version);
    try {
        if (info == nullptr)
            throw std::invalid_argument("no create info");
        auto* created = new service(*info);
        orvlog_status(s_log_module, "*", "%s", "service created");
        return reinterpret_cast<tag_service_handle*>(created->handle());
    } catch (...) {
        orvlog_status(s_log_module, "*", "%s", "service create failed");
    }
    return nullptr;
}

void prlsdk_destroy(tag_service_handle* sdk)
{
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "%s", "releasing service");
    orvlog_perf(s_log_module, __PRETTY_FUNCTION__, 6);
    if (sdk != nullptr)
        guarded(__func__, sdk, [](service& target) { delete &target; });
    orvlog_perf(s_log_module, __PRETTY_FUNCTION__, 7);
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "%s", "service released");
}

void prlsdk_start(tag_service_handle* sdk)
{
    guarded(__func__, sdk, [](service& target) {
        orvlog_status(s_log_module, "*", "%s", "prlsdk_start");
        orvlog_perf(s_log_module, "*", 1);
        target.start();
    });
}

void prlsdk_stop(tag_service_handle* sdk)
{
    guarded(__func__, sdk, [](service& target) {
        orvlog_status(s_log_module, "*", "%s", "prlsdk_stop");
        orvlog_perf(s_log_module, "*", 4);
        target.stop();
        orvlog_perf(s_log_module, "*", 5);
    });
}

void prlsdk_set_log_level(tag_service_handle* sdk, int32_t level)
{
    post(__func__, sdk, [&] { return api::log_level(level); });
}

void prlsdk_register_cb(tag_service_handle* sdk, prlsdk_callback callback, void* user)
{
    change_callbacks<api::register_callback>(__func__, sdk, callback, user);
}

void prlsdk_unregister_cb(tag_service_handle* sdk, prlsdk_callback callback, void* user)
{
    change_callbacks<api::unregister_callback>(__func__, sdk, callback, user);
}

void prlsdk_create_event_loop(tag_service_handle* sdk)
{
    guarded(__func__, sdk, [](service& target) {
        orvlog_status(s_log_module, "*", "%s", "prlsdk_create_event_loop");
        target.create_event_loop();
    });
}

int32_t prlsdk_get_event(tag_service_handle* sdk, prlsdk_generic_event* event)
{
    if (event == nullptr)
        return 0;
    return guarded(__func__, sdk, int32_t{0}, [&](service& target) {
        std::unique_ptr<generic_event> queued = target.get_event();
        if (!queued)
            return int32_t{0};
        queued.release()->get(*event);
        return int32_t{1};
    });
}

void prlsdk_free_event(tag_service_handle* sdk, prlsdk_generic_event* event)
{
    if (event == nullptr || event->queued == nullptr)
        return;
    // A queued event outlives a destroyed SDK, so it is freed whatever the handle.
    (void)sdk;
    delete event->queued;
    event->queued = nullptr;
}

void prlsdk_authenticate(tag_service_handle* sdk, const tag_pod_string* first_cookie,
                         const tag_pod_string* second_cookie, const tag_pod_string* crumb,
                         const tag_pod_string* cookie_text, int32_t auth_type)
{
    const auto text = [](const tag_pod_string* value) { return value ? orvcl::pod::copy(*value) : std::string(); };
    post(__func__, sdk, [&] {
        return api::challenge_reply(text(first_cookie), text(second_cookie), text(crumb), text(cookie_text),
                                    auth_type);
    });
}

void prlsdk_refresh_cookies(void) {}

} // extern "C"
