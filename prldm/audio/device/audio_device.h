#pragma once

#include <memory>
#include <string>
#include <vector>

#include "orvcl/sf/system.h"
#include "prldm/device_service.h"
#include "prldm/audio/prldm_audio_device.h"

namespace audio_device {

constexpr int version_major = 1;
constexpr int version_minor = 0;
constexpr const char* service_name = "audio_device";

// One entry of an enumeration: a device and one of its data sources (0 when it has none).
struct darwin_audio_device {
    prldm_audio_device_id device;
    std::int32_t source;
};
using devices = std::vector<darwin_audio_device>;

// Rebuilds the module list of the direction (0 input, 1 output) and returns its entries.
devices enum_in_or_out(bool input);
// The entry at the index of the latest enumeration; false when there is none.
bool index2dvcid(bool input, int index, darwin_audio_device& found);

// What the hardware says of one entry: its identity text, model UID, display name and default mark.
struct device_description {
    std::string uid, muid, name;
    bool is_default = false;
};
// Read once, under the module lock.
device_description describe(const darwin_audio_device& identity, bool input);

class device_base {
public:
    virtual ~device_base() = default;
    virtual void get_info(tag_prldm_audio_device_info& info) const = 0;
    virtual std::string get_display_name() const { return name_; }
    virtual std::int32_t get_sysid() const = 0;

protected:
    device_base(const darwin_audio_device& identity, int type, const device_description& description);

    std::int32_t id_;
    int type_;
    std::string name_;  // the identity text
    std::int32_t flags_ = 0;
    std::string pname_; // the model UID
};

// A device of one direction with its display name, all read once when it is made.
template <int Type>
class device_of final : public device_base {
public:
    explicit device_of(const darwin_audio_device& identity) : device_of(identity, describe(identity, Type == 0)) {}
    void get_info(tag_prldm_audio_device_info& info) const override;
    std::string get_display_name() const override { return display_name_; }
    std::int32_t get_sysid() const override { return sysid_; }

private:
    device_of(const darwin_audio_device& identity, const device_description& description);

    std::int32_t sysid_;
    std::string display_name_;
};
using wavein_device = device_of<0>;
using waveout_device = device_of<1>;

class system : public orvcl::sf::system {
public:
    using info_event = prldm::fsm::event::get_info<tag_prldm_audio_device_info>;

    system(orvcl::smx::event_queue& queue, const tag_prldm_audio_device_create_info& info);

    // Idle's answer to the record request: the record, as get_info fills it.
    void on_get_info(const info_event& request);
    // The final state's entry: nothing to close; sets the final event.
    void stop() { final_event().set(); }

    // Fills the record from the device and offers its description to the (empty) statistics.
    void get_info(tag_prldm_audio_device_info& info) const;
    std::string display_name() const { return device_->get_display_name(); }

private:
    tag_prldm_audio_device_create_info create_info_;
    std::unique_ptr<device_base> device_;
    tag_service_handle stats_ = nullptr; // no collector: offered statistics are only logged
};

// The service of one device. It has no thread of its own whatever its thread word says.
class service : public orvcl::sf::basic_service<system, prldm::device_machine<system>::start> {
public:
    explicit service(const tag_prldm_audio_device_create_info& info);

    std::int32_t thread_word() const { return thread_word_; }

private:
    std::int32_t thread_word_;
};

} // namespace audio_device
