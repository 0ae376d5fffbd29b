#include "prlsdk/prlsdk/service.h"

#include <exception>

#include "orvcl/exception.h"
#include "platform/flux_audio/flux_audio.h"

namespace prlsdk {

void event_fifo::push(std::unique_ptr<generic_event> event)
{
    {
        std::lock_guard hold(lock_);
        events_.push_back(std::move(event));
    }
    appended_.set();
}

std::unique_ptr<generic_event> event_fifo::pop()
{
    std::lock_guard hold(lock_);
    if (events_.empty())
        return nullptr;
    std::unique_ptr<generic_event> first = std::move(events_.front());
    events_.pop_front();
    return first;
}

service::audio_library::audio_library()
{
    flux_audio_init();
}

service::audio_library::~audio_library()
{
    flux_audio_free();
}

bool service::check_version(int32_t required)
{
    if (required > s_major_version)
        ORVCL_THROW_LOGGED(s_log_module, "the required service version is not supported");
    return true;
}

service::service(const prlsdk_create_info& info)
    : orvcl::sf::service(info.thread_priority), version_ok_(check_version(info.required_version)),
      system_(std::make_unique<system>(info, queue_)), machine_(*system_, queue_)
{
    if (has_thread())
        thread_ = std::make_unique<orvcl::sys::thread_functor>([this] { machine_.proc(); }, priority_);
}

service::~service()
{
    queue_.exit();
    {
        std::lock_guard hold(loop_lock_);
        loop_.reset(); // the host events not fetched go with it
    }
    thread_.reset();
    machine_.exit_state();
    system_.reset();
}

void service::start()
{
    queue_.post(fsm::event::api::start());
}

void service::stop()
{
    stopping_ = true;
    if (system_->finished())
        return; // the machine has ended: a second stop finds nothing to wait for
    queue_.post(fsm::event::api::stop(), orvcl::smx::priority::high);
    wait_final(system_.get(), -1);
}

bool service::pump_messages()
{
    if (has_thread())
        ORVCL_THROW_LOGGED(s_log_module, "invalid call to pump_messages()");
    if (!entered_) {
        entered_ = true;
        machine_.enter_start_state();
    }
    for (;;) {
        try {
            return machine_.transit();
        } catch (const std::exception&) {
            // Logged by the machine; the events queued behind the failing one run now, so that a
            // waiting request is answered.
        }
    }
}

void service::create_event_loop()
{
    {
        std::lock_guard hold(loop_lock_);
        loop_ = std::make_shared<event_fifo>();
    }
    queue_.post(fsm::event::api::register_callback(&service::static_loop_callback, this), orvcl::smx::priority::high);
}

void service::on_loop_callback(void* call, int32_t code, void* payload)
{
    auto event = std::make_unique<generic_event>(call, code, payload);
    if (const std::shared_ptr<event_fifo> loop = current_loop())
        loop->push(std::move(event));
}

void service::static_loop_callback(void* call, int32_t code, void* payload, void* user)
{
    static_cast<service*>(user)->on_loop_callback(call, code, payload);
}

std::unique_ptr<generic_event> service::get_event()
{
    const std::shared_ptr<event_fifo> loop = current_loop();
    return loop ? loop->pop() : nullptr;
}

bool service::event_loop_exist() const
{
    return current_loop() != nullptr;
}

std::shared_ptr<event_fifo> service::current_loop() const
{
    std::lock_guard hold(loop_lock_);
    return loop_;
}

} // namespace prlsdk
