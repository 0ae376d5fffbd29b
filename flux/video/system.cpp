/*
 * Runs one video pipeline on top of a shared engine: it opens a channel, owns the pins attached to
 * it, and relays between the engine, the event queue and the host. Engine callbacks do little work
 * themselves; those that matter to the machine are packed into events and posted, and handlers
 * such as handle_alarm and incoming_rate later turn them into host signals. init must come before
 * any pin is made, because the pins take the channel and statistics it creates. uninit reverses it
 * once, guided by flags and pointers that record how far init got. Failures are thrown as
 * exceptions, except during teardown, where they are logged.
 */
#include "flux/video/system.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "flux/video/fsm_events.h"
#include "flux/video/log.h"
#include "orvcl/sys/settings.h"
#include "orvlog/orvlog.h"
#include "prldm/callstat/callstat.h"
#include "prldm/video/prldm_video_capt_device.h"

namespace flux_video {
namespace {

// Identifiers under which callstat_replacestats files two texts: the camera's name, written during
// init, and the size sent, written when the transport output pin is released.
constexpr int camera_statistic = 103;
constexpr int send_size_statistic = 105;

const char* module() { return system_log_module(); }

// Throws the system's exception after its banner.
[[noreturn]] void fail(const std::string& message)
{
    // Callers rely on this not returning: get_chid would otherwise hand out -1 as a channel, and
    // get_snapshot would go on with a pin kind it cannot serve.
    orvcl::do_throw<orvcl::exception>(__FILE__, __LINE__, system_log_module(), "flux_audio", true)(message);
}

// The event type must have a static name usable with %s, even when log is false, because the
// logging branch is still compiled. IncomingRate passes false, so its events leave no line in the
// log.
template <class E>
void post(orvcl::smx::event_queue& queue, const E& event, bool log = true)
{
    if (log)
        orvlog_status(get_service_name(), get_log_context(), "firing event: %s", E::name);
    queue.post(event);
}

// A limit from the settings: a value that is not 0 and not above the bound replaces it.
void read_limit(const orvcl::sys::settings& settings, const char* key, int bound, int& limit)
{
    int value = 0;
    settings.GetIntValue(key, value, 0);
    // With a bound of 1999, a setting of 1999 is taken, while 2000 is ignored and the limit keeps
    // its earlier value. The caller is not told which happened.
    if (value != 0 && value <= bound)
        limit = value;
}

} // namespace

// Members are initialised in the order the class declares them, so list_ already holds the engine
// list when engine_ asks it for an engine. No channel exists yet; deza_video_ch_ stays -1 until
// init.
system::system(orvcl::smx::event_queue& queue, const tag_flux_video_create_info& info)
    : orvcl::sf::system(queue, get_service_name(), get_log_context()), engine_(&list_.list.get_engine(info)),
      info_(info)
{
}

system::~system()
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "enter");
    // Has to run in the destructor's body, while the members still exist. The list reference is
    // dropped after that, so the engine goes back to a list that is still held.
    uninit();
}

void system::read_limits()
{
    const orvcl::sys::settings settings("CallService");
    read_limit(settings, "FluxVideoMemoryLimit", 1999, limits_.memory);
    read_limit(settings, "FluxVideoCpuSpeedLimit", 2999, limits_.cpu_speed);
    read_limit(settings, "FluxVideoCpuCoreLimit", 15, limits_.cpu_cores);
}

void system::init()
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "enter");
    // After a teardown the engine has been given back, so a system cannot be initialised again;
    // the call returns without an error.
    if (initialised_ || torn_down_)
        return;
    read_limits();
    deza_video_ch_ = get_chid(info_.audio_ch);
    // Set as soon as the channel exists, so that uninit deletes it even if one of the helpers
    // built next throws.
    channel_created_ = true;
    util_ = std::make_unique<util::deza>(*engine_, deza_video_ch_);
    stats_ = std::make_shared<stats::deza>(stats::config{engine_, deza_video_ch_});
    orvlog_status(module(), __PRETTY_FUNCTION__, "audio_ch=%d, deza_video_ch_=%d", info_.audio_ch, deza_video_ch_);
    // Set before the callbacks are registered. If a later step throws, another init does nothing
    // and uninit is left to undo what was done.
    initialised_ = true;
    // The engine list keeps a bare pointer to this object, which static_on_event casts back. The
    // handle returned is what uninit needs to end the registration.
    alarm_registration_ = list_.list.register_cb(*engine_, &system::static_on_event, this);
    if (engine_->SetChannelCallback(deza_video_ch_, this) != 0)
        fail(format("SetChannelCallback failed lasterr=[%d]", engine_->GetLastError()));
    // Reached only if the engine accepted the callback, so uninit detaches just what was attached.
    channel_callback_set_ = true;
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "SetChannelCallback done");
    write_camera_statistic();
    start_cpu_monitor();
}

void system::start_cpu_monitor()
{
    int disabled = 0;
    orvcl::sys::settings("CallService").GetIntValue("FluxVideoDisableCpuLoadMonitor", disabled, 0);
    // Any value other than 0 switches the monitor off. cpu_monitor_ then stays null and sample_cpu
    // returns at once.
    if (disabled != 0)
        return;
    cpu_monitor_.reset();
    try {
        cpu_monitor_ = std::make_unique<cpu_monitor>(queue());
    } catch (const std::exception&) {
        FLUX_VIDEO_THROW("unable to create CPU monitor");
    }
}

void system::sample_cpu()
{
    // A true reading means there is nothing to do; a false one is the load verdict that steps the
    // pictures down.
    if (!cpu_monitor_ || cpu_monitor_->sample())
        return;
    // Both results are computed before they are combined, so each pin takes its step. Joined
    // directly with &&, the local picture would stay as it is whenever the sent one could still
    // shrink. A missing pin counts as already at its lowest.
    const bool sent_lowest = !transport_output_ || transport_output_->lower_resolution();
    const bool shown_lowest = !local_rendering_ || local_rendering_->lower_resolution();
    // Once neither picture can go lower, further readings could change nothing, so the monitor
    // ends. This also happens at the first load verdict when neither pin exists.
    if (sent_lowest && shown_lowest)
        cpu_monitor_.reset();
}

void system::stop_cpu_sample()
{
    cpu_monitor_.reset();
}

void system::write_camera_statistic()
{
    if (info_.capture_device == nullptr)
        return;
    orvlog_status(module(), __PRETTY_FUNCTION__, "capture_device_=%p", static_cast<void*>(info_.capture_device));
    tag_prldm_video_capt_device_info camera{};
    // Only a result of 1 counts as success. Otherwise the error is logged and init carries on
    // without the statistic, as it also does with no capture device.
    if (prldm_video_capt_device_get_info(info_.capture_device, &camera) != 1) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "the capture device is not a camera service");
        return;
    }
    // strnlen stops at the end of the array, so a name that fills it without a terminating zero is
    // not read past its end.
    const std::string text = "name=" + std::string(camera.display_name_, strnlen(camera.display_name_,
                                                                                 sizeof camera.display_name_)) + "\n";
    callstat_replacestats(info_.callstat, camera_statistic, text.c_str());
}

// Catches what derives from std::exception, which lets the following steps run. Anything else
// thrown would meet noexcept and end the process. The function name is written out because
// __PRETTY_FUNCTION__ would name this template instead of uninit.
template <class Step>
void system::teardown_step(const char* what, Step step) noexcept
{
    try {
        step();
    } catch (const std::exception& error) {
        orvlog_error(module(), "void flux_video::system::uninit()", "%s failed: %s", what, error.what());
    }
}

void system::uninit() noexcept
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "enter");
    if (torn_down_)
        return;
    // Set before any work, so a second call, such as the destructor's after an explicit uninit,
    // returns at once.
    torn_down_ = true;
    // The monitor goes first, then the pins, while the channel and engine they were made with
    // still exist. Deleting the channel and giving back the engine must stay last, since the steps
    // in between use one or both.
    cpu_monitor_.reset();
    release_pins();
    if (channel_callback_set_)
        teardown_step("detaching the channel", [&] { engine_->SetChannelCallback(deza_video_ch_, nullptr); });
    if (alarm_registration_ != nullptr)
        teardown_step("unregistering the alarms", [&] { list_.list.unregister_cb(*engine_, alarm_registration_); });
    alarm_registration_ = nullptr;
    util_.reset();
    // The report comes before the channel is deleted, because the statistics were set up with that
    // channel's number. The statistics are missing if init never ran or failed before making them.
    if (stats_)
        teardown_step("the statistics report", [&] { stats_->report_stats(); });
    else if (initialised_)
        orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "unitialised");
    if (channel_created_)
        teardown_step("deleting the channel", [&] { release_chid(deza_video_ch_); });
    // Not tied to a flag: the constructor took the engine, so it is given back even if init was
    // never called.
    teardown_step("giving back the engine", [&] { list_.list.release_engine(*engine_); });
}

int system::get_chid(int audio_ch)
{
    const int channel = engine_->CreateChannel(audio_ch);
    if (channel == -1)
        fail(format("CreateChannel failed error=%d", engine_->GetLastError()));
    orvlog_status(module(), __PRETTY_FUNCTION__, "CreateChannel=%d", channel);
    return channel;
}

void system::release_chid(int channel)
{
    // Throws like get_chid, but uninit calls it inside a teardown step, where the exception
    // becomes a log line and the engine is still released.
    if (engine_->DeleteChannel(channel) == -1)
        fail(format("DeleteChannel failed deza_video_ch_=%d, error=%d", deza_video_ch_, engine_->GetLastError()));
    orvlog_status(module(), __PRETTY_FUNCTION__, "DeleteChannel deza_video_ch_=%d", deza_video_ch_);
}

void system::static_on_event(int type, void* data, void* user)
{
    // The user pointer must be the one init registered, a system that is still alive; the cast
    // cannot check that.
    static_cast<system*>(user)->on_event(cb_type(type), data);
}

void system::on_event(cb_type type, void* data)
{
    fsm::event::alarm alarm;
    alarm.type = type;
    // The alarm's data must point to an int. The value is copied into the event, so the pointer is
    // not needed once this call returns.
    alarm.value = *static_cast<const int*>(data);
    orvlog_status(module(), __PRETTY_FUNCTION__, "engine callback: type=%d, value=%d", alarm.type, alarm.value);
    post(queue(), alarm);
}

// The first started pin of the list, or null.
template <class Pin>
static Pin* first_started(const std::vector<std::shared_ptr<Pin>>& list)
{
    const auto found = std::find_if(list.begin(), list.end(), [](const auto& p) { return p->started(); });
    return found != list.end() ? found->get() : nullptr;
}

void system::handle_alarm(int type, int value)
{
    switch (type) {
    case cb_performance_alarm:
        signal(flux_video_event_performance, &value);
        break;
    case cb_brightness_alarm:
        signal(flux_video_event_brightness, &value);
        break;
    case cb_local_frame_rate:
        // Repeats are dropped: with a capture pin started, rates of 15, 15 and 20 give two
        // signals. The value -1 stands for no rate yet and is never treated as a repeat.
        if (last_local_rate != -1 && last_local_rate == value)
            return;
        last_local_rate = value;
        if (first_started(captures_) == nullptr)
            return;
        orvlog_status(module(), __PRETTY_FUNCTION__, "local frame rate=[%d]", value);
        signal(flux_video_event_local_frame_rate, &value);
        break;
    case cb_no_picture:
        // Value 0 reports the picture as lost and 1 as back, both through the same error event.
        // Other values are ignored without a log line.
        if (value == 0 || value == 1) {
            flux_error_code code = value == 0 ? FLUX_ERROR_NO_PICTURE : FLUX_ERROR_PICTURE_BACK;
            signal(flux_video_event_error, &code);
        }
        break;
    default:
        orvlog_error(module(), __PRETTY_FUNCTION__, "unexpeced type=%d", type);
    }
}

void system::incoming_rate(int frame_rate, int bit_rate)
{
    if (last_incoming_rate != -1 && last_incoming_rate == frame_rate)
        return; // a change of the bit rate alone is not reported
    last_incoming_rate = frame_rate;
    if (first_started(rtp_inputs_) == nullptr)
        return;
    orvlog_status(module(), __PRETTY_FUNCTION__, "incoming frame rate=[%d], bit rate=[%d]", frame_rate, bit_rate);
    // Frame rate first, bit rate second. The array lives on the stack, so the pointer is valid
    // only until signal returns.
    int payload[2] = {frame_rate, bit_rate};
    signal(flux_video_event_incoming_rate, payload);
}

void system::incoming_frame_changed(int width, int)
{
    // Takes one step per call, not as many as the difference needs. Sending 640 wide, a peer width
    // of 320 causes a step, while 640 or more causes none. The height plays no part.
    if (transport_output_ && transport_output_->send_width() > width)
        transport_output_->lower_resolution();
}

void system::IncomingRate(int, int frameRate, int bitRate)
{
    fsm::event::channel_cb_incoming_rate event;
    event.frame_rate = frameRate;
    event.bit_rate = bitRate;
    post(queue(), event, false);
}

void system::IncomingCodecChanged(int, int payloadType, int width, int height)
{
    fsm::event::channel_cb_incoming_codec_changed event;
    event.values[0] = payloadType;
    event.values[1] = width;
    event.values[2] = height;
    post(queue(), event);
}

void system::IncomingCSRCChanged(int channel, unsigned int csrc, bool added)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "channel=%d, csrc=%u, added=%d", channel, csrc, int(added));
    fsm::event::channel_cb_incoming_csrc_changed event;
    // The event carries signed values, so a csrc above the int range is posted as a negative
    // number: 4294967295 becomes -1. Casting it back to unsigned gives the original.
    event.values[0] = int(csrc);
    event.values[1] = added ? 1 : 0;
    post(queue(), event);
}

void system::CodecConfigParameters(int channel, const unsigned char* parameters, int length)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "channel=%d ", channel);
    fsm::event::channel_cb_codc_config_params event;
    // Keeps the length within the event's fixed array: -5 becomes 0, and anything longer than the
    // array is cut to its size. The copy below depends on this.
    event.length = std::clamp(length, 0, int(sizeof event.parameters));
    if (parameters != nullptr)
        std::memcpy(event.parameters, parameters, std::size_t(event.length));
    post(queue(), event);
}

void system::RequestNewKeyFrame(int channel)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "channel=%d ", channel);
    // The event carries no channel, as one system has just one.
    post(queue(), fsm::event::channel_cb_request_new_key_frame{});
}

void system::SendRate(int channel, int, int)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "channel=%d ", channel);
}

// ---------------------------------------------------------------------------------------------
// The pin graph

namespace {

// Removes the list's first element that holds the pin; the others keep their order.
template <class Pin>
void erase_item(std::vector<std::shared_ptr<Pin>>& list, const pin::pin_root* target)
{
    // Compares addresses, not handles. A pin that is not in the list leaves it unchanged.
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == target; });
    if (found != list.end())
        list.erase(found);
}

// This form searches a list and the next one a single slot. Both return the base type, so find_pin
// can put all their results in one sequence.
template <class Pin>
pin::pin_root* find_in(const std::vector<std::shared_ptr<Pin>>& list, const tag_pin_dummy* handle)
{
    for (const auto& p : list)
        if (p->handle() == handle)
            return p.get();
    return nullptr;
}

template <class Pin>
pin::pin_root* find_in(const std::unique_ptr<Pin>& slot, const tag_pin_dummy* handle)
{
    return slot && slot->handle() == handle ? slot.get() : nullptr;
}

// A new pin for a slot: the pin there before is destroyed, started or not.
template <class Pin>
pin::pin_root* replace(std::unique_ptr<Pin>& slot, std::unique_ptr<Pin> fresh)
{
    // The new pin is fully built before this assignment destroys the old one, so both exist for a
    // moment. Where that must not happen, the caller empties the slot first, as
    // create_local_rendering_pin does.
    slot = std::move(fresh);
    return slot.get();
}

} // namespace

pin::config system::pin_config() const
{
    // Meaningful only after init: before it the channel is -1 and the statistics are null.
    return {engine_, stats_, deza_video_ch_, std::uint32_t(info_.capture_kind)};
}

template <class Pin, class Info>
pin::pin_root* system::append(std::vector<std::shared_ptr<Pin>>& list, const Info& info)
{
    // The list owns the pin and the caller gets a plain pointer. Later additions do not move the
    // pin, since the list stores shared pointers; the address holds until the pin is released.
    list.push_back(std::make_shared<Pin>(pin_config(), info));
    return list.back().get();
}

pin::pin_root* system::find_pin(const tag_pin_dummy* handle) const
{
    // A null handle names no pin, even if some pin's own handle were null.
    if (handle == nullptr)
        return nullptr;
    for (pin::pin_root* found : {find_in(local_plays_, handle), find_in(broadcasts_, handle),
                                 find_in(captures_, handle), find_in(aux_inputs_, handle),
                                 find_in(rtp_inputs_, handle), find_in(rtcp_inputs_, handle),
                                 find_in(aux_output_, handle), find_in(transport_output_, handle),
                                 find_in(renderers_, handle), find_in(local_rendering_, handle),
                                 find_in(local_file_rendering_, handle)})
        if (found != nullptr)
            return found;
    return nullptr;
}

pin::rtp_input* system::rtp_input_pin(const tag_pin_dummy* handle) const
{
    // The cast is sound because this list holds only RTP input pins; a null result stays null.
    return static_cast<pin::rtp_input*>(find_in(rtp_inputs_, handle));
}

bool system::rtp_input_started() const
{
    return std::any_of(rtp_inputs_.begin(), rtp_inputs_.end(), [](const auto& p) { return p->started(); });
}

pin::pin_root* system::create_capture_pin(const flux_video_capture_pin_info& info)
{
    return append(captures_, info);
}

pin::pin_root* system::create_auxin_pin(const flux_video_input_pin_info& info) { return append(aux_inputs_, info); }

pin::pin_root* system::create_broadcast_pin(const flux_video_input_pin_info& info)
{
    return append(broadcasts_, info);
}

pin::pin_root* system::create_local_play_pin(const flux_video_input_pin_info& info)
{
    return append(local_plays_, info);
}

pin::pin_root* system::create_transport_input_pin(const flux_video_transport_input_pin_info& info)
{
    switch (info.pin_type) {
    case flux_pin_rtp_input:
        return append(rtp_inputs_, info);
    case flux_pin_rtcp_input:
        return append(rtcp_inputs_, info);
    default:
        return nullptr;
    }
}

pin::pin_root* system::create_auxout_pin(const flux_video_output_pin_info& info)
{
    return replace(aux_output_, std::make_unique<pin::aux_output>(pin_config(), info));
}

pin::pin_root* system::create_transport_output_pin(const flux_video_transport_output_pin_info& info)
{
    // The function captures this system, which owns the pin through its slot, so it must not be
    // kept beyond the pin's life.
    auto write = [this](flux_event_code code, flux_ed_write_data& data) { on_transport_data(code, data); };
    return replace(transport_output_, std::make_unique<pin::rtp_output>(pin_config(), write, info));
}

pin::pin_root* system::create_rendering_device_pin(const flux_video_rendering_info& info)
{
    // The cast to unsigned lets one comparison cover both ends: 0 and 1 pass, 2 is refused, and -1
    // turns into 4294967295 and is refused too.
    if (std::uint32_t(info.render_type) > 1)
        return nullptr;
    auto ignore = [](flux_video_event_code, void*) {}; // window renderers report nothing
    renderers_.push_back(std::make_shared<pin::rendering_device>(pin_config(), info, ignore));
    return renderers_.back().get();
}

pin::pin_root* system::create_local_rendering_pin(const flux_video_local_rendering_info& info)
{
    auto events = [this](flux_video_event_code code, void* data) { on_local_rendering_pin_event(code, data); };
    local_rendering_.reset(); // the old renderer leaves the engine before the new one comes
    return replace(local_rendering_, std::make_unique<pin::local_rendering>(pin_config(), info, events));
}

namespace {

bool sound_file_record(const flux_video_file_render_info& info, const char* function)
{
    // A refusal logs only the length, together with the name of the create function that was
    // called.
    if (pin::valid_file_record(info))
        return true;
    orvlog_error(system_log_module(), function, "file name refused, path_len=%d", info.path_len);
    return false;
}

} // namespace

pin::pin_root* system::create_file_rendering_pin(const flux_video_file_render_info& info)
{
    // The name is checked first, so a refused name gives null even when a recorder already exists;
    // only an accepted one can reach the throw below.
    if (!sound_file_record(info, __PRETTY_FUNCTION__))
        return nullptr;
    // File and window renderers share one list, so the kind has to be tested. Unlike the local
    // recorder, an existing one is not replaced: it must be released before another can be made.
    if (std::any_of(renderers_.begin(), renderers_.end(),
                    [](const auto& p) { return p->kind() == flux_pin_file_rendering; }))
        fail("File render already exist.");
    renderers_.push_back(std::make_shared<pin::file_rendering>(pin_config(), info));
    return renderers_.back().get();
}

pin::pin_root* system::create_local_file_rendering_pin(const flux_video_local_file_render_info& info)
{
    if (!sound_file_record(info, __PRETTY_FUNCTION__))
        return nullptr;
    local_file_rendering_.reset(); // its recording ends before the new pin's can start
    return replace(local_file_rendering_, std::make_unique<pin::local_file_rendering>(pin_config(), info));
}

void system::on_local_rendering_pin_event(flux_video_event_code code, void* data)
{
    if (code != flux_video_event_local_frame_size)
        return;
    fsm::event::pin_cb_frame_size event;
    event.pin_kind = flux_pin_local_rendering;
    // The data must hold at least as many bytes as event.values. They are copied here so that the
    // posted event does not depend on the caller's memory.
    std::memcpy(event.values, data, sizeof event.values);
    post(queue(), event);
}

pin::rendering_device* system::window_renderer(const tag_pin_dummy* handle) const
{
    for (const auto& p : renderers_)
        if (p->handle() == handle && p->kind() == flux_pin_rendering_device)
            return static_cast<pin::rendering_device*>(p.get());
    return nullptr;
}

void system::get_snapshot(pin::pin_root& target, flux_video_pixel_format pixel_format)
{
    // Starts empty; the engine fills in the size, the data pointer and the length. The data stays
    // the engine's and has to be handed back with ReleaseSnapshot.
    IOrvCoreVideo::Snapshot picture{pixel_format, 0, 0, nullptr, 0};
    int result = 0;
    switch (target.kind()) {
    case flux_pin_rendering_device:
    case flux_pin_file_rendering:
        result = engine_->GetChannelSnapshot(deza_video_ch_, picture);
        break;
    case flux_pin_capture:
        result = engine_->GetCameraSnapshot(picture);
        break;
    default:
        fail("invalid pin type");
    }
    if (result != 0)
        fail(format("failed error=%d", engine_->GetLastError()));
    flux_video_snapshot_data data{target.kind(), target.handle(), pixel_format, picture.width, picture.height,
                                  picture.data, picture.length};
    // Declared only after the result was checked, so a snapshot that failed is not released. It
    // logs instead of throwing, since an exception leaving a destructor would end the process.
    struct release {
        IOrvCoreVideo::Engine& engine;
        IOrvCoreVideo::Snapshot& picture;
        ~release()
        {
            if (engine.ReleaseSnapshot(picture) != 0)
                orvlog_error(module(), "void flux_video::system::get_snapshot()", "failed error=%d",
                             engine.GetLastError());
        }
    } freed{*engine_, picture}; // also when a callback throws
    // Host callbacks must copy the pixels during this call, because the picture is released as
    // soon as the function ends.
    signal(flux_video_event_snapshot, &data);
}

void system::enable_render_filter(bool flag)
{
    for (const auto& p : renderers_)
        if (p->kind() == flux_pin_rendering_device)
            static_cast<pin::rendering_device&>(*p).enable_filter(flag);
}

void system::on_transport_data(flux_event_code code, flux_ed_write_data& data)
{
    signal(code, &data);
}

void system::release_pin(pin::pin_root* target)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "CH=%d", deza_video_ch_);
    // The kind is read once, before the pin is destroyed, and decides which container is touched.
    // After an erase or reset the target pointer must not be used again.
    switch (const flux_pin_type kind = target->kind()) {
    case flux_pin_capture:
        erase_item(captures_, target);
        break;
    case flux_pin_auxin:
        erase_item(aux_inputs_, target);
        break;
    case flux_pin_rtp_input:
        erase_item(rtp_inputs_, target);
        break;
    case flux_pin_rtcp_input:
        erase_item(rtcp_inputs_, target);
        break;
    case flux_pin_broadcast:
        erase_item(broadcasts_, target);
        break;
    case flux_pin_local_play:
        erase_item(local_plays_, target);
        break;
    case flux_pin_auxout:
        aux_output_.reset();
        break;
    case flux_pin_rendering_device:
    case flux_pin_file_rendering:
        erase_item(renderers_, target);
        break;
    case flux_pin_local_rendering:
        local_rendering_.reset();
        break;
    case flux_pin_local_file_rendering:
        local_file_rendering_.reset();
        break;
    case flux_pin_rtp_output:
        // The size sent is read from the pin, so the statistic has to be written before the reset.
        // An empty slot writes nothing.
        if (transport_output_) {
            const std::string text = "width=" + std::to_string(transport_output_->send_width()) + "height=" +
                                     std::to_string(transport_output_->send_height()) + "\n";
            callstat_replacestats(info_.callstat, send_size_statistic, text.c_str());
            transport_output_.reset();
        }
        break;
    default:
        orvlog_error(module(), __PRETTY_FUNCTION__, "unexpected pin type=%d", int(kind));
    }
}

// Renderers and outputs are destroyed before the capture and input pins. Safe to call with nothing
// created, since clearing empty lists and slots does nothing.
void system::release_pins() noexcept
{
    renderers_.clear();
    local_rendering_.reset();
    local_file_rendering_.reset();
    aux_output_.reset();
    transport_output_.reset();
    captures_.clear();
    rtp_inputs_.clear();
    rtcp_inputs_.clear();
    aux_inputs_.clear();
    broadcasts_.clear();
    local_plays_.clear();
}

void system::start_graph()
{
    if (engine_->Start() == -1) {
        int error = engine_->GetLastError();
        // Only this one error goes to the host as a signal; the others throw. A normal return
        // therefore does not prove that the graph is running.
        if (error != FLUX_ERROR_GRAPH_START)
            fail(format("failed error=%d", error));
        signal(flux_video_event_error, &error);
        return;
    }
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "done");
}

void system::stop_graph()
{
    // Unlike start_graph, every failure here throws, and the host gets no signal from this
    // function.
    if (engine_->Stop() == -1)
        fail(format("failed error=%d", engine_->GetLastError()));
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "done");
}

} // namespace flux_video
