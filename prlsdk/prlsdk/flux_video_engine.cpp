#include "prlsdk/prlsdk/flux_video_engine.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "orvlog/orvlog.h"

namespace flux::video {

namespace {

// True when the event's payload names this pin (its second word). Only these codes carry a pin:
// the others' payloads are single values, not to be read past.
bool for_pin(int code, void* data, tag_pin_dummy* pin)
{
    switch (code) {
    case flux_video_event_pin_start_failed:
    case flux_video_event_pin_started:
    case flux_event_write_rtp:
    case flux_event_write_rtcp:
    case flux_video_event_transform:
    case flux_video_event_snapshot:
        return data != nullptr && static_cast<const flux_video_pin_event_data*>(data)->pin == pin;
    default:
        return false;
    }
}

void call(const event_function& fn, int code, void* data)
{
    if (fn)
        fn(code, data);
}

void warn(const char* format, int code) { orvlog_warning(get_service_name(), "*", format, code); }

template <class Wrapper>
void create_or_raise(Wrapper& self, tag_pin_dummy* pin, const char* failure)
{
    if (pin == nullptr)
        throw std::runtime_error(failure);
    self.pin = pin;
}

// Registers the wrapper's callback; a refusal releases the pin first, so nothing is left open.
template <class Wrapper>
void register_or_release(Wrapper& self, const char* failure)
{
    self.callback = flux_video_register_callback(self.ch.handle, &Wrapper::static_on_event, &self);
    if (self.callback != nullptr)
        return;
    flux_video_release_pin(self.ch.handle, self.pin);
    self.pin = nullptr;
    throw std::runtime_error(failure);
}

template <class Wrapper>
bool start_pin(Wrapper& self, const char* failure)
{
    self.started = true;
    if (flux_video_pin_start(self.ch.handle, self.pin))
        return true;
    self.started = false;
    throw std::runtime_error(failure);
}

// Every wrapper ends alike: stop when started, remove the callback, release the pin. Once is
// enough: a derived wrapper finishes in its own destructor and its base's then finds nothing.
template <class Wrapper>
void finish(Wrapper& self)
{
    if (self.pin == nullptr)
        return;
    if (self.started) {
        flux_video_pin_stop(self.ch.handle, self.pin);
        self.started = false;
    }
    flux_video_unregister_callback(self.ch.handle, self.callback);
    self.callback = nullptr;
    flux_video_release_pin(self.ch.handle, self.pin);
    self.pin = nullptr;
}

// The codec followed by the path (length 0 and no pointer for an empty one). The name is cut to 63
// bytes and terminated; the configuration is binary and goes by its size.
flux_video_file_render_info file_record(flux_video_codec_info& codec, const std::string& path)
{
    codec.plname[sizeof codec.plname - 1] = 0;
    const int size = std::clamp<int>(codec.configParameterSize, 0, int(sizeof codec.configParameters));
    std::memset(codec.configParameters + size, 0, sizeof codec.configParameters - size);
    return {codec, int32_t(path.size()), path.empty() ? nullptr : path.c_str()};
}

std::unique_ptr<base_render_device_info> copy_description(const local_rendering_device_info& from)
{
    switch (from.kind) {
    case render_kind_window:
        return std::make_unique<window_render_device_info>(*static_cast<window_render_device_info*>(from.info));
    case render_kind_external:
        return std::make_unique<external_render_device_info>(*static_cast<external_render_device_info*>(from.info));
    default:
        throw std::runtime_error("bad type");
    }
}

} // namespace

const char* get_service_name() { return "flux_video"; }

channel::~channel()
{
    if (owned && handle != nullptr)
        flux_video_release(handle);
}

void rendering_device_info::get(flux_video_rendering_info& out) const
{
    std::memset(&out, 0, sizeof out);
    out.render_type = kind;
    if (kind == render_kind_window) {
        const auto& words = static_cast<const window_render_device_info&>(*info).words;
        auto& window = out.u.window;
        // The window is the host's id; the area's four words are passed unchanged.
        window.hWnd = reinterpret_cast<void*>(std::intptr_t(words[0]));
        window.z_order = words[1];
        std::memcpy(&window.left, &words[2], sizeof(float));
        std::memcpy(&window.top, &words[3], sizeof(float));
        std::memcpy(&window.right, &words[4], sizeof(float));
        std::memcpy(&window.bottom, &words[5], sizeof(float));
    } else if (kind == render_kind_external) {
        const auto& external = static_cast<const external_render_device_info&>(*info);
        out.u.frame.format = external.format;
        out.u.frame.on_frame_size = external.on_size;
        out.u.frame.on_frame = external.on_frame;
        out.u.frame.user = external.user;
    } else {
        throw std::runtime_error("bad type");
    }
}

capture::capture(channel& ch, const event_function& fn, tag_service_handle camera, int, int, int)
    : ch(ch), camera(camera), fn(fn)
{
    const flux_video_capture_pin_info record{camera};
    create_or_raise(*this, flux_video_create_capture_pin(ch.handle, &record),
                    "capture: unable to create flux_video_create_capture_pin");
    register_or_release(*this, "capture: unable to register callback");
}

capture::~capture() { finish(*this); }

void capture::static_on_event(int code, void* data, void* user) { static_cast<capture*>(user)->on_event(code, data); }

void capture::on_event(int code, void*) { warn("capture:on_event not handled code=%d", code); }

void capture::on_capture_event(int code, void* data)
{
    if (for_pin(code, data, pin))
        call(pin_fn, code, data);
}

render_device::render_device(channel& ch, const event_function& fn, flux_video_pixel_format format,
                             flux_video_frame_size_fn on_size, flux_video_frame_fn on_frame, void* user)
    : ch(ch), info{render_kind_external, std::make_unique<external_render_device_info>(format, on_size, on_frame, user)},
      fn(fn)
{
    create();
}

render_device::render_device(channel& ch, const event_function& fn, const window_render_device_info& window)
    : ch(ch), info{render_kind_window, std::make_unique<window_render_device_info>(window)}, fn(fn)
{
    create();
}

void render_device::create()
{
    flux_video_rendering_info record;
    info.get(record);
    create_or_raise(*this, flux_video_create_rendering_device_pin(ch.handle, &record),
                    "render_device: unable to create flux_video_create_rendering_pin");
    register_or_release(*this, "render_device: unable to register callback");
}

render_device::~render_device() { finish(*this); }

bool render_device::start() { return start_pin(*this, "render_device: unable to start"); }

void render_device::stop()
{
    flux_video_pin_stop(ch.handle, pin);
    started = false;
}

void render_device::static_on_event(int code, void* data, void* user)
{
    static_cast<render_device*>(user)->on_event(code, data);
}

void render_device::on_event(int code, void*) { warn("render_device:on_event not handled code=%d", code); }

void render_device::on_render_event(int code, void* data)
{
    if (for_pin(code, data, pin))
        call(pin_fn, code, data);
}

local_render_device::local_render_device(channel& ch, const event_function& fn, flux_video_pixel_format format,
                                         flux_video_frame_size_fn on_size, flux_video_frame_fn on_frame, void* user)
    : ch(ch), info{render_kind_external, std::make_unique<external_render_device_info>(format, on_size, on_frame, user)},
      fn(fn)
{
    create("render: unable to create flux_video_create_rendering_pin", "render: unable to register callback");
}

local_render_device::local_render_device(channel& ch, const event_function& fn,
                                         const local_rendering_device_info& description)
    : ch(ch), info{description.kind, copy_description(description)}, fn(fn)
{
    create("local_render: unable to create flux_video_create_local_rendering_pin",
           "local_render: unable to register callback");
}

void local_render_device::create(const char* no_pin, const char* no_callback)
{
    flux_video_local_rendering_info record;
    info.get(record);
    create_or_raise(*this, flux_video_create_local_rendering_pin(ch.handle, &record), no_pin);
    register_or_release(*this, no_callback);
}

local_render_device::~local_render_device() { finish(*this); }

bool local_render_device::start() { return start_pin(*this, "local_render: unable to start"); }

void local_render_device::static_on_event(int code, void* data, void* user)
{
    static_cast<local_render_device*>(user)->on_event(code, data);
}

void local_render_device::on_event(int code, void*) { warn("local_render:on_event not handled code=%d", code); }

file_render::file_render(channel& ch, const std::string& file_name, flux_video_codec_info codec)
    : file_render(ch, file_name, codec, &flux_video_create_file_rendering_pin,
                  "file_render: unable to create flux_video_create_file_rendering_pin")
{
    register_events();
}

file_render::file_render(channel& ch, const std::string& file_name, flux_video_codec_info codec, create_fn create,
                         const char* no_pin)
    : ch(ch), file_name(file_name), codec(codec)
{
    const flux_video_file_render_info record = file_record(this->codec, this->file_name);
    create_or_raise(*this, create(ch.handle, &record), no_pin);
}

void file_render::register_events() { register_or_release(*this, "file_render: unable to register callback"); }

file_render::~file_render() { finish(*this); }

void file_render::static_on_event(int code, void* data, void* user)
{
    static_cast<file_render*>(user)->on_event(code, data);
}

void file_render::on_event(int code, void*) { warn("file_render:on_event not handled code=%d", code); }

void file_render::on_render_event(int code, void* data)
{
    if (for_pin(code, data, pin))
        call(pin_fn, code, data);
}

local_file_render::local_file_render(channel& ch, const std::string& file, flux_video_codec_info codec)
    : file_render(ch, file, codec, &flux_video_create_local_file_rendering_pin,
                  "file_render: unable to create flux_video_create_local_file_rendering_pin")
{
    register_events();
}

local_file_render::~local_file_render() { finish(*this); }

in_transport_stream::in_transport_stream(flux_pin_type kind, channel& ch, const event_function& fn)
    : ch(ch), info{kind, {9, 1, 0, 0}}, fn(fn)
{
    create_or_raise(*this, flux_video_create_transport_input_pin(ch.handle, &info),
                    "in_transport_stream: unable to create flux_video_create_transport_input_pin");
}

void in_transport_stream::register_events()
{
    register_or_release(*this, "in_transport_stream: unable to register callback");
}

in_transport_stream::~in_transport_stream() { finish(*this); }

bool in_transport_stream::start() { return start_pin(*this, "in_transport_stream: unable to start"); }

void in_transport_stream::static_on_event(int code, void* data, void* user)
{
    static_cast<in_transport_stream*>(user)->on_event(code, data);
}

void in_transport_stream::on_event(int code, void* data)
{
    if (for_pin(code, data, pin))
        call(fn, code, data);
}

rtp_in_transport_stream::rtp_in_transport_stream(channel& ch, const event_function& fn) : in_transport_stream(flux_pin_rtp_input, ch, fn)
{
    register_events();
}

rtp_in_transport_stream::~rtp_in_transport_stream() { finish(*this); }

rtcp_in_transport_stream::rtcp_in_transport_stream(channel& ch, const event_function& fn)
    : in_transport_stream(flux_pin_rtcp_input, ch, fn)
{
    register_events();
}

rtcp_in_transport_stream::~rtcp_in_transport_stream() { finish(*this); }

out_transport_stream::out_transport_stream(channel& ch, const event_function& fn)
    : ch(ch), info{flux_pin_rtp_output, {9, 1, 0, 0}, 1}, fn(fn)
{
}

out_transport_stream::~out_transport_stream() { finish(*this); }

void out_transport_stream::init(bool offer_all)
{
    create_or_raise(*this, flux_video_create_transport_output_pin(ch.handle, &info),
                    "out_transport_stream: unable to create flux_video_create_transport_output_pin");
    register_or_release(*this, "out_transport_stream: unable to register callback");
    if (!offer_all)
        return;
    codec_list offered;
    const int count = flux_video_count_codecs(ch.handle);
    for (int i = 0; i < count; ++i) {
        flux_video_codec_info record;
        if (flux_video_get_codec_info(ch.handle, i, &record))
            offered.emplace_back(record);
    }
    if (offered.empty())
        return;
    flux_video_codec_list list;
    offered.get(list);
    flux_video_update_send_codec(ch.handle, pin, &list);
}

bool out_transport_stream::start() { return start_pin(*this, "out_transport_stream: unable to start"); }

void out_transport_stream::static_on_event(int code, void* data, void* user)
{
    static_cast<out_transport_stream*>(user)->on_event(code, data);
}

void out_transport_stream::static_on_transport_event(int code, void* data, void* user)
{
    static_cast<out_transport_stream*>(user)->on_transport_event(code, data);
}

void out_transport_stream::on_event(int code, void* data)
{
    if (for_pin(code, data, pin))
        warn("out_transport_stream:not being handled now code=%d", code);
}

void out_transport_stream::on_transport_event(int code, void* data)
{
    if (for_pin(code, data, pin))
        call(transport_fn, code, data);
}

} // namespace flux::video
