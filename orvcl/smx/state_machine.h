#pragma once

#include <exception>
#include <memory>
#include <type_traits>

#include "orvcl/exception.h"
#include "orvcl/smx/event_queue.h"
#include "orvcl/smx/state.h"
#include "orvlog/orvlog.h"

namespace orvcl::smx {

// An exception that escapes an event's action is logged and passed on to whoever runs the machine.
struct propagate_exception_proc {
    static void on_exception(const void* system, const std::exception& error)
    {
        orvlog_error(get_service_name(), "SM", "transition failed, system=[%p]: %s", system, error.what());
    }
};

// An event that the current state neither reacts to nor transits on is logged and dropped.
struct ignore_unexpected_events {
    static void on_unexpected(const detail::event_holder_base& event)
    {
        orvlog_status(get_service_name(), "SM", "unexpected event: %d", event.id());
    }
};

namespace detail {

template <class E>
const E& event_of(const event_holder_base& holder)
{
    return static_cast<const event_holder<E>&>(holder).event();
}

// The current state of a machine together with what it declares.
template <class System>
class inode {
public:
    virtual ~inode() = default;
    virtual bool has_transition(int id) const = 0;
    // Exits this state, then enters the target declared for the event and returns its node.
    virtual std::unique_ptr<inode> make_transition(System& system, const event_holder_base& event) = 0;
    // Runs the reaction declared for the event; false when there is none.
    virtual bool on_event(System& system, const event_holder_base& event) = 0;
};

template <class System, class State>
class node final : public inode<System> {
public:
    explicit node(System& system) : state_(std::make_unique<State>(system)) {}
    template <class E>
    node(System& system, const E& event) : state_(std::make_unique<State>(system, event)) {}

    bool has_transition(int id) const override { return has(id, typename State::transitions{}); }

    std::unique_ptr<inode<System>> make_transition(System& system, const event_holder_base& event) override
    {
        return transit(system, event, typename State::transitions{});
    }

    bool on_event(System& system, const event_holder_base& event) override
    {
        return react(system, event, typename State::reactions{});
    }

private:
    template <class... T>
    static bool has([[maybe_unused]] int id, transitions<T...>)
    {
        return ((id == T::event::id) || ...);
    }

    template <class... T>
    std::unique_ptr<inode<System>> transit([[maybe_unused]] System& system,
                                          [[maybe_unused]] const event_holder_base& event, transitions<T...>)
    {
        std::unique_ptr<inode<System>> next;
        (void)((event.id() == T::event::id && (next = enter<T>(system, event), true)) || ...);
        return next;
    }

    template <class T>
    std::unique_ptr<inode<System>> enter(System& system, const event_holder_base& event)
    {
        state_.reset(); // the exit action runs before the target's entry
        using target = typename T::target;
        return std::make_unique<node<System, target>>(system, event_of<typename T::event>(event));
    }

    template <class... E>
    bool react([[maybe_unused]] System& system, [[maybe_unused]] const event_holder_base& event, reactions<E...>)
    {
        if ((take<E>(system, event) || ...))
            return true;
        if constexpr ((std::is_same_v<E, any_event> || ...)) {
            // The catch-all sees only the id: a request that it takes is answered with failure.
            state_->on_event(system, any_event{event.id()});
            event.reject();
            return true;
        }
        return false;
    }

    // Runs the state's reaction to E when the event is one; the catch-all comes last.
    template <class E>
    bool take(System& system, const event_holder_base& event)
    {
        if constexpr (std::is_same_v<E, any_event>) {
            return false;
        } else {
            if (event.id() != E::id)
                return false;
            state_->on_event(system, event_of<E>(event));
            return true;
        }
    }

    std::unique_ptr<State> state_;
};

} // namespace detail

// A state machine over a system (its context object, not owned) and an event queue (not owned).
// One thread runs it: its own (state_machine_th::proc) or a host that calls transit().
//
// When an entry action throws, the old state is gone and the new one never existed: the machine
// then enters its start state again, so that it always has a current state to run events in.
template <class System, class Start, class ExceptionPolicy = propagate_exception_proc,
          class UnexpectedPolicy = ignore_unexpected_events>
class state_machine {
public:
    state_machine(System& system, event_queue& queue) : system_(system), queue_(queue) {}
    state_machine(const state_machine&) = delete;
    state_machine& operator=(const state_machine&) = delete;

    bool has_state() const { return current_ != nullptr; }

    void enter_start_state() { current_ = std::make_unique<detail::node<System, Start>>(system_); }

    // Runs queued events until the queue is empty (true) or closed (false).
    bool transit()
    {
        for (;;) {
            bool exiting = false;
            const event_holder_ptr event = queue_.next(exiting);
            if (exiting) {
                if (event)
                    event->reject();
                return false;
            }
            if (!event)
                return true;
            run(*event);
        }
    }

    // Leaves the current state (its exit action).
    void exit_state() { current_.reset(); }

protected:
    System& system_;
    event_queue& queue_;

private:
    void run(const detail::event_holder_base& event)
    {
        try {
            if (current_ && current_->has_transition(event.id()))
                change_state(event);
            else if (!current_ || !current_->on_event(system_, event))
                drop(event);
        } catch (const std::exception& error) {
            event.reject();
            ExceptionPolicy::on_exception(&system_, error);
            throw;
        }
    }

    void change_state(const detail::event_holder_base& event)
    {
        try {
            current_ = current_->make_transition(system_, event);
        } catch (...) {
            current_.reset();
            recover();
            throw;
        }
    }

    void recover() noexcept
    {
        try {
            enter_start_state();
        } catch (const std::exception& error) {
            // Without any state every later event is dropped as unexpected.
            ExceptionPolicy::on_exception(&system_, error);
        }
    }

    void drop(const detail::event_holder_base& event)
    {
        UnexpectedPolicy::on_unexpected(event);
        event.reject();
    }

    std::unique_ptr<detail::inode<System>> current_;
};

// A state machine with a thread procedure: enters the start state, then runs events at every
// wake-up of its queue until the queue is closed, and finally leaves its state.
template <class System, class Start, class ExceptionPolicy = propagate_exception_proc,
          class UnexpectedPolicy = ignore_unexpected_events>
class state_machine_th : public state_machine<System, Start, ExceptionPolicy, UnexpectedPolicy> {
    using base = state_machine<System, Start, ExceptionPolicy, UnexpectedPolicy>;

public:
    using base::base;

    void proc()
    {
        try {
            this->enter_start_state();
        } catch (const std::exception& error) {
            ExceptionPolicy::on_exception(&this->system_, error);
        }
        // After a failed event the rest of the queue is run without waiting for another post.
        bool pending = false;
        for (;;) {
            if (!pending)
                this->queue_.wake_up().wait(-1);
            try {
                if (!this->transit())
                    break;
                pending = false;
            } catch (const std::exception&) {
                pending = true; // logged by the policy; the machine goes on with the next event
            }
        }
        this->exit_state();
    }
};

} // namespace orvcl::smx
