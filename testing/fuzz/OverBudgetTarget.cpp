// A fuzz target that spends a little more processor time on every input than its budget allows,
// whatever the machine's speed, for the check that the budget stops it.
#include <cstddef>
#include <cstdint>

#include "testing/fuzz/CostBudget.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const*, std::size_t size)
{
    if (size == 0)
        return 0;  // the untimed run that sets a target up
    double const start = fuzz_budget::threadSeconds();
    while (fuzz_budget::threadSeconds() - start <= fuzz_budget::secondsFor(size) + 0.01) {
    }
    return 0;
}
