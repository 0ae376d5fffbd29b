#pragma once

#include <memory>

#include "orvcl/pod.h"
#include "orvcl/sf/complete_event.h"

namespace orvcl::sf::event {

// Ids 0 and 1 belong to the framework; every machine numbers its own events from 2.
struct register_callback {
    static constexpr int id = 0;
    static constexpr const char* name = "register_callback";

    std::shared_ptr<complete_event> completion;
    // Receives the registration's handle; shared with the caller so that it stays valid
    // whenever the machine gets to the request.
    std::shared_ptr<tag_service_callback_handle> handle;
    tag_service_callback callback = nullptr;
    void* user = nullptr;
};

struct unregister_callback {
    static constexpr int id = 1;
    static constexpr const char* name = "unregister_callback";

    std::shared_ptr<complete_event> completion;
    tag_service_callback_handle handle = nullptr;
};

} // namespace orvcl::sf::event
