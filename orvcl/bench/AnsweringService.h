// A bare service for benchmarks: its one state answers a synchronous request at once, with an
// int result in storage shared with the caller.
#pragma once

#include <memory>

#include "orvcl/sf/service.h"
#include "orvcl/sf/state.h"

namespace orvcl_bench {

struct ask {
    static constexpr int id = 2;
    static constexpr const char* name = "ask";
    std::shared_ptr<orvcl::sf::complete_event> completion;
    std::shared_ptr<int> result = std::make_shared<int>();
};

class answer_system : public orvcl::sf::light_system {
public:
    explicit answer_system(orvcl::smx::event_queue& queue) : light_system(queue, "bench", "bench") {}
};

class answering : public orvcl::sf::state<answer_system> {
    using base = orvcl::sf::state<answer_system>;

public:
    using reactions = base::reactions::add<ask>;
    using base::on_event;

    explicit answering(answer_system& s) : base(s, "answering") {}
    void on_event(answer_system&, const ask& request)
    {
        *request.result = 4;
        request.completion->complete(true);
    }
};

using answering_service = orvcl::sf::basic_service<answer_system, answering>;

} // namespace orvcl_bench
