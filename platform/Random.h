// The process-wide pseudo-random generator shared by spray and noise.
// A linear congruential generator on a 32-bit seed that starts at 0 and is
// never reseeded by the program: seed := seed * 134775813 + 1 (mod 2^32),
// result := (seed * n) div 2^32. So a render is reproducible from a fresh start,
// and every render continues the sequence where the previous one stopped.
#pragma once

#include <cstdint>

namespace kalvero {

// One draw in 0 .. n-1 (0 for n = 0 or 1); always advances the seed.
uint32_t Random(uint32_t n);

// The current seed; tests and batch jobs may read or reset it.
uint32_t& RandSeed();

}  // namespace kalvero
