/*
 * Instantiates the incoming service template and declines calls, holding each service until its
 * machine ends.
 */
#include "prlsdk/prlsdk/incoming_service.h"

namespace prlsdk::in {

template class service_of<system>;

void refused_calls::refuse(std::shared_ptr<service> call, int32_t cause)
{
    call->get_queue().post(prlsdk::fsm::event::api::decline_incoming(cause));
    const std::lock_guard lock(mutex_);
    // Sweeping before the push keeps the new call for a later refusal.
    std::erase_if(held_, [](const std::shared_ptr<service>& held) { return held->wait_final(&held->get_system(), 0); });
    held_.push_back(std::move(call));
}

} // namespace prlsdk::in
