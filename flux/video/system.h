// The context object of one pipeline: its engine and engine channel, codec utility, statistics
// and host callbacks. The machine's idle entry initialises it and its final entry tears it down.
#pragma once

#include <memory>
#include <vector>

#include "flux/video/cpu_monitor.h"
#include "flux/video/deza_video_eng.h"
#include "flux/video/deza_video_stats.h"
#include "flux/video/deza_video_util.h"
#include "flux/video/flux_video.h"
#include "flux/video/pin.h"
#include "flux/video/rendering.h"
#include "orvcl/sf/system.h"
#include "platform/vidbase/IOrvCoreVideo.h"

namespace flux_video {

class system final : public orvcl::sf::system, public IOrvCoreVideo::ChannelCallback {
public:
    // Takes a reference on the engine list and the engine of the record's camera.
    system(orvcl::smx::event_queue& queue, const tag_flux_video_create_info& info);
    // Tears down what init built when uninit has not run.
    ~system() override;

    // Reads the limits, creates the channel and its helpers and registers the callbacks; throws
    // on failure. A second call does nothing.
    void init();
    // Undoes init step by step, whatever fails, and gives the engine back; only the first call
    // does anything.
    void uninit() noexcept;

    IOrvCoreVideo::Engine& engine() { return *engine_; }
    int channel() const { return deza_video_ch_; }
    util::deza* codec_utility() { return util_.get(); }
    const util::machine_limits& limits() const { return limits_; }
    const tag_flux_video_create_info& create_info() const { return info_; }
    // The pin of this pipeline that the handle names, or null.
    pin::pin_root* find_pin(const tag_pin_dummy* handle) const;
    bool owns_pin(const tag_pin_dummy* handle) const { return find_pin(handle) != nullptr; }

    // Pins made on the host's requests, not started; null where the record asks for no pin.
    pin::pin_root* create_capture_pin(const flux_video_capture_pin_info& info);
    pin::pin_root* create_auxin_pin(const flux_video_input_pin_info& info);
    pin::pin_root* create_broadcast_pin(const flux_video_input_pin_info& info);
    pin::pin_root* create_local_play_pin(const flux_video_input_pin_info& info);
    pin::pin_root* create_transport_input_pin(const flux_video_transport_input_pin_info& info);
    pin::pin_root* create_auxout_pin(const flux_video_output_pin_info& info);
    // Replaces (destroys) the transport output pin there was.
    pin::pin_root* create_transport_output_pin(const flux_video_transport_output_pin_info& info);
    // A window renderer; null for a renderer kind that is neither 0 nor 1.
    pin::pin_root* create_rendering_device_pin(const flux_video_rendering_info& info);
    // Replaces (destroys) the local frame renderer there was.
    pin::pin_root* create_local_rendering_pin(const flux_video_local_rendering_info& info);
    // Recorders of the remote and the camera picture; null for a record whose file name is unsound.
    // There is one remote recorder at a time; the camera's replaces (destroys) the one there was.
    pin::pin_root* create_file_rendering_pin(const flux_video_file_render_info& info);
    pin::pin_root* create_local_file_rendering_pin(const flux_video_local_file_render_info& info);
    // Destroys the pin, or for a single-slot kind whatever pin holds its slot; never stops it.
    void release_pin(pin::pin_root* pin);

    // The engine's start and stop of the whole graph; throw on failure, except that a camera
    // that cannot be opened on start is reported to the host as event 0.
    void start_graph();
    void stop_graph();

    const std::vector<std::shared_ptr<pin::capture>>& captures() const { return captures_; }
    pin::rtp_output* transport_output() const { return transport_output_.get(); }
    pin::local_rendering* local_rendering() const { return local_rendering_.get(); }
    // The window renderer of the handle, else the local frame renderer of the handle, else null;
    // both answer the host's window requests.
    pin::rendering_device* window_renderer(const tag_pin_dummy* handle) const;
    // Signals the last picture behind the pin (a window or file renderer: the channel's; a
    // capture pin: the camera's) as event 25 in the format; throws for other pins and failures.
    void get_snapshot(pin::pin_root& target, flux_video_pixel_format format);
    // Switches every window renderer's render filter.
    void enable_render_filter(bool flag);
    // The local frame renderer's event function, on the engine's thread: posts code 16's size.
    void on_local_rendering_pin_event(flux_video_event_code code, void* data);
    // The RTP input pin the handle names, or null.
    pin::rtp_input* rtp_input_pin(const tag_pin_dummy* handle) const;
    bool rtp_input_started() const;
    // Signals the host callbacks with a packet of the transport output pin; any thread.
    void on_transport_data(flux_event_code code, flux_ed_write_data& data);

    // Rates reported so far, -1 before the first.
    int last_incoming_rate = -1;
    int last_local_rate = -1;

    // The alarm callback registered with the engine list: posts the alarm to the machine.
    static void static_on_event(int type, void* data, void* user);
    void on_event(cb_type type, void* data);

    // What the machine's idle state does with the engine's notifications.
    void handle_alarm(int type, int value);
    void incoming_rate(int frame_rate, int bit_rate);
    // Steps the picture sent down when the peer's picture is narrower than it.
    void incoming_frame_changed(int width, int height);

    // One reading of the CPU-load monitor, stepping both pins down on a load verdict.
    void sample_cpu();
    // Ends the monitor (its cutoff).
    void stop_cpu_sample();
    bool has_cpu_monitor() const { return cpu_monitor_ != nullptr; }

    // Channel callbacks, on the engine's threads: each posts an event to the machine.
    void IncomingRate(int channel, int frameRate, int bitRate) override;
    void IncomingCodecChanged(int channel, int payloadType, int width, int height) override;
    void IncomingCSRCChanged(int channel, unsigned int csrc, bool added) override;
    void CodecConfigParameters(int channel, const unsigned char* parameters, int length) override;
    void RequestNewKeyFrame(int channel) override;
    void SendRate(int channel, int frameRate, int bitRate) override;

private:
    // Holds one reference on the engine list for the system's life.
    struct list_reference {
        list_reference() : list(*create_eng_list()) {}
        ~list_reference() { free_eng_list(); }
        deza_video_eng_list& list;
    };

    int get_chid(int audio_ch);
    void release_chid(int channel);
    void read_limits();
    void start_cpu_monitor();
    void write_camera_statistic();
    pin::config pin_config() const;
    // Destroys every pin, the slots first.
    void release_pins() noexcept;
    template <class Pin, class Info>
    pin::pin_root* append(std::vector<std::shared_ptr<Pin>>& list, const Info& info);
    // Runs one teardown step; a failure is logged and the teardown goes on.
    template <class Step>
    void teardown_step(const char* what, Step step) noexcept;

    util::machine_limits limits_;
    list_reference list_;
    IOrvCoreVideo::Engine* engine_;
    std::unique_ptr<util::deza> util_;
    std::shared_ptr<stats::deza> stats_;
    tag_flux_video_create_info info_;
    int deza_video_ch_ = -1;
    bool initialised_ = false;
    bool channel_created_ = false;
    bool torn_down_ = false;
    tag_service_callback_handle alarm_registration_ = nullptr;
    bool channel_callback_set_ = false;

    std::vector<std::shared_ptr<pin::local_play>> local_plays_;
    std::vector<std::shared_ptr<pin::broadcast>> broadcasts_;
    std::vector<std::shared_ptr<pin::capture>> captures_;
    std::vector<std::shared_ptr<pin::aux_input>> aux_inputs_;
    std::vector<std::shared_ptr<pin::rtp_input>> rtp_inputs_;
    std::vector<std::shared_ptr<pin::rtcp_input>> rtcp_inputs_;
    std::unique_ptr<pin::aux_output> aux_output_;
    std::unique_ptr<pin::rtp_output> transport_output_;
    std::vector<std::shared_ptr<pin::rendering_base>> renderers_; // window and file renderers
    std::unique_ptr<pin::local_rendering> local_rendering_;
    std::unique_ptr<pin::local_file_rendering> local_file_rendering_;
    std::unique_ptr<cpu_monitor> cpu_monitor_; // after the pins it steps down
};

} // namespace flux_video
