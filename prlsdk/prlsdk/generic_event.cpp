#include "prlsdk/prlsdk/generic_event.h"

namespace prlsdk {

generic_event::generic_event(void* call, int32_t code, const void* payload) : record_{call, code, nullptr, this}
{
    if (payload == nullptr)
        return;
    switch (code) {
    case 1:
    case 3:
        status_ = *static_cast<const int32_t*>(payload);
        record_.payload = &status_;
        break;
    case 2:
    case 8:
    case 10:
    case 11:
    case 20:
    case 21:
        text_ = orvcl::pod::copy(*static_cast<const tag_pod_string*>(payload));
        pod_ = text_.empty() ? tag_pod_string{0, nullptr}
                             : tag_pod_string{static_cast<uint32_t>(text_.size()), text_.data()};
        record_.payload = &pod_;
        break;
    case 18:
        bandwidth_ = *static_cast<const tag_prlsdk_bw_result*>(payload);
        record_.payload = &bandwidth_;
        break;
    default:
        break;
    }
}

} // namespace prlsdk
