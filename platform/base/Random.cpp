/*
 * Advances the calling thread's seed and scales it to a range.
 */
#include "platform/base/Random.h"

namespace kalvero {

uint32_t& RandSeed() {
    thread_local uint32_t Seed = 0;
    return Seed;
}

uint32_t Random(uint32_t n) {
    uint32_t& Seed = RandSeed();
    Seed = Seed * RandomMultiplier + RandomIncrement;
    // For n = 10, a stepped seed of 0x80000000 gives 5.
    return static_cast<uint32_t>((static_cast<uint64_t>(Seed) * n) >> 32);
}

}  // namespace kalvero
