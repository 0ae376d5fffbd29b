/*
 * Reads camera descriptions from the video engine and keeps one in each camera service. An engine
 * lives only as long as the question it is asked. Building a service checks the required version
 * first and then reads the record, so a camera that cannot be read makes the construction throw
 * and leaves no service behind. After that the record does not change; stop only marks the end of
 * the machine.
 */
#include "prldm/video/capt/video_capt_device.h"

#include <memory>
#include <string>

#include "orvcl/exception.h"
#include "platform/vidbase/IOrvCoreVideo.h"
#include "prldm/callstat/callstat.h"

namespace video_capt_device {
namespace {

constexpr int max_cameras = 100;
// Must match the size of the name arrays in the C record, since it is passed to the engine as
// their capacity.
constexpr int text_size = 128;

// A short-lived engine, asked about cameras and deleted again.
class deza_eng {
public:
    deza_eng() : engine_(GetOrvCoreVideoEngine()) {}
    ~deza_eng() { destroy_eng(); }
    // A copy would delete the same engine a second time.
    deza_eng(const deza_eng&) = delete;
    deza_eng& operator=(const deza_eng&) = delete;

    IOrvCoreVideo::Engine& operator*() { return *engine_; }
    IOrvCoreVideo::Engine* operator->() { return engine_; }

    void destroy_eng()
    {
        DeleteOrvCoreVideoEngine(engine_);
        engine_ = nullptr;
    }

private:
    IOrvCoreVideo::Engine* engine_;
};

} // namespace

int count_cameras()
{
    orvlog_status(service_name, __PRETTY_FUNCTION__, "%s", "enter");
    deza_eng engine;
    char id[text_size], name[text_size];
    int index = 0;
    // The first index the engine refuses ends the scan, so all indexes below the count were
    // answered. The limit is tested first, so index 100 is never asked for.
    while (index < max_cameras && engine->GetCaptureDevice(index, id, text_size, name, text_size) == 0)
        ++index;
    return index;
}

system::system(orvcl::smx::event_queue& queue, const tag_prldm_video_capt_device_create_info& info)
    : orvcl::sf::system(queue, video_capt_device::service_name, video_capt_device::log_context), create_info_(info)
{
    get_info_impl();
}

void system::get_info_impl()
{
    deza_eng engine;
    info_.id_ = create_info_.device_index;
    if (engine->GetCaptureDevice(info_.id_, info_.name_, text_size, info_.display_name_, text_size) != 0) {
        const std::string message = "eng::get_info GetCaptureDevice failed index=[" + std::to_string(info_.id_) +
                                    "] lasterr=[" + std::to_string(engine->GetLastError()) + "]";
        // Thrown from the system's constructor; the local engine is still deleted as the stack
        // unwinds.
        ORVCL_THROW_LOGGED(video_capt_device::service_name, message);
    }
    orvlog_status(video_capt_device::service_name, __PRETTY_FUNCTION__, "eng::get_info GetCaptureDevice name=%s", info_.name_);
    info_.default_ = 1;
    // Nothing separates the two parts: index 0 and name "Cam" give "index=0name=Cam" and a
    // newline.
    const std::string offered =
        "index=" + std::to_string(info_.id_) + "name=" + std::string(info_.display_name_) + "\n";
    callstat_addstats(stats_, 602, offered.c_str());
}

void system::stop()
{
    // The flag is set before the event, so a thread woken by the event already sees is_final as
    // true.
    final_.store(true, std::memory_order_release);
    final_event().set();
}

void system::on_get_info(const info_event& request)
{
    orvlog_status(service_name(), log_context(), "on_event: get_info, system=[%p]", (void*)this);
    // Completes the request with false and leaves its result unfilled.
    prldm::device_machine<system>::refuse(request);
}

service::service(const tag_prldm_video_capt_device_create_info& info)
    : basic_service(info.thread, prldm::require_version(info, version_major))
{
}

} // namespace video_capt_device
