/*
 * Recursion comes from a hold count and an owner id, both guarded by inner_, which is locked only
 * while they are examined or changed; other threads wait on freed_ until the count is zero.
 */
#include "orvcl/sys/mutex.h"

namespace orvcl::sys {

mutex::mutex(const char*) {}

bool mutex::acquire(int)
{
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(inner_);
    if (holds_ > 0 && owner_ == self) {
        ++holds_;
        return true;
    }
    freed_.wait(lock, [this] { return holds_ == 0; });
    holds_ = 1;
    owner_ = self;
    return true;
}

void mutex::release()
{
    std::unique_lock lock(inner_);
    if (holds_ == 0 || owner_ != std::this_thread::get_id())
        return; // not held by the caller: nothing to give up
    if (--holds_ == 0) {
        owner_ = {};
        lock.unlock();
        freed_.notify_one();
    }
}

} // namespace orvcl::sys
