#include "prlsdk/prlsdk/flux_audio_engine.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "orvlog/orvlog.h"

namespace flux::audio {

namespace {

// True when the event's payload names this pin (its second word).
bool for_pin(void* data, tag_pin_dummy* pin)
{
    return data != nullptr && static_cast<const int32_t*>(data)[1] == flux_audio_pin_word(pin);
}

void call(const event_function& fn, int code, void* data)
{
    if (fn)
        fn(code, data);
}

// Registers the wrapper's callback; a refusal releases the pin first, so nothing is left open.
template <class Wrapper>
void register_or_release(Wrapper& self, flux_audio_callback_fn fn, const char* failure)
{
    self.callback = flux_audio_register_callback(self.ch.handle, fn, &self);
    if (self.callback != nullptr)
        return;
    flux_audio_release_pin(self.ch.handle, self.pin);
    self.pin = nullptr;
    throw std::runtime_error(failure);
}

template <class Wrapper>
void start_pin(Wrapper& self, const char* failure)
{
    self.started = true;
    if (flux_audio_pin_start(self.ch.handle, self.pin))
        return;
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
        flux_audio_pin_stop(self.ch.handle, self.pin);
        self.started = false;
    }
    flux_audio_unregister_callback(self.ch.handle, self.callback);
    self.callback = nullptr;
    flux_audio_release_pin(self.ch.handle, self.pin);
    self.pin = nullptr;
}

} // namespace

const char* get_service_name() { return "flux_audio"; }

channel::~channel()
{
    if (owned && handle != nullptr)
        flux_audio_release(handle);
}

conference::conference() : handle(flux_audio_create_conference())
{
    if (handle == nullptr)
        orvlog_error(get_service_name(), "conference", "%s", "unable to create the conference mix: its calls are not mixed");
}

conference::~conference()
{
    if (handle != nullptr)
        flux_audio_release_conference(handle);
}

capture::capture(channel& ch, const event_function& fn, const capture_info& info) : ch(ch), info(info), fn(fn)
{
    const flux_audio_level_pin_info record{info.level_interval};
    pin = flux_audio_create_capture_pin(ch.handle, &record);
    if (pin == nullptr)
        throw std::runtime_error("capture: unable to create flux_audio_create_capture_pin");
    register_or_release(*this, &capture::static_on_event, "capture: unable to register callback");
}

capture::~capture() { finish(*this); }

void capture::static_on_event(int code, void* data, void* user) { static_cast<capture*>(user)->on_event(code, data); }

void capture::on_event(int code, void* data)
{
    if (for_pin(data, pin))
        call(fn, code, data);
}

void capture::on_capture_event(int code, void* data)
{
    if (for_pin(data, pin))
        call(pin_fn, code, data);
}

render::render(channel& ch, const event_function& fn, const rendering_info& info) : ch(ch), info(info), fn(fn)
{
    const flux_audio_level_pin_info record{info.level_interval};
    pin = flux_audio_create_rendering_pin(ch.handle, &record);
    if (pin == nullptr)
        throw std::runtime_error("render: unable to create flux_audio_create_rendering_pin");
    register_or_release(*this, &render::static_on_event, "render: unable to register callback");
}

render::~render() { finish(*this); }

void render::static_on_event(int code, void* data, void* user) { static_cast<render*>(user)->on_event(code, data); }

void render::on_event(int code, void* data)
{
    if (for_pin(data, pin))
        call(fn, code, data);
}

void render::on_render_event(int code, void* data)
{
    if (for_pin(data, pin))
        call(pin_fn, code, data);
}

void render::start() { start_pin(*this, "render: unable to start"); }

in_transport_stream::in_transport_stream(channel& ch, const flux_audio_input_pin_info& info, const event_function& fn)
    : ch(ch), info(info), fn(fn)
{
}

in_transport_stream::~in_transport_stream() { finish(*this); }

void in_transport_stream::create()
{
    pin = flux_audio_create_transport_input_pin(ch.handle, &info);
    if (pin == nullptr)
        throw std::runtime_error("in_transport_stream: unable to create flux_audio_create_transport_input_pin");
    register_or_release(*this, &in_transport_stream::static_on_event, "in_transport_stream: unable to register callback");
}

void in_transport_stream::static_on_event(int code, void* data, void* user)
{
    static_cast<in_transport_stream*>(user)->on_event(code, data);
}

void in_transport_stream::on_event(int code, void* data)
{
    if (for_pin(data, pin))
        call(fn, code, data);
}

void in_transport_stream::start() { start_pin(*this, "in_transport_stream: unable to start"); }

rtp_in_transport_stream::~rtp_in_transport_stream() { finish(*this); }

void rtp_in_transport_stream::on_transport_event(int code, void* data)
{
    if (for_pin(data, pin))
        call(transport_fn, code, data);
}

rtcp_in_transport_stream::~rtcp_in_transport_stream() { finish(*this); }

void rtcp_in_transport_stream::on_transport_event(int code, void* data)
{
    if (for_pin(data, pin))
        call(transport_fn, code, data);
}

out_transport_stream::out_transport_stream(channel& ch, const flux_audio_output_pin_info& info, const event_function& fn)
    : ch(ch), info(info), fn(fn)
{
}

out_transport_stream::~out_transport_stream() { finish(*this); }

void out_transport_stream::init(bool offer_all)
{
    pin = flux_audio_create_transport_output_pin(ch.handle, &info);
    if (pin == nullptr)
        throw std::runtime_error("out_transport_stream: unable to create flux_audio_create_transport_output_pin");
    register_or_release(*this, &out_transport_stream::static_on_event, "out_transport_stream: unable to register callback");
    if (!offer_all)
        return;
    codec_list offered;
    const int count = flux_audio_count_codecs();
    for (int i = 0; i < count; ++i) {
        flux_audio_codec_info record{};
        if (!flux_audio_get_codec_info(i, &record))
            continue;
        const std::string name(record.payload_name, strnlen(record.payload_name, sizeof record.payload_name));
        offered.emplace_back(record.payload_type, name, record.rate, record.frequency, record.packet_size, record.channels);
    }
    if (offered.empty())
        return;
    flux_audio_codec_list list;
    offered.get(list);
    flux_audio_update_send_codec(ch.handle, pin, &list);
}

void out_transport_stream::start() { start_pin(*this, "out_transport_stream: unable to start"); }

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
    if (!for_pin(data, pin))
        return;
    call(fn, code, data);
    orvlog_status(get_service_name(), "*", "out_transport_stream:ignoring code=%d", code);
}

void out_transport_stream::on_transport_event(int code, void* data)
{
    if (for_pin(data, pin))
        call(transport_fn, code, data);
}

int codec_list::get(flux_audio_codec_list& out) const
{
    std::memset(&out, 0, sizeof out);
    const size_t count = std::min<size_t>(size(), FLUX_AUDIO_CODEC_LIST_SIZE);
    for (size_t i = 0; i < count; ++i) {
        const codec_info& from = (*this)[i];
        flux_audio_codec_info& to = out.codecs[i];
        to.payload_type = from.payload_type;
        // At most 63 bytes, never ending inside a character: continuation bytes are 10xxxxxx.
        size_t length = std::min<size_t>(from.name.size(), FLUX_AUDIO_NAME_SIZE - 1);
        while (length > 0 && length < from.name.size() && (uint8_t(from.name[length]) & 0xc0) == 0x80)
            --length;
        std::memcpy(to.payload_name, from.name.data(), length);
        to.frequency = from.frequency;
        to.packet_size = from.packet_size;
        to.channels = from.channels;
        to.rate = from.rate;
    }
    out.count = int32_t(count);
    return out.count;
}

} // namespace flux::audio

namespace prlsdk::fsm::event::fluxch {

base::base(const char* name, bool log) : name_(std::string("flux::") + name)
{
    if (log)
        orvlog_status("prlsdk", "*", "firing event: %s", name_.c_str());
}

} // namespace prlsdk::fsm::event::fluxch
