/*
 * Carries out queued host requests and engine notices on the pipeline's system. A start event
 * builds the idle state, which initialises the system; a stop event builds the final state, which
 * takes it down. Handlers find the pin or utility concerned, call it, and may answer through the
 * request's result and complete(), or through signal() to the host's callbacks. Where a handler
 * writes a result, it does so before complete(). Exceptions leave the handlers, except in
 * pin_start, which turns those of a pin's start into a failure event.
 */
#include "flux/video/fsm.h"

#include "flux/video/log.h"
#include "orvlog/orvlog.h"

namespace flux_video::fsm {
namespace {

// The caller passes the function name because __PRETTY_FUNCTION__ used in here would name this
// helper instead of the handler. The same holds for error() below.
void enter(const char* function, const char* name)
{
    orvlog_status(get_service_name(), function, "%s", name);
}

// The code of a pin start refused before the pin's own start ran.
constexpr flux_error_code refused_start = 1;

void error(const char* function, const char* text)
{
    orvlog_error(get_service_name(), function, "%s", text);
}

// The pipeline's pin of the handle; otherwise an error line and null.
pin::pin_root* known_pin(const system& owner, const tag_pin_dummy* handle, const char* function)
{
    pin::pin_root* found = owner.find_pin(handle);
    if (found == nullptr)
        error(function, "pin is not created");
    return found;
}

// Makes a pin and answers with its handle (null when none was made).
template <class E, class Create>
void with_pin(const E& request, const char* function, Create create)
{
    enter(function, E::name);
    // A null pin is a normal outcome: the handle becomes null and the request still completes with
    // true, so the caller judges success by the handle. If create throws, neither the result nor
    // complete() is reached.
    pin::pin_root* made = create(*request.info);
    *request.result = made != nullptr ? made->handle() : nullptr;
    request.complete(true);
}

// Pins of this kind are not made: the request completes without one.
template <class E>
void without_pin(const E& request, const char* function)
{
    enter(function, E::name);
    // No result is written here, so the NULL that the interface promises for these kinds has to be
    // in place on the requester's side.
    request.complete(true);
}

// A request for a renderer; the renderers come with the pins.
template <class E>
void renderer_request(const system& owner, const E& request, const char* function)
{
    enter(function, E::name);
    // Ownership is the sole test, so a pin of another kind passes it too. A handle the system does
    // not own is logged, and the calling handler carries on.
    if (!owner.owns_pin(request.pin))
        error(function, "rendering is not created");
}

// The engine codec at a full-int index; throws "<request>, error=<last error>" when there is none.
IOrvCoreVideo::CodecInst engine_codec(system& owner, int index, const char* request)
{
    IOrvCoreVideo::CodecInst codec{};
    // The engine takes a short. Without this test 65537 would narrow to 1 and fetch the codec at
    // index 1; here it throws with kInvalidArgument instead. An index of -1 survives the narrowing
    // and is left to GetCodec to judge.
    if (index != short(index))
        FLUX_VIDEO_THROW(format("%s, error=%d", request, int(IOrvCoreVideo::kInvalidArgument)));
    if (owner.engine().GetCodec(short(index), codec) != 0)
        FLUX_VIDEO_THROW(format("%s, error=%d", request, owner.engine().GetLastError()));
    return codec;
}

} // namespace

idle::idle(system& owner, const event::start& trigger) : base(owner, "idle", trigger)
{
    owner.init();
}

final::final(system& owner, const event::stop& trigger) : base(owner, "final", trigger)
{
    // Comes before the event is set: a thread that waits for the final state may go on to destroy
    // the service, so the system must be down by then.
    owner.uninit();
    owner.final_event().set();
}

void idle::on_event(system& owner, const event::start_graph& request)
{
    enter(__PRETTY_FUNCTION__, request.name);
    owner.start_graph();
}

void idle::on_event(system& owner, const event::stop_graph& request)
{
    enter(__PRETTY_FUNCTION__, request.name);
    owner.stop_graph();
}

void idle::on_event(system& owner, const event::count_codecs& request)
{
    enter(__PRETTY_FUNCTION__, request.name);
    *request.result = owner.engine().NumberOfCodecs();
    request.complete(true);
}

void idle::on_event(system& owner, const event::get_codec_info& request)
{
    enter(__PRETTY_FUNCTION__, request.name);
    // Throws for a missing codec before the result is touched, which keeps the interface's rule
    // that records are written on success only.
    const IOrvCoreVideo::CodecInst codec = engine_codec(owner, request.index, request.name);
    util::gipscodec_to_fluxcodec(codec, *request.result);
    // Edits the converted record, so it has to follow the conversion, which would otherwise
    // overwrite the profile.
    util::apply_engine_profile(*request.result, owner.limits());
    request.complete(true);
}

void idle::on_event(system& owner, const event::get_codec_capability& request)
{
    enter(__PRETTY_FUNCTION__, request.name);
    util::deza* utility = owner.codec_utility();
    if (utility == nullptr) {
        error(__PRETTY_FUNCTION__, "fsm::idle::on_event system is not initilised");
        request.complete(false);
        return;
    }
    // Throws when the engine has no such codec, so complete(true) is reached only with a filled
    // record. The profile step that follows is the one get_codec_info uses, so both requests
    // adjust the codec to this machine in the same way.
    utility->gipscodec_capability(request.index, *request.result);
    util::apply_engine_profile(request.result->codec, owner.limits());
    request.complete(true);
}

// Sending codecs go to the transport output pin.
void idle::on_event(system& owner, const event::update_send_codec& request)
{
    orvlog_status(get_service_name(), __PRETTY_FUNCTION__, "%s, numCodecs=%d", request.name, request.list->numCodecs);
    pin::rtp_output* output = owner.transport_output();
    if (output == nullptr) {
        error(__PRETTY_FUNCTION__, "rtp_output_ is not created");
        request.complete(false);
        return;
    }
    output->update_send_codec(request.list.get());
    request.complete(true);
}

// Receiving codecs go to one of the pipeline's RTP input pins.
void idle::on_event(system& owner, const event::update_recv_codec& request)
{
    orvlog_status(get_service_name(), __PRETTY_FUNCTION__, "%s, numCodecs=%d", request.name, request.list->numCodecs);
    // The lookup yields RTP inputs only, so the handle of a capture pin, for example, ends in the
    // false branch as well.
    pin::rtp_input* input = owner.rtp_input_pin(request.pin);
    if (input == nullptr) {
        error(__PRETTY_FUNCTION__, "pin is not created");
        request.complete(false);
        return;
    }
    input->update_recv_codec(request.list.get());
    request.complete(true);
}

void idle::on_event(system&, const event::update_codecs& request)
{
    enter(__PRETTY_FUNCTION__, request.name);
}

void idle::on_event(system& owner, const event::enable_filter& request)
{
    orvlog_status(get_service_name(), __PRETTY_FUNCTION__, "%s, type=%d, flag=%d", request.name, request.type,
                  request.flag);
    // Type 1 is a single switch on the system, while type 3 is applied to each capture pin that
    // exists at this moment. With no capture pin, type 3 throws and complete() is not reached.
    // Other types are only logged, and the request completes with true.
    switch (request.type) {
    case 1:
        owner.enable_render_filter(request.flag != 0);
        break;
    case 3:
        if (owner.captures().empty())
            FLUX_VIDEO_THROW(format("captures_ is empty code=%d", 2));
        for (const auto& capture : owner.captures())
            capture->enable_filter(request.flag != 0);
        break;
    default:
        orvlog_error(get_service_name(), __PRETTY_FUNCTION__, "filtter type=%d unhandled", request.type);
    }
    request.complete(true);
}

// Auxiliary, broadcast, local play and local recording pins do no media work: their requests are
// answered without a pin. The renderers come with the rendering side.
void idle::on_event(system&, const event::create_auxin_pin& r) { without_pin(r, __PRETTY_FUNCTION__); }
void idle::on_event(system&, const event::create_broadcast_pin& r) { without_pin(r, __PRETTY_FUNCTION__); }
void idle::on_event(system&, const event::create_local_play_pin& r) { without_pin(r, __PRETTY_FUNCTION__); }
void idle::on_event(system& owner, const event::create_transport_input_pin& r)
{
    with_pin(r, __PRETTY_FUNCTION__, [&](const auto& info) { return owner.create_transport_input_pin(info); });
}
void idle::on_event(system& owner, const event::create_capture_pin& r)
{
    with_pin(r, __PRETTY_FUNCTION__, [&](const auto& info) { return owner.create_capture_pin(info); });
}
void idle::on_event(system&, const event::create_auxout_pin& r) { without_pin(r, __PRETTY_FUNCTION__); }
void idle::on_event(system&, const event::create_local_rec_pin& r) { without_pin(r, __PRETTY_FUNCTION__); }
void idle::on_event(system& owner, const event::create_transport_output_pin& r)
{
    with_pin(r, __PRETTY_FUNCTION__, [&](const auto& info) { return owner.create_transport_output_pin(info); });
}
void idle::on_event(system& owner, const event::create_rendering_device_pin& r)
{
    with_pin(r, __PRETTY_FUNCTION__, [&](const auto& info) { return owner.create_rendering_device_pin(info); });
}
void idle::on_event(system& owner, const event::create_file_rendering_pin& r)
{
    with_pin(r, __PRETTY_FUNCTION__, [&](const auto& info) { return owner.create_file_rendering_pin(info); });
}
void idle::on_event(system& owner, const event::create_local_rendering_pin& r)
{
    with_pin(r, __PRETTY_FUNCTION__, [&](const auto& info) { return owner.create_local_rendering_pin(info); });
}
void idle::on_event(system& owner, const event::create_local_file_rendering_pin& r)
{
    with_pin(r, __PRETTY_FUNCTION__, [&](const auto& info) { return owner.create_local_file_rendering_pin(info); });
}

void idle::on_event(system&, const event::pin_set_loop_mode& request)
{
    enter(__PRETTY_FUNCTION__, request.name);
}

// The outcome goes to the host as code 2 (started) or 1 (refused, with the start's code).
void idle::on_event(system& owner, const event::pin_start& request)
{
    enter(__PRETTY_FUNCTION__, request.name);
    // Preset to a refusal: an unknown handle is reported with pin_type -1 and result 1. A known
    // pin replaces both, so a start() that returns 0 signals code 2, and one that returns 5, say,
    // signals code 1 with result 5. The record is a local, so a callback that needs it later has
    // to copy it.
    flux_video_pin_event_data outcome{-1, request.pin, refused_start};
    pin::pin_root* target = known_pin(owner, request.pin, __PRETTY_FUNCTION__);
    if (target != nullptr) {
        outcome.pin_type = target->kind();
        try {
            outcome.result = target->start();
        } catch (const std::exception&) {
            outcome.result = refused_start; // a started pin; the exception was logged where raised
        }
    }
    owner.signal(outcome.result == 0 ? flux_video_event_pin_started : flux_video_event_pin_start_failed, &outcome);
}

void idle::on_event(system& owner, const event::on_paint& request)
{
    renderer_request(owner, request, __PRETTY_FUNCTION__);
    request.complete(true);
}

void idle::on_event(system& owner, const event::on_size& request)
{
    renderer_request(owner, request, __PRETTY_FUNCTION__);
}

void idle::on_event(system& owner, const event::on_display_mode& request)
{
    renderer_request(owner, request, __PRETTY_FUNCTION__);
    // Window renderers are tried first; the local renderer is held separately by the system and
    // has to match by handle. Any other pin gets no call.
    if (pin::rendering_device* window = owner.window_renderer(request.pin))
        window->on_display_mode();
    else if (owner.local_rendering() != nullptr && owner.local_rendering()->handle() == request.pin)
        owner.local_rendering()->on_display_mode();
}

void idle::on_event(system& owner, const event::alarm& request)
{
    enter(__PRETTY_FUNCTION__, request.name);
    owner.handle_alarm(request.type, request.value);
}

void idle::on_event(system& owner, const event::channel_cb_incoming_rate& request)
{
    owner.incoming_rate(request.frame_rate, request.bit_rate);
}

void idle::on_event(system& owner, const event::channel_cb_incoming_codec_changed& request)
{
    enter(__PRETTY_FUNCTION__, request.name);
    // The system is told before the host, so the callback for code 18 runs after the system has
    // taken in the change.
    owner.incoming_frame_changed(request.values[1], request.values[2]);
    int values[3] = {request.values[0], request.values[1], request.values[2]};
    owner.signal(flux_video_event_incoming_codec, values);
}

void idle::on_event(system& owner, const event::channel_cb_incoming_csrc_changed& request)
{
    enter(__PRETTY_FUNCTION__, request.name);
    int values[2] = {request.values[0], request.values[1]};
    owner.signal(flux_video_event_incoming_csrc, values);
}

void idle::on_event(system& owner, const event::channel_cb_codc_config_params& request)
{
    enter(__PRETTY_FUNCTION__, request.name);
    // The layout the host reads for code 20: an int length, then 64 bytes starting at offset 4.
    // The whole parameters array is copied whatever length says, so length alone tells how many
    // bytes count. The source must not hold more than 64 entries, or the copy would run past the
    // payload.
    struct {
        int length;
        unsigned char parameters[64];
    } payload{request.length, {}};
    std::copy(std::begin(request.parameters), std::end(request.parameters), payload.parameters);
    owner.signal(flux_video_event_codec_config, &payload);
}

void idle::on_event(system& owner, const event::channel_cb_request_new_key_frame& request)
{
    enter(__PRETTY_FUNCTION__, request.name);
    owner.signal(flux_video_event_key_frame, nullptr);
}

void idle::on_event(system& owner, const event::set_audio_info& request)
{
    enter(__PRETTY_FUNCTION__, request.name);
    if (util::deza* utility = owner.codec_utility())
        utility->set_audio_info(request.info);
    else
        error(__PRETTY_FUNCTION__, "system is not initilised");
}

void idle::on_event(system& owner, const event::pin_stop& request)
{
    enter(__PRETTY_FUNCTION__, request.name);
    pin::pin_root* target = known_pin(owner, request.pin, __PRETTY_FUNCTION__);
    // stop() runs only for a known pin, so false means either an unknown handle or a pin that did
    // not stop.
    request.complete(target != nullptr && target->stop());
}

void idle::on_event(system& owner, const event::register_pin_callback& request)
{
    enter(__PRETTY_FUNCTION__, request.name);
    pin::pin_root* target = known_pin(owner, request.pin, __PRETTY_FUNCTION__);
    // Stored before complete(), so the handle is in place when the request is reported done. For
    // an unknown pin the result is left as it was.
    if (target != nullptr)
        *request.result = target->callbacks().add(request.callback, request.user);
    request.complete(target != nullptr);
}

void idle::on_event(system& owner, const event::release_pin& request)
{
    enter(__PRETTY_FUNCTION__, request.name);
    pin::pin_root* target = known_pin(owner, request.pin, __PRETTY_FUNCTION__);
    // Treat target as gone after this call: below it is only compared with null, and it must not
    // be dereferenced there.
    if (target != nullptr)
        owner.release_pin(target);
    request.complete(target != nullptr);
}

void idle::on_event(system& owner, const event::unregister_pin_callback& request)
{
    enter(__PRETTY_FUNCTION__, request.name);
    pin::pin_root* target = known_pin(owner, request.pin, __PRETTY_FUNCTION__);
    if (target != nullptr)
        target->callbacks().remove(static_cast<tag_service_callback_handle>(request.handle));
    request.complete(target != nullptr);
}

void idle::on_event(system& owner, const event::pin_cb_frame_size& request)
{
    enter(__PRETTY_FUNCTION__, request.name);
    // The notice is queued, so the local renderer may be gone by the time it is handled; the size
    // is then dropped. Sizes from other pin kinds are not passed on either.
    if (request.pin_kind != flux_pin_local_rendering || owner.local_rendering() == nullptr)
        return;
    int values[2] = {request.values[0], request.values[1]};
    owner.signal(flux_video_event_local_frame_size, values);
}

void idle::on_event(system& owner, const event::get_snapshot& request)
{
    enter(__PRETTY_FUNCTION__, request.name);
    // Nothing is returned through the request itself; an unknown pin leaves only the log line.
    if (pin::pin_root* target = known_pin(owner, request.pin, __PRETTY_FUNCTION__))
        owner.get_snapshot(*target, request.format);
}

void idle::on_event(system& owner, const event::cpu_monitor_timer&) { owner.sample_cpu(); }

void idle::on_event(system& owner, const event::cpu_monitor_cutoff_timer& request)
{
    enter(__PRETTY_FUNCTION__, request.name);
    owner.stop_cpu_sample();
}

} // namespace flux_video::fsm
