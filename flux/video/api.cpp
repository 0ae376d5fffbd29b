// The C interface of the pipeline: every request becomes an event on the pipeline's queue.
#include <exception>
#include <memory>

#include "flux/video/flux_video.h"
#include "flux/video/flux_video_service.h"
#include "flux/video/log.h"
#include "flux/video/pin.h"
#include "orvlog/orvlog.h"

using flux_video::service;
namespace event = flux_video::fsm::event;

namespace {

// Names the service in each log line written here; the log calls pass it as their first argument.
const char* module() { return flux_video::get_service_name(); }

// Turns the opaque handle of the C interface back into the service. Callers test the result for
// null before use, since a handle that no longer names a service gives none.
service* live(tag_service_handle handle)
{
    return orvcl::sf::service::from_handle<service>(handle);
}

// Runs the body; an exception gives the failure value.
template <class Body, class R>
R guarded(const Body& body, R failure)
{
    // R is deduced from `failure` alone, so the body's value is converted to that type. Whatever
    // derives from std::exception is logged and ends here, which lets a C caller see a plain
    // failure value instead of an unwinding stack.
    try {
        return body();
    } catch (const std::exception& error) {
        orvlog_error(module(), flux_video::get_log_context(), "request failed: %s", error.what());
        return failure;
    }
}

// A waiting request made where the machine runs would wait for itself.
bool may_wait(const service& target)
{
    // On any other thread the wait is harmless, as the machine stays free to take the request from
    // its queue.
    if (!target.on_machine_thread())
        return true;
    orvlog_error(module(), flux_video::get_log_context(), "%s", "a waiting request on the pipeline's own thread");
    return false;
}

// Posts a request without waiting; false for a stale handle.
template <class E>
bool post(tag_service_handle handle, const E& request)
{
    // True means only that the request was fired at the service. The handler may not have run yet,
    // and its outcome never comes back this way; use call() where the outcome matters.
    return guarded(
        [&] {
            service* target = live(handle);
            if (target == nullptr)
                return false;
            orvcl::sf::fire(*target, request);
            return true;
        },
        false);
}

// Posts a request and waits for it; true when it completed with success. Its result is then in
// the request's shared result.
template <class E>
bool call(tag_service_handle handle, E& request)
{
    return guarded(
        [&] {
            service* target = live(handle);
            // The null test must stay first, because may_wait() dereferences the service. On the
            // machine's own thread the request is refused before it is fired, so nothing is left
            // queued.
            if (target == nullptr || !may_wait(*target))
                return false;
            // The completion has to be in place before the request is fired, so that the event
            // handed to the machine carries the same shared object this thread waits on.
            request.completion = std::make_shared<orvcl::sf::complete_event>();
            orvcl::sf::fire(*target, request);
            // Both halves count: the wait itself must succeed, and the handler must have reported
            // success. A request that was handled but refused therefore gives false as well.
            return request.completion->wait(*target, -1) && request.completion->result();
        },
        false);
}

// Shared body of the pin creators. It waits for the machine and reads the shared result only after
// success, so a stale handle, a refusal or a call on the machine's own thread gives null.
template <class E, class Info>
tag_pin_dummy* create_pin(tag_service_handle handle, const Info* info)
{
    E request;
    // A null record is accepted and leaves the request's info as the event constructs it.
    // Otherwise the record is copied into the request.
    if (info != nullptr)
        request.info = *info;
    return call(handle, request) ? *request.result : nullptr;
}

// Queues a pin request without waiting. The pin is passed on unchecked, even when null, so true
// says nothing about whether it was a valid one.
template <class E>
bool on_pin(tag_service_handle handle, tag_pin_dummy* pin)
{
    E request;
    request.pin = pin;
    return post(handle, request);
}

// The waiting twin of on_pin(): true means the handler has finished with the pin and reported
// success.
template <class E>
bool call_on_pin(tag_service_handle handle, tag_pin_dummy* pin)
{
    E request;
    request.pin = pin;
    return call(handle, request);
}

template <class E>
bool update_codecs(tag_service_handle handle, tag_pin_dummy* pin, const flux_video_codec_list* list)
{
    // The count is checked before anything is copied or queued. Both ends are allowed: 0 passes as
    // an empty list and FLUX_VIDEO_MAX_CODECS passes as a full one, while -1 or one above the
    // maximum is refused.
    if (list == nullptr || list->numCodecs < 0 || list->numCodecs > FLUX_VIDEO_MAX_CODECS) {
        orvlog_error(module(), flux_video::get_log_context(), "%s", "codec list refused");
        return false;
    }
    E request;
    // One template serves events with and without a pin member. For an event without one the
    // assignment is not compiled, and the caller's pin is ignored.
    if constexpr (requires { request.pin; })
        request.pin = pin;
    // The whole list is copied into shared, read-only storage, so copies of the event share one
    // list and none of them points at the caller's memory.
    request.list = std::make_shared<const flux_video_codec_list>(*list);
    return call(handle, request);
}

} // namespace

extern "C" {

bool flux_video_init(void)
{
    return guarded([] { return flux_video::create_eng_list() != nullptr; }, false);
}

void flux_video_free(void)
{
    // guarded() needs a value to return, so the body yields true; nobody reads it.
    guarded(
        [] {
            flux_video::free_eng_list();
            return true;
        },
        false);
}

bool flux_video_get_version(flux_video_version* version)
{
    if (version == nullptr)
        return false;
    version->major = flux_video::version_major;
    version->minor = flux_video::version_minor;
    return true;
}

tag_service_handle flux_video_create(const tag_flux_video_create_info* info)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "creating service v%d.%d", flux_video::version_major,
                  flux_video::version_minor);
    try {
        // Thrown rather than returned, so a missing record takes the same path as a failing
        // constructor: logged once, then null.
        if (info == nullptr)
            throw std::invalid_argument("no create record");
        auto created = std::make_unique<service>(*info);
        orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "service created");
        // Ownership leaves the unique_ptr here and passes to whoever holds the handle;
        // flux_video_release() is what deletes the service.
        return created.release()->handle();
    } catch (const std::exception&) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "service create failed");
        return nullptr;
    }
}

bool flux_video_start(tag_service_handle handle)
{
    // Returns once the event is fired, so true does not mean that the service has started.
    return post(handle, event::start{});
}

bool flux_video_stop(tag_service_handle handle)
{
    return guarded(
        [&] {
            // Calls the service directly instead of going through post(), so the result is what
            // stop() reports rather than whether an event was queued.
            service* target = live(handle);
            return target != nullptr && target->stop();
        },
        false);
}

bool flux_video_release(tag_service_handle handle)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "releasing service");
    const bool released = guarded(
        [&] {
            // Three outcomes follow: a null handle is a successful release of nothing, a handle
            // without a service gives false, and a live one is deleted and gives true.
            if (handle == nullptr)
                return true;
            service* target = live(handle);
            // Refused on the machine's thread, where the delete would destroy the service beneath
            // the code running it. The service stays alive and the caller must release it from
            // another thread.
            if (target != nullptr && target->on_machine_thread())
                return false;
            delete target;
            return target != nullptr;
        },
        false);
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "service released");
    return released;
}

bool flux_video_pump_messages(tag_service_handle handle)
{
    return guarded(
        [&] {
            service* target = live(handle);
            return target != nullptr && target->pump_messages();
        },
        false);
}

void* flux_video_get_queue_handle(tag_service_handle handle)
{
    service* target = live(handle);
    // The address of the queue's own wake-up object, not a copy. The caller does not own it and
    // must not use it after releasing the service.
    return target ? static_cast<void*>(&target->get_queue().wake_up()) : nullptr;
}

tag_pin_dummy* flux_video_create_capture_pin(tag_service_handle h, const flux_video_capture_pin_info* info)
{
    // Like all the pin creators below, this blocks until the machine has answered.
    return create_pin<event::create_capture_pin>(h, info);
}

tag_pin_dummy* flux_video_create_transport_input_pin(tag_service_handle h,
                                                     const flux_video_transport_input_pin_info* info)
{
    return create_pin<event::create_transport_input_pin>(h, info);
}

tag_pin_dummy* flux_video_create_transport_output_pin(tag_service_handle h,
                                                      const flux_video_transport_output_pin_info* info)
{
    return create_pin<event::create_transport_output_pin>(h, info);
}

tag_pin_dummy* flux_video_create_rendering_device_pin(tag_service_handle h, const flux_video_rendering_info* info)
{
    return create_pin<event::create_rendering_device_pin>(h, info);
}

tag_pin_dummy* flux_video_create_local_rendering_pin(tag_service_handle h, const flux_video_local_rendering_info* info)
{
    return create_pin<event::create_local_rendering_pin>(h, info);
}

tag_pin_dummy* flux_video_create_file_rendering_pin(tag_service_handle h, const flux_video_file_render_info* info)
{
    return create_pin<event::create_file_rendering_pin>(h, info);
}

tag_pin_dummy* flux_video_create_local_file_rendering_pin(tag_service_handle h,
                                                          const flux_video_local_file_render_info* info)
{
    return create_pin<event::create_local_file_rendering_pin>(h, info);
}

tag_pin_dummy* flux_video_create_auxin_pin(tag_service_handle h, const flux_video_auxin_pin_info* info)
{
    return create_pin<event::create_auxin_pin>(h, info);
}

tag_pin_dummy* flux_video_create_auxout_pin(tag_service_handle h, const flux_video_auxout_pin_info* info)
{
    return create_pin<event::create_auxout_pin>(h, info);
}

tag_pin_dummy* flux_video_create_broadcast_pin(tag_service_handle h, const flux_video_broadcast_pin_info* info)
{
    return create_pin<event::create_broadcast_pin>(h, info);
}

tag_pin_dummy* flux_video_create_local_play_pin(tag_service_handle h, const flux_video_local_play_pin_info* info)
{
    return create_pin<event::create_local_play_pin>(h, info);
}

tag_pin_dummy* flux_video_create_local_rec_pin(tag_service_handle h, const flux_video_local_rec_pin_info* info)
{
    return create_pin<event::create_local_rec_pin>(h, info);
}

bool flux_video_release_pin(tag_service_handle h, tag_pin_dummy* pin)
{
    // Waits, so on true the machine is done with the release. A callback running on the machine's
    // thread gets false instead.
    return call_on_pin<event::release_pin>(h, pin);
}

bool flux_video_pin_start(tag_service_handle h, tag_pin_dummy* pin)
{
    // Only queued, unlike flux_video_pin_stop(), which waits for its outcome.
    return on_pin<event::pin_start>(h, pin);
}

bool flux_video_pin_stop(tag_service_handle h, tag_pin_dummy* pin)
{
    return call_on_pin<event::pin_stop>(h, pin);
}

bool flux_video_start_graph(tag_service_handle h)
{
    return post(h, event::start_graph{});
}

bool flux_video_stop_graph(tag_service_handle h)
{
    return post(h, event::stop_graph{});
}

int flux_video_count_codecs(tag_service_handle h)
{
    event::count_codecs request;
    // 0 stands both for an empty codec table and for a request that failed, so callers cannot tell
    // the two apart.
    return call(h, request) ? *request.result : 0;
}

bool flux_video_get_codec_info(tag_service_handle h, int index, flux_video_codec_info* info)
{
    if (info == nullptr)
        return false;
    event::get_codec_info request;
    // The index is not range-checked here; the handler decides. The caller's record is written
    // only after success.
    request.index = index;
    if (!call(h, request))
        return false;
    *info = *request.result;
    return true;
}

bool flux_video_get_codec_capability(tag_service_handle h, int index, flux_video_codec_capability* capability)
{
    if (capability == nullptr)
        return false;
    // The capability goes both ways, so the request's result is filled before the call and copied
    // back after it. On failure the caller's record keeps its values.
    event::get_codec_capability request;
    request.index = index;
    *request.result = *capability; // the words the handler does not write keep the caller's values
    if (!call(h, request))
        return false;
    *capability = *request.result;
    return true;
}

bool flux_video_update_send_codec(tag_service_handle h, tag_pin_dummy* pin, const flux_video_codec_list* list)
{
    return update_codecs<event::update_send_codec>(h, pin, list);
}

bool flux_video_update_recv_codec(tag_service_handle h, tag_pin_dummy* pin, const flux_video_codec_list* list)
{
    return update_codecs<event::update_recv_codec>(h, pin, list);
}

bool flux_video_enable_filter(tag_service_handle h, int filter_type, int flag)
{
    event::enable_filter request;
    request.type = filter_type;
    request.flag = flag;
    return call(h, request);
}

bool flux_video_get_snapshot(tag_service_handle h, tag_pin_dummy* pin, flux_video_pixel_format format)
{
    event::get_snapshot request;
    request.pin = pin;
    request.format = format;
    // True means the request was queued; the snapshot itself is not available on return.
    return post(h, request);
}

bool flux_video_on_paint(tag_service_handle h, tag_pin_dummy* pin, void* paint_context)
{
    event::on_paint request;
    request.pin = pin;
    // The context is passed as a bare pointer, not copied, so this request waits where on_size and
    // on_display_mode do not: the caller's context must stay valid until the handler is done.
    request.context = paint_context;
    return call(h, request);
}

bool flux_video_on_size(tag_service_handle h, tag_pin_dummy* pin)
{
    return on_pin<event::on_size>(h, pin);
}

bool flux_video_on_display_mode(tag_service_handle h, tag_pin_dummy* pin)
{
    return on_pin<event::on_display_mode>(h, pin);
}

bool flux_video_set_audio_info(tag_service_handle h, const flux_audio_eng_info* info)
{
    if (info == nullptr)
        return false;
    event::set_audio_info request;
    // Copied into the request, so the caller's record may change or go away once this returns.
    request.info = *info;
    return post(h, request);
}

bool flux_video_pin_set_loop_mode(tag_service_handle h, tag_pin_dummy*, int)
{
    return post(h, event::pin_set_loop_mode{});
}

tag_service_callback_handle flux_video_register_callback(tag_service_handle h, flux_video_callback_fn callback,
                                                         void* user)
{
    // The failure value is spelled with its type because a bare nullptr would make guarded()
    // deduce std::nullptr_t as its return type.
    return guarded(
        [&]() -> tag_service_callback_handle {
            service* target = live(h);
            if (target == nullptr || !may_wait(*target))
                return nullptr;
            return orvcl::sf::register_callback(*target, callback, user);
        },
        tag_service_callback_handle(nullptr));
}

bool flux_video_unregister_callback(tag_service_handle h, tag_service_callback_handle handle)
{
    return guarded(
        [&] {
            service* target = live(h);
            // The order matters: the service is tested for null first, then the thread, and only
            // then is the callback removed.
            return target != nullptr && may_wait(*target) && orvcl::sf::unregister_callback(*target, handle);
        },
        false);
}

void* flux_video_pin_register_cb(tag_service_handle h, tag_pin_dummy* pin, flux_video_callback_fn callback, void* user)
{
    event::register_pin_callback request;
    request.pin = pin;
    request.callback = callback;
    request.user = user;
    // The handle comes from the handler through the shared result and is what
    // flux_video_pin_unregister_cb() expects back, together with the same pin.
    return call(h, request) ? *request.result : nullptr;
}

bool flux_video_pin_unregister_cb(tag_service_handle h, tag_pin_dummy* pin, void* handle)
{
    event::unregister_pin_callback request;
    request.pin = pin;
    request.handle = handle;
    return call(h, request);
}

// Runs on the caller's thread, straight into the pin, which cannot be released meanwhile.
bool flux_video_recieved_transport_data(tag_pin_dummy* pin, const flux_data* data)
{
    // No service handle is involved and nothing is queued, so the data is handed over before this
    // returns; a pin that is not live is refused and logged.
    if (flux_video::pin::feed_live(pin, data))
        return true;
    orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "not a live input pin");
    return false;
}

} // extern "C"

bool flux_video_get_send_codec_info(tag_service_handle, flux_video_codec_info*)
{
    return false;
}

bool flux_video_get_recv_codec_info(tag_service_handle, flux_video_codec_info*)
{
    return false;
}

bool flux_video_recieved_capture_data(tag_pin_dummy*, const flux_data*, int, int)
{
    return true;
}

bool flux_video_pin_update_codecs(tag_service_handle h, tag_pin_dummy*, int)
{
    return post(h, event::update_codecs{});
}
