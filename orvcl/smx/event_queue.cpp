#include "orvcl/smx/event_queue.h"

namespace orvcl::smx {

void event_queue::push(event_holder_ptr holder, priority where)
{
    {
        std::lock_guard lock(lock_);
        if (!exiting_) {
            if (where == priority::normal)
                events_.push_back(std::move(holder));
            else
                events_.insert(events_.begin() + firsts_, std::move(holder));
            if (where == priority::first)
                ++firsts_;
        }
    }
    if (holder) {
        // Nothing will run the event any more.
        holder->reject();
        return;
    }
    wake_up_.set();
}

event_holder_ptr event_queue::pop_locked()
{
    if (held_)
        return std::move(held_);
    if (events_.empty())
        return nullptr;
    event_holder_ptr front = std::move(events_.front());
    events_.pop_front();
    if (firsts_ > 0)
        --firsts_;
    return front;
}

event_holder_ptr event_queue::pop()
{
    std::lock_guard lock(lock_);
    return pop_locked();
}

bool event_queue::is_empty()
{
    std::lock_guard lock(lock_);
    return !held_ && events_.empty();
}

event_holder_ptr event_queue::next(bool& exiting)
{
    std::lock_guard lock(lock_);
    exiting = exiting_;
    return pop_locked();
}

void event_queue::exit()
{
    {
        std::lock_guard lock(lock_);
        exiting_ = true;
    }
    wake_up_.set();
}

bool event_queue::is_exiting()
{
    std::lock_guard lock(lock_);
    return exiting_;
}

void event_queue::clear()
{
    std::deque<event_holder_ptr> dropped;
    {
        std::lock_guard lock(lock_);
        if (held_)
            dropped.push_back(std::move(held_));
        for (auto& holder : events_)
            dropped.push_back(std::move(holder));
        events_.clear();
        firsts_ = 0;
    }
    for (const auto& holder : dropped)
        holder->reject();
}

} // namespace orvcl::smx
