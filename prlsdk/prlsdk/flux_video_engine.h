// The media SDK's only way into the video pipeline: a channel record holding one pipeline, one
// wrapper per pin kind (created, registered and released with the wrapper), the renderer
// descriptions the pipeline's rendering record is filled from, and the codec lists it takes.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "flux/video/flux_video.h"
#include "prlsdk/prlsdk/flux_audio_engine.h"

namespace flux::video {

// "flux_video": the module name of these classes' log lines.
const char* get_service_name();

using event_function = boost::function<void(int, void*)>;

// One pipeline, created by the SDK (owned: released with the record) or borrowed.
struct channel {
    channel() = default;
    channel(const channel&) = delete;
    channel& operator=(const channel&) = delete;
    ~channel();

    tag_flux_video_create_info info{};
    tag_service_handle handle = nullptr;
    bool owned = false;
};

// One codec of the video pipeline; the base's rate is the bit rate.
struct codec_info : codec_info_base {
    codec_info(int payload_type, const std::string& name, int bit_rate = 0)
        : codec_info_base(flux_media_video, payload_type, name, bit_rate)
    {
    }
    // The pipeline's record, its payload type unsigned and its name read within its field.
    explicit codec_info(const flux_video_codec_info& record);
    // The pipeline's record: values held to their fields, the name cut to 63 bytes on a character
    // boundary, the configuration copied by size (it is binary).
    void get(flux_video_codec_info& out) const;

    int max_bit_rate = 0;
    int frame_rate = 0;
    int height = 0;
    int width = 0;
    int quality = 0;
    int codec_specific = 0;
    int config_size = 0; // bytes of config in use
    std::array<char, 64> config{};
};

struct codec_list : std::vector<codec_info> {
    // Copies the first 32 in order and returns the count written.
    int get(flux_video_codec_list& out) const;
};

struct base_render_device_info {
    virtual ~base_render_device_info() = default;
};

// The host window and the drawing area, as the SDK's window description gives them.
struct window_render_device_info : base_render_device_info {
    window_render_device_info() = default;
    explicit window_render_device_info(const std::array<int32_t, 6>& words) : words(words) {}
    std::array<int32_t, 6> words{};
};

struct external_render_device_info : base_render_device_info {
    external_render_device_info(flux_video_pixel_format format, flux_video_frame_size_fn on_size,
                                flux_video_frame_fn on_frame, void* user)
        : format(format), on_size(on_size), on_frame(on_frame), user(user)
    {
    }
    flux_video_pixel_format format;
    flux_video_frame_size_fn on_size;
    flux_video_frame_fn on_frame;
    void* user;
};

enum render_kind { render_kind_window = 0, render_kind_external = 1 };

// A kind and the one description of that kind it owns.
struct rendering_device_info {
    int kind = render_kind_window;
    std::unique_ptr<base_render_device_info> info;
    // Fills the pipeline's record; a kind other than 0 or 1 raises "bad type".
    void get(flux_video_rendering_info& out) const;
};

// The same, with the description owned by the caller.
struct local_rendering_device_info {
    int kind = render_kind_window;
    base_render_device_info* info = nullptr;
};

class capture {
public:
    // Width, height and frame rate are accepted and not used.
    capture(channel& ch, const event_function& fn, tag_service_handle camera, int width = 0, int height = 0,
            int frame_rate = 0);
    virtual ~capture();
    capture(const capture&) = delete;
    capture& operator=(const capture&) = delete;
    virtual void on_event(int code, void* data);
    virtual void on_capture_event(int code, void* data);
    static void static_on_event(int code, void* data, void* user);

    channel& ch;
    tag_service_handle camera;
    event_function fn;
    tag_pin_dummy* pin = nullptr;
    bool started = false; // set by the user, who starts the pin itself
    tag_service_callback_handle callback = nullptr;
    event_function pin_fn;
};

// The pipeline's thread calls into a wrapper through its virtual functions from the callback's
// registration until its removal, so the most derived class registers it at the end of its own
// constructor, once the object is whole, and removes it in its own destructor, before its part of
// the object goes.

// A window or external-frame renderer of the call.
class render_device {
public:
    render_device(channel& ch, const event_function& fn, flux_video_pixel_format format,
                  flux_video_frame_size_fn on_size, flux_video_frame_fn on_frame, void* user);
    render_device(channel& ch, const event_function& fn, const window_render_device_info& window);
    virtual ~render_device();
    render_device(const render_device&) = delete;
    render_device& operator=(const render_device&) = delete;
    virtual bool start();
    virtual void stop();
    virtual void on_event(int code, void* data);
    virtual void on_render_event(int code, void* data);
    static void static_on_event(int code, void* data, void* user);

    channel& ch;
    rendering_device_info info;
    event_function fn;
    tag_pin_dummy* pin = nullptr;
    bool started = false;
    tag_service_callback_handle callback = nullptr;
    event_function pin_fn;

private:
    void create();
};

// A renderer of the pipeline's own picture (the camera preview, the web player).
class local_render_device {
public:
    local_render_device(channel& ch, const event_function& fn, flux_video_pixel_format format,
                        flux_video_frame_size_fn on_size, flux_video_frame_fn on_frame, void* user);
    // Copies the description by kind; another kind raises "bad type".
    local_render_device(channel& ch, const event_function& fn, const local_rendering_device_info& description);
    virtual ~local_render_device();
    local_render_device(const local_render_device&) = delete;
    local_render_device& operator=(const local_render_device&) = delete;
    virtual void on_event(int code, void* data);
    static void static_on_event(int code, void* data, void* user);
    bool start();

    channel& ch;
    rendering_device_info info;
    event_function fn;
    tag_pin_dummy* pin = nullptr;
    bool started = false;
    tag_service_callback_handle callback = nullptr;

private:
    void create(const char* no_pin, const char* no_callback);
};

// Records the received picture into a file; its user starts the pin itself.
class file_render {
public:
    file_render(channel& ch, const std::string& file_name, flux_video_codec_info codec);
    virtual ~file_render();
    file_render(const file_render&) = delete;
    file_render& operator=(const file_render&) = delete;
    virtual void on_event(int code, void* data);
    virtual void on_render_event(int code, void* data);
    static void static_on_event(int code, void* data, void* user);

    channel& ch;
    std::string file_name;
    flux_video_codec_info codec;
    tag_pin_dummy* pin = nullptr;
    bool started = false;
    tag_service_callback_handle callback = nullptr;
    event_function pin_fn;

protected:
    using create_fn = tag_pin_dummy* (*)(tag_service_handle, const flux_video_file_render_info*);
    // Creates the pin; the caller registers the callback.
    file_render(channel& ch, const std::string& file_name, flux_video_codec_info codec, create_fn create,
                const char* no_pin);
    void register_events();
};

// Records the channel's own picture (the camera) into a file; its owner starts the pin itself.
class local_file_render : public file_render {
public:
    local_file_render(channel& ch, const std::string& file, flux_video_codec_info codec);
    ~local_file_render() override;
};

// RTP (kind 2) or RTCP (kind 3) input.
class in_transport_stream {
public:
    virtual ~in_transport_stream();
    in_transport_stream(const in_transport_stream&) = delete;
    in_transport_stream& operator=(const in_transport_stream&) = delete;
    virtual void on_event(int code, void* data);
    static void static_on_event(int code, void* data, void* user);
    bool start();

    channel& ch;
    flux_video_transport_input_pin_info info;
    event_function fn;
    tag_pin_dummy* pin = nullptr;
    bool started = false;
    tag_service_callback_handle callback = nullptr;

protected:
    // Creates the pin; the derived class registers the callback.
    in_transport_stream(flux_pin_type kind, channel& ch, const event_function& fn);
    void register_events();
};

class rtp_in_transport_stream : public in_transport_stream {
public:
    explicit rtp_in_transport_stream(channel& ch, const event_function& fn);
    ~rtp_in_transport_stream() override;
};

class rtcp_in_transport_stream : public in_transport_stream {
public:
    explicit rtcp_in_transport_stream(channel& ch, const event_function& fn);
    ~rtcp_in_transport_stream() override;
};

// RTP output: the creator fills the record and the function and calls init(); it then sets the
// transport function and registers static_on_transport_event for this pin, keeping the handle in
// pin_callback.
class out_transport_stream {
public:
    out_transport_stream(channel& ch, const event_function& fn);
    virtual ~out_transport_stream();
    out_transport_stream(const out_transport_stream&) = delete;
    out_transport_stream& operator=(const out_transport_stream&) = delete;
    virtual void on_event(int code, void* data);
    virtual void on_transport_event(int code, void* data);
    static void static_on_event(int code, void* data, void* user);
    static void static_on_transport_event(int code, void* data, void* user);
    // offer_all: the pipeline's codecs, the first 32, become the send codecs.
    void init(bool offer_all);
    bool start();

    channel& ch;
    flux_video_transport_output_pin_info info;
    event_function fn;
    tag_pin_dummy* pin = nullptr;
    bool started = false;
    tag_service_callback_handle callback = nullptr;
    void* pin_callback = nullptr; // left registered until the pin goes
    event_function transport_fn;
};

} // namespace flux::video
