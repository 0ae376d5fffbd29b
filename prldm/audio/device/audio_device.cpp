/*
 * Lists the audio devices of the Mac, one entry for each data source of a device on the input or
 * output side, and builds a device object from a place in that list. An enumeration stores the
 * list together with the hardware reading it came from; creating a device looks its index up in
 * that list, and describe() takes names and the default flag from that same reading. So a side
 * must be enumerated before a device of it can be created. The lists and readings are shared by
 * the whole process and used under one lock, while a created device answers from its own fields.
 */
#include "prldm/audio/device/audio_device.h"

#include <mutex>
#include <optional>

#include "orvcl/exception.h"
#include "orvcl/sys/mutex.h"
#include "orvcl/sys/text.h"
#include "orvlog/orvlog.h"
#include "platform/audiohw/AudioHardware.h"
#include "prldm/callstat/callstat.h"

namespace audio_device {
namespace {

// A "no answer" from the hardware layer, as the error number in the log lines.
constexpr int no_answer = -1;

audiohw::direction side(bool input)
{
    return input ? audiohw::direction::input : audiohw::direction::output;
}

// The module lists and the lock that guards them and every hardware query; never destroyed, so
// that a call at exit finds them. With each list, the hardware as it was read for it, which
// describes the devices made by their index there: a device made is one of the list it was
// chosen from, and each reading costs milliseconds.
struct module_state {
    orvcl::sys::mutex lock{""};
    devices lists[2]; // by direction: 0 input, 1 output
    std::optional<audiohw::hardware> readings[2];
};

module_state& module()
{
    static module_state* const state = new module_state;
    return *state;
}

devices& list_of(bool input)
{
    return module().lists[input ? 0 : 1];
}

std::optional<audiohw::hardware>& reading_of(bool input)
{
    return module().readings[input ? 0 : 1];
}

} // namespace

// A device that is not in the reading gives an empty description. When just the default device is
// unknown, the names are filled in and is_default keeps its initial value.
device_description describe(const darwin_audio_device& identity, bool input)
{
    std::lock_guard hold(module().lock);
    device_description d;
    const auto direction = side(input);
    const auto& read = reading_of(input);
    // Before the side's first enumeration, or after one that failed, the hardware is read for this
    // call and not stored. This is a copy, and found points into it, so found is valid only within
    // this function.
    const auto hardware = read ? read : audiohw::read_hardware();
    const audiohw::device* found = hardware ? hardware->find(identity.device) : nullptr;
    orvlog_status(service_name, __PRETTY_FUNCTION__, "in = %d, did = %d, source = %d", int(input),
                  int(identity.device), int(identity.source));
    if (found == nullptr) {
        orvlog_status(service_name, __PRETTY_FUNCTION__,
                      "AudioHardwareGetProperty kAudioDevicePropertyDeviceUID error = %d", no_answer);
        orvlog_status(service_name, __PRETTY_FUNCTION__,
                      "AudioHardwareGetProperty kAudioDevicePropertyModelUID error = %d", no_answer);
        orvlog_status(service_name, __PRETTY_FUNCTION__,
                      "AudioHardwareGetProperty kAudioDevicePropertyDeviceNameCFString error = %d", no_answer);
        return d;
    }
    // The source number keeps the sources of one device apart: a device "X" gives "X", a tab and
    // "3" for source 3, and ends in 0 when it has no sources.
    d.uid = found->uid + "\t" + std::to_string(identity.source);
    orvlog_status(service_name, __PRETTY_FUNCTION__, "uid = %s", d.uid.c_str());
    d.muid = found->model_uid;
    orvlog_status(service_name, __PRETTY_FUNCTION__, "muid = %s", d.muid.c_str());

    // The device name; with a data source its name, alone when it is the only one.
    const auto& sources = found->sources_of(direction);
    d.name = found->name;
    for (const auto& source : sources) {
        // With the sources "Mic" and "Line", a device "Built-in" becomes "Built-in - Mic"; with
        // "Mic" alone it is just "Mic". If no source matches, the device's own name stays.
        if (source.id == identity.source)
            d.name = sources.size() >= 2 ? found->name + " - " + source.name : source.name;
    }
    orvlog_status(service_name, __PRETTY_FUNCTION__, "name = %s", d.name.c_str());

    const auto default_device = hardware->defaults[int(direction)];
    if (!default_device) {
        orvlog_error(service_name, __PRETTY_FUNCTION__, "AudioHardwareGetProperty error=%d", no_answer);
        return d;
    }
    const audiohw::device* chosen = hardware->find(*default_device);
    const std::int32_t current = chosen ? chosen->current_source_of(direction) : 0;
    orvlog_status(service_name, __PRETTY_FUNCTION__, "defaultDevice=%d source=%d in=%d", int(*default_device),
                  int(current), int(input));
    // The source must match as well as the device, or each source of the default device would be
    // marked as the default.
    d.is_default = *default_device == identity.device && current == identity.source;
    return d;
}

devices enum_in_or_out(bool input)
{
    orvlog_status(service_name, __PRETTY_FUNCTION__, "%s", "enter");
    std::lock_guard hold(module().lock);
    devices& module_list = list_of(input);
    // Emptied before the hardware is read, so after a failed reading no old index can be resolved.
    module_list.clear();
    devices found;
    auto& hardware = reading_of(input);
    hardware = audiohw::read_hardware();
    if (!hardware) {
        orvlog_status(service_name, __PRETTY_FUNCTION__,
                      "AudioHardwareGetProperty kAudioHardwarePropertyDevices error = %d", no_answer);
        return found;
    }
    orvlog_status(service_name, __PRETTY_FUNCTION__, "devicesAvailable = %d", int(hardware->devices.size()));
    const auto direction = side(input);
    // The order of the entries is what indexes refer to. An input device without sources followed
    // by one with two gives the indexes 0, 1 and 2; a device with no channels on this side takes
    // none.
    for (const auto& device : hardware->devices) {
        if (device.channels_of(direction) <= 0)
            continue; // nothing on this side
        const auto& sources = device.sources_of(direction);
        if (sources.empty()) {
            orvlog_status(service_name, __PRETTY_FUNCTION__, "device: in = %d, id = %d, source = 0", int(input),
                          int(device.id));
            found.push_back({device.id, 0});
        }
        for (const auto& source : sources) {
            orvlog_status(service_name, __PRETTY_FUNCTION__, "device: in = %d, id = %d, source = %d", int(input),
                          int(device.id), int(source.id));
            found.push_back({device.id, source.id});
        }
    }
    module_list = found;
    return found;
}

// Refuses a negative index and one equal to the list's size, and then leaves found as it was. The
// identity is copied out, so a later enumeration does not change it.
bool index2dvcid(bool input, int index, darwin_audio_device& found)
{
    std::lock_guard hold(module().lock);
    const devices& list = list_of(input);
    if (index < 0 || std::size_t(index) >= list.size())
        return false;
    found = list[std::size_t(index)];
    return true;
}

// The name field takes the unique ID with its source, and pname_ the model's ID; the readable name
// is kept apart, in device_of. The default flag is fixed here and does not follow later changes of
// the system's default.
device_base::device_base(const darwin_audio_device& identity, int type, const device_description& description)
    : id_(std::int32_t(identity.device)), type_(type), name_(description.uid), flags_(description.is_default ? 1 : 0),
      pname_(description.muid)
{
}

template <int Type>
device_of<Type>::device_of(const darwin_audio_device& identity, const device_description& description)
    : device_base(identity, Type, description), sysid_(std::int32_t(identity.device)), display_name_(description.name)
{
}

template <int Type>
void device_of<Type>::get_info(tag_prldm_audio_device_info& info) const
{
    info.id_ = id_;
    info.type_ = type_;
    orvcl::sys::copy_utf8_bounded(info.name_, sizeof info.name_, name_);
    info.flag = flags_;
    orvcl::sys::copy_utf8_bounded(info.pname_, sizeof info.pname_, pname_);
    info.sysid_ = sysid_;
}

// The member templates are defined in this file, so both kinds have to be instantiated here for
// other files to link against them.
template class device_of<0>;
template class device_of<1>;

namespace {

std::unique_ptr<device_base> make_device(const tag_prldm_audio_device_create_info& info)
{
    orvlog_status(service_name, __PRETTY_FUNCTION__, "ci.device_index_=%d, ci.type_=%d", int(info.device_index_),
                  int(info.type_));
    // Type 0 is input, and every other value is treated as output.
    const bool input = info.type_ == 0;
    darwin_audio_device identity;
    if (!index2dvcid(input, info.device_index_, identity))
        ORVCL_THROW("no such device index");
    if (input)
        return std::make_unique<wavein_device>(identity);
    return std::make_unique<waveout_device>(identity);
}

} // namespace

system::system(orvcl::smx::event_queue& queue, const tag_prldm_audio_device_create_info& info)
    : orvcl::sf::system(queue, audio_device::service_name, "*"), create_info_(info), device_(make_device(info))
{
}

// The device fills the structure first because the statistics text is built from its fields.
void system::get_info(tag_prldm_audio_device_info& info) const
{
    device_->get_info(info);
    const std::string text = "id_=" + std::to_string(info.id_) + "type_=" + std::to_string(info.type_) +
                             "name_=" + info.name_ + "pname_=" + info.pname_ + "sysid_=" +
                             std::to_string(info.sysid_) + "flag=" + std::to_string(info.flag) + "\n";
    callstat_addstats(stats_, 552, text.c_str());
}

void system::on_get_info(const info_event& request)
{
    // The result has to be written before the completion is signalled, since the one waiting may
    // read it at once.
    get_info(*request.result);
    request.completion->complete(true);
}

service::service(const tag_prldm_audio_device_create_info& info)
    : basic_service(0, prldm::require_version(info, version_major)), thread_word_(info.thread)
{
}

} // namespace audio_device
