// Holds every fuzz target to the processor-time budget of CostBudget.h. Each target is linked with
// --wrap=LLVMFuzzerTestOneInput: libFuzzer's driver and the replay program call this function,
// which runs the target's own entry point and aborts, with the figures, when one input took longer
// than a reader linear in its size may. libFuzzer keeps such an input as a crash; the replay
// program names the input it was replaying.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "testing/fuzz/CostBudget.h"

extern "C" int __real_LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size);

extern "C" int __wrap_LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // What a target sets up once for the whole run (a world of services, an application object) is
    // no cost of the input that happens to come first: an empty input sets it up, untimed, as
    // libFuzzer's own first run does.
    static bool const setUp = [] {
        std::uint8_t const none = 0;
        __real_LLVMFuzzerTestOneInput(&none, 0);
        return true;
    }();
    (void)setUp;
    double const start = fuzz_budget::threadSeconds();
    int const result = __real_LLVMFuzzerTestOneInput(data, size);
    double const spent = fuzz_budget::threadSeconds() - start, budget = fuzz_budget::secondsFor(size);
    if (spent > budget) {
        std::fprintf(stderr,
                     "==fuzz budget== an input of %zu bytes took %.3f s of processor time, over its "
                     "budget of %.3f s (1 s and 2 us a byte): the reader is slower than linear in "
                     "its input's size\n",
                     size, spent, budget);
        std::abort();
    }
    return result;
}
