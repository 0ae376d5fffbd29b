#include "flux/video/rendering.h"

#include <cstring>

#include "flux/video/deza_video_util.h"
#include "flux/video/log.h"
#include "orvlog/orvlog.h"

namespace flux_video::pin {
namespace {

const char* module() { return get_service_name(); }

void enter(const char* function) { orvlog_status(module(), function, "%s", "enter"); }

// What a start gives when the engine would not render.
constexpr flux_error_code failed_start = 1;

// Logs the rendering record as the pin reads it.
void log_record(const char* function, const char* name, const flux_video_rendering_info& info)
{
    if (info.render_type == 1) {
        orvlog_status(module(), function, "%s format=%d", name, info.u.frame.format);
        return;
    }
    const auto& w = info.u.window;
    orvlog_status(module(), function, "%s hWnd=%d, window_[%d:%1.2f:%1.2f:%1.2f:%1.2f]", name,
                  int(reinterpret_cast<std::intptr_t>(w.hWnd)), w.z_order, double(w.left), double(w.top),
                  double(w.right), double(w.bottom));
}

// Tells the engine that the display mode changed; throws when it refuses.
flux_error_code display_mode_changed(IOrvCoreVideo::Engine& engine, int channel, const char* function)
{
    enter(function);
    if (engine.OnDisplayMode(channel, 0) != 0)
        FLUX_VIDEO_THROW(format("OnDisplayMode failed ch=%d, lasterr=%d", channel, engine.GetLastError()));
    orvlog_status(module(), function, "success ch=%d", channel);
    return 0;
}

} // namespace

int frame_forwarder::FrameSizeChange(int width, int height, int streams)
{
    if (external() && info_.u.frame.on_frame_size != nullptr)
        info_.u.frame.on_frame_size(width, height, streams, info_.u.frame.user);
    return 0;
}

int frame_forwarder::DeliverFrame(unsigned char* buffer, int length, unsigned int)
{
    if (external() && info_.u.frame.on_frame != nullptr)
        info_.u.frame.on_frame(buffer, length, info_.u.frame.user);
    return 0;
}

IOrvCoreVideo::WindowRenderer frame_forwarder::window_record() const
{
    const auto& w = info_.u.window;
    return {w.hWnd, w.z_order, w.left, w.top, w.right, w.bottom};
}

void frame_forwarder::check_kind() const
{
    if (info_.render_type != 0 && info_.render_type != 1)
        FLUX_VIDEO_THROW("Unknown renderer type");
}

// ---------------------------------------------------------------------------------------------
// rendering_device

rendering_device::rendering_device(const config& settings, const flux_video_rendering_info& info,
                                   event_function events)
    : rendering_base(settings, flux_pin_rendering_device), frame_forwarder(info), events_(std::move(events))
{
    enter(__PRETTY_FUNCTION__);
    init();
}

rendering_device::~rendering_device()
{
    enter(__PRETTY_FUNCTION__);
    filter_holders().withdraw(engine(), ch(), this, [this] { return engine().DeregisterRenderFilter(ch()); });
    renderer_holders().withdraw(engine(), ch(), this, [this] { return engine().RemoveRemoteRenderer(ch()); });
}

bool rendering_device::init()
{
    check_kind();
    log_record(__PRETTY_FUNCTION__, "flux_video_rendering_info", info_);
    const auto add = [this] {
        return external() ? engine().AddRemoteRenderer(ch(), external_record())
                          : engine().AddRemoteRenderer(ch(), window_record());
    };
    if (renderer_holders().install(engine(), ch(), this, add) != 0)
        FLUX_VIDEO_THROW(format("AddRemoteRenderer failed lasterr=%d", engine().GetLastError()));
    attached_ = true;
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "AddRemoteRenderer success");
    return true;
}

flux_error_code rendering_device::start_me()
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "ch()=%d", ch());
    if (!attached_)
        init(); // a start after a stop attaches again
    if (engine().StartRender(ch()) != 0) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "StartRender failed ch=%d, lasterr=%d", ch(),
                     engine().GetLastError());
        return failed_start;
    }
    orvlog_status(module(), __PRETTY_FUNCTION__, "StartRender success ch=%d", ch());
    return 0;
}

bool rendering_device::stop_me()
{
    enter(__PRETTY_FUNCTION__);
    if (const auto& stats = statistics()) {
        stats->update_local_rtcp();
        stats->update_remote_rtcp();
        stats->update_send_codec();
        stats->update_recv_codec();
    } else {
        orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "system is not initilised");
    }
    if (engine().StopRender(ch()) != 0)
        orvlog_error(module(), __PRETTY_FUNCTION__, "GIPSVE_StopPlayout failed ch=%d, lasterr=%d", ch(),
                     engine().GetLastError());
    if (engine().RemoveRemoteRenderer(ch()) == 0)
        orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "NULL RemoveRemoteRenderer success");
    else
        orvlog_error(module(), __PRETTY_FUNCTION__, "NULL RemoveRemoteRenderer failed lasterr=[%d]",
                     engine().GetLastError());
    attached_ = false;
    renderer_holders().forget(engine(), ch(), this);
    return true;
}

void rendering_device::enable_filter(bool flag)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "flag=%d ", int(flag));
    const auto registration = [this] { return engine().RegisterRenderFilter(ch(), this); };
    if (filter_holders().install(engine(), ch(), this, registration) != 0)
        FLUX_VIDEO_THROW(format("RegisterRenderCallback failed ch()=%d, error=%d", ch(), engine().GetLastError()));
    orvlog_status(module(), __PRETTY_FUNCTION__, "RegisterRenderCallback ch()=%d", ch());
}

flux_error_code rendering_device::on_display_mode()
{
    return display_mode_changed(engine(), ch(), __PRETTY_FUNCTION__);
}

void rendering_device::Transform(unsigned char* frame, int length, int, int)
{
    util::log_hex(ch(), frame, length, 10, log_counter_, "->>");
    flux_video_transform_data record{kind(), handle(), 1, frame, length};
    callbacks().signal(flux_video_event_transform, &record);
}

void rendering_device::Transform(IOrvCoreVideo::Yuv420Image&) {}

// ---------------------------------------------------------------------------------------------
// local_rendering

local_rendering::local_rendering(const config& settings, const flux_video_local_rendering_info& info,
                                 event_function events)
    : output(settings, flux_pin_local_rendering), frame_forwarder(info), events_(std::move(events))
{
    enter(__PRETTY_FUNCTION__);
}

local_rendering::~local_rendering()
{
    enter(__PRETTY_FUNCTION__);
    renderer_holders().withdraw(engine(), camera_picture, this, [this] { return engine().RemoveLocalRenderer(); });
}

bool local_rendering::init()
{
    check_kind();
    log_record(__PRETTY_FUNCTION__, "flux_video_local_rendering_info", info_);
    const auto add = [this] {
        return external() ? engine().AddLocalRenderer(external_record()) : engine().AddLocalRenderer(window_record());
    };
    if (renderer_holders().install(engine(), camera_picture, this, add) != 0)
        FLUX_VIDEO_THROW(format("AddLocalRenderer failed lasterr=[%d]", engine().GetLastError()));
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "AddLocalRenderer success");
    return true;
}

namespace {

void log_setting(const char* function, const IOrvCoreVideo::CodecInst& c)
{
    orvlog_status(module(), function,
                  "Setting bitRate=%d, maxBitRate=%d, framerate=%d, height=%d, width=%d, quality=%d, "
                  "codecspecific=%d",
                  c.bitRate, c.maxBitRate, c.frameRate, c.height, c.width, c.quality, c.codecSpecific);
}

} // namespace

flux_error_code local_rendering::start_me()
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "local_rendering::start_me ch()=%d", ch());
    init();
    codec_ = flux_video_codec_info{};
    codec_.pltype = 123;
    std::snprintf(codec_.plname, sizeof codec_.plname, "%s", "VIZO");
    codec_.frameRate = 30;
    codec_.height = 480;
    codec_.width = 640;
    codec_.quality = 2;
    IOrvCoreVideo::CodecInst engine_codec{};
    util::fluxcodec_to_gipscodec(codec_, engine_codec);
    util::apply_codec_settings(engine_codec);
    codec_.width = engine_codec.width;
    codec_.height = engine_codec.height;
    codec_.maxBitRate = engine_codec.maxBitRate;
    codec_.frameRate = engine_codec.frameRate;
    codec_.quality = engine_codec.quality;
    codec_.codecSpecific = engine_codec.codecSpecific;
    log_setting(__PRETTY_FUNCTION__, engine_codec);
    if (engine().SetSendCodec(ch(), engine_codec, 0) == -1)
        orvlog_error(module(), __PRETTY_FUNCTION__, "SetSendCodec failed ch()=%d, error=%d", ch(),
                     engine().GetLastError());
    report_size(engine_codec.width, engine_codec.height);
    if (engine().StartRender(ch()) != 0) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "StartRender failed ch=%d, lasterr=%d", ch(),
                     engine().GetLastError());
        return failed_start;
    }
    return 0;
}

bool local_rendering::stop_me()
{
    enter(__PRETTY_FUNCTION__);
    if (engine().StopRender(ch()) != 0)
        orvlog_error(module(), __PRETTY_FUNCTION__, "StopRender failed ch=%d, lasterr=%d", ch(),
                     engine().GetLastError());
    if (engine().RemoveLocalRenderer() == 0)
        orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "NULL RemoveLocalRenderer success");
    else
        orvlog_error(module(), __PRETTY_FUNCTION__, "NULL RemoveLocalRenderer failed lasterr=[%d]",
                     engine().GetLastError());
    renderer_holders().forget(engine(), camera_picture, this);
    return true;
}

int local_rendering::FrameSizeChange(int width, int height, int streams)
{
    if (!external())
        return 0;
    frame_forwarder::FrameSizeChange(width, height, streams);
    report_size(width, height);
    return 0;
}

void local_rendering::report_size(int width, int height)
{
    int size[2] = {width, height};
    if (events_)
        events_(flux_video_event_local_frame_size, size);
}

bool local_rendering::lower_resolution()
{
    const util::step_down step = util::lower_codec(codec_);
    if (step == util::step_down::none)
        return true;
    IOrvCoreVideo::CodecInst engine_codec{};
    util::fluxcodec_to_gipscodec(codec_, engine_codec);
    log_setting(__PRETTY_FUNCTION__, engine_codec);
    return step != util::step_down::size;
}

flux_error_code local_rendering::on_display_mode()
{
    return display_mode_changed(engine(), ch(), __PRETTY_FUNCTION__);
}

// ---------------------------------------------------------------------------------------------
// file renderers

bool valid_file_record(const flux_video_file_render_info& info)
{
    if (info.path_len < 0 || info.path_len > max_path_length)
        return false;
    if (info.path_len == 0)
        return true;
    return info.path != nullptr && std::memchr(info.path, 0, std::size_t(info.path_len)) == nullptr;
}

template <flux_pin_type Kind>
file_recorder<Kind>::file_recorder(const config& settings, const flux_video_file_render_info& info)
    : rendering_base(settings, Kind), codec_(info.codec),
      path_(info.path_len > 0 ? std::string(info.path, std::size_t(info.path_len)) : std::string())
{
    enter(__PRETTY_FUNCTION__);
}

template <flux_pin_type Kind>
file_recorder<Kind>::~file_recorder()
{
    enter(__PRETTY_FUNCTION__);
    if (recording_)
        stop_recording();
}

template <flux_pin_type Kind>
flux_error_code file_recorder<Kind>::start_me()
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "ch()=%d", ch());
    if (path_.empty())
        return 0;
    IOrvCoreVideo::CodecInst codec{};
    util::fluxcodec_to_gipscodec(codec_, codec, false);
    if constexpr (Kind == flux_pin_file_rendering) {
        if (engine().StartRecording(ch(), path_.c_str(), codec) != 0)
            FLUX_VIDEO_THROW(format("StartRecording failed ch=%d, lasterr=%d", ch(), engine().GetLastError()));
        orvlog_status(module(), __PRETTY_FUNCTION__, "StartRecording success ch=%d", ch());
    } else {
        if (engine().StartRecordingCamera(path_.c_str(), codec) != 0)
            FLUX_VIDEO_THROW(format("StartRecordingCamera failed lasterr=%d", engine().GetLastError()));
        orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "StartRecordingCamera success");
    }
    recording_ = true;
    return 0;
}

template <flux_pin_type Kind>
bool file_recorder<Kind>::stop_recording()
{
    recording_ = false;
    return Kind == flux_pin_file_rendering ? engine().StopRecording(ch()) == 0 : engine().StopRecordingCamera() == 0;
}

template <flux_pin_type Kind>
bool file_recorder<Kind>::stop_me()
{
    enter(__PRETTY_FUNCTION__);
    if (!statistics())
        orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "system is not initilised");
    if (path_.empty() || stop_recording())
        return true;
    if constexpr (Kind == flux_pin_file_rendering)
        FLUX_VIDEO_THROW(format("StopRecording failed ch=%d, lasterr=%d", ch(), engine().GetLastError()));
    else
        FLUX_VIDEO_THROW(format("StopRecordingCamera failed lasterr=%d", engine().GetLastError()));
}

template class file_recorder<flux_pin_file_rendering>;
template class file_recorder<flux_pin_local_file_rendering>;

} // namespace flux_video::pin
