// The SDK-wide statistics: written at start, sent to the host at stop, and merged into every
// call's statistics when the call reports them.
#include <exception>
#include <sstream>

#include "orvcl/sys/system_info.h"
#include "orvlog/orvlog.h"
#include "prldm/audio/prldm_audio_device.h"
#include "prldm/callstat/callstat.h"
#include "prldm/video/prldm_video_capt_device.h"
#include "prlsdk/prlsdk/system.h"

namespace prlsdk {
namespace {

using audio_device = generic_service<tag_prldm_audio_device_create_info>;
using video_device = generic_service<tag_prldm_video_capt_device_create_info>;

// The device flag bit that names the device in the statistics of 500 and above: the device
// manager's mark of the system's default device.
constexpr int32_t s_listed_flag = 1;

// The payload is a local handed over by address, so it can be used only until report returns, and
// the text behind it must live as long. A null call marks text that belongs to no single call.
void report_text(const system& sdk, int32_t code, const std::string& text, void* call)
{
    tag_pod_string payload = rmp::pod_view(text);
    sdk.report(code, &payload, call);
}

} // namespace

// The general values go in first and the device lists last, inside their own try. An exception
// from a device list is logged and leaves the values above in place, but it skips the lists after
// it: if the output devices throw, the input devices and the cameras are not written.
void system::write_stats()
{
    callstat_addstats(callstat_, 501, user_id_.c_str());
    callstat_addstats(callstat_, 1, settings_.app_id.c_str());
    callstat_addstats(callstat_, 10, settings_.get_connection_string().c_str());
    callstat_addstats_int(callstat_, 4, settings_.get_bw_upload());
    callstat_addstats_int(callstat_, 3, settings_.get_bw_download());
    callstat_addstats(callstat_, 2, orvcl::sys::get_intl().c_str());
    callstat_addstats(callstat_, 5, orvcl::sys::get_os_version().c_str());
    callstat_addstats_int(callstat_, 6, orvcl::sys::get_cpu_speed());
    callstat_addstats_int(callstat_, 11, static_cast<int>(settings_.proxy.kind));
    callstat_addstats(callstat_, 12, settings_.proxy.host.c_str());
    callstat_addstats_int(callstat_, 13, settings_.proxy.port);
    try {
        write_audio_device_stats(false);
        write_audio_device_stats(true);
        write_video_device_stats();
    } catch (const std::exception&) {
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "unable to write the device stats");
    }
}

// Each direction has its own codes: capture writes its count under 550, descriptions under 101 and
// listed names under 502, while output uses 551, 102 and 503. The count is written before a device
// is opened, so it can be higher than the number of descriptions that follow.
void system::write_audio_device_stats(bool capture)
{
    const int32_t type = capture ? prldm_device_input : prldm_device_output;
    const int count = prldm_audio_device_count_devices(static_cast<prldm_device_type>(type));
    callstat_addstats_int(callstat_, capture ? 550 : 551, count);
    for (int index = 0; index < count; ++index) {
        try {
            // The try is inside the loop, so a device that fails to open costs only its own entry
            // and the next index is still visited.
            audio_device device(prldm_audio_device_create, {1, 1, 0, type, index}, prldm_audio_device_release);
            prldm_audio_device_start(device.handle());
            tag_prldm_audio_device_info info{};
            // A zero result means no information, and the device then gets no text, but it is
            // still stopped below.
            if (prldm_audio_device_get_info(device.handle(), &info) != 0) {
                std::ostringstream text;
                text << "id_=" << info.id_ << "type_=" << info.type_ << "name_=" << info.name_
                     << "pname_=" << info.pname_ << "sysid_=" << info.sysid_ << "flag=" << info.flag << '\n';
                callstat_addstats(callstat_, capture ? 101 : 102, text.str().c_str());
                // Only the one bit is tested: a flag of 3 writes the name, a flag of 2 does not.
                if ((info.flag & s_listed_flag) != 0)
                    callstat_addstats(callstat_, capture ? 502 : 503, info.name_);
            }
            prldm_audio_device_stop(device.handle());
        } catch (const orvcl::exception&) {
            // A device whose service cannot be made is left out.
        }
    }
}

// Works like the audio version, except that the default device has no code of its own. It is
// marked inside the text, where a nonzero value of whatever size becomes 1.
void system::write_video_device_stats()
{
    const int count = prldm_video_capt_device_count();
    callstat_addstats_int(callstat_, 601, count);
    for (int index = 0; index < count; ++index) {
        try {
            video_device device(prldm_video_capt_device_create, {1, 1, 0, index}, prldm_video_capt_device_release);
            prldm_video_capt_device_start(device.handle());
            tag_prldm_video_capt_device_info info{};
            if (prldm_video_capt_device_get_info(device.handle(), &info) != 0) {
                std::ostringstream text;
                text << "id_=" << info.id_ << "name_=" << info.name_ << "display_name_=" << info.display_name_
                     << "default=" << (info.default_ != 0 ? 1 : 0) << '\n';
                callstat_addstats(callstat_, 602, text.str().c_str());
            }
            prldm_video_capt_device_stop(device.handle());
        } catch (const orvcl::exception&) {
        }
    }
}

// Reports the SDK-wide text on its own under code 10 with a null call, whereas update_call_stats
// sends the merged text of one call under code 8.
void system::update_session_stats()
{
    std::string host, all;
    callstat_getstats(callstat_, host, all);
    report_text(*this, 10, host, nullptr);
}

void system::update_call_stats(const fsm::event::notify_call_stats& event)
{
    // Both checks come before the handle is used, because the event may name a session that is no
    // longer in sessions_. A null stats pointer ends in the same log line.
    if (event.stats == nullptr || sessions_.find(event.session) == sessions_.end()) {
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "session not found");
        return;
    }
    const auto call_stats = reinterpret_cast<tag_service_handle>(event.stats);
    // The merge must come before the read: the text fetched next from the call's own handle then
    // holds both sets of values.
    callstat_append(call_stats, callstat_);
    std::string host, all;
    callstat_getstats(call_stats, host, all);
    report_text(*this, 8, host, event.session);
}

} // namespace prlsdk
