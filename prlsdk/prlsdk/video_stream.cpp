/*
 * Runs the video part of a call on a flux channel: it picks codecs, connects cameras, renderers
 * and the network to the channel through pins, and turns pipeline events into queue events. The
 * constructor makes the network and the channel. start_media then adds the transport pins and the
 * device pins and starts the graph last, while stop_media takes this apart and frees the channel,
 * so a later start makes a new one. Received packets reach the pipeline through two atomic slots,
 * which readers share with the teardown; outgoing packets come back through
 * on_event_outpin_send_data.
 */
#include "prlsdk/prlsdk/video_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "orvcl/exception.h"
#include "orvcl/strings.h"
#include "orvcl/sys/settings.h"
#include "orvlog/orvlog.h"
#include "prlsdk/prlsdk/audio_codec_choice.h"
#include "prldm/video/prldm_video_capt_device.h"

namespace prlsdk {

namespace fv = flux::video;
namespace fev = fsm::event;

namespace {

constexpr const char* s_default_recording_codec = "VIZO";

// A slot's value while a reader hands a packet to its pin: not null, so that a teardown tells a
// pin in use (wait) from a pin never published (nothing to wait for).
tag_pin_dummy* const s_pin_in_use = reinterpret_cast<tag_pin_dummy*>(1);

void log_codecs(const char* title, const codec_list& list)
{
    orvlog_status(s_log_module, "video_stream", "%s", title);
    for (const auto& codec : list.codecs)
        orvlog_status(s_log_module, "video_stream", "name=[%s], id=[%d]", codec->get_plname().c_str(), codec->id);
}

} // namespace

// The rank is the position in the list, so the same key can rank differently per engine type. Type
// 0 gives 123 rank 0, 127 rank 1 and 126 rank 2; other types leave out 123 and 127, and 126 gets
// rank 0.
video_codec_priority_map get_video_codec_priority_map(int video_engine_type)
{
    static constexpr int32_t full[] = {123, 127, 126, 34, 130};
    static constexpr int32_t reduced[] = {126, 34, 130};
    video_codec_priority_map map;
    const auto fill = [&](const auto& ids) {
        for (int rank = 0; rank < int(std::size(ids)); ++rank)
            map[ids[rank]] = rank;
    };
    video_engine_type == 0 ? fill(full) : fill(reduced);
    return map;
}

// Appends to the list without clearing it, so the caller passes an empty one, as both configure
// methods do.
void get_supported_video_codecs(codec_list& out, tag_service_handle pipeline, const settings& sdk_settings,
                                const codec_list& remote)
{
    const video_codec_priority_map priorities = get_video_codec_priority_map(sdk_settings.video_engine_type);
    for (int i = 0; i < flux_video_count_codecs(pipeline); ++i) {
        flux_video_codec_capability capability{};
        flux_video_get_codec_capability(pipeline, i, &capability);
        const fv::codec_info info(capability.codec);
        const int id = settings::get_video_codec_id(info.name);
        // A codec needs both to be enabled in the settings and to have a known id; -1 means the
        // name has none.
        if (!sdk_settings.is_video_codec_enabled(info.name, info.payload_type) || id == -1)
            continue;
        auto codec = std::make_shared<video_codec>(info, id);
        codec->capability = capability;
        out.codecs.push_back(codec);
    }
    // The sort is stable, so codecs that compare equal keep the order in which the pipeline lists
    // them. The remote list takes part in the comparison, so the result has to be built again when
    // that list changes.
    std::stable_sort(out.codecs.begin(), out.codecs.end(), [&](const media_codec_ptr& a, const media_codec_ptr& b) {
        return comp_codec_priority(priorities, remote, a, b);
    });
}

// Leaves at most one codec in the list, and an empty list means nothing matched. The order of the
// supported list decides: the first local codec that the remote side also has wins, wherever the
// remote side lists it.
void choose_send_video_codec(codec_list& out, const codec_list& supported, const codec_list& remote)
{
    out.codecs.clear();
    for (const auto& local : supported.codecs) {
        // Payload types below 97 are matched by number, the others by name, since the two sides
        // may number the same codec differently. A local codec with type 100 matches a remote one
        // of the same name with type 120, while local type 34 needs a remote 34.
        const auto match = local->get_pltype() < 97 ? remote.find_by_pltype(local->get_pltype())
                                                     : remote.find_by_name(local->get_plname());
        if (match == remote.codecs.end())
            continue;
        // The choice is a copy, so that taking over the remote payload type (120 in place of 100,
        // say) leaves the supported entry unchanged. The static cast relies on the supported list
        // holding only video_codec objects, which is what get_supported_video_codecs puts there.
        auto chosen = std::make_shared<video_codec>(static_cast<const video_codec&>(*local));
        chosen->set_pltype((*match)->get_pltype());
        out.codecs.push_back(chosen);
        return;
    }
}

// The recording codec must be among the receive codecs. An empty list or a missing name throws,
// and through create_device_pins that makes the whole start_media fail.
flux_video_codec_info get_recording_codec(const codec_list& receive)
{
    flux_video_codec_info record{};
    if (receive.codecs.empty())
        ORVCL_THROW("there no receive video codec in the list");
    std::string wanted = get_string(orvcl::sys::settings("CallService"), "UseVideoCodecForRecording",
                                    s_default_recording_codec);
    // The comparison is exact, so any other value, even one that differs only in case, falls back
    // to the default.
    if (wanted != "VIZO" && wanted != "I420")
        wanted = s_default_recording_codec;
    for (const auto& codec : receive.codecs) {
        const auto* video = dynamic_cast<const video_codec*>(codec.get());
        if (video != nullptr && video->info.name == wanted) {
            video->info.get(record);
            return record;
        }
    }
    ORVCL_THROW("could not find recording codec format");
}

video_stream::video_stream(orvcl::smx::event_queue& queue, const stream_allocation_info& info,
                           tag_pod_thread_priority priority)
    : media_stream(queue, info, priority)
{
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "enter");
    create_rm_network(info.caller);
    // A constructor that throws never gets its destructor run, so the network made above has to be
    // destroyed here before the exception goes on.
    try {
        create_channel();
    } catch (...) {
        destroy_rm_network();
        throw;
    }
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "exit");
}

video_stream::~video_stream()
{
    destroy();
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "done");
}

// Media stops first, because stop_media still puts the network handles on hold and they have to
// exist for that.
void video_stream::destroy()
{
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "enter");
    stop_media();
    destroy_rm_network();
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "exit");
}

// Callers need no null check: an allocation without video information yields a shared empty
// object.
const video_media_info& video_stream::media() const
{
    static const video_media_info none;
    const auto* video = dynamic_cast<const video_media_info*>(allocation.media.get());
    return video != nullptr ? *video : none;
}

void video_stream::post_media_error(int32_t kind)
{
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "firing event: %s", fev::media_error::name);
    queue.post(fev::media_error{get_type(), kind});
}

void video_stream::update_cameras()
{
    cameras.clear();
    // The count is checked before the mode, so a stream that only receives posts this error too
    // when the machine has no camera.
    if (prldm_video_capt_device_count() == 0) {
        post_media_error(6);
        return;
    }
    const prlsdk_media_mode mode = media().mode;
    if (mode != PRLSDK_MEDIA_MODE_SENDONLY && mode != PRLSDK_MEDIA_MODE_SENDRECV)
        return;
    // A camera that fails is reported and left out while the loop goes on. The list can thus be
    // shorter than the one asked for, and its front is the first camera that opened, not
    // necessarily the first one requested.
    for (const auto& device : media().capture) {
        try {
            cameras.push_back(create_prldm_video_device(device, true));
        } catch (const prldm::video::no_such_camera&) {
            post_media_error(6); // the host hears that it has no such camera
        } catch (const std::exception&) {
            post_media_error(5);
        }
    }
}

// Does nothing while a channel exists, so the start_media that follows construction keeps the
// constructor's channel, and one that follows stop_media builds a new one. The cameras are
// refreshed first because the channel's capture settings are taken from them.
void video_stream::create_channel()
{
    if (channel)
        return;
    update_cameras();
    auto made = std::make_unique<fv::channel>();
    // A channel handed in by the host is used as it is: it is not started here, and free_channel
    // does not stop it, as owned is set only for a channel made below.
    if (auto borrowed = media().channel) {
        made->handle = borrowed;
    } else {
        auto& info = made->info;
        info.thread_priority = thread_priority;
        info.required_major = 1;
        info.reserved_flags[0] = info.reserved_flags[1] = true;
        info.callstat = allocation.callstat;
        info.capture_kind = cameras.empty() ? 0 : 3;
        info.capture_device = cameras.empty() ? nullptr : cameras.front()->service;
        info.reserved1[0] = 1;
        info.reserved1[2] = 1;
        info.audio_ch = -1;
        made->handle = flux_video_create(&info);
        if (made->handle == nullptr)
            throw std::runtime_error("unable to create the channel");
        made->owned = true;
    }
    // The member is set before the codecs are configured, since configure_rcv_codecs reads the
    // handle from it. If a later step throws, the channel is also where free_channel can find it.
    channel = std::move(made);
    // Registered before the start so that events raised while starting are already delivered. The
    // callback holds a raw this, so free_channel must unregister it before the stream goes.
    channel_callback = flux_video_register_callback(channel->handle, &video_stream::static_flux_channel_callback, this);
    if (channel->owned) {
        flux_video_start(channel->handle);
        orvlog_status(s_log_module, __PRETTY_FUNCTION__, "video_stream::video_stream() FLUX video started");
    }
    configure_rcv_codecs();
    // An empty receive list is only posted, not thrown, so a stream that just sends can still run.
    if (rcv_codecs.codecs.empty()) {
        orvlog_status(s_log_module, __PRETTY_FUNCTION__, "empty rcv codec list");
        post_media_error(1);
    }
}

// Needs an existing channel, whose pipeline is asked for its codecs. The list is rebuilt from
// nothing on each call, and default settings stand in when the allocation carries none.
void video_stream::configure_rcv_codecs()
{
    static const settings defaults;
    rcv_codecs.codecs.clear();
    get_supported_video_codecs(rcv_codecs, channel->handle, allocation.sdk_settings ? *allocation.sdk_settings : defaults,
                               remote.codecs);
    log_codecs("List of rcv video codecs:", rcv_codecs);
}

// Matches against the list passed in, not the remote member, because start_local_discovery calls
// this with its own argument. At most one codec ends up in snd_codecs.
void video_stream::configure_snd_codecs(const media_connection_info& remote_info)
{
    static const settings defaults;
    codec_list supported(ST_MEDIA_TYPE_VIDEO);
    get_supported_video_codecs(supported, channel->handle,
                               allocation.sdk_settings ? *allocation.sdk_settings : defaults, remote_info.codecs);
    choose_send_video_codec(snd_codecs, supported, remote_info.codecs);
    log_codecs("List of send video codecs:", snd_codecs);
}

void video_stream::start_local_discovery(media_connection_info_ptr remote_info, int timeout_ms)
{
    // Send codecs are chosen here only if none are set yet. This happens before the base class
    // starts discovery, so a call with no common codec throws without discovery having begun.
    if (remote_info && snd_codecs.codecs.empty() && channel && sends(get_connection_mode(remote_info))) {
        configure_snd_codecs(*remote_info);
        if (snd_codecs.codecs.empty()) {
            orvlog_error(s_log_module, __PRETTY_FUNCTION__, "empty send codec list");
            post_media_error(2);
            ORVCL_THROW("unable to find send video codec");
        }
    }
    media_stream::start_local_discovery(remote_info, timeout_ms);
    // The receive order depends on the remote codecs, so the list is built again from what remote
    // holds after the base call.
    if (channel)
        configure_rcv_codecs();
}

// Either everything starts or nothing stays: an exception from any step in the try goes through
// stop_media, which copes with parts that were never made, and is then thrown again.
void video_stream::start_media()
{
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "enter");
    media_started = true;
    try {
        create_channel();
        if (sends(connection_mode)) {
            configure_snd_codecs(remote);
            // Unlike in start_local_discovery, an empty send list does not stop the start. The
            // error is posted, and start_rtp then makes no output pin.
            if (snd_codecs.codecs.empty()) {
                orvlog_status(s_log_module, __PRETTY_FUNCTION__, "empty send codec list");
                post_media_error(2);
            }
        }
        rm_network_resume(rtp_handle);
        if (rtcp_handle != nullptr)
            rm_network_resume(rtcp_handle);
        start_rtp(connection_mode);
        create_device_pins();
        if (capture && sends(connection_mode)) {
            // The flag is up while the pin starts and is taken back on failure, so that the
            // cleanup in the catch meets a pin marked as not started. The file renderers below
            // follow the same pattern.
            capture->started = true;
            if (!flux_video_pin_start(channel->handle, capture->pin)) {
                capture->started = false;
                throw std::runtime_error("capture: unable to start");
            }
        }
        // Renderers are created according to the media mode but started according to the
        // connection mode, so a pin can exist here without being started.
        if (receives(connection_mode)) {
            for (const auto& device : render_devices)
                device->start();
            for (const auto& file : file_renders) {
                file->started = true;
                if (!flux_video_pin_start(channel->handle, file->pin)) {
                    file->started = false;
                    throw std::runtime_error("file_render: unable to start");
                }
            }
            for (const auto& player : flash_renders)
                player->start();
        }
        // The graph starts last, when the transport, capture and render pins are all in place.
        flux_video_start_graph(channel->handle);
    } catch (...) {
        stop_media();
        throw;
    }
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "exit");
}

void video_stream::start_rtp(rm_network_conn_mode mode)
{
    // Pins of an earlier start leave their slots before their wrappers go, so that no reader
    // holds a pin being released and the new pins reach the slots.
    release_slot(rtcp_slot, rtcp_input, "RTCP");
    release_slot(rtp_slot, rtp_input, "RTP");
    if (receives(mode) && !rcv_codecs.codecs.empty()) {
        rtp_input = std::make_shared<fv::rtp_in_transport_stream>(*channel, [](int, void*) {});
        rtcp_input.reset();
        if (rtcp_handle != nullptr) {
            rtcp_input = std::make_shared<fv::rtcp_in_transport_stream>(*channel, [](int, void*) {});
            rtcp_input->start();
        }
        flux_video_codec_list list;
        rcv_codecs.get_flux_video_list(list);
        if (list.numCodecs != 0)
            flux_video_update_recv_codec(channel->handle, rtp_input->pin, &list);
        rtp_input->start();
        // The pin is published only after it has its codecs and has started. Until then readers
        // find an empty slot and drop their packets, so none reaches a half-prepared pin.
        rtp_slot.store(rtp_input->pin);
        if (rtcp_input)
            rtcp_slot.store(rtcp_input->pin);
    }
    if (sends(mode) && !snd_codecs.codecs.empty()) {
        transport_output = std::make_shared<fv::out_transport_stream>(*channel, [](int, void*) {});
        transport_output->init(false);
        // The send function is set before the pin's callback is registered and the pin started, so
        // the first outgoing packet already has a way to the network.
        transport_output->transport_fn = [this](int code, void* data) { on_event_outpin_send_data(code, data); };
        transport_output->pin_callback =
            flux_video_pin_register_cb(channel->handle, transport_output->pin,
                                       &fv::out_transport_stream::static_on_transport_event, transport_output.get());
        flux_video_codec_list list;
        snd_codecs.get_flux_video_list(list);
        if (list.numCodecs != 0)
            flux_video_update_send_codec(channel->handle, transport_output->pin, &list);
        transport_output->start();
    }
}

void video_stream::create_device_pins()
{
    capture.reset();
    render_devices.clear();
    file_renders.clear();
    flash_renders.clear();
    // Cleared after the render devices, which were given raw pointers to these targets.
    external_targets_.clear();
    const prlsdk_media_mode mode = media().mode;
    // The capture pin uses the service of the first camera, so cameras must keep that entry for as
    // long as the pin lives; stop_media clears the cameras last for this reason.
    if (!cameras.empty() && (mode == PRLSDK_MEDIA_MODE_SENDONLY || mode == PRLSDK_MEDIA_MODE_SENDRECV))
        capture = std::make_shared<fv::capture>(*channel, [](int, void*) {}, cameras.front()->service, 0, 0, 0);
    if (mode != PRLSDK_MEDIA_MODE_RECVONLY && mode != PRLSDK_MEDIA_MODE_SENDRECV)
        return;
    // A stream that receives must have somewhere to show or store the picture. The exception
    // undoes the whole start.
    if (media().render.empty())
        ORVCL_THROW_LOGGED(s_log_module, "empty render list");
    const fv::event_function none = [](int, void*) {};
    for (const auto& entry : media().render) {
        const video_render* render = entry.render.get();
        if (render == nullptr)
            continue; // an entry that describes no renderer
        // An entry needs both its kind and the matching description: kind 1 without a window, for
        // example, falls through all the branches and creates nothing.
        if (render->kind == 0 && render->external) {
            // Each target is allocated on its own, so its address stays the same when the vector
            // grows; the render device keeps that address as the user pointer of its callbacks.
            external_targets_.push_back(std::make_unique<external_target>(
                external_target{this, render->external->callback, render->external->user}));
            render_devices.push_back(std::make_shared<fv::render_device>(
                *channel, none, map_pixel_format(render->external->pixel_format), &video_stream::static_render_frame_change,
                &video_stream::static_render_new_frame, external_targets_.back().get()));
        } else if (render->kind == 1 && render->window) {
            render_devices.push_back(
                std::make_shared<fv::render_device>(*channel, none, fv::window_render_device_info(render->window->words)));
        } else if (render->kind == 2 && render->file) {
            file_renders.push_back(
                std::make_shared<fv::file_render>(*channel, render->file->path, get_recording_codec(rcv_codecs)));
        } else if (render->kind == 3 && render->flash) {
            const auto& flash = *render->flash;
            flash_renders.push_back(std::make_shared<fv::flash_render>(
                *channel, none,
                fv::flash_render_device_info{map_pixel_format(flash.pixel_format), flash.port, flash.player_path,
                                             flash.policy_path, flash.cookie},
                false));
        }
    }
}

// Empties a slot and returns only when no reader holds the pin, after which the caller may release
// the wrapper. It must not run on a reader's own thread during delivery, because it would wait for
// a pin which that same thread has to give back.
void video_stream::release_slot(std::atomic<tag_pin_dummy*>& slot,
                                const std::shared_ptr<fv::in_transport_stream>& input, const char* what)
{
    if (!input)
        return;
    for (int tries = 0;; ++tries) {
        tag_pin_dummy* expected = input->pin;
        // On failure expected receives what the slot really holds. Null means the pin was never
        // published or is already out, so there is nothing to wait for; only the in-use mark leads
        // to another try.
        if (slot.compare_exchange_strong(expected, nullptr) || expected != s_pin_in_use)
            return;
        // Logged once, after at least 6 seconds (3000 tries of 2 ms), and the wait then goes on,
        // since returning would let the caller release a pin still in use.
        if (tries == 3000)
            orvlog_error(s_log_module, __PRETTY_FUNCTION__, "unable to lock %s, active_pin=[0x%x], test=[0x%x]", what,
                         unsigned(reinterpret_cast<uintptr_t>(expected)), unsigned(reinterpret_cast<uintptr_t>(input->pin)));
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // a reader gives the pin back
    }
}

// Takes things down from the users to what they use: output pin, slots, input wrappers, device
// pins, channel and finally cameras. It also serves a start that failed halfway, so each part may
// be missing.
void video_stream::stop_media()
{
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "enter");
    transport_output.reset();
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "FLUX transport output pin deleted");
    // The slots are emptied before the wrappers are reset below, so no reader can still be inside
    // a pin when its wrapper goes.
    release_slot(rtcp_slot, rtcp_input, "RTCP");
    release_slot(rtp_slot, rtp_input, "RTP");
    rtp_input.reset();
    rtcp_input.reset();
    if (rtp_handle != nullptr)
        rm_network_hold(rtp_handle);
    if (rtcp_handle != nullptr)
        rm_network_hold(rtcp_handle);
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "P2P is on hold");
    capture.reset();
    render_devices.clear();
    file_renders.clear();
    flash_renders.clear();
    external_targets_.clear();
    // The pins were built on this channel, so it can go only after all of them.
    free_channel();
    cameras.clear();
    media_started = false;
}

// The graph is stopped for a borrowed channel too, but the service itself only when this stream
// created it. The callback is removed while the handle is still valid, and its member is cleared
// so that the next channel begins without one.
void video_stream::free_channel()
{
    if (!channel)
        return;
    flux_video_stop_graph(channel->handle);
    if (channel->owned) {
        flux_video_stop(channel->handle);
        orvlog_status(s_log_module, __PRETTY_FUNCTION__, "stop_media() FLUX video stopped");
    }
    if (channel_callback != nullptr)
        flux_video_unregister_callback(channel->handle, channel_callback);
    channel_callback = nullptr;
    channel.reset();
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "exit stop_media()");
}

// A reader borrows the pin by swapping it for the in-use mark, delivers the packet and puts the
// pin back. Packets that overlap on one slot are not queued: the second is dropped. RTP and RTCP
// have separate slots and do not block each other.
void video_stream::receive(std::atomic<tag_pin_dummy*>& slot, unsigned long length, char* data)
{
    if (length == 0 || !connected)
        return;
    // Only the slot is read: the wrapper may be going on another thread.
    tag_pin_dummy* pin = slot.load();
    // The swap succeeds only if the slot still holds the pin just loaded, so a teardown that
    // empties it in between wins and the pin is not touched.
    if (pin == nullptr || pin == s_pin_in_use || !slot.compare_exchange_strong(pin, s_pin_in_use))
        return; // taken by a teardown or another reader: the packet is dropped
    const flux_data packet{uint32_t(length), reinterpret_cast<unsigned char*>(data)};
    flux_video_recieved_transport_data(pin, &packet);
    tag_pin_dummy* in_use = s_pin_in_use;
    // While the mark is in the slot, a teardown waits and other readers turn away, so the pin goes
    // back to where it was taken from.
    slot.compare_exchange_strong(in_use, pin);
}

void video_stream::on_read_rtp_data(unsigned long length, char* data)
{
    receive(rtp_slot, length, data);
}

void video_stream::on_read_rtcp_data(unsigned long length, char* data)
{
    receive(rtcp_slot, length, data);
}

void video_stream::on_event_outpin_send_data(int code, void* data)
{
    if (code != flux_event_write_rtp && code != flux_event_write_rtcp)
        return;
    auto& write = *static_cast<flux_ed_write_data*>(data);
    // The full length is the answer when there is no network handle: a 120-byte RTCP packet
    // without an RTCP handle counts as 120 written. With a handle, the result of the send replaces
    // it.
    write.written = int32_t(write.data.len);
    const tag_rm_network_raw_data raw{int32_t(write.data.len), reinterpret_cast<const char*>(write.data.data)};
    const tag_service_handle service = code == flux_event_write_rtp ? rtp_handle : rtcp_handle;
    if (service != nullptr)
        write.written = rm_network_send_data(service, &raw);
}

void video_stream::static_flux_channel_callback(int code, void* data, void* user)
{
    static_cast<video_stream*>(user)->on_event_flux(code, data);
}

// Posts to the queue rather than acting inside the pipeline's callback. The event code decides how
// the data is read: one, two or three integers for error, rate and codec, and a structure of its
// own for a failed pin start or a snapshot.
void video_stream::on_event_flux(int code, void* data)
{
    if (data == nullptr)
        return;
    const auto* words = static_cast<const int32_t*>(data);
    switch (code) {
    case flux_video_event_error:
        queue.post(fev::fluxch::channel_error(this, words[0]));
        break;
    case flux_video_event_pin_start_failed:
        queue.post(fev::fluxch::channel_error(this, static_cast<const flux_video_pin_event_data*>(data)->result));
        break;
    case flux_video_event_incoming_rate:
        queue.post(fev::fluxch::incoming_frame_rate(this, words[0], words[1]));
        break;
    case flux_video_event_incoming_codec:
        queue.post(fev::fluxch::incoming_codec_changed(this, words[0], words[1], words[2]));
        break;
    case flux_video_event_snapshot: {
        const auto& shot = *static_cast<const flux_video_snapshot_data*>(data);
        std::shared_ptr<std::vector<unsigned char>> picture;
        // The bytes are copied because the event is handled after this callback has returned.
        // Without data the event is still posted, with a null picture.
        if (shot.length > 0 && shot.data != nullptr)
            picture = std::make_shared<std::vector<unsigned char>>(shot.data, shot.data + shot.length);
        queue.post(fev::fluxch::video_snapshot(this, shot.format, shot.width, shot.height, shot.length, picture));
        break;
    }
    default:
        break;
    }
}

// The frame is passed on without a copy and the pair is a local, so the host must copy whatever it
// wants to keep before its callback returns.
void video_stream::static_render_new_frame(unsigned char* frame, int length, void* user)
{
    const auto& target = *static_cast<const external_target*>(user);
    video_frame_data pair{length, frame};
    if (target.callback)
        target.callback(PRLSDK_VIDEO_RENDER_NEW_FRAME, &pair, target.user);
}

void video_stream::static_render_frame_change(int width, int height, int extra, void* user)
{
    const auto& target = *static_cast<const external_target*>(user);
    // The host gets three integers in this order, and they are gone when its callback returns.
    int32_t values[3] = {width, height, extra};
    if (target.callback)
        target.callback(PRLSDK_VIDEO_RENDER_FRAME_SIZE, values, target.user);
}

// Applies to the current channel only and stores nothing, so a channel created after a stop has to
// be given the audio engine again. False means that the engine gave no information or the pipeline
// refused it.
bool video_stream::set_audio(tag_service_handle audio_engine)
{
    if (!channel)
        ORVCL_THROW_LOGGED(s_log_module, "the video channel is not created");
    flux_audio_eng_info info{};
    if (!flux_audio_get_audio_eng(audio_engine, &info))
        return false;
    return flux_video_set_audio_info(channel->handle, &info);
}

// Gives the first window renderer, or end() when frames go only to host functions; callers must
// check for that before using the result.
std::vector<std::shared_ptr<fv::render_device>>::const_iterator video_stream::find_window_render() const
{
    return std::find_if(render_devices.begin(), render_devices.end(),
                        [](const auto& device) { return device->info.kind == fv::render_kind_window; });
}

void video_stream::take_snapshot(prlsdk_video_pixel_format format)
{
    // The pipeline takes the channel's picture through any of its renderers: without a window
    // the host's frame functions have it too, and the request is answered all the same.
    auto renderer = find_window_render();
    if (renderer == render_devices.end())
        renderer = render_devices.begin();
    // A renderer in the list implies a live channel, because stop_media clears the list before it
    // frees the channel. Before a start or after a stop the request is therefore dropped without
    // touching the channel; the three window methods below rely on the same rule.
    if (renderer != render_devices.end())
        flux_video_get_snapshot(channel->handle, (*renderer)->pin, map_pixel_format(format));
}

void video_stream::on_size()
{
    const auto window = find_window_render();
    if (window != render_devices.end())
        flux_video_on_size(channel->handle, (*window)->pin);
}

void video_stream::on_display_mode()
{
    const auto window = find_window_render();
    if (window != render_devices.end())
        flux_video_on_display_mode(channel->handle, (*window)->pin);
}

void video_stream::on_paint(void* paint_context)
{
    const auto window = find_window_render();
    if (window != render_devices.end())
        flux_video_on_paint(channel->handle, (*window)->pin, paint_context);
}

} // namespace prlsdk
