#pragma once
// Reports a callback copies on its own thread, taken one at a time by a test; every wait is
// bounded and wakes on arrival.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

namespace parlane_test {

template <class Seen>
class Recorder {
public:
    void push(Seen seen)
    {
        std::lock_guard guard(lock_);
        seen_.push_back(std::move(seen));
        arrived_.notify_all();
    }
    // The next report not yet taken, within the bound.
    std::optional<Seen> next(std::chrono::milliseconds bound = std::chrono::seconds(10))
    {
        std::unique_lock guard(lock_);
        if (!arrived_.wait_for(guard, bound, [&] { return taken_ < seen_.size(); }))
            return std::nullopt;
        return seen_[taken_++];
    }
    std::size_t count()
    {
        std::lock_guard guard(lock_);
        return seen_.size();
    }
    std::size_t taken()
    {
        std::lock_guard guard(lock_);
        return taken_;
    }

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<Seen> seen_;
    std::size_t taken_ = 0;
};

} // namespace parlane_test
