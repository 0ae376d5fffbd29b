#include "flux/video/deza_video_eng.h"

#include <algorithm>
#include <mutex>

#include "flux/video/log.h"
#include "orvlog/orvlog.h"
#include "prldm/video/prldm_video_capt_device.h"

namespace flux_video {

deza_video_eng_list* deza_video_eng_list_ = nullptr;

namespace {

std::shared_ptr<deza_video_eng_list> deza_video_eng_list_ptr_;
orvcl::sys::mutex eng_list_mtx_{""};

void enter(const char* function)
{
    orvlog_status(get_service_name(), function, "%s", "enter");
}

} // namespace

deza_video_eng_list* create_eng_list()
{
    enter(__PRETTY_FUNCTION__);
    std::lock_guard hold(eng_list_mtx_);
    if (deza_video_eng_list_ == nullptr) {
        deza_video_eng_list_ptr_ = std::make_shared<deza_video_eng_list>();
        deza_video_eng_list_ = deza_video_eng_list_ptr_.get();
    }
    deza_video_eng_list_->add_ref();
    return deza_video_eng_list_;
}

void free_eng_list()
{
    enter(__PRETTY_FUNCTION__);
    std::lock_guard hold(eng_list_mtx_);
    if (deza_video_eng_list_ == nullptr) {
        orvlog_error(get_service_name(), __PRETTY_FUNCTION__, "%s", "no engine list to free");
        return;
    }
    if (deza_video_eng_list_->dec_ref() == 0) {
        deza_video_eng_list_ = nullptr;
        deza_video_eng_list_ptr_.reset();
    }
}

int get_device_id(tag_service_handle device)
{
    tag_prldm_video_capt_device_info info{};
    if (prldm_video_capt_device_get_info(device, &info) != 1) {
        orvlog_error(get_service_name(), __PRETTY_FUNCTION__, "%s", "not a camera service: camera 0 is used");
        return 0;
    }
    orvlog_status(get_service_name(), __PRETTY_FUNCTION__, "id_=%d, name:%s", info.id_, info.name_);
    return info.id_;
}

deza_video_engine_manager::deza_video_engine_manager(int id) : engine_(GetOrvCoreVideoEngine()), capture_d(id)
{
    enter(__PRETTY_FUNCTION__);
    if (engine_->SetCallback(this) != 0) {
        const int error = engine_->GetLastError();
        terminate();
        FLUX_VIDEO_THROW(format("SetCallback failed lasterr=[%d]", error));
    }
    orvlog_status(get_service_name(), __PRETTY_FUNCTION__, "%s", "SetCallback done");
    reset_devices(id);
}

deza_video_engine_manager::~deza_video_engine_manager()
{
    enter(__PRETTY_FUNCTION__);
    terminate();
}

void deza_video_engine_manager::reset_devices(int id)
{
    orvlog_status(get_service_name(), __PRETTY_FUNCTION__, "capture_d=%d", id);
    capture_d = id;
    spare_ = 0;
}

void deza_video_engine_manager::terminate()
{
    enter(__PRETTY_FUNCTION__);
    DeleteOrvCoreVideoEngine(engine_);
    engine_ = nullptr;
}

void deza_video_engine_manager::fan_out(cb_type type, int value)
{
    callbacks.signal(type, &value);
}

deza_video_eng_list::deza_video_eng_list()
{
    instances_.push_back(std::make_shared<deza_video_engine_manager>(0));
}

IOrvCoreVideo::Engine& deza_video_eng_list::get_engine(const tag_flux_video_create_info& info)
{
    const int id = info.capture_kind == 3 ? get_device_id(info.capture_device) : 0;
    std::lock_guard hold(mutex_);
    for (const auto& instance : instances_) {
        if (instance->capture_d != id && instance->spare_ != 1)
            continue;
        orvlog_status(get_service_name(), __PRETTY_FUNCTION__, "instance being reused ref_cnt_=%d", instance->ref_cnt_);
        if (instance->spare_ == 1)
            instance->reset_devices(id);
        ++instance->ref_cnt_;
        return *instance->engine_;
    }
    instances_.push_back(std::make_shared<deza_video_engine_manager>(id));
    orvlog_status(get_service_name(), __PRETTY_FUNCTION__, "new instance at=%d, capture_d=%d added",
                  int(instances_.size()), id);
    return *instances_.back()->engine_;
}

void deza_video_eng_list::release_engine(IOrvCoreVideo::Engine& engine)
{
    enter(__PRETTY_FUNCTION__);
    std::lock_guard hold(mutex_);
    deza_video_engine_manager& instance = find_enginfo(engine);
    if (--instance.ref_cnt_ != 0)
        return;
    if (instances_.size() == 1) {
        instance.spare_ = 1;
        return;
    }
    std::erase_if(instances_, [&](const deza_video_eng_ptr& each) { return each.get() == &instance; });
}

tag_service_callback_handle deza_video_eng_list::register_cb(IOrvCoreVideo::Engine& engine, alarm_callback callback,
                                                             void* user)
{
    enter(__PRETTY_FUNCTION__);
    std::lock_guard hold(mutex_);
    return find_enginfo(engine).callbacks.add(callback, user);
}

void deza_video_eng_list::unregister_cb(IOrvCoreVideo::Engine& engine, tag_service_callback_handle item)
{
    enter(__PRETTY_FUNCTION__);
    std::lock_guard hold(mutex_);
    find_enginfo(engine).callbacks.remove(item);
}

std::vector<std::pair<int, int>> deza_video_eng_list::describe()
{
    std::lock_guard hold(mutex_);
    std::vector<std::pair<int, int>> out;
    for (const auto& instance : instances_)
        out.emplace_back(instance->capture_d, instance->ref_cnt_);
    return out;
}

deza_video_engine_manager& deza_video_eng_list::find_enginfo(IOrvCoreVideo::Engine& engine)
{
    enter(__PRETTY_FUNCTION__);
    const auto found = std::find_if(instances_.begin(), instances_.end(),
                                    [&](const deza_video_eng_ptr& each) { return each->engine_ == &engine; });
    if (found == instances_.end())
        FLUX_VIDEO_THROW(" ");
    return **found;
}

} // namespace flux_video
