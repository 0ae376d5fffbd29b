// The pins of a pipeline: the nodes of its media graph around the engine channel. The system
// makes them on the host's requests and hands each to the host as its opaque pin handle (the
// pin's address); the service thread starts, stops and destroys them, the engine's threads and
// the host's receiving threads call their media operations.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "flux/video/deza_video_stats.h"
#include "flux/video/flux_video.h"
#include "orvcl/sf/callback_list.h"
#include "platform/vidbase/IOrvCoreVideo.h"

namespace flux_video::pin {

// What every pin is made with; the pin keeps a copy.
struct config {
    IOrvCoreVideo::Engine* engine = nullptr;
    std::shared_ptr<stats::deza> stats;
    std::int32_t channel = -1;
    std::uint32_t create_option = 0;
};

// Which pin installed a thing the engine keeps one of per channel: a channel's renderer or render
// filter, or for the camera's picture (channel camera_picture) the local renderer, the capture
// filter and the capture device. A pin withdraws only what it installed, not what a later pin
// put in its place; pipelines that share an engine share the books. Each engine call runs under
// the books' lock, so the books and the engine never disagree about who holds what.
class engine_holders {
public:
    using engine_call = std::function<int()>;
    // Runs the call that installs the pin's thing; when it gives 0 the pin holds it.
    int install(IOrvCoreVideo::Engine& engine, int channel, const void* pin, const engine_call& call);
    // Runs the call that withdraws it, only while the pin still holds it: whether it did.
    bool withdraw(IOrvCoreVideo::Engine& engine, int channel, const void* pin, const engine_call& call);
    // The pin holds it no more: the engine already gave it up.
    void forget(IOrvCoreVideo::Engine& engine, int channel, const void* pin);

private:
    std::mutex lock_;
    std::map<std::pair<const IOrvCoreVideo::Engine*, int>, const void*> holders_;
};

// The pins that use an engine's camera: it opens for the first and closes with the last, so that
// pipelines sharing it (two calls, or a call and the preview) do not close it for each other. A
// pin that asks for another camera moves the engine, and every pin on it, to that one. Each
// engine call runs under the books' lock.
class camera_users {
public:
    using engine_call = std::function<int()>;
    // Opens the camera unless it is open already; when that gives 0 the pin uses it.
    int join(IOrvCoreVideo::Engine& engine, const void* pin, const std::string& camera, const engine_call& open);
    // The pin no longer uses it; the last to leave closes it.
    void leave(IOrvCoreVideo::Engine& engine, const void* pin, const engine_call& close);

private:
    struct users {
        std::string camera;
        std::set<const void*> pins;
    };
    std::mutex lock_;
    std::map<const IOrvCoreVideo::Engine*, users> engines_;
};

camera_users& capture_device_users();

// The books' channel of the engine's camera picture.
constexpr int camera_picture = -1;

engine_holders& renderer_holders();
engine_holders& filter_holders();

class pin_root {
public:
    pin_root(const pin_root&) = delete;
    pin_root& operator=(const pin_root&) = delete;
    // A pin still started is logged as an error; stop_me is not called.
    virtual ~pin_root();

    // Starts the pin: its start_me result, started when that is 0. Throws on a started pin.
    flux_error_code start();
    // Stops the pin: stop_me's result; the pin counts as started when it is false.
    bool stop();

    int ch() const { return config_.channel; }
    flux_pin_type kind() const { return kind_; }
    bool started() const { return started_.load(std::memory_order_acquire); }
    tag_pin_dummy* handle() { return reinterpret_cast<tag_pin_dummy*>(this); }
    // Registration and firing are serialised by the list's own lock.
    orvcl::callback_list& callbacks() { return callbacks_; }

protected:
    pin_root(const config& settings, flux_pin_type kind);
    virtual flux_error_code start_me() = 0;
    virtual bool stop_me() = 0;

    IOrvCoreVideo::Engine& engine() const { return *config_.engine; }
    const std::shared_ptr<stats::deza>& statistics() const { return config_.stats; }

private:
    config config_;
    flux_pin_type kind_;
    orvcl::callback_list callbacks_;
    std::atomic<bool> started_{false};
};

class input : public pin_root {
protected:
    using pin_root::pin_root;
    flux_error_code start_me() override { return 0; }
    bool stop_me() override { return true; }
};

class output : public pin_root {
protected:
    using pin_root::pin_root;
    flux_error_code start_me() override { return 0; }
    bool stop_me() override { return true; }
};

class rendering_base : public output {
protected:
    using output::output;
};

// Pins that do no media work and refuse to run: start gives 2, stop false.
template <class Base, flux_pin_type Kind, class Info>
class refusing_pin : public Base {
public:
    refusing_pin(const config& settings, const Info&);

protected:
    flux_error_code start_me() override;
    bool stop_me() override;
};

using aux_input = refusing_pin<input, flux_pin_auxin, flux_video_auxin_pin_info>;
using broadcast = refusing_pin<input, flux_pin_broadcast, flux_video_broadcast_pin_info>;
using local_play = refusing_pin<input, flux_pin_local_play, flux_video_local_play_pin_info>;
using aux_output = refusing_pin<output, flux_pin_auxout, flux_video_auxout_pin_info>;
using local_rec = refusing_pin<output, flux_pin_local_rec, flux_video_local_rec_pin_info>;

// The camera side: opens the camera on start, gives its pictures to the pipeline's channel to
// send, and hands every captured frame to its callbacks (code 12) as the engine's capture filter. Its stop closes the camera only while the engine's
// camera is still the one this pin opened, so it does not end a later pin's capture.
class capture final : public input, public IOrvCoreVideo::CaptureFilter {
public:
    capture(const config& settings, const flux_video_capture_pin_info& info);
    // Withdraws the filter it registered while the engine still has it from this pin (not one a
    // later pin put in its place), which waits for a running Transform.
    ~capture() override;

    // Registers the pin as the engine's capture filter (the flag changes nothing); throws when
    // the engine refuses.
    void enable_filter(bool flag);
    // Sets the engine's camera from the device record: 0, or the engine's error.
    int init();

    void Transform(unsigned char* frame, int length, int width, int height) override;
    void Transform(IOrvCoreVideo::Yuv420Image& image) override;

protected:
    flux_error_code start_me() override;
    bool stop_me() override;

private:
    // Logs the engine call that failed the start: the engine's error, never 0.
    int start_error(const char* call);

    tag_service_handle device_;
    int log_counter_ = 0; // only Transform, on the capture thread, uses it
};

// The send path's end: the engine's transport, handing each packet to the host's callbacks
// (7 RTP, 8 RTCP); also the channel's send codec and its step-down.
class rtp_output final : public output, public IOrvCoreVideo::Transport {
public:
    using write_function = std::function<void(flux_event_code, flux_ed_write_data&)>;

    rtp_output(const config& settings, write_function write, const flux_video_transport_output_pin_info& info);
    // Detaches from the engine when still attached, which waits for a running send.
    ~rtp_output() override;

    bool init();
    void enable_rtcp(bool enable);
    // Sets the first codec of the list, with the codec settings applied; throws on failure. The
    // pin's send codec changes only once the engine took it.
    bool update_send_codec(const flux_video_codec_list* list);
    // One step down the size chain, then the frame rate to 15: false when the size was lowered.
    bool lower_resolution();

    int send_width() const { return send_codec_.width; }
    int send_height() const { return send_codec_.height; }
    const flux_video_codec_info& send_codec() const { return send_codec_; }

    int SendPacket(int channel, const void* data, int length) override;
    int SendRTCPPacket(int channel, const void* data, int length) override;

protected:
    flux_error_code start_me() override;
    bool stop_me() override;

private:
    int deliver(flux_event_code code, const void* data, int length, const char* function);
    void set_engine_codec(const IOrvCoreVideo::CodecInst& codec);

    flux_video_codec_info send_codec_{};
    flux_video_transport_output_pin_info info_;
    std::atomic<int> rtp_log_counter_{0};
    write_function write_;
    bool attached_ = false;
};

// Received RTP into the engine channel, while started; also the channel's receive codecs.
class rtp_input final : public input {
public:
    rtp_input(const config& settings, const flux_video_transport_input_pin_info& info);
    ~rtp_input() override;

    void OnRTP(const flux_data* data);
    // Sets each codec of the list in order; throws on the first the engine refuses.
    bool update_recv_codec(const flux_video_codec_list* list);

protected:
    flux_error_code start_me() override;
    bool stop_me() override;

private:
    flux_video_transport_input_pin_info info_;
    std::atomic<int> rtp_log_counter_{0};
};

// Received RTCP into the engine channel, while started.
class rtcp_input final : public input {
public:
    rtcp_input(const config& settings, const flux_video_transport_input_pin_info& info);
    ~rtcp_input() override;

    void OnRTCP(const flux_data* data);

protected:
    flux_error_code start_me() override;
    bool stop_me() override;
};

// Hands a received packet to the live transport input pin of the handle (RTP to an RTP input
// pin, RTCP to an RTCP input pin), keeping the pin from being destroyed meanwhile; false when the
// handle names no such pin.
bool feed_live(tag_pin_dummy* handle, const flux_data* data);
void enter_live(const input* pin);
// Returns once no call of feed_live is inside the pin; later calls do not find it.
void leave_live(const input* pin);

// The longest packet an input pin takes from the host.
constexpr std::uint32_t max_packet_length = 65535;

} // namespace flux_video::pin
