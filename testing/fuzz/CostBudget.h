#pragma once
// The processor time that a reader of outside input may spend on one input: a second, and
// 2 microseconds a byte. A reader linear in its input's size stays far below it even under the
// fuzzing build's sanitizer and coverage, and with eight targets at once (the time is the
// thread's own, which a loaded machine stretches little); one that is quadratic in the input's
// items passes it at a few ten thousand of them.

#include <cstddef>
#include <ctime>

namespace fuzz_budget {

inline double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

inline double secondsFor(std::size_t size)
{
    return 1.0 + 2e-6 * double(size);
}

} // namespace fuzz_budget
