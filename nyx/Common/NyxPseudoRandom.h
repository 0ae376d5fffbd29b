#pragma once

// The C library's pseudo-random numbers, seeded once from system noise.
class NyxPseudoRandom {
public:
    NyxPseudoRandom() = delete;
    static int rand();
};
