#include "prlsdk/prlsdk/outgoing_service.h"

namespace prlsdk::out {

service::service(std::shared_ptr<service_create_info> info)
    : session_service(info->thread_priority, std::move(info))
{
}

service::service(std::shared_ptr<service_create_info> info, tag_service_handle* signalling)
    : session_service(info->thread_priority, info, signalling)
{
}

// The machine's thread ends before the states and the context go.
service::~service() { end_thread(); }

void service::start() { get_queue().post(prlsdk::fsm::event::api::start{}); }

void service::stop()
{
    get_queue().post(prlsdk::fsm::event::api::stop{});
    wait_final(&get_system(), -1);
}

} // namespace prlsdk::out
