#pragma once

#include <memory>

#include "orvcl/pod.h"
#include "orvcl/sf/callback_list.h"
#include "orvcl/sf/complete_event.h"

namespace orvcl::sf::event {

// Ids 0 and 1 belong to the framework; every machine numbers its own events from 2.
struct register_callback {
    static constexpr int id = 0;
    static constexpr const char* name = "register_callback";

    std::shared_ptr<complete_event> completion;
    // Made by the registrant, who holds its address as the handle before the machine adds it.
    std::shared_ptr<callback_item> item;
};

struct unregister_callback {
    static constexpr int id = 1;
    static constexpr const char* name = "unregister_callback";

    std::shared_ptr<complete_event> completion;
    tag_service_callback_handle handle = nullptr;
};

} // namespace orvcl::sf::event
