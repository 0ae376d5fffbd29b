/*
 * Seeds std::rand on first use, then draws from it.
 */
#include "nyx/Common/NyxPseudoRandom.h"

#include <prrng.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

int NyxPseudoRandom::rand() {
    static std::atomic<int> g_isInitialized{0};
    // Only the first exchange returns 0, so seeding happens once.
    if (!g_isInitialized.exchange(1)) {
        std::uint32_t seed = 0;
        PR_GetRandomNoise(&seed, sizeof seed);
        std::srand(seed);
    }
    return std::rand();
}
