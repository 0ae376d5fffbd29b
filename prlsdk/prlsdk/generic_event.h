// One host callback kept for a host that fetches its events: the call handle, the code and a
// deep copy of the payload, laid out again as the callback received it with every text and
// record pointing into this event's copies.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "prlsdk/prlsdk/media_info.h"
#include "prlsdk/prlsdk/prlsdk.h"
#include "prlsdk/prlsdk/public_records.h"
#include "prlsdk/prlsdk/session_events.h"

// What the host's record names and gives back to be freed.
struct prlsdk_queued_event {
    virtual ~prlsdk_queued_event() = default;
};

namespace prlsdk {

// The media and custom-data text of a connect record, or of an incoming call.
struct media_copy {
    explicit media_copy(const tag_prlsdk_media_info_list& record)
        : media(to_media_info_list(record)), custom_data(orvcl::pod::copy(record.custom_data))
    {
    }
    media_info_list media;
    std::string custom_data;
};

struct release_copy {
    explicit release_copy(const tag_prlsdk_release_info& record)
        : reason(record.reason), text(orvcl::pod::copy(record.text)), hours(record.hours), minutes(record.minutes),
          seconds(record.seconds)
    {
    }
    int32_t reason;
    std::string text;
    int32_t hours, minutes, seconds;
};

class generic_event : public prlsdk_queued_event {
public:
    generic_event(void* call, int32_t code, const void* payload);
    generic_event(const generic_event&) = delete;
    generic_event& operator=(const generic_event&) = delete;

    // Fills the whole record: code, call, the payload pointing into this event, and this event.
    void get(prlsdk_generic_event& record);

    int32_t code() const { return code_; }
    void* call() const { return call_; }

private:
    void copy(const void* payload);
    void flatten();
    void flatten_state();

    void* call_;
    int32_t code_;
    prlsdk_event_payload fixed_{}; // the codes whose payload holds no pointer
    std::string texts_[4];         // a text code's text; the incoming call's four texts
    std::shared_ptr<const media_copy> media_;
    std::shared_ptr<const release_copy> release_;
    std::shared_ptr<const call_info_data_base> info_data_;

    prlsdk_event_payload flat_{};
    std::unique_ptr<public_media_list> media_record_;
    tag_prlsdk_release_info release_record_{};
};

} // namespace prlsdk
