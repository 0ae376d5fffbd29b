// The pins that show a picture to the host: the window renderer of the channel's decoded remote
// picture and the local frame renderer of the camera picture. Each draws into a host window or
// hands every frame to the host's two plain callbacks, in the pixel format the host chose.
#pragma once

#include <functional>

#include "flux/video/pin.h"

namespace flux_video::pin {

using event_function = std::function<void(flux_video_event_code, void*)>;

// Hands the engine's render callbacks on to the host's frame callbacks of a rendering record.
class frame_forwarder : public IOrvCoreVideo::RenderCallback {
public:
    explicit frame_forwarder(const flux_video_rendering_info& info) : info_(info) {}

    int FrameSizeChange(int width, int height, int streams) override;
    int DeliverFrame(unsigned char* buffer, int length, unsigned int timeStamp) override;

protected:
    bool external() const { return info_.render_type == 1; }
    // The engine's renderer record: the window or the external form.
    IOrvCoreVideo::WindowRenderer window_record() const;
    IOrvCoreVideo::ExternalRenderer external_record() { return {info_.u.frame.format, this}; }
    // Throws "Unknown renderer type" for a kind that is neither.
    void check_kind() const;

    flux_video_rendering_info info_;
};

// The remote picture of the channel; also the channel's render filter on request.
class rendering_device final : public rendering_base, public frame_forwarder, public IOrvCoreVideo::RenderFilter {
public:
    // Attaches the renderer to the channel; throws when the engine refuses or the kind is unknown.
    rendering_device(const config& settings, const flux_video_rendering_info& info, event_function events);
    // Removes the renderer and withdraws the filter that the engine still has from this pin (not
    // those a later pin put in their place); both wait for a running call, so none reaches the
    // pin afterwards.
    ~rendering_device() override;

    bool init();
    void enable_filter(bool flag);
    flux_error_code on_display_mode();

    void Transform(unsigned char* frame, int length, int width, int height) override;
    void Transform(IOrvCoreVideo::Yuv420Image& image) override;

protected:
    flux_error_code start_me() override;
    bool stop_me() override;

private:
    event_function events_;
    int log_counter_ = 0; // only Transform, on the engine's render thread, uses it
    bool attached_ = false;
};

// The camera picture; its start also sets the channel's send codec to the default picture and
// reports the picture's size (code 16) through the event function.
class local_rendering final : public output, public frame_forwarder {
public:
    local_rendering(const config& settings, const flux_video_local_rendering_info& info, event_function events);
    // Removes the renderer when the engine still has it from this pin, which waits for a running
    // call.
    ~local_rendering() override;

    bool init();
    // One step down the size chain of the stored codec, else its frame rate to 15: true when no
    // lower size was left. Only the stored codec changes; the next start resets it.
    bool lower_resolution();
    flux_error_code on_display_mode();
    const flux_video_codec_info& codec() const { return codec_; }

    int FrameSizeChange(int width, int height, int streams) override;

protected:
    flux_error_code start_me() override;
    bool stop_me() override;

private:
    void report_size(int width, int height);

    flux_video_codec_info codec_{};
    event_function events_;
};

// Records the channel's remote picture (file_rendering) or the camera's (local_file_rendering)
// into the file of its record while started; a record with an empty name records nothing.
template <flux_pin_type Kind>
class file_recorder final : public rendering_base {
public:
    // The record's name must have been checked (see valid_file_record); exactly its path_len
    // bytes are kept.
    file_recorder(const config& settings, const flux_video_file_render_info& info);
    // Ends a recording still running, so that its file is complete.
    ~file_recorder() override;

    const std::string& path() const { return path_; }

protected:
    flux_error_code start_me() override;
    bool stop_me() override;

private:
    bool stop_recording();

    flux_video_codec_info codec_;
    std::string path_;
    bool recording_ = false;
};

using file_rendering = file_recorder<flux_pin_file_rendering>;
using local_file_rendering = file_recorder<flux_pin_local_file_rendering>;

// The longest file name a recording takes.
constexpr int max_path_length = 4096;
// Whether a file render record names a file soundly: a length of 0 to max_path_length, a name
// when the length is not 0, and no zero byte within the length.
bool valid_file_record(const flux_video_file_render_info& info);

} // namespace flux_video::pin
