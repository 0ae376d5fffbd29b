// The device listener over the sound server: a threaded main loop subscribed to sink and source
// events. A sink's monitor source comes and goes with its sink, so it is not a change of its own:
// the monitors' indices are learnt from the server's answers.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <set>

#include "platform/audiohw/AudioHardware.h"

namespace audiohw {

namespace {

constexpr auto answer_bound = std::chrono::seconds(2); // a server that takes longer is taken as none

} // namespace

struct device_listener::impl {
    std::function<void()> changed;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::set<std::uint32_t> monitors; // on the loop's thread only
    bool ready = false;
    bool timed_out = false;

    static void on_state(pa_context* context, void* user)
    {
        auto* self = static_cast<impl*>(user);
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state))
            pa_threaded_mainloop_signal(self->loop, 0);
    }
    static void on_timeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user)
    {
        auto* self = static_cast<impl*>(user);
        self->timed_out = true;
        pa_threaded_mainloop_signal(self->loop, 0);
    }
    // The sources there are: their monitors remembered.
    static void on_source_listed(pa_context*, const pa_source_info* info, int eol, void* user)
    {
        if (!eol && info && info->monitor_of_sink != PA_INVALID_INDEX)
            static_cast<impl*>(user)->monitors.insert(info->index);
    }
    // A source that has just come: a monitor remembered, another one reported.
    static void on_source_new(pa_context* context, const pa_source_info* info, int eol, void* user)
    {
        if (eol || !info)
            return;
        if (info->monitor_of_sink != PA_INVALID_INDEX)
            on_source_listed(context, info, eol, user);
        else
            static_cast<impl*>(user)->changed();
    }
    static void on_event(pa_context* context, pa_subscription_event_type_t event, std::uint32_t index, void* user)
    {
        auto* self = static_cast<impl*>(user);
        const unsigned facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const unsigned type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (type == PA_SUBSCRIPTION_EVENT_CHANGE)
            return;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
            self->changed();
        } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
            if (type == PA_SUBSCRIPTION_EVENT_NEW) {
                if (pa_operation* op = pa_context_get_source_info_by_index(context, index, on_source_new, self))
                    pa_operation_unref(op);
            } else if (!self->monitors.erase(index)) {
                self->changed();
            }
        }
    }
};

device_listener::device_listener(std::function<void()> changed) : impl_(std::make_unique<impl>())
{
    impl& s = *impl_;
    s.changed = std::move(changed);
    s.loop = pa_threaded_mainloop_new();
    if (!s.loop)
        return;
    s.context = pa_context_new(pa_threaded_mainloop_get_api(s.loop), "Parlane devices");
    if (!s.context)
        return;
    pa_context_set_state_callback(s.context, impl::on_state, &s);
    if (pa_context_connect(s.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 || pa_threaded_mainloop_start(s.loop) < 0)
        return;
    pa_threaded_mainloop_lock(s.loop);
    // The state callback signals once the context is ready or has failed, the timer when the
    // server takes too long.
    timeval deadline{};
    pa_timeval_add(pa_gettimeofday(&deadline), pa_usec_t(std::chrono::microseconds(answer_bound).count()));
    pa_mainloop_api* const api = pa_threaded_mainloop_get_api(s.loop);
    pa_time_event* const timer = api->time_new(api, &deadline, impl::on_timeout, &s);
    pa_context_state_t state;
    while ((state = pa_context_get_state(s.context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state) && !s.timed_out)
        pa_threaded_mainloop_wait(s.loop);
    if (timer)
        api->time_free(timer);
    if (state == PA_CONTEXT_READY) {
        pa_context_set_subscribe_callback(s.context, impl::on_event, &s);
        if (pa_operation* op = pa_context_get_source_info_list(s.context, impl::on_source_listed, &s))
            pa_operation_unref(op);
        if (pa_operation* op = pa_context_subscribe(
                s.context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE), nullptr, nullptr))
            pa_operation_unref(op);
        s.ready = true;
    }
    pa_threaded_mainloop_unlock(s.loop);
}

device_listener::~device_listener()
{
    impl& s = *impl_;
    if (s.loop)
        pa_threaded_mainloop_stop(s.loop);
    if (s.context) {
        pa_context_disconnect(s.context);
        pa_context_unref(s.context);
    }
    if (s.loop)
        pa_threaded_mainloop_free(s.loop);
}

bool device_listener::listening() const
{
    return impl_->ready;
}

} // namespace audiohw
