#include "prlsdk/prlsdk/device_lookup.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "orvcl/exception.h"
#include "orvlog/orvlog.h"
#include "prldm/audio/prldm_audio_device.h"
#include "prldm/video/prldm_video_capt_device.h"
#include "prlsdk/prlsdk/generic_service.h"

namespace prlsdk {

namespace {

constexpr prlsdk_video_pixel_format s_last_sdk_format = 11;
constexpr const char* s_product_token = "Orvane Voice,";

// A number as "%d" reads it, at most nine digits; none (0) when absent or longer.
std::optional<int> read_number(const char*& at)
{
    while (std::isspace(static_cast<unsigned char>(*at)))
        ++at;
    const bool negative = *at == '-';
    if (*at == '-' || *at == '+')
        ++at;
    const char* digits = at;
    int value = 0;
    while (std::isdigit(static_cast<unsigned char>(*at))) {
        if (at - digits == 9)
            return std::nullopt;
        value = value * 10 + (*at++ - '0');
    }
    if (at == digits)
        return std::nullopt;
    return negative ? -value : value;
}

template <class Info>
std::string name_of(const Info& info)
{
    return std::string(info.name_, strnlen(info.name_, sizeof info.name_));
}

using camera_service = generic_service<tag_prldm_video_capt_device_create_info>;

tag_prldm_video_capt_device_create_info camera_record(int index, int minor)
{
    return {1, 1, minor, index};
}

// The name of each device that could be opened, started and read, in order, until visit returns
// true; each service is stopped and released before the next is opened.
template <class Service, class Record, class Info, class Visit>
void scan(int count, typename Service::create_fn create, typename Service::release_fn release,
          int (*start)(tag_service_handle), int (*stop)(tag_service_handle),
          int (*get_info)(tag_service_handle, Info*), Record (*record_of)(int), Visit visit)
{
    for (int index = 0; index < count; ++index) {
        std::unique_ptr<Service> service;
        try {
            service = std::make_unique<Service>(create, record_of(index), release);
        } catch (const std::exception&) {
            continue;
        }
        start(service->handle());
        Info info{};
        const bool read = get_info(service->handle(), &info) != 0;
        const bool done = read && visit(info);
        stop(service->handle());
        if (done)
            return;
    }
}

} // namespace

flux_video_pixel_format map_pixel_format(prlsdk_video_pixel_format format)
{
    return format >= 0 && format <= s_last_sdk_format ? format + 1 : 0;
}

prlsdk_video_pixel_format map_pixel_format_from_pipeline(flux_video_pixel_format format)
{
    return format >= 1 && format <= s_last_sdk_format + 1 ? format - 1 : 0;
}

void get_peer_version(int& major, int& minor, const std::string& user_agent)
{
    major = minor = 0;
    const auto found = user_agent.find(s_product_token);
    if (found == std::string::npos)
        return;
    const char* at = user_agent.c_str() + found + std::strlen(s_product_token);
    const auto first = read_number(at);
    if (!first)
        return;
    major = *first;
    if (*at++ != '.')
        return;
    minor = read_number(at).value_or(0);
}

bool is_old_peer(const std::string& user_agent)
{
    int major = 0, minor = 0;
    get_peer_version(major, minor, user_agent);
    return major <= 0 || (major == 1 && minor <= 3);
}

const tag_orvane_extension_data* find_mime_type(const std::string& type, const tag_orvane_extension_data_list& list)
{
    for (int32_t i = 0; i < list.count && list.items != nullptr; ++i) {
        const tag_pod_string& name = list.items[i].name;
        const std::string_view text = name.data != nullptr ? std::string_view(name.data, name.length) : std::string_view();
        if (text == type)
            return &list.items[i];
    }
    return nullptr;
}

std::string find_audio_device(const std::string& name, bool capture)
{
    using audio_service = generic_service<tag_prldm_audio_device_create_info>;
    const int type = capture ? prldm_device_input : prldm_device_output;
    std::optional<std::string> exact, preferred, system_default, first;
    auto record = capture ? +[](int index) { return tag_prldm_audio_device_create_info{1, 1, 0, 0, index}; }
                          : +[](int index) { return tag_prldm_audio_device_create_info{1, 1, 0, 1, index}; };
    scan<audio_service>(prldm_audio_device_count_devices(prldm_device_type(type)), &prldm_audio_device_create,
                        &prldm_audio_device_release, &prldm_audio_device_start, &prldm_audio_device_stop,
                        &prldm_audio_device_get_info, record, [&](const tag_prldm_audio_device_info& info) {
                            const std::string found = name_of(info);
                            if (!first)
                                first = found;
                            if ((info.flag & 2) && !preferred)
                                preferred = found;
                            if ((info.flag & 1) && !system_default)
                                system_default = found;
                            if (!name.empty() && found == name)
                                exact = name;
                            return exact.has_value();
                        });
    if (auto chosen = exact ? exact : preferred ? preferred : system_default ? system_default : first)
        return *chosen;
    ORVCL_THROW_LOGGED(s_log_module, std::string("audio mapper is not found capt=[") + (capture ? "1" : "0") + "]");
}

std::string find_video_device(const std::string& name, bool)
{
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "pref_device=[%s]", name.c_str());
    std::optional<std::string> chosen;
    scan<camera_service>(prldm_video_capt_device_count(), &prldm_video_capt_device_create,
                         &prldm_video_capt_device_release, &prldm_video_capt_device_start,
                         &prldm_video_capt_device_stop, &prldm_video_capt_device_get_info,
                         +[](int index) { return camera_record(index, 0); },
                         [&](const tag_prldm_video_capt_device_info& info) {
                             const std::string found = name_of(info);
                             if (!chosen)
                                 chosen = found;
                             if (name.empty() || found != name)
                                 return false;
                             chosen = name;
                             return true;
                         });
    if (chosen)
        return *chosen;
    ORVCL_THROW_LOGGED(s_log_module, "default video camera is not found");
}

std::shared_ptr<prldm::video::device> create_prldm_video_device(const media_device_info& description, bool)
{
    if (description.kind == device_kind_named) {
        // A camera asked for by name is that camera or an error, never silently another one.
        orvlog_status(s_log_module, __PRETTY_FUNCTION__, "creating PRLDM device: [%s]", description.name.c_str());
        return std::make_shared<prldm::video::device>(description.name);
    }
    const auto record = camera_record(0, 1);
    tag_service_handle service = prldm_video_capt_device_create(&record);
    if (service == nullptr)
        throw std::runtime_error("Unable to create the device by index");
    return std::make_shared<prldm::video::device>(service);
}

} // namespace prlsdk

namespace prldm::video {

device::device(const std::string& name)
{
    const int count = prldm_video_capt_device_count();
    if (count == 0)
        throw std::runtime_error("No video devices found");
    for (int index = 0; index < count; ++index) {
        const auto record = prlsdk::camera_record(index, 1);
        tag_service_handle candidate = prldm_video_capt_device_create(&record);
        if (candidate == nullptr)
            throw std::runtime_error("Unable to create the video device service");
        tag_prldm_video_capt_device_info info{};
        if (prldm_video_capt_device_get_info(candidate, &info) != 0 &&
            (prlsdk::name_of(info) == name ||
             std::string_view(info.display_name_, strnlen(info.display_name_, sizeof info.display_name_)) == name)) {
            service = candidate;
            return;
        }
        prldm_video_capt_device_release(candidate);
    }
    throw no_such_camera("Unable to find the device");
}

device::~device() { prldm_video_capt_device_release(service); }

} // namespace prldm::video
