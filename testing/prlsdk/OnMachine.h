#pragma once
// Work run on a service machine's own thread, between two of its events.
#include "orvcl/smx/event_queue.h"

#include <functional>
#include <memory>
#include <utility>

// An event that no state of the machine takes: the machine drops it and, as for every request it
// drops, completes it, which runs the body on the machine's thread.
struct OnMachine {
    static constexpr int id = 0x7fff0101;
    static constexpr const char* name = "test::on_machine";
    struct Body {
        std::function<void()> run;
        void complete(bool) const { run(); }
    };
    std::shared_ptr<Body> completion;

    static void post(orvcl::smx::event_queue& queue, std::function<void()> run)
    {
        queue.post(OnMachine{std::make_shared<Body>(Body{std::move(run)})});
    }
};
