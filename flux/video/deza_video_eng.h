// The process-wide list of video engine instances: one per camera, shared by reference count,
// each fanning the engine's alarms out to the pipelines that registered on it.
#pragma once

#include <memory>
#include <vector>

#include "flux/video/flux_video.h"
#include "orvcl/sf/callback_list.h"
#include "orvcl/sys/mutex.h"
#include "platform/vidbase/IOrvCoreVideo.h"

namespace flux_video {

// The alarm kinds handed to registered callbacks; the data points to one int.
enum cb_type { cb_performance_alarm = 0, cb_brightness_alarm = 1, cb_local_frame_rate = 2, cb_no_picture = 3 };
using alarm_callback = void (*)(int type, void* data, void* user);

// One engine instance, bound to one camera.
class deza_video_engine_manager final : public IOrvCoreVideo::Callback {
public:
    // Throws when the engine does not take its alarm receiver: such an instance is not kept.
    explicit deza_video_engine_manager(int capture_d);
    ~deza_video_engine_manager() override;
    deza_video_engine_manager(const deza_video_engine_manager&) = delete;
    deza_video_engine_manager& operator=(const deza_video_engine_manager&) = delete;

    void PerformanceAlarm(int value) override { fan_out(cb_performance_alarm, value); }
    void BrightnessAlarm(int value) override { fan_out(cb_brightness_alarm, value); }
    void LocalFrameRate(int frame_rate) override { fan_out(cb_local_frame_rate, frame_rate); }
    void NoPictureAlarm(bool no_picture) override { fan_out(cb_no_picture, no_picture ? 0 : 1); }

    void reset_devices(int capture_d);

    IOrvCoreVideo::Engine* engine_ = nullptr;
    int capture_d = 0;
    orvcl::callback_list callbacks;
    int ref_cnt_ = 1;
    int spare_ = 0;

private:
    void terminate();
    void fan_out(cb_type type, int value);
};

using deza_video_eng_ptr = std::shared_ptr<deza_video_engine_manager>;

class deza_video_eng_list {
public:
    // Holds the default instance, for camera 0 and pipelines without a camera.
    deza_video_eng_list();
    virtual ~deza_video_eng_list() = default;

    // The engine of the record's camera: a shared instance, or a new one.
    IOrvCoreVideo::Engine& get_engine(const tag_flux_video_create_info& info);
    void release_engine(IOrvCoreVideo::Engine& engine);
    tag_service_callback_handle register_cb(IOrvCoreVideo::Engine& engine, alarm_callback callback, void* user);
    void unregister_cb(IOrvCoreVideo::Engine& engine, tag_service_callback_handle item);

    void add_ref() { ++ref_count_; }
    int dec_ref() { return --ref_count_; }
    // The instances, for tests: camera and use count of each, in order of creation.
    std::vector<std::pair<int, int>> describe();

private:
    deza_video_engine_manager& find_enginfo(IOrvCoreVideo::Engine& engine);

    orvcl::sys::mutex mutex_{""};
    std::vector<deza_video_eng_ptr> instances_;
    int ref_count_ = 0;
};

// The list, created by the first reference; null while there is none.
extern deza_video_eng_list* deza_video_eng_list_;
deza_video_eng_list* create_eng_list();
void free_eng_list();

// The camera index of a capture device service; 0 for a stale handle.
int get_device_id(tag_service_handle device);
inline bool is_valid_id(int) { return true; }

} // namespace flux_video
