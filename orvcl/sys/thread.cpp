#include "orvcl/sys/thread.h"

#include <unistd.h>

#include <system_error>

#include "orvcl/exception.h"
#include "orvlog/orvlog.h"

namespace orvcl::sys {

thread::thread() = default;

thread::~thread()
{
    wait();
}

void thread::start(tag_pod_thread_priority)
{
    std::lock_guard lock(join_lock_);
    if (started_)
        return;
    try {
        native_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        ORVCL_THROW("unable to create system thread");
    }
    started_ = true;
}

void thread::run()
{
    // An exception must not leave a thread: it would end the process.
    try {
        proc();
    } catch (const std::exception& e) {
        orvlog_error(get_service_name(), __PRETTY_FUNCTION__, "thread function failed: %s", e.what());
    } catch (...) {
        orvlog_error(get_service_name(), __PRETTY_FUNCTION__, "thread function failed: unknown exception");
    }
    completed_.set();
}

bool thread::wait(int)
{
    std::lock_guard lock(join_lock_);
    if (!native_.joinable())
        return true;
    if (native_.get_id() == std::this_thread::get_id()) {
        // A thread cannot wait for itself; let it end on its own.
        native_.detach();
        return false;
    }
    native_.join();
    return true;
}

thread_functor::thread_functor(std::function<void()> work, tag_pod_thread_priority priority)
    : creator_(current_thread_log_handle()), work_(std::move(work))
{
    start(priority);
}

thread_functor::~thread_functor()
{
    wait();
}

void thread_functor::proc()
{
    uint32_t self = current_thread_log_handle();
    orvlog_map_thread(&self, creator_);
    struct unmap {
        uint32_t* self;
        ~unmap() { orvlog_map_thread(self, 0); }
    } unmap_on_exit{&self};
    if (work_)
        work_();
}

} // namespace orvcl::sys

namespace orvcl::sys {

uint32_t current_thread_log_handle()
{
    return static_cast<uint32_t>(::gettid());
}

} // namespace orvcl::sys
