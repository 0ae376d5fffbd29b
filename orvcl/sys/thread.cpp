#include "orvcl/sys/thread.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <system_error>

#include "orvcl/exception.h"
#include "orvlog/orvlog.h"

namespace orvcl::sys {

namespace {

// The native threads: a thread whose work is done waits up to s_linger for the next, at most
// s_most_idle of them at once; the others end.
class worker_pool {
public:
    static worker_pool& shared()
    {
        static worker_pool* const pool = new worker_pool; // parked threads may outlive static destruction
        return *pool;
    }

    void run(std::function<void()> work)
    {
        std::unique_lock hold(lock_);
        if (waiting_ > pending_.size()) {
            pending_.push_back(std::move(work));
            hold.unlock();
            posted_.notify_one();
            return;
        }
        hold.unlock();
        std::thread([this, first = std::move(work)]() mutable { serve(std::move(first)); }).detach();
    }

private:
    static constexpr auto s_linger = std::chrono::seconds(30);
    static constexpr std::size_t s_most_idle = 16;

    void serve(std::function<void()> work)
    {
        for (;;) {
            work();
            work = nullptr; // what the work held goes before the thread waits
            std::unique_lock hold(lock_);
            if (waiting_ >= s_most_idle)
                return;
            ++waiting_;
            const bool posted = posted_.wait_for(hold, s_linger, [this] { return !pending_.empty(); });
            --waiting_;
            if (!posted)
                return;
            work = std::move(pending_.front());
            pending_.pop_front();
        }
    }

    std::mutex lock_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> pending_;
    std::size_t waiting_ = 0; // threads waiting for work, some of which the pending work is for
};

} // namespace

thread::thread() = default;

thread::~thread()
{
    wait();
}

void thread::start(tag_pod_thread_priority)
{
    std::lock_guard lock(start_lock_);
    if (started_)
        return;
    try {
        worker_pool::shared().run([this] { run(); });
    } catch (const std::system_error&) {
        ORVCL_THROW("unable to create system thread");
    }
    started_ = true;
}

void thread::run()
{
    // Taken first: once proc() returns, this object may be gone.
    const auto completed = completed_;
    runner_ = std::this_thread::get_id();
    // An exception must not leave a thread: it would end the process.
    try {
        proc();
    } catch (const std::exception& e) {
        orvlog_error(get_service_name(), __PRETTY_FUNCTION__, "thread function failed: %s", e.what());
    } catch (...) {
        orvlog_error(get_service_name(), __PRETTY_FUNCTION__, "thread function failed: unknown exception");
    }
    completed->set();
}

bool thread::wait(int)
{
    {
        std::lock_guard lock(start_lock_);
        if (!started_)
            return true;
    }
    // A thread cannot wait for itself: it ends on its own. The native thread may since run other
    // work, from which an ended thread is waited for at once.
    if (runner_ == std::this_thread::get_id() && !completed_->wait(0))
        return false;
    completed_->wait();
    return true;
}

thread_functor::thread_functor(std::function<void()> work, tag_pod_thread_priority priority)
    : creator_(current_thread_log_handle()), work_(std::make_shared<const std::function<void()>>(std::move(work)))
{
    start(priority);
}

thread_functor::~thread_functor()
{
    wait();
}

void thread_functor::proc()
{
    const auto work = work_;
    uint32_t self = current_thread_log_handle();
    orvlog_map_thread(&self, creator_);
    struct unmap {
        uint32_t* self;
        ~unmap() { orvlog_map_thread(self, 0); }
    } unmap_on_exit{&self};
    if (*work)
        (*work)();
}

} // namespace orvcl::sys

namespace orvcl::sys {

uint32_t current_thread_log_handle()
{
    return static_cast<uint32_t>(::gettid());
}

} // namespace orvcl::sys
