#pragma once

#include <deque>
#include <memory>
#include <mutex>

namespace resip {

// A queue of owned messages; safe to fill from one thread and drain from another.
template <class T>
class Fifo {
public:
    void add(std::unique_ptr<T> message)
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(message));
    }
    // The oldest message, or null when the queue is empty; never waits.
    std::unique_ptr<T> getNext()
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
            return nullptr;
        }
        std::unique_ptr<T> next = std::move(queue_.front());
        queue_.pop_front();
        return next;
    }
    bool messageAvailable() const
    {
        std::lock_guard lock(mutex_);
        return !queue_.empty();
    }
    size_t size() const
    {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::unique_ptr<T>> queue_;
};

} // namespace resip
