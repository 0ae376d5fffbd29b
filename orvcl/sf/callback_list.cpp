/*
 * Keeps callbacks in registration order and calls them with a code and data. The plain list walks
 * a copy of its items, so a callback can change the list in mid-signal. The locked list wraps it,
 * takes its mutex for each operation and counts running signals, so that changes from inside a
 * callback are refused.
 */
#include "orvcl/sf/callback_list.h"

#include <algorithm>
#include <mutex>

#include "orvcl/exception.h"

namespace orvcl {

tag_service_callback_handle st_callback_list::add(tag_service_callback callback, void* user)
{
    auto item = std::make_shared<callback_item>(callback_item{callback, user});
    // The handle is the heap object's address, which stays the same when the shared_ptr moves into
    // the list.
    const tag_service_callback_handle handle = item->handle();
    add(std::move(item));
    return handle;
}

void st_callback_list::add(std::shared_ptr<callback_item> item)
{
    items_.push_back(std::move(item));
}

void st_callback_list::remove(tag_service_callback_handle handle)
{
    std::erase_if(items_, [handle](const auto& item) {
        if (item->handle() != handle)
            return false;
        item->callback = nullptr; // a signal walking its snapshot skips it from now on
        return true;
    });
}

void st_callback_list::clear()
{
    items_.clear();
}

void st_callback_list::signal(int code, void* data)
{
    // The copy shares ownership, so an item outlives its own call even when that callback removes
    // it.
    const auto snapshot = items_;
    for (const auto& item : snapshot) {
        if (item->callback)
            item->callback(code, data, item->user);
    }
}

void callback_list::refuse_inside_signal(const char* what) const
{
    // The lock is recursive: holding it while a signal runs means being inside that signal.
    if (signal_depth_ > 0)
        ORVCL_THROW(what);
}

tag_service_callback_handle callback_list::add(tag_service_callback callback, void* user)
{
    std::lock_guard lock(lock_);
    refuse_inside_signal("add() side effect");
    return items_.add(callback, user);
}

void callback_list::add(std::shared_ptr<callback_item> item)
{
    std::lock_guard lock(lock_);
    refuse_inside_signal("add() side effect");
    items_.add(std::move(item));
}

void callback_list::remove(tag_service_callback_handle handle)
{
    std::lock_guard lock(lock_);
    refuse_inside_signal("remove() side effect");
    items_.remove(handle);
}

void callback_list::clear()
{
    std::lock_guard lock(lock_);
    refuse_inside_signal("clear() side effect");
    items_.clear();
}

void callback_list::signal(int code, void* data)
{
    std::lock_guard lock(lock_);
    // A counter, unlike a flag, lets a nested signal end without hiding the outer one; the
    // destructor restores it even when a callback throws.
    struct signal_scope {
        int& depth;
        explicit signal_scope(int& d) : depth(d) { ++depth; }
        ~signal_scope() { --depth; }
    } scope(signal_depth_);
    items_.signal(code, data);
}

} // namespace orvcl
