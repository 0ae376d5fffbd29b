#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "orvcl/sys/event.h"

namespace orvcl::smx {

// Where a posted event goes: the back of the queue; the front; or ahead of every queued event
// but behind the earlier `first` posts, so that those run in the order posted (the framework's
// callback registrations, which a caller does not wait for, take it: what the caller posts
// afterwards, even at high priority, finds them done).
enum class priority { normal = 0, high = 1, first = 2 };

namespace detail {

// Holds one posted event. The id names the event's class within its machine.
class event_holder_base {
public:
    explicit event_holder_base(int id) : id_(id) {}
    virtual ~event_holder_base() = default;
    event_holder_base(const event_holder_base&) = delete;
    event_holder_base& operator=(const event_holder_base&) = delete;

    int id() const { return id_; }
    virtual const char* name() const = 0;
    // Called when the event is dropped without being run: a request that carries a completion
    // is completed with failure, so that a caller waiting on it returns.
    virtual void reject() const = 0;

private:
    int id_;
};

template <class E>
class event_holder final : public event_holder_base {
public:
    explicit event_holder(const E& event) : event_holder_base(E::id), event_(event) {}

    const E& event() const { return event_; }
    const char* name() const override { return E::name; }
    void reject() const override
    {
        if constexpr (requires { event_.completion->complete(false); }) {
            if (event_.completion)
                event_.completion->complete(false);
        }
    }

private:
    E event_;
};

} // namespace detail

using event_holder_ptr = std::unique_ptr<detail::event_holder_base>;

// The event queue of one machine. Any thread posts; the machine's thread takes events out.
// Once exit() is called the queue is closed: later posts are rejected at once.
class event_queue {
public:
    event_queue() = default;
    ~event_queue() { clear(); }
    event_queue(const event_queue&) = delete;
    event_queue& operator=(const event_queue&) = delete;

    // Posts a copy of the event. A class that names a `posted_as` base (a typed wrapper that the
    // machines know by its base) is held as that base, which is what their reactions read.
    template <class E>
    void post(const E& event, priority where = priority::normal)
    {
        if constexpr (requires { typename E::posted_as; })
            push(std::make_unique<detail::event_holder<typename E::posted_as>>(event), where);
        else
            push(std::make_unique<detail::event_holder<E>>(event), where);
    }

    // The next event, or none when the queue is empty.
    event_holder_ptr pop();
    bool is_empty();
    // Reports whether exit() was called, then pops.
    event_holder_ptr next(bool& exiting);
    // Closes the queue and wakes its machine.
    void exit();
    bool is_exiting();
    // Drops (and rejects) every queued event.
    void clear();

    // Set by every post and by exit(); the machine's thread waits on it.
    sys::event& wake_up() { return wake_up_; }

private:
    void push(event_holder_ptr holder, priority where);
    event_holder_ptr pop_locked();

    std::mutex lock_;
    event_holder_ptr held_;
    bool exiting_ = false;
    std::deque<event_holder_ptr> events_;
    std::size_t firsts_ = 0; // the `first` posts at the front of events_
    sys::event wake_up_{false, "queue"};
};

} // namespace orvcl::smx
