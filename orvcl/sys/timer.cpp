#include "orvcl/sys/timer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "orvcl/exception.h"
#include "orvlog/orvlog.h"

namespace orvcl::sys {

struct timer::entry {
    using schedule = std::multimap<clock::duration, std::shared_ptr<entry>>;

    callback call;
    void* argument;
    int period_ms;
    bool repeat;
    schedule::iterator place; // valid while pending
    bool pending = false;
    bool running = false;
    bool cancelled = false;
};

namespace {

// The one thread that calls every timer back when it falls due.
class scheduler {
public:
    // Never destroyed: timers may end while the process exits.
    static scheduler& shared()
    {
        static scheduler* const one = new scheduler;
        return *one;
    }

    void add(const std::shared_ptr<timer::entry>& entry, clock::duration due)
    {
        std::lock_guard guard(lock_);
        place(entry, due);
    }

    // Takes the entry out of the schedule and waits for its running call, unless that is the
    // caller itself.
    void cancel(const std::shared_ptr<timer::entry>& entry)
    {
        std::unique_lock guard(lock_);
        entry->cancelled = true;
        if (entry->pending) {
            schedule_.erase(entry->place);
            entry->pending = false;
        }
        if (std::this_thread::get_id() != worker_)
            finished_.wait(guard, [&] { return !entry->running; });
    }

private:
    scheduler() { std::thread([this] { run(); }).detach(); }

    void place(const std::shared_ptr<timer::entry>& entry, clock::duration due)
    {
        entry->place = schedule_.emplace(due, entry);
        entry->pending = true;
        if (entry->place == schedule_.begin())
            changed_.notify_one();
    }

    void run()
    {
        std::unique_lock guard(lock_);
        worker_ = std::this_thread::get_id();
        for (;;) {
            if (schedule_.empty()) {
                changed_.wait(guard);
                continue;
            }
            const clock& time = interval_clock();
            const clock::duration now = time.now();
            const auto first = schedule_.begin();
            if (first->first > now) {
                changed_.wait_for(guard, time.wait_slice(first->first - now));
                continue;
            }
            const std::shared_ptr<timer::entry> entry = first->second;
            schedule_.erase(first);
            entry->pending = false;
            entry->running = true;
            guard.unlock();
            call(*entry);
            guard.lock();
            entry->running = false;
            if (entry->repeat && !entry->cancelled)
                place(entry, interval_clock().now() + std::chrono::milliseconds(entry->period_ms));
            finished_.notify_all();
        }
    }

    static void call(const timer::entry& entry)
    {
        try {
            entry.call(entry.argument);
        } catch (const std::exception& e) {
            orvlog_error(get_service_name(), __PRETTY_FUNCTION__, "timer callback failed: %s", e.what());
        } catch (...) {
            orvlog_error(get_service_name(), __PRETTY_FUNCTION__, "timer callback failed: unknown exception");
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;  // the earliest due time moved
    std::condition_variable finished_; // a call returned
    timer::entry::schedule schedule_;
    std::thread::id worker_;
};

} // namespace

timer::timer(int period_ms, callback call, void* argument, bool repeat)
    : entry_(std::make_shared<entry>(entry{call, argument, period_ms, repeat, {}}))
{
    // The first period counts from now, not from when the calling thread gets to it.
    if (period_ms >= 0)
        scheduler::shared().add(entry_, interval_clock().now() + std::chrono::milliseconds(period_ms));
}

timer::~timer() { scheduler::shared().cancel(entry_); }

} // namespace orvcl::sys
