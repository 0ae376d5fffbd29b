#pragma once

#include <functional>
#include <mutex>
#include <thread>

#include "orvcl/pod.h"
#include "orvcl/sys/event.h"

namespace orvcl::sys {

// A native thread that runs proc(). Derived classes wait for the thread in their own destructor,
// before the parts that proc() uses are gone.
class thread {
public:
    thread();
    virtual ~thread();
    thread(const thread&) = delete;
    thread& operator=(const thread&) = delete;

    // Starts the thread; the priority is accepted and not applied.
    void start(tag_pod_thread_priority priority = 0);
    // Waits for the thread's end; false when the calling thread is the thread itself.
    bool wait(int timeout_ms = -1);

protected:
    virtual void proc() = 0;

private:
    void run();

    std::thread native_;
    std::mutex join_lock_;
    bool started_ = false;
    event completed_{true, "thread-timer"};
};

// A thread that runs a function object, started by its constructor and waited for by its
// destructor. The thread shares its creator's log context.
class thread_functor : public thread {
public:
    explicit thread_functor(std::function<void()> work, tag_pod_thread_priority priority = 0);
    ~thread_functor() override;

protected:
    void proc() override;

private:
    uint32_t creator_;
    std::function<void()> work_;
};

// The handle by which the log knows the calling thread.
uint32_t current_thread_log_handle();

} // namespace orvcl::sys
