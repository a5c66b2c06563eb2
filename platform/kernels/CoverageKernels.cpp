// The vector coverage blend, compiled once per instruction set by Highway's
// foreach_target.h, which includes this file again for each target. Bytes
// widen to 16-bit lanes as they load; the rule's sums fit those lanes.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/kernels/CoverageKernels.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "platform/kernels/CoverageKernels.h"

HWY_BEFORE_NAMESPACE();
namespace kalvero::kernels {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using D16 = hn::ScalableTag<uint16_t>;
using D8 = hn::Rebind<uint8_t, D16>;  // as many bytes as D16 has lanes

HWY_INLINE hn::Vec<D16> MixLanes(hn::Vec<D16> D, hn::Vec<D16> C, hn::Vec<D16> T) {
    const D16 d16;
    const auto V = hn::Add(hn::Add(hn::Mul(D, hn::Sub(hn::Set(d16, 255), C)), hn::Mul(T, C)), hn::Set(d16, 128));
    return hn::ShiftRight<8>(hn::Add(V, hn::ShiftRight<8>(V)));
}

void MixCoverageImpl(uint8_t* HWY_RESTRICT D, int32_t Count, const uint8_t* HWY_RESTRICT Coverage, uint8_t T) {
    const D16 d16;
    const D8 d8;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d16));
    const auto Tv = hn::Set(d16, T);
    int32_t i = 0;
    for (; i + N <= Count; i += N) {
        const auto Out = MixLanes(hn::PromoteTo(d16, hn::LoadU(d8, D + i)),
                                  hn::PromoteTo(d16, hn::LoadU(d8, Coverage + i)), Tv);
        hn::StoreU(hn::DemoteTo(d8, hn::BitCast(hn::RebindToSigned<D16>(), Out)), d8, D + i);
    }
    for (; i < Count; ++i) D[i] = MixCoveragePixel(D[i], T, Coverage[i]);
}

void MixCoverageConstantImpl(uint8_t* HWY_RESTRICT D, int32_t Count, uint8_t Coverage, uint8_t T) {
    const D16 d16;
    const D8 d8;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d16));
    const auto Tv = hn::Set(d16, T), Cv = hn::Set(d16, Coverage);
    int32_t i = 0;
    for (; i + N <= Count; i += N) {
        const auto Out = MixLanes(hn::PromoteTo(d16, hn::LoadU(d8, D + i)), Cv, Tv);
        hn::StoreU(hn::DemoteTo(d8, hn::BitCast(hn::RebindToSigned<D16>(), Out)), d8, D + i);
    }
    for (; i < Count; ++i) D[i] = MixCoveragePixel(D[i], T, Coverage);
}

}  // namespace HWY_NAMESPACE
}  // namespace kalvero::kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kalvero::kernels {

HWY_EXPORT(MixCoverageImpl);
HWY_EXPORT(MixCoverageConstantImpl);

void MixCoverage(uint8_t* D, int32_t Count, const uint8_t* Coverage, uint8_t T) {
    if (Count > 0) HWY_DYNAMIC_DISPATCH(MixCoverageImpl)(D, Count, Coverage, T);
}

void MixCoverageConstant(uint8_t* D, int32_t Count, uint8_t Coverage, uint8_t T) {
    if (Count > 0) HWY_DYNAMIC_DISPATCH(MixCoverageConstantImpl)(D, Count, Coverage, T);
}

}  // namespace kalvero::kernels
#endif  // HWY_ONCE
