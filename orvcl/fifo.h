#pragma once

#include <deque>
#include <mutex>
#include <optional>

#include "orvcl/sys/event.h"

namespace orvcl {

// A first-in, first-out list that any thread may fill and any thread may drain; a push sets an
// auto-reset event that a consumer may wait on.
template <class T>
class fifo {
public:
    void push(T value)
    {
        {
            std::lock_guard lock(lock_);
            items_.push_back(std::move(value));
        }
        ready_.set();
    }

    std::optional<T> pop()
    {
        std::lock_guard lock(lock_);
        if (items_.empty())
            return std::nullopt;
        T front = std::move(items_.front());
        items_.pop_front();
        return front;
    }

    bool empty() const
    {
        std::lock_guard lock(lock_);
        return items_.empty();
    }

    // Waits up to timeout_ms (-1: no limit) for a push.
    bool wait(int timeout_ms) { return ready_.wait(timeout_ms); }

private:
    mutable std::mutex lock_;
    std::deque<T> items_;
    sys::event ready_{false, "fifo"};
};

} // namespace orvcl
