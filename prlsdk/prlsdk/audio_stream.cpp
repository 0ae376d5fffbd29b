/*
 * Runs the audio of one call by joining an engine channel, its RTP, RTCP and device pins, and the
 * network services. Incoming packets reach the engine through a pin borrowed from an atomic slot;
 * outgoing ones come back from the output pin's callback and go to the matching service. Engine
 * events are posted to the queue instead of being handled in the callback. create_channel has to
 * run before codecs or pins are set up, start_media builds on it, and stop_media undoes
 * everything, so a later start makes a new channel. The slots are what packet readers share with
 * starting and stopping.
 */
#include "prlsdk/prlsdk/audio_stream.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "orvcl/exception.h"
#include "orvcl/sys/system_info.h"
#include "orvlog/orvlog.h"
#include "prldm/audio/prldm_audio_device.h"
#include "prlsdk/rm_network/rm_network.h"

namespace prlsdk {

namespace fa = flux::audio;
namespace fe = fsm::event;

namespace {

constexpr const char* k_module = "prlsdk";

bool receives(rm_network_conn_mode mode) { return mode == rm_network_conn_receive_only || mode == rm_network_conn_send_receive; }
bool sends(rm_network_conn_mode mode) { return mode == rm_network_conn_send_only || mode == rm_network_conn_send_receive; }
bool media_receives(prlsdk_media_mode mode) { return mode == PRLSDK_MEDIA_MODE_RECVONLY || mode == PRLSDK_MEDIA_MODE_SENDRECV; }
bool media_sends(prlsdk_media_mode mode) { return mode == PRLSDK_MEDIA_MODE_SENDONLY || mode == PRLSDK_MEDIA_MODE_SENDRECV; }

void log_codecs(const char* title, const codec_list& list)
{
    orvlog_status(k_module, "audio_stream", "%s", title);
    for (const auto& codec : list.codecs) {
        // The cast is unchecked, so the list may hold audio codecs only.
        const auto& a = static_cast<const audio_codec&>(*codec);
        orvlog_status(k_module, "audio_stream", "name=[%s], id=[%d], freq=[%d], ptime=[%d], channels=[%d]", a.get_plname().c_str(),
                      a.id, a.info.frequency, a.info.packet_size, a.info.channels);
    }
}

// Takes the pin out of its slot, waiting in 2 ms steps for a reader to give it back.
void take_out(std::atomic<tag_pin_dummy*>& slot, tag_pin_dummy* pin, const char* which)
{
    // The pin must be the one that belongs in the slot, or the loop would not end. After 3000
    // tries, about 6 seconds, it logs once and goes on waiting, because the caller destroys the
    // pin next and a reader may still be using it.
    for (int tries = 1;; ++tries) {
        // Set again on each turn, because a failed exchange overwrites it with what the slot held.
        tag_pin_dummy* expected = pin;
        if (slot.compare_exchange_strong(expected, nullptr))
            break;
        if (tries == 3000)
            orvlog_error(k_module, "audio_stream", "unable to lock %s, active_pin=[0x%p], test=[0x%p]", which, static_cast<void*>(expected),
                         static_cast<void*>(pin));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    orvlog_status(k_module, "audio_stream", "%s pin locked", which);
}

} // namespace

audio_stream::audio_stream(orvcl::smx::event_queue& queue, const stream_allocation_info& info, tag_pod_thread_priority priority,
                           std::shared_ptr<flux::audio::conference> mix)
    : media_stream(queue, info, priority), mix(std::move(mix))
{
    orvlog_status(k_module, __PRETTY_FUNCTION__, "enter");
    create_rm_network(info.caller); // the engine channel comes with the discovery, or when asked for
    orvlog_status(k_module, __PRETTY_FUNCTION__, "exit");
}

audio_stream::~audio_stream()
{
    destroy();
    orvlog_status(k_module, __PRETTY_FUNCTION__, "done");
    // After destroy most of these are already empty. The order still matters: players and pins go
    // before the channel they were made on, and the channel before the devices whose handles it
    // was given.
    disconnect_player.reset();
    ringback_player.reset();
    rtcp_in.reset();
    rtp_in.reset();
    transport_out.reset();
    capture.reset();
    render.reset();
    channel.reset();
    speakers.clear();
    microphones.clear();
}

void audio_stream::destroy()
{
    orvlog_status(k_module, __PRETTY_FUNCTION__, "enter");
    // The call ends: the engine stops with its output still there, which sends the RTCP BYE. A
    // hold stops the media with the output gone first, and says no goodbye.
    if (channel && channel->owned && transport_out)
        flux_audio_stop(channel->handle);
    // Comes before the network goes, because stop_media still puts the network services on hold.
    stop_media();
    destroy_rm_network();
    orvlog_status(k_module, __PRETTY_FUNCTION__, "exit");
}

const audio_media_info& audio_stream::media() const
{
    // Stands in when the allocation has no media or media of another kind. Its mode neither sends
    // nor receives, so no devices are opened, and being static it can be returned by reference.
    static const audio_media_info none(PRLSDK_MEDIA_MODE_NONE);
    const auto* audio = dynamic_cast<const audio_media_info*>(allocation.media.get());
    return audio ? *audio : none;
}

const settings& audio_stream::sdk_settings() const
{
    static const settings defaults;
    return allocation.sdk_settings ? *allocation.sdk_settings : defaults;
}

template <class Event>
void audio_stream::post(const Event& event)
{
    // Once the queue is exiting, events are dropped without notice to the caller.
    if (!queue.is_exiting())
        queue.post(event);
}

// The kinds used here are 1 for an empty receive list, 2 for an empty send list and 5 for a
// speaker that could not be opened.
void audio_stream::post_media_error(int32_t kind)
{
    orvlog_status(k_module, "audio_stream", "firing event: %s", fe::media_error::name);
    post(fe::media_error{get_type(), kind});
}

// Opens the devices for the directions the local media mode allows. It runs before the channel is
// created, because the creation data takes their handles.
void audio_stream::update_devices()
{
    speakers.clear();
    microphones.clear();
    const audio_media_info& audio = media();
    if (media_receives(audio.mode))
        for (const auto& device : audio.render) {
            // A device that fails is left out and the loop goes on. If no speaker remains, the
            // channel is created with the default device, but create_device_pins makes no render
            // pin.
            try {
                speakers.push_back(create_prldm_audio_device(device, false));
            } catch (const std::exception&) {
                post_media_error(5);
            }
        }
    if (media_sends(audio.mode))
        for (const auto& device : audio.capture) {
            try {
                microphones.push_back(create_prldm_audio_device(device, true));
            } catch (const std::exception&) {
            }
        }
}

void audio_stream::create_channel()
{
    // Makes repeated calls harmless: discovery, start_media and prepare_local_sound each ask for
    // the channel without knowing whether it exists.
    if (channel)
        return;
    update_devices();
    // Held locally until the engine has accepted it, so a throw leaves the member empty and the
    // next call tries again.
    auto ch = std::make_unique<fa::channel>();
    // A borrowed channel gets only the callback. It is not marked as owned, so it is neither
    // started here nor stopped by stop_media, and the devices opened above are not handed to it.
    if (const intptr_t borrowed = media().get_flux_channel()) {
        ch->handle = reinterpret_cast<tag_service_handle>(borrowed);
        channel_callback = flux_audio_register_callback(ch->handle, &audio_stream::static_flux_channel_callback, this);
    } else {
        auto& info = ch->info;
        info.thread_priority = thread_priority;
        info.word4 = 1;
        info.byte16 = 1;
        // Only the first device of each direction reaches the engine.
        info.speaker_kind = speakers.empty() ? FLUX_AUDIO_DEVICE_DEFAULT : FLUX_AUDIO_DEVICE_SERVICE;
        info.speaker = speakers.empty() ? nullptr : speakers.front()->handle;
        info.microphone_kind = microphones.empty() ? FLUX_AUDIO_DEVICE_DEFAULT : FLUX_AUDIO_DEVICE_SERVICE;
        info.microphone = microphones.empty() ? nullptr : microphones.front()->handle;
        info.call_statistics = allocation.callstat;
        ch->handle = flux_audio_create(&info);
        if (ch->handle == nullptr)
            throw std::runtime_error("unable to create the channel");
        ch->owned = true;
        channel_callback = flux_audio_register_callback(ch->handle, &audio_stream::static_flux_channel_callback, this);
        flux_audio_start(ch->handle);
        orvlog_status(k_module, "audio_stream", "audio_stream::audio_stream() FLUX audio started");
    }
    if (mix && mix->handle != nullptr && !flux_audio_set_conference(ch->handle, mix->handle))
        orvlog_error(k_module, "audio_stream", "%s", "the conference mix was refused");
    // The member must be set before the codecs are configured: configure_rcv_codecs leaves the
    // list empty while there is no channel. From here on a problem is reported as an event and the
    // channel stays.
    channel = std::move(ch);
    configure_rcv_codecs();
    if (rcv_codecs.codecs.empty()) {
        orvlog_error(k_module, "audio_stream", "empty rcv codec list");
        post_media_error(1);
    }
    const settings& s = sdk_settings();
    // Sets detection from the settings; configure_send_codecs may switch it off afterwards, once
    // the lead send codec is known.
    const flux_audio_vad_info vad{s.vad_enabled, int32_t(s.vad_mode), s.vad_extra};
    flux_audio_set_vad_info(channel->handle, &vad);
    const flux_audio_noise_suppression_info noise{s.noise_suppression, int32_t(s.noise_suppression_level)};
    flux_audio_set_noise_suppression_info(channel->handle, &noise);
    // A processor of 1 to 700 MHz gets echo mode 1 whatever the settings say. A speed of 0 or less
    // leaves the mode of the settings in place: 600 gives 1, 0 gives echo_mode.
    const int mhz = orvcl::sys::get_cpu_speed();
    const flux_audio_echo_info echo{s.echo_cancellation, mhz > 0 && mhz <= 700 ? 1 : int32_t(s.echo_mode)};
    flux_audio_set_echo_info(channel->handle, &echo);
}

void audio_stream::configure_rcv_codecs()
{
    // Cleared because get_supported_codecs appends.
    rcv_codecs.codecs.clear();
    const settings& s = sdk_settings();
    ptime = is_tcp_transport() ? s.audio_tcp_ptime : s.audio_udp_ptime;
    maxptime = is_tcp_transport() ? s.audio_tcp_maxptime : s.audio_udp_maxptime;
    // Applies only when the settings leave the packet time at 0.
    if (ptime == 0 && s.connection_type == PRLSDK_CONNECTION_DIALUP && allocation.end_point_type == 0)
        ptime = 30;
    orvlog_status(k_module, "audio_stream", "rcv codec map used = [%d]", codec_priority_row(allocation.end_point_type, s.connection_type));
    // The peer's codecs affect only the order here, not which codecs are listed.
    if (channel)
        get_supported_codecs(rcv_codecs, engine_codec_capabilities(), s, remote.codecs, unsigned(maxptime));
    // The packet time may not exceed its maximum: 30 with a maximum of 20 becomes 20, while a
    // maximum of 0 sets no limit.
    if (maxptime != 0 && maxptime < ptime)
        ptime = maxptime;
    log_codecs("List of rcv audio codecs:", rcv_codecs);
}

// The two lists play different parts: ranking only orders the engine's codecs, while the peer's
// own list decides which of them remain and under which payload types. The packet size limit also
// comes from the peer.
void audio_stream::configure_send_codecs(const media_connection_info& peer, const codec_list& ranking)
{
    snd_codecs.codecs.clear();
    if (!channel)
        return;
    codec_list supported(ST_MEDIA_TYPE_AUDIO);
    get_supported_codecs(supported, engine_codec_capabilities(), sdk_settings(), ranking, unsigned(peer.maxptime));
    const auto choice = choose_send_codecs(supported, peer.codecs, sdk_settings().vad_enabled);
    snd_codecs.codecs = choice.codecs.codecs;
    // Detection is only switched off here; the settings' value was applied when the channel was
    // created.
    if (choice.vad_off) {
        const flux_audio_vad_info off{false, 0, 1};
        flux_audio_set_vad_info(channel->handle, &off);
    }
    log_codecs("List of send audio codecs:", snd_codecs);
}

void audio_stream::start_local_discovery(media_connection_info_ptr peer, int timeout_ms)
{
    // The network gathers while the engine channel is made, which takes about as long. The send
    // codecs are still ranked by the description known before this peer's.
    const codec_list ranking = remote.codecs;
    media_stream::start_local_discovery(peer, timeout_ms);
    create_channel();
    // Skipped when a send list already exists or this side will not send to the peer. An empty
    // result both posts the event and throws, whereas start_media only posts it.
    if (peer && snd_codecs.codecs.empty() && sends(get_connection_mode(peer))) {
        configure_send_codecs(*peer, ranking);
        if (snd_codecs.codecs.empty()) {
            orvlog_error(k_module, "audio_stream", "empty send codec list");
            post_media_error(2);
            ORVCL_THROW("unable to find send audio codec");
        }
    }
    // Needed even after create_channel, which returns early for an existing channel and would
    // leave the list ordered for an older offer.
    configure_rcv_codecs();
}

media_connection_info audio_stream::get_local_connection_info()
{
    media_connection_info local = media_stream::get_local_connection_info();
    // Announces the event codes 0 to 15 under the codec's payload type: type 101 gives the text
    // "101 0-15". Without codec 101 nothing is announced.
    if (const auto event = rcv_codecs.find_by_id(101); event != rcv_codecs.codecs.end())
        local.extensions.set(std::to_string((*event)->get_pltype()) + " 0-15", "fmtp", "");
    return local;
}

void audio_stream::start_media()
{
    orvlog_status(k_module, __PRETTY_FUNCTION__, "enter");
    // Set before any work so that prepare_local_sound leaves the pins alone; stop_media clears it
    // again, also after a failed start.
    media_started = true;
    try {
        create_channel();
        if (sends(connection_mode)) {
            configure_send_codecs(remote, remote.codecs);
            // An empty list does not end the start: start_rtp then makes no output, and receiving
            // can still work.
            if (snd_codecs.codecs.empty()) {
                orvlog_error(k_module, "audio_stream", "empty send codec list");
                post_media_error(2);
            }
        }
        // Takes back the hold that stop_media placed on the services. The RTCP service may be
        // absent.
        for (const auto& service : {rtp_service, rtcp_service})
            if (service)
                rm_network_resume(service->handle());
        start_rtp(connection_mode);
        create_device_pins();
        if (capture && sends(connection_mode)) {
            capture->started = true;
            if (!flux_audio_pin_start(channel->handle, capture->pin)) {
                capture->started = false;
                throw std::runtime_error("capture: unable to start");
            }
            // The pins are new at each start, so a mute chosen earlier is applied again from the
            // stream's own flag.
            if (microphone_muted)
                flux_audio_pin_set_mute(channel->handle, capture->pin, true);
        }
        if (render && receives(connection_mode)) {
            render->start();
            if (speaker_muted)
                flux_audio_pin_set_mute(channel->handle, render->pin, true);
        }
        set_conference(true);
    } catch (const std::exception&) {
        // Copes with a start that got only part of the way, because it tests what exists before
        // using it. The caller still gets the exception.
        stop_media();
        throw;
    }
    orvlog_status(k_module, __PRETTY_FUNCTION__, "exit");
}

// Must run while rtp_in and rtcp_in still hold their pins, since they tell take_out what to wait
// for. Afterwards receive finds empty slots and drops packets.
void audio_stream::take_pins_out()
{
    if (rtcp_in)
        take_out(rtcp_slot, rtcp_in->pin, "RTCP");
    if (rtp_in)
        take_out(rtp_slot, rtp_in->pin, "RTP");
}

// Sets up each direction on its own: one whose mode or codec list rules it out is left as it is.
void audio_stream::start_rtp(rm_network_conn_mode mode)
{
    if (receives(mode) && !rcv_codecs.codecs.empty()) {
        // The new inputs are made and started first, so that an input held by the stream always
        // has its pin in its slot; the pins of an earlier start then leave their slots, waiting
        // for a reader that holds one, before those inputs go.
        auto rtp = std::make_shared<fa::rtp_in_transport_stream>(*channel, flux_audio_input_pin_info{FLUX_AUDIO_PIN_RTP_INPUT, 0, 0, 0, 0, 8},
                                                                fa::event_function([](int, void*) {}));
        rtp->create();
        std::shared_ptr<fa::rtcp_in_transport_stream> rtcp;
        if (rtcp_service) {
            rtcp = std::make_shared<fa::rtcp_in_transport_stream>(*channel, flux_audio_input_pin_info{FLUX_AUDIO_PIN_RTCP_INPUT, 0, 0, 0, 0, 5},
                                                                  fa::event_function([](int, void*) {}));
            rtcp->create();
            rtcp->start();
        }
        // The engine learns the codecs before the pin starts, so the first packet meets a known
        // payload type.
        flux_audio_codec_list list{};
        rcv_codecs.get_flux_audio_list(list);
        if (list.count != 0)
            flux_audio_update_recv_codec(channel->handle, rtp->pin, &list);
        rtp->start();
        take_pins_out();
        rtp_in = std::move(rtp);
        rtcp_in = std::move(rtcp);
        // Storing the pin opens it to readers at once, so it comes after the start and after the
        // member has taken ownership. Packets arriving between take_pins_out and this store are
        // dropped.
        rtp_slot.store(rtp_in->pin);
        if (rtcp_in)
            rtcp_slot.store(rtcp_in->pin);
        // Lets receive log its message again at the next hold.
        locked_told_ = false;
    }
    if (sends(mode) && !snd_codecs.codecs.empty()) {
        // Has to precede the assignment below, which releases the previous output and with it the
        // state to be read.
        keep_send_state();
        transport_out = std::make_shared<fa::out_transport_stream>(
            *channel, flux_audio_output_pin_info{FLUX_AUDIO_PIN_RTP_OUTPUT, 0, 0, 0, 0, rtcp_service != nullptr}, fa::event_function([](int, void*) {}));
        transport_out->init(false);
        // Set before the pin starts, so that no packet is produced without a way out. It captures
        // this stream, so the output must go before the stream does.
        transport_out->transport_fn = [this](int code, void* data) { on_event_outpin_send_data(code, data); };
        transport_out->pin_callback =
            flux_audio_pin_register_cb(channel->handle, transport_out->pin, &fa::out_transport_stream::static_on_transport_event, transport_out.get());
        flux_audio_codec_list list{};
        snd_codecs.get_flux_audio_list(list);
        if (list.count != 0)
            flux_audio_update_send_codec(channel->handle, transport_out->pin, &list);
        // Placed after the codec list and before the start, so the first packet can already
        // continue the earlier stream.
        carry_send_state();
        transport_out->start();
    }
}

void audio_stream::keep_send_state()
{
    flux_audio_send_state state{};
    // Without an output, or if the engine gives no state, the earlier record stays. That is how a
    // state kept by stop_media survives the call in start_rtp, with the time of the stop.
    if (transport_out && channel && flux_audio_pin_get_send_state(channel->handle, transport_out->pin, &state))
        sent_ = sent_stream{state, std::chrono::steady_clock::now()};
}

// The stream goes on where it stood, its RTP time advanced by the pause as if silence had been
// sent: a receiver that keeps its state through a hold takes the packets as the same stream's.
void audio_stream::carry_send_state()
{
    if (!sent_)
        return;
    const auto paused = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent_->at);
    flux_audio_send_state state = sent_->state;
    // A pause of 2500 ms at a clock rate of 8000 adds 20000. The product is 64 bits wide because
    // five minutes at that rate already exceed 32 signed bits; the unsigned sum wraps as RTP
    // timestamps do.
    state.timestamp += uint32_t(int64_t(paused.count()) * state.clock_rate / 1000);
    // A refusal is no failure: the output starts as a new stream.
    if (!flux_audio_pin_set_send_state(channel->handle, transport_out->pin, &state))
        orvlog_status(k_module, "audio_stream", "a new RTP stream for the send codec's clock rate");
}

void audio_stream::create_device_pins()
{
    // Both old pins go first, even if only one is wanted anew.
    capture.reset();
    render.reset();
    const int32_t interval = sdk_settings().audio_level_freq;
    // The pins follow the local media mode, while start_media starts them by the connection mode,
    // so a pin can exist without running.
    if (!microphones.empty() && media_sends(media().mode)) {
        capture = std::make_shared<fa::capture>(*channel, fa::event_function([](int, void*) {}), fa::capture_info{interval});
        unmute_capture();
    }
    if (!speakers.empty() && media_receives(media().mode))
        render = std::make_shared<fa::render>(*channel, fa::event_function([](int, void*) {}), fa::rendering_info{interval});
}

// Makes sure the first microphone, the one given to the channel, is not muted in the system. A
// failure is only logged and the call goes on; the stream's own mute is a separate flag, applied
// to the pin.
void audio_stream::unmute_capture()
{
    orvlog_status(k_module, __PRETTY_FUNCTION__, "enter");
    // The settings can forbid touching the device's mixer.
    if (microphones.empty() || sdk_settings().disable_audio_mixer_setup)
        return;
    bool muted = false;
    if (prldm_audio_device_is_muted(microphones.front()->handle, &muted) != 1) {
        orvlog_error(k_module, "audio_stream", "prldm_audio_device_is_muted failed");
        return;
    }
    if (muted) {
        orvlog_status(k_module, "audio_stream", "unmute the device");
        if (prldm_audio_device_mute(microphones.front()->handle, false) != 1)
            orvlog_error(k_module, "audio_stream", "prldm_audio_device_mute failed");
    }
}

// Joins or leaves the mix with all three switches at once; without a mix or a channel it does
// nothing.
void audio_stream::set_conference(bool join)
{
    if (!mix || !channel)
        return;
    if (!flux_audio_add_to_conference(channel->handle, join, join, join))
        orvlog_error(k_module, "audio_stream", join ? "*** start_conf_properties() add_to_conference Error"
                                                        : "*** stop_conf_properties() add_to_conference Error");
}

// Takes the media down in dependency order and can be called when little or nothing was started.
// Leaving the conference comes first, while the channel is still there, and the channel goes only
// after its pins.
void audio_stream::stop_media()
{
    orvlog_status(k_module, __PRETTY_FUNCTION__, "enter");
    set_conference(false);
    ringback_player.reset();
    disconnect_player.reset();
    // Reads the state from the output pin, so it must come before the pin is released.
    keep_send_state();
    transport_out.reset();
    orvlog_status(k_module, "audio_stream", "FLUX transport output pin deleted");
    // Waits until no reader holds an input pin. Only then may the inputs, and later the channel
    // that receive uses, be destroyed.
    take_pins_out();
    rtp_in.reset();
    orvlog_status(k_module, "audio_stream", "RTP pin deleted");
    rtcp_in.reset();
    orvlog_status(k_module, "audio_stream", "RTCP pin deleted");
    for (const auto& service : {rtp_service, rtcp_service})
        if (service)
            rm_network_hold(service->handle());
    orvlog_status(k_module, "audio_stream", "P2P is on hold");
    capture.reset();
    orvlog_status(k_module, "audio_stream", "capture pin deleted");
    render.reset();
    orvlog_status(k_module, "audio_stream", "render pin deleted");
    if (channel) {
        if (channel->owned) {
            flux_audio_stop(channel->handle);
            orvlog_status(k_module, "audio_stream", "stop_media() FLUX audio stopped");
        }
        // The callback carries a pointer to this stream, so it is removed from a borrowed channel
        // too, which lives on after the stream lets go of it.
        if (channel_callback != nullptr) {
            flux_audio_unregister_callback(channel->handle, channel_callback);
            channel_callback = nullptr;
        }
        channel.reset();
        orvlog_status(k_module, "audio_stream", "channel deleted");
    }
    // The devices outlast the channel because it was created with their handles.
    speakers.clear();
    microphones.clear();
    media_started = false;
    orvlog_status(k_module, "audio_stream", "exit stop_media()");
}

// Borrows the pin by swapping the slot to null, so the slot works as a lock that never blocks the
// reader: if the pin is out or another reader has it, the packet is dropped. While it is borrowed,
// take_out waits, which keeps both pin and channel alive.
void audio_stream::receive(std::atomic<tag_pin_dummy*>& slot, unsigned long length, char* data, const char* locked)
{
    tag_pin_dummy* pin = slot.load();
    if (pin == nullptr || !slot.compare_exchange_strong(pin, nullptr)) {
        // Packets keep coming while the call is held: said once until the inputs are back.
        if (!locked_told_.exchange(true))
            orvlog_status(k_module, "audio_stream", "%s", locked);
        return;
    }
    const flux_audio_transport_data packet{int32_t(length), data};
    flux_audio_recieved_transport_data(channel->handle, pin, &packet, 0);
    // Gives the pin back only into an empty slot, so it can't overwrite another pin.
    tag_pin_dummy* empty = nullptr;
    slot.compare_exchange_strong(empty, pin);
}

void audio_stream::on_read_rtp_data(unsigned long length, char* data) { receive(rtp_slot, length, data, "rtp_in pin is locked"); }
void audio_stream::on_read_rtcp_data(unsigned long length, char* data) { receive(rtcp_slot, length, data, "rtcp_in pin is locked"); }

void audio_stream::on_event_outpin_send_data(int code, void* data)
{
    auto* packet = static_cast<flux_audio_data_event*>(data);
    // The event code selects the service. An event of another kind, or one whose service is
    // absent, is left without an answer.
    const auto& service = code == flux_audio_event_rtp_out ? rtp_service : code == flux_audio_event_rtcp_out ? rtcp_service : nullptr;
    if (!service || packet == nullptr)
        return;
    packet->given = packet->length;
    const tag_rm_network_raw_data raw{packet->length, static_cast<const char*>(packet->data)};
    // The engine finds the result of the send in the packet itself.
    packet->given = rm_network_send_data(service->handle(), &raw);
}

// The user pointer is the stream that create_channel registered, valid until stop_media removes
// the callback.
void audio_stream::static_flux_channel_callback(int code, void* data, void* user) { static_cast<audio_stream*>(user)->on_event_flux(code, data); }

void audio_stream::on_event_flux(int code, void* data)
{
    if (data == nullptr)
        return;
    const auto* words = static_cast<const flux_audio_pin_event*>(data);
    switch (code) {
    case flux_audio_event_error:
        // A mere notice is not passed on as a channel error.
        if (words->word0 != FLUX_AUDIO_ERROR_NOTICE)
            post(fe::fluxch::channel_error(this, words->word0));
        break;
    case flux_audio_event_pin_error:
        post(fe::fluxch::channel_error(this, words->value[0]));
        break;
    case flux_audio_event_level:
        // The event carries 0 for capture and 1 for render; levels of another side are dropped.
        if (words->word0 == FLUX_AUDIO_SIDE_CAPTURE || words->word0 == FLUX_AUDIO_SIDE_RENDER)
            post(fe::fluxch::audio_signal_level(words->word0 == FLUX_AUDIO_SIDE_CAPTURE ? 0 : 1, words->value[0], words->value[1]));
        break;
    case flux_audio_event_dtmf:
        post(fe::fluxch::dtmf(words->value[0]));
        break;
    case flux_audio_event_local_stats:
        // The statistics events have their own layouts, so data is cast again instead of being
        // read through words.
        post(fe::fluxch::audio_rtcp_local(this, *static_cast<const flux_audio_local_stats*>(data)));
        break;
    case flux_audio_event_remote_stats:
        post(fe::fluxch::audio_rtcp_remote(this, *static_cast<const flux_audio_remote_stats*>(data)));
        break;
    case flux_audio_event_codec_change:
        post(fe::fluxch::audio_codec());
        break;
    default:
        break;
    }
}

// Gets a channel and a running render pin for a sound played outside the media, without any RTP
// pins.
void audio_stream::prepare_local_sound()
{
    // Running media already has its device pins, and making them again would cut the capture off.
    if (media_started)
        return;
    create_channel();
    if (!render)
        create_device_pins();
    if (render && !render->started)
        render->start();
}

void audio_stream::play_ringback(const media_connection_list& list, const std::string& file)
{
    ringback_player.reset();
    // With connection data the media itself is started, and the file is not played; otherwise the
    // ringback comes from the local file.
    if (!list.entries.empty()) {
        connect(list);
        start_media();
        return;
    }
    prepare_local_sound();
    if (channel)
        ringback_player = create_file_player(*channel, file, true, [](int, void*) {});
}

void audio_stream::stop_play_ringback()
{
    ringback_player.reset();
    // Ends more than the sound: the channel goes as well, so the next start or sound creates a new
    // one.
    stop_media();
}

void audio_stream::play_disconnect()
{
    disconnect_player.reset();
    prepare_local_sound();
    if (!channel) {
        // Without a channel no player will report an end, so the end is reported directly and the
        // waiting call can proceed.
        on_event_disconnect(flux_audio_event_play_ended, nullptr);
        return;
    }
    try {
        // The callback uses this stream, so the player must not outlive it; stop_disconnect and
        // stop_media both release it.
        disconnect_player = create_file_player(*channel, sdk_settings().get_disconnect_file(), false,
                                               [this](int code, void* data) { on_event_disconnect(code, data); });
    } catch (const std::exception&) {
        // Nothing will end the sound: the call hears at once that it is over.
        on_event_disconnect(flux_audio_event_play_ended, nullptr);
    }
}

void audio_stream::on_event_disconnect(int code, void*)
{
    // The error ends the sound as its end does: nothing else bounds the call's wait for it.
    if (code != flux_audio_event_play_ended && code != flux_audio_event_pin_error)
        return;
    orvlog_status(k_module, "audio_stream", "firing event: %s", fe::play_disconnect_done::name);
    post(fe::play_disconnect_done{});
}

void audio_stream::stop_disconnect() { disconnect_player.reset(); }

bool audio_stream::send_dtmf(prlsdk_dtmf_key key)
{
    if (!channel)
        return false;
    // Keys 0 to 11 pass unchanged and others become -1: 5 stays 5, 12 gives -1. Before an output
    // exists the pin is null.
    const flux_audio_dtmf_info info{transport_out ? transport_out->pin : nullptr, key >= 0 && key <= 11 ? key : -1};
    return flux_audio_send_dtmf(channel->handle, &info);
}

} // namespace prlsdk
