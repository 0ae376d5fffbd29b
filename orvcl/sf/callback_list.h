#pragma once

#include <memory>
#include <vector>

#include "orvcl/pod.h"
#include "orvcl/sys/mutex.h"

namespace orvcl {

// One registered callback with its user pointer; its address is the registration's handle.
struct callback_item {
    tag_service_callback callback;
    void* user;

    tag_service_callback_handle handle() const
    {
        return reinterpret_cast<tag_service_callback_handle>(const_cast<callback_item*>(this));
    }
};

// Callbacks without a lock: add, remove and signal run on the machine's thread only.
class st_callback_list {
public:
    tag_service_callback_handle add(tag_service_callback callback, void* user);
    void add(std::shared_ptr<callback_item> item);
    // An unknown handle changes nothing.
    void remove(tag_service_callback_handle handle);
    void clear();
    // Calls every callback in registration order. A callback may add or remove callbacks;
    // the walk covers the callbacks registered when it began, less those removed since.
    void signal(int code, void* data);

private:
    std::vector<std::shared_ptr<callback_item>> items_;
};

// Callbacks that several threads may signal: every operation holds the list's mutex, and a
// callback may not change the list it is called from (orvcl::exception "add() side effect",
// "remove() side effect", "clear() side effect"). Other threads wait until the signal is over.
class callback_list {
public:
    tag_service_callback_handle add(tag_service_callback callback, void* user);
    void add(std::shared_ptr<callback_item> item);
    void remove(tag_service_callback_handle handle);
    void clear();
    void signal(int code, void* data);

private:
    void refuse_inside_signal(const char* what) const;

    st_callback_list items_;
    sys::mutex lock_{"callback_list"};
    int signal_depth_ = 0; // signals running on the thread that holds the lock
};

} // namespace orvcl
