// The media SDK's only way into the voice engine: a channel record holding one engine, one wrapper
// per pin kind (created, registered and released with the wrapper), the codec lists the engine
// takes, and the base of every media-engine event.
#pragma once

#include <boost/function.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/flux_audio/flux_audio.h"

enum flux_media_type { flux_media_audio = 1, flux_media_video = 2 };

namespace flux {

struct codec_info_base {
    codec_info_base(flux_media_type type, int payload_type, const std::string& name, int rate)
        : type(type), payload_type(payload_type), name(name), rate(rate)
    {
    }
    flux_media_type type;
    int payload_type;
    std::string name;
    int rate;
};

namespace audio {

// "flux_audio": the module name of these classes' log lines.
const char* get_service_name();

using event_function = boost::function<void(int, void*)>;
using eng_info = flux_audio_eng_info;

// One engine, created by the SDK (owned: released with the record) or borrowed.
struct channel {
    channel() = default;
    channel(const channel&) = delete;
    channel& operator=(const channel&) = delete;
    ~channel();

    tag_service_handle handle = nullptr;
    tag_flux_audio_create_info info{};
    bool owned = false;
};

struct capture_info {
    int32_t level_interval = 0; // ms between level events
};
struct rendering_info {
    int32_t level_interval = 0;
};

class capture {
public:
    capture(channel& ch, const event_function& fn, const capture_info& info);
    virtual ~capture();
    capture(const capture&) = delete;
    capture& operator=(const capture&) = delete;
    virtual void on_event(int code, void* data);
    virtual void on_capture_event(int code, void* data);
    static void static_on_event(int code, void* data, void* user);

    channel& ch;
    capture_info info;
    event_function fn;
    tag_pin_dummy* pin = nullptr;
    bool started = false; // set by the user, who starts the pin itself
    tag_service_callback_handle callback = nullptr;
    event_function pin_fn;
};

class render {
public:
    render(channel& ch, const event_function& fn, const rendering_info& info);
    virtual ~render();
    render(const render&) = delete;
    render& operator=(const render&) = delete;
    virtual void on_event(int code, void* data);
    virtual void on_render_event(int code, void* data);
    static void static_on_event(int code, void* data, void* user);
    void start();

    channel& ch;
    rendering_info info;
    event_function fn;
    tag_pin_dummy* pin = nullptr;
    bool started = false;
    tag_service_callback_handle callback = nullptr;
    event_function pin_fn;
};

// A conference's mix in the engine, released with the record; the audio streams of the calls
// its mixer answered join it. Without an engine library ready the handle stays null.
struct conference {
    conference();
    conference(const conference&) = delete;
    conference& operator=(const conference&) = delete;
    ~conference();

    tag_flux_audio_conference* handle = nullptr;
};

// RTP or RTCP input: the creator fills the record and the function, then calls create().
// The engine's thread calls into a wrapper through its virtual functions until the callback is
// removed, so a derived wrapper removes it in its own destructor, before its part of the object
// goes.
class in_transport_stream {
public:
    in_transport_stream(channel& ch, const flux_audio_input_pin_info& info, const event_function& fn);
    virtual ~in_transport_stream();
    in_transport_stream(const in_transport_stream&) = delete;
    in_transport_stream& operator=(const in_transport_stream&) = delete;
    virtual void on_event(int code, void* data);
    static void static_on_event(int code, void* data, void* user);
    void create();
    void start();

    channel& ch;
    flux_audio_input_pin_info info;
    event_function fn;
    tag_pin_dummy* pin = nullptr;
    bool started = false;
    tag_service_callback_handle callback = nullptr;
};

class rtp_in_transport_stream : public in_transport_stream {
public:
    using in_transport_stream::in_transport_stream;
    ~rtp_in_transport_stream() override;
    virtual void on_transport_event(int code, void* data);
    event_function transport_fn;
};

class rtcp_in_transport_stream : public in_transport_stream {
public:
    using in_transport_stream::in_transport_stream;
    ~rtcp_in_transport_stream() override;
    virtual void on_transport_event(int code, void* data);
    event_function transport_fn;
};

// RTP output: the creator fills the record and the function and calls init(); it then swaps its
// transport function in and registers static_on_transport_event for this pin, keeping the
// handle in pin_callback.
class out_transport_stream {
public:
    out_transport_stream(channel& ch, const flux_audio_output_pin_info& info, const event_function& fn);
    virtual ~out_transport_stream();
    out_transport_stream(const out_transport_stream&) = delete;
    out_transport_stream& operator=(const out_transport_stream&) = delete;
    virtual void on_event(int code, void* data);
    virtual void on_transport_event(int code, void* data);
    static void static_on_event(int code, void* data, void* user);
    static void static_on_transport_event(int code, void* data, void* user);
    // offer_all: the engine's codecs, the first 32, become the send codecs.
    void init(bool offer_all);
    void start();
    operator tag_pin_dummy*() const { return pin; }

    channel& ch;
    flux_audio_output_pin_info info;
    event_function fn;
    tag_pin_dummy* pin = nullptr;
    bool started = false;
    tag_service_callback_handle callback = nullptr;
    tag_service_callback_handle pin_callback = nullptr; // left registered until the pin goes
    event_function transport_fn;
};

struct codec_info : codec_info_base {
    codec_info(int payload_type, const std::string& name, int rate, int frequency, int packet_size, int channels)
        : codec_info_base(flux_media_audio, payload_type, name, rate), frequency(frequency), packet_size(packet_size),
          channels(channels)
    {
    }
    int frequency;
    int packet_size;
    int channels;
};

struct codec_list : std::vector<codec_info> {
    // Copies the first 32 in order (names cut to 63 bytes on a character boundary) and returns
    // the count written.
    int get(flux_audio_codec_list& out) const;
};

} // namespace audio
} // namespace flux

namespace prlsdk::fsm::event::fluxch {

// The first member of every media-engine event: its name, "flux::" and the given one.
class base {
public:
    base(const char* name, bool log);
    base(const base&) = default;
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

} // namespace prlsdk::fsm::event::fluxch
