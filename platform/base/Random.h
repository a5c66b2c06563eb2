// The pseudo-random generator that spray and noise draw from.
// A linear congruential generator on a 32-bit seed:
// seed := seed * 134775813 + 1 (mod 2^32), result := (seed * n) div 2^32.
//
// The seed is per thread, so that renders on several threads draw from
// sequences of their own. The window renders on one thread, whose seed starts
// at 0 and is never reseeded: a render is reproducible from a fresh start, and
// every render continues the sequence where the previous one stopped.
// kalvero-render sets the seed before each image, so that every image of a
// batch is what a render of it alone gives.
#pragma once

#include <cstdint>

namespace kalvero {

// The generator's step, for code that draws many numbers at once and must
// leave the same sequence: n steps from seed s give A_n * s + C_n, with
// A_n = RandomMultiplier^n and C_n = A_(n-1) + ... + A_0 (times RandomIncrement).
constexpr uint32_t RandomMultiplier = 134775813u;
constexpr uint32_t RandomIncrement = 1u;

// One draw in 0 .. n-1 (0 for n = 0 or 1); always advances the seed.
uint32_t Random(uint32_t n);

// The calling thread's seed (0 when the thread starts); tests and batch jobs
// may read or reset it.
uint32_t& RandSeed();

}  // namespace kalvero
