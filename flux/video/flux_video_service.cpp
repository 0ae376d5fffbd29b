/*
 * Runs one pipeline's machine on a thread of its own or on whichever host thread pumps it, and
 * takes it down in order. A thread-local pointer marks the thread now running a machine, which
 * lets stop() refuse a wait that could not end. Requests are fired into the queue that the system
 * and the machine share.
 */
#include "flux/video/flux_video_service.h"

#include "flux/video/log.h"
#include "orvlog/orvlog.h"

namespace flux_video {
namespace {

// The pipeline whose machine the calling thread is running, if any.
thread_local const service* t_driving = nullptr;

} // namespace

class service::driving_scope {
public:
    // Saving the previous value lets scopes nest: pumping pipeline B from a callback of A puts A
    // back afterwards.
    explicit driving_scope(const service* driving) : previous_(t_driving) { t_driving = driving; }
    ~driving_scope() { t_driving = previous_; }
    driving_scope(const driving_scope&) = delete;
    driving_scope& operator=(const driving_scope&) = delete;

private:
    const service* previous_;
};

service::service(const tag_flux_video_create_info& info)
    : orvcl::sf::service(info.thread_priority), info_(checked(info)), system_(queue_, info_),
      machine_(system_, queue_)
{
    if (has_thread())
        thread_ = std::make_unique<orvcl::sys::thread_functor>(
            [this] {
                driving_scope scope(this);
                machine_.proc();
            },
            priority_);
}

const tag_flux_video_create_info& service::checked(const tag_flux_video_create_info& info)
{
    // Only the major number counts: 1 passes, 2 throws before info_ and system_ are built.
    if (info.required_major > version_major)
        FLUX_VIDEO_THROW("the required service version is not supported");
    return info;
}

service::~service()
{
    stop();
    queue_.exit();
    thread_.reset();
    machine_.exit_state();
}

bool service::pump_messages()
{
    if (has_thread())
        return !queue_.is_exiting();
    std::unique_lock hold(pump_lock_, std::try_to_lock);
    if (!hold.owns_lock())
        return !queue_.is_exiting(); // another thread is running the machine
    driving_scope scope(this);
    if (!entered_) {
        entered_ = true;
        machine_.enter_start_state();
    }
    // A request that throws does not end the pump: transit() is called again until it returns.
    for (;;) {
        try {
            return machine_.transit();
        } catch (const std::exception&) {
            // logged by the machine; the rest of the queue still runs
        }
    }
}

bool service::on_machine_thread() const
{
    return t_driving == this;
}

bool service::stop()
{
    if (stopped_.exchange(true))
        return true;
    if (on_machine_thread()) {
        // Cleared so that a later stop from another thread still does the work.
        stopped_ = false;
        orvlog_error(get_service_name(), __PRETTY_FUNCTION__, "%s", "stop on the pipeline's own thread");
        return false;
    }
    orvcl::sf::fire(*this, fsm::event::stop{}, orvcl::smx::priority::high);
    return wait_final(&system_, -1);
}

} // namespace flux_video
