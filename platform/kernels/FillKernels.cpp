// The vector fill, compiled once per instruction set by Highway's
// foreach_target.h, which includes this file again for each target.
//
// Byte i of a fill is pixel byte i % 3, so a vector stored at byte i holds
// the pattern from phase i % 3, and three vectors a step (3 * Lanes bytes)
// come back to phase 0: the three are loaded once from a few pattern bytes
// and stored over and over, without a shuffle. Storing the same bytes twice
// does no harm, so the end of a run takes the vector that ends at its last
// byte, whatever it overlaps. A grey fill is the C library's memset.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/kernels/FillKernels.cpp"
#include "platform/kernels/FillKernels.h"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace kalvero::kernels {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

void FillPixels24Impl(uint8_t* HWY_RESTRICT P, int64_t Count, uint8_t B, uint8_t G, uint8_t R) {
    const hn::ScalableTag<uint8_t> d8;
    const int64_t L = static_cast<int64_t>(hn::Lanes(d8));
    const int64_t Bytes = Count * 3;
    // The pattern from each phase: Pattern + k starts at phase k.
    HWY_ALIGN uint8_t Pattern[HWY_MAX_BYTES + 3];
    for (int64_t i = 0; i < L + 3; ++i) Pattern[i] = i % 3 == 0 ? B : i % 3 == 1 ? G : R;
    if (Bytes < L) {
        for (int64_t i = 0; i < Bytes; ++i) P[i] = Pattern[i];
        return;
    }
    const auto Phase = [&](int64_t i) { return hn::LoadU(d8, Pattern + i % 3); };
    const auto V0 = Phase(0), V1 = Phase(L), V2 = Phase(2 * L);
    int64_t i = 0;
    for (; i + 3 * L <= Bytes; i += 3 * L) {
        hn::StoreU(V0, d8, P + i);
        hn::StoreU(V1, d8, P + i + L);
        hn::StoreU(V2, d8, P + i + 2 * L);
    }
    for (; i + L <= Bytes; i += L) hn::StoreU(Phase(i), d8, P + i);
    if (i < Bytes) hn::StoreU(Phase(Bytes - L), d8, P + Bytes - L);
}

}  // namespace HWY_NAMESPACE
}  // namespace kalvero::kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <cstring>

namespace kalvero::kernels {

HWY_EXPORT(FillPixels24Impl);

void FillPixels24(uint8_t* P, int64_t Count, uint8_t B, uint8_t G, uint8_t R) {
    if (Count <= 0) return;
    // A grey is one byte over and over: the C library's fill, which on
    // large blocks writes whole cache lines without reading them first.
    if (B == G && G == R)
        std::memset(P, B, size_t(Count) * 3);
    else
        HWY_DYNAMIC_DISPATCH(FillPixels24Impl)(P, Count, B, G, R);
}

}  // namespace kalvero::kernels
#endif  // HWY_ONCE
