#pragma once
// The callback codes of a media-side service as a benchmark waits for them: counted by code on the
// service's thread, waited for with a bound.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace bench_codes {

struct Codes {
    static void record(int code, void*, void* user)
    {
        auto* self = static_cast<Codes*>(user);
        std::lock_guard guard(self->lock);
        ++self->seen[code & 63];
        self->arrived.notify_all();
    }
    // Waits until the code has come `count` times in all, at most 10 s.
    bool wait(int code, unsigned count)
    {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, std::chrono::seconds(10), [&] { return seen[code & 63] >= count; });
    }

    std::mutex lock;
    std::condition_variable arrived;
    unsigned seen[64] = {};
};

} // namespace bench_codes
