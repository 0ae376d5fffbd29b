#include "flux/video/pin.h"

#include <algorithm>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "flux/video/deza_video_util.h"
#include "flux/video/log.h"
#include "orvlog/orvlog.h"
#include "prldm/video/prldm_video_capt_device.h"

namespace flux_video::pin {
namespace {

const char* module() { return get_service_name(); }

// What a start gives when it failed without an engine error to tell.
constexpr flux_error_code failed_start = 1;

// The transport input pins the host may hand packets to, each with the count of calls that are
// inside it; a pin leaves the registry only when none is.
struct live_registry {
    std::mutex lock;
    std::condition_variable idle;
    std::unordered_map<const pin_root*, int> users; // keyed by the pin handle's address
    int releasing = 0;                               // releases waiting on idle
};

live_registry& live()
{
    static live_registry* registry = new live_registry; // outlives pins released at exit
    return *registry;
}

void status(const char* function, const std::string& text)
{
    orvlog_status(module(), function, "%s", text.c_str());
}

// A counter shared by threads for log_hex: each dump reads and advances it once.
void log_hex(int channel, const void* data, int length, int max_bytes, std::atomic<int>& counter,
             const char* prefix)
{
    int seen = counter.load(std::memory_order_relaxed);
    const int before = seen;
    util::log_hex(channel, data, length, max_bytes, seen, prefix);
    if (seen != before)
        counter.fetch_add(1, std::memory_order_relaxed);
}

// A dump with a fresh counter, so always at status level.
void log_hex_once(int channel, const void* data, int length, int max_bytes, const char* prefix)
{
    int fresh = 0;
    util::log_hex(channel, data, length, max_bytes, fresh, prefix);
}

// A received packet the pin may hand on: not null, not empty, not above the longest packet.
bool acceptable(const flux_data* data, const char* function)
{
    if (data != nullptr && data->data != nullptr && data->len != 0 && data->len <= max_packet_length)
        return true;
    orvlog_error(module(), function, "refused packet of length %u", data != nullptr ? data->len : 0u);
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// engine_holders

int engine_holders::install(IOrvCoreVideo::Engine& engine, int channel, const void* pin, const engine_call& call)
{
    std::lock_guard hold(lock_);
    const int result = call();
    if (result == 0)
        holders_[{&engine, channel}] = pin;
    return result;
}

bool engine_holders::withdraw(IOrvCoreVideo::Engine& engine, int channel, const void* pin, const engine_call& call)
{
    std::lock_guard hold(lock_);
    const auto found = holders_.find({&engine, channel});
    if (found == holders_.end() || found->second != pin)
        return false;
    holders_.erase(found);
    call();
    return true;
}

void engine_holders::forget(IOrvCoreVideo::Engine& engine, int channel, const void* pin)
{
    withdraw(engine, channel, pin, [] { return 0; });
}

engine_holders& renderer_holders()
{
    static engine_holders holders;
    return holders;
}

engine_holders& filter_holders()
{
    static engine_holders holders;
    return holders;
}

int camera_users::join(IOrvCoreVideo::Engine& engine, const void* pin, const std::string& camera, const engine_call& open)
{
    std::lock_guard hold(lock_);
    users& on = engines_[&engine];
    if (!on.pins.empty() && on.camera == camera) {
        on.pins.insert(pin);
        return 0;
    }
    const int result = open();
    if (result != 0) {
        engines_.erase(&engine); // the engine closed what it had before trying
        return result;
    }
    on.camera = camera;
    on.pins.insert(pin);
    return 0;
}

void camera_users::leave(IOrvCoreVideo::Engine& engine, const void* pin, const engine_call& close)
{
    std::lock_guard hold(lock_);
    const auto found = engines_.find(&engine);
    if (found == engines_.end() || found->second.pins.erase(pin) == 0 || !found->second.pins.empty())
        return;
    engines_.erase(found);
    close();
}

camera_users& capture_device_users()
{
    static camera_users users;
    return users;
}

// ---------------------------------------------------------------------------------------------
// pin_root

pin_root::pin_root(const config& settings, flux_pin_type kind) : config_(settings), kind_(kind) {}

pin_root::~pin_root()
{
    if (started())
        orvcl::log_throw(__FILE__, __LINE__, get_service_name(), get_log_context(),
                         format("~pin_root() pin has not been stopped, type=[%d]", int(kind_)));
}

flux_error_code pin_root::start()
{
    if (started())
        FLUX_VIDEO_THROW(format("::start pin has not been stopped, type=[%d]", int(kind_)));
    const flux_error_code result = start_me();
    started_.store(result == 0, std::memory_order_release);
    return result;
}

bool pin_root::stop()
{
    if (!started())
        orvlog_error(module(), "virtual bool flux_video::pin::pin_root::stop()",
                     "::stop is already stopped or has not been started, type=[%d]", int(kind_));
    const bool stopped = stop_me();
    started_.store(!stopped, std::memory_order_release);
    return stopped;
}

// ---------------------------------------------------------------------------------------------
// Refusing pins

namespace {

// The log line of a refusing pin's operation, tagged with the operation of its own class.
void refusing_status(flux_pin_type kind, const char* operation)
{
    const char* name = kind == flux_pin_auxin       ? "aux_input"
                       : kind == flux_pin_broadcast  ? "broadcast"
                       : kind == flux_pin_local_play ? "local_play"
                       : kind == flux_pin_auxout     ? "aux_output"
                                                     : "local_rec";
    status(format(operation, name, name).c_str(), "enter");
}

} // namespace

template <class Base, flux_pin_type Kind, class Info>
refusing_pin<Base, Kind, Info>::refusing_pin(const config& settings, const Info&) : Base(settings, Kind)
{
    refusing_status(Kind, "flux_video::pin::%s::%s(const flux_video::pin::config&, const Info&)");
}

template <class Base, flux_pin_type Kind, class Info>
flux_error_code refusing_pin<Base, Kind, Info>::start_me()
{
    refusing_status(Kind, "virtual flux_error_code flux_video::pin::%s::start_me()");
    return 2;
}

template <class Base, flux_pin_type Kind, class Info>
bool refusing_pin<Base, Kind, Info>::stop_me()
{
    refusing_status(Kind, "virtual bool flux_video::pin::%s::stop_me()");
    return false;
}

template class refusing_pin<input, flux_pin_auxin, flux_video_auxin_pin_info>;
template class refusing_pin<input, flux_pin_broadcast, flux_video_broadcast_pin_info>;
template class refusing_pin<input, flux_pin_local_play, flux_video_local_play_pin_info>;
template class refusing_pin<output, flux_pin_auxout, flux_video_auxout_pin_info>;
template class refusing_pin<output, flux_pin_local_rec, flux_video_local_rec_pin_info>;

// ---------------------------------------------------------------------------------------------
// capture

capture::capture(const config& settings, const flux_video_capture_pin_info& info)
    : input(settings, flux_pin_capture), device_(info.capture_device)
{
    status(__PRETTY_FUNCTION__, "enter");
}

capture::~capture()
{
    status(__PRETTY_FUNCTION__, "enter");
    const auto deregistration = [this] { return engine().DeregisterCaptureCallback(ch()); };
    filter_holders().withdraw(engine(), camera_picture, this, deregistration);
    capture_device_users().leave(engine(), this, [this] { return engine().SetCaptureDevice(nullptr, 0); });
}

flux_error_code capture::start_me()
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "ch()=%d", ch());
    return init();
}

int capture::init()
{
    status(__PRETTY_FUNCTION__, "enter");
    tag_prldm_video_capt_device_info camera{};
    if (device_ != nullptr) {
        prldm_video_capt_device_get_info(device_, &camera);
    } else {
        const tag_prldm_video_capt_device_create_info create{1, 1, 1, 0};
        tag_service_handle first = prldm_video_capt_device_create(&create);
        if (first == nullptr)
            throw std::runtime_error("Unable to create the device by index");
        prldm_video_capt_device_get_info(first, &camera);
        prldm_video_capt_device_release(first);
    }
    const int len = int(strnlen(camera.name_, sizeof camera.name_ - 1));
    camera.name_[len] = '\0';
    camera.display_name_[sizeof camera.display_name_ - 1] = '\0';
    orvlog_status(module(), __PRETTY_FUNCTION__, "id=%d, display_name=%s, name=%s, namelen=%d", camera.id_,
                  camera.display_name_, camera.name_, len);
    // The channel sends the camera's pictures only while this pin runs: pipelines without a camera
    // share the engine, and their channels send none.
    if (engine().ConnectCamera(ch()) != 0)
        return start_error("ConnectCamera");
    const auto open = [&] { return engine().SetCaptureDevice(camera.name_, len); };
    if (capture_device_users().join(engine(), this, std::string(camera.name_, std::size_t(len)), open) != 0) {
        const int error = start_error("SetCaptureDevice");
        engine().DisconnectCamera(ch());
        return error;
    }
    orvlog_status(module(), __PRETTY_FUNCTION__, "SetCaptureDevice dev_name=%s, len=%d", camera.name_, len);
    return 0;
}

int capture::start_error(const char* call)
{
    // A failed start is never reported as success, whatever the engine's last error says.
    const int error = engine().GetLastError();
    orvlog_error(module(), __PRETTY_FUNCTION__, "%s failed lasterr=[%d]", call, error);
    return error != 0 ? error : failed_start;
}

bool capture::stop_me()
{
    status(__PRETTY_FUNCTION__, "enter");
    capture_device_users().leave(engine(), this, [this] { return engine().SetCaptureDevice(nullptr, 0); });
    engine().DisconnectCamera(ch());
    return true;
}

void capture::Transform(unsigned char* frame, int length, int, int)
{
    util::log_hex(ch(), frame, length, 10, log_counter_, "->>");
    flux_video_transform_data record{kind(), handle(), 3, frame, length};
    callbacks().signal(flux_video_event_transform, &record);
}

void capture::Transform(IOrvCoreVideo::Yuv420Image&) {}

void capture::enable_filter(bool flag)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "flag=%d ", int(flag));
    const auto registration = [this] { return engine().RegisterCaptureCallback(ch(), this); };
    if (filter_holders().install(engine(), camera_picture, this, registration) != 0)
        FLUX_VIDEO_THROW(format("RegisterCaptureCallback failed ch()=%d, error=%d", ch(), engine().GetLastError()));
    orvlog_status(module(), __PRETTY_FUNCTION__, "RegisterCaptureCallback ch()=%d", ch());
}

// ---------------------------------------------------------------------------------------------
// rtp_output

rtp_output::rtp_output(const config& settings, write_function write, const flux_video_transport_output_pin_info& info)
    : output(settings, flux_pin_rtp_output), info_(info), write_(std::move(write))
{
    status(__PRETTY_FUNCTION__, "enter");
}

rtp_output::~rtp_output()
{
    status(__PRETTY_FUNCTION__, "enter");
    if (attached_)
        engine().SetSendTransport(ch(), nullptr);
}

bool rtp_output::init()
{
    if (engine().SetSendTransport(ch(), this) != 0)
        FLUX_VIDEO_THROW(format("SetSendTransport failed Ch=%d, lasterr=[%d]", ch(), engine().GetLastError()));
    attached_ = true;
    status(__PRETTY_FUNCTION__, "SetSendTransport done");
    enable_rtcp(info_.rtcp_enabled != 0);
    return true;
}

flux_error_code rtp_output::start_me()
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "ch()=%d", ch());
    init();
    if (engine().StartSend(ch()) != 0)
        FLUX_VIDEO_THROW(format("rtp_output::start_me StartSend failed ch=%d, lasterr=%d", ch(),
                                engine().GetLastError()));
    orvlog_status(module(), __PRETTY_FUNCTION__, "rtp_output::start_me StartSend success ch=%d", ch());
    return 0;
}

bool rtp_output::stop_me()
{
    status(__PRETTY_FUNCTION__, "enter");
    if (engine().StopSend(ch()) != 0)
        orvlog_error(module(), __PRETTY_FUNCTION__, "rtp_output::stop_me GIPSVE_StopSend failed ch=%d", ch());
    if (engine().SetSendTransport(ch(), nullptr) != 0)
        FLUX_VIDEO_THROW(format("SetSendTransport failed to set it to NULL Ch=%d, lasterr=[%d]", ch(),
                                engine().GetLastError()));
    attached_ = false;
    status(__PRETTY_FUNCTION__, "SetSendTransport to NULL done");
    if (info_.rtcp_enabled != 0)
        enable_rtcp(false);
    return true;
}

void rtp_output::enable_rtcp(bool enable)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "ch()=%d, enable=%d", ch(), int(enable));
    if (engine().EnableRTCP(ch(), enable) != 0)
        FLUX_VIDEO_THROW(format("EnableRTCP failed ch()=%d, error=%d", ch(), engine().GetLastError()));
    orvlog_status(module(), __PRETTY_FUNCTION__, "EnableRTCP success ch()=%d", ch());
}

int rtp_output::deliver(flux_event_code code, const void* data, int length, const char* function)
{
    flux_ed_write_data record{kind(), handle(), {std::uint32_t(std::max(length, 0)),
                                                 static_cast<unsigned char*>(const_cast<void*>(data))}, 0};
    callbacks().signal(code, &record);
    // Only a packet written whole counts as sent.
    if (length > 0 && record.written == length)
        return length;
    orvlog_error(module(), function, "requested=[%d], written=[%d]", length, record.written);
    return -1;
}

int rtp_output::SendPacket(int, const void* data, int length)
{
    log_hex(ch(), data, length, 20, rtp_log_counter_, "<<-");
    return deliver(flux_event_write_rtp, data, length, __PRETTY_FUNCTION__);
}

int rtp_output::SendRTCPPacket(int channel, const void* data, int length)
{
    log_hex_once(channel, data, length, 300, "<<-RTCP");
    return deliver(flux_event_write_rtcp, data, length, get_log_context());
}

void rtp_output::set_engine_codec(const IOrvCoreVideo::CodecInst& codec)
{
    orvlog_status(module(), __PRETTY_FUNCTION__,
                  "Setting bitRate=%d, maxBitRate=%d, framerate=%d, height=%d, width=%d, quality=%d, codecspecific=%d",
                  codec.bitRate, codec.maxBitRate, codec.frameRate, codec.height, codec.width, codec.quality,
                  codec.codecSpecific);
    if (engine().SetSendCodec(ch(), codec, 0) == -1)
        FLUX_VIDEO_THROW(format("SetSendCodec failed ch()=%d, error=%d", ch(), engine().GetLastError()));
    orvlog_status(module(), __PRETTY_FUNCTION__, "SetSendCodec done ch()=%d", ch());
}

bool rtp_output::update_send_codec(const flux_video_codec_list* list)
{
    status(__PRETTY_FUNCTION__, "enter");
    if (list->numCodecs <= 0)
        FLUX_VIDEO_THROW(format("GIPSVE_SetSendCodec failed numCodecs=%d", list->numCodecs));
    flux_video_codec_info wanted = list->codecs[0];
    IOrvCoreVideo::CodecInst codec{};
    util::fluxcodec_to_gipscodec(wanted, codec);
    util::apply_codec_settings(codec);
    // The list's bit rate, payload and configuration stay; the settings' sizes and rates are taken.
    wanted.maxBitRate = codec.maxBitRate;
    wanted.frameRate = codec.frameRate;
    wanted.height = codec.height;
    wanted.width = codec.width;
    wanted.quality = codec.quality;
    wanted.codecSpecific = codec.codecSpecific;
    set_engine_codec(codec);
    send_codec_ = wanted;
    return true;
}

bool rtp_output::lower_resolution()
{
    flux_video_codec_info lowered = send_codec_;
    const util::step_down step = util::lower_codec(lowered);
    if (step == util::step_down::none)
        return true;
    IOrvCoreVideo::CodecInst codec{};
    util::fluxcodec_to_gipscodec(lowered, codec);
    set_engine_codec(codec);
    send_codec_ = lowered;
    return step != util::step_down::size;
}

// ---------------------------------------------------------------------------------------------
// Transport inputs

void enter_live(const input* pin)
{
    std::lock_guard hold(live().lock);
    live().users.emplace(static_cast<const pin_root*>(pin), 0);
}

// No iterator of the registry is kept across an unlock (another pin's entry may rehash it
// meanwhile); a reference to the count stays valid until its entry is erased.
void leave_live(const input* pin)
{
    const auto* const key = static_cast<const pin_root*>(pin);
    std::unique_lock hold(live().lock);
    const auto found = live().users.find(key);
    if (found == live().users.end())
        return;
    const int& inside = found->second;
    ++live().releasing;
    live().idle.wait(hold, [&] { return inside == 0; });
    --live().releasing;
    live().users.erase(key);
}

bool feed_live(tag_pin_dummy* handle, const flux_data* data)
{
    std::unique_lock hold(live().lock);
    auto* pin = reinterpret_cast<pin_root*>(handle);
    const auto found = live().users.find(pin);
    if (found == live().users.end())
        return false;
    int& inside = ++found->second;
    hold.unlock();
    // Only transport input pins are in the registry.
    if (pin->kind() == flux_pin_rtp_input)
        static_cast<rtp_input*>(pin)->OnRTP(data);
    else
        static_cast<rtcp_input*>(pin)->OnRTCP(data);
    hold.lock();
    if (--inside == 0 && live().releasing > 0)
        live().idle.notify_all();
    return true;
}

rtp_input::rtp_input(const config& settings, const flux_video_transport_input_pin_info& info)
    : input(settings, flux_pin_rtp_input), info_(info)
{
    status(__PRETTY_FUNCTION__, "enter");
    enter_live(this);
}

rtp_input::~rtp_input()
{
    status(__PRETTY_FUNCTION__, "enter");
    leave_live(this);
}

flux_error_code rtp_input::start_me()
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "ch()=%d", ch());
    return 0;
}

bool rtp_input::stop_me()
{
    status(__PRETTY_FUNCTION__, "enter");
    return true;
}

void rtp_input::OnRTP(const flux_data* data)
{
    if (!started()) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "OnRTP pin is stopped");
        return;
    }
    if (!acceptable(data, __PRETTY_FUNCTION__))
        return;
    const int length = int(data->len);
    log_hex(ch(), data->data, length, 20, rtp_log_counter_, "->>");
    if (engine().ReceivedRTPPacket(ch(), data->data, length) == -1) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "ReceivedRTPPacket() failed");
        log_hex_once(ch(), data->data, length, 40, "---->>");
    }
}

bool rtp_input::update_recv_codec(const flux_video_codec_list* list)
{
    if (list->numCodecs < 1) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "invalid numCodecs=%d", list->numCodecs);
        return true;
    }
    constexpr int room = int(sizeof list->codecs / sizeof list->codecs[0]);
    for (int index = 0; index < std::min(list->numCodecs, room); ++index) {
        IOrvCoreVideo::CodecInst codec{};
        util::fluxcodec_to_gipscodec(list->codecs[index], codec);
        if (engine().SetReceiveCodec(short(ch()), codec) == -1)
            FLUX_VIDEO_THROW(format("SetReceiveCodec failed ch()=%d, idx=%d, error=%d", ch(), index,
                                    engine().GetLastError()));
        orvlog_status(module(), __PRETTY_FUNCTION__, "SetReceiveCodec called ch()=%d, idx=%d", ch(), index);
    }
    return true;
}

rtcp_input::rtcp_input(const config& settings, const flux_video_transport_input_pin_info&)
    : input(settings, flux_pin_rtcp_input)
{
    status(__PRETTY_FUNCTION__, "enter");
    enter_live(this);
}

rtcp_input::~rtcp_input()
{
    status(__PRETTY_FUNCTION__, "enter");
    leave_live(this);
}

flux_error_code rtcp_input::start_me()
{
    status(__PRETTY_FUNCTION__, "enter");
    return 0;
}

bool rtcp_input::stop_me()
{
    status(__PRETTY_FUNCTION__, "enter");
    return true;
}

void rtcp_input::OnRTCP(const flux_data* data)
{
    if (!started()) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "OnRTCP pin is stopped");
        return;
    }
    if (!acceptable(data, __PRETTY_FUNCTION__))
        return;
    log_hex_once(ch(), data->data, int(data->len), 300, "->>RTCP");
    engine().ReceivedRTCPPacket(ch(), data->data, int(data->len));
}

} // namespace flux_video::pin
