#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "orvcl/generic_handle.h"
#include "orvcl/pod.h"
#include "orvcl/sys/event.h"

namespace orvcl::sys {

// A thread that runs proc(). Derived classes wait for the thread in their own destructor, before
// the parts that proc() uses are gone. The native thread comes from a process-wide set of threads
// that wait a while for more work once theirs is done, so that threads started and ended often
// (one per call and stream) are not created anew each time.
class thread : public generic_handle {
public:
    thread();
    ~thread() override;

    // Starts the thread; the priority is accepted and not applied.
    void start(tag_pod_thread_priority priority = 0);
    // Waits for proc()'s end; false when the calling thread is the thread itself.
    bool wait(int timeout_ms = -1);

protected:
    virtual void proc() = 0;

private:
    void run();

    std::mutex start_lock_;
    bool started_ = false;
    std::atomic<std::thread::id> runner_{}; // the thread running proc(), once it has begun
    // Shared with the running thread, which may outlive this object when proc() destroys it.
    std::shared_ptr<event> completed_ = std::make_shared<event>(true, "thread-completed");
};

// A thread that runs a function object, started by its constructor and waited for by its
// destructor. The thread shares its creator's log context. The function may destroy its own
// thread_functor: the destructor then does not wait, and the thread ends on its own.
class thread_functor : public thread {
public:
    explicit thread_functor(std::function<void()> work, tag_pod_thread_priority priority = 0);
    ~thread_functor() override;

protected:
    void proc() override;

private:
    uint32_t creator_;
    // Shared with the running thread, so that the function outlives a destructor it calls itself.
    std::shared_ptr<const std::function<void()>> work_;
};

// The handle by which the log knows the calling thread.
uint32_t current_thread_log_handle();

} // namespace orvcl::sys
