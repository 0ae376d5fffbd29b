// One host callback kept for a host that fetches its events: the call handle, the code and a
// copy of the payload that lives as long as the event.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "prlsdk/prlsdk/prlsdk_records.h"

namespace prlsdk {

class generic_event;

} // namespace prlsdk

// What the host receives: the three parts of the callback and the event to give back.
struct prlsdk_generic_event {
    void* call;
    int32_t code;
    void* payload;
    prlsdk::generic_event* queued;
};

namespace prlsdk {

class generic_event {
public:
    // Copies the payload by the code: a 32-bit status (codes 1 and 3), a text (2, 8, 10, 11, 20,
    // 21) or the bandwidth result (18); the payload of any other code is not kept.
    generic_event(void* call, int32_t code, const void* payload);
    generic_event(const generic_event&) = delete;
    generic_event& operator=(const generic_event&) = delete;

    const prlsdk_generic_event& record() const { return record_; }

private:
    int32_t status_ = 0;
    std::string text_;
    tag_pod_string pod_{0, nullptr};
    tag_prlsdk_bw_result bandwidth_{};
    prlsdk_generic_event record_;
};

} // namespace prlsdk
