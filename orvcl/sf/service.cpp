#include "orvcl/sf/service.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

#include "orvcl/exception.h"
#include "orvcl/sys/clock.h"

namespace orvcl::sf {
namespace {

// Every live service, so that a handle is checked before anything behind it is read.
class service_registry {
public:
    void add(service* s)
    {
        std::lock_guard lock(lock_);
        live_.insert(s);
    }
    void remove(service* s)
    {
        std::lock_guard lock(lock_);
        live_.erase(s);
        removals_.fetch_add(1, std::memory_order_release);
    }
    // A thread that checks the same service again, with no service ended since, is answered
    // from its own memory of the last check, without the lock.
    bool contains(service* s)
    {
        thread_local service* last_found = nullptr;
        thread_local std::uint64_t removals_seen = 0;
        const std::uint64_t removals = removals_.load(std::memory_order_acquire);
        if (s != nullptr && s == last_found && removals == removals_seen)
            return true;
        std::shared_lock lock(lock_);
        if (live_.count(s) == 0)
            return false;
        last_found = s;
        removals_seen = removals;
        return true;
    }

private:
    std::shared_mutex lock_;
    std::unordered_set<service*> live_;
    std::atomic<std::uint64_t> removals_{0};
};

service_registry& registry()
{
    static service_registry instance;
    return instance;
}

} // namespace

service::service(tag_pod_thread_priority priority) : priority_(priority)
{
    registry().add(this);
}

service::~service()
{
    registry().remove(this);
    signature_ = 0;
    queue_.clear();
}

smx::event_queue& service::get_queue()
{
    if (signature_ != live_signature)
        orvlog_error(get_service_name(), "orvcl::smx::event_queue& orvcl::sf::service::get_queue()", "%s",
                     "the service is corrupted");
    return queue_;
}

service* service::live(tag_service_handle handle)
{
    auto* candidate = reinterpret_cast<service*>(handle);
    if (candidate == nullptr || !registry().contains(candidate) || candidate->signature_ != live_signature)
        return nullptr;
    return candidate;
}

void service::report_corrupted()
{
    orvlog_error(get_service_name(), "orvcl::sf::service* orvcl::sf::service::from_handle(tag_service_handle)", "%s",
                 "the service is corrupted");
}

bool service::wait_final(isystem* system, int timeout_ms)
{
    return system == nullptr || wait_for(system->final_event(), timeout_ms);
}

bool service::wait_for(sys::event& event, int timeout_ms)
{
    if (has_thread())
        return event.wait(timeout_ms);
    // Pumped, the machine runs only here: between passes the wait is for a post to the queue or
    // for the event itself (another thread may set it), whichever comes first.
    sys::event woken{false, "pumped_wait"};
    const sys::scoped_forward posted(queue_.wake_up(), woken), signalled(event, woken);
    const sys::clock& time = sys::interval_clock();
    const auto deadline = time.now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (!pump_messages())
            return event.wait(0); // the machine has ended; it may have set the event on its way
        if (event.wait(0))
            return true;
        if (timeout_ms < 0)
            woken.wait(-1);
        else if (!woken.wait_until(deadline))
            return event.wait(0);
    }
}

tag_service_callback_handle register_callback(service& target, tag_service_callback callback, void* user)
{
    if (target.get_queue().is_exiting())
        return nullptr;
    event::register_callback request;
    request.item = std::make_shared<callback_item>(callback_item{callback, user});
    const tag_service_callback_handle handle = request.item->handle();
    isystem* system = target.callback_system();
    if (system != nullptr && system->signalled_from_any_thread())
        system->add_cb(request.item);
    else
        fire(target, request, smx::priority::first);
    if (!target.has_thread())
        target.pump_messages(); // a pumped machine gets going as it would for any request
    return handle;
}

bool unregister_callback(service& target, tag_service_callback_handle handle)
{
    event::unregister_callback request;
    request.handle = handle;
    return fire_and_wait(target, request, smx::priority::high);
}

} // namespace orvcl::sf
