// The vector coverage blend, compiled once per instruction set by Highway's
// foreach_target.h, which includes this file again for each target. Bytes
// widen to 16-bit lanes as they load; the rule's sums fit those lanes.
//
// Glyph rows are short (tens of pixels at text sizes), so the end of a row
// takes one more vector step rather than a pixel at a time: on wide vectors
// the end would otherwise be most of the row.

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

HWY_INLINE hn::Vec<D8> MixBytes(const uint8_t* HWY_RESTRICT D, hn::Vec<D16> C, hn::Vec<D16> Tv) {
    const D16 d16;
    const D8 d8;
    const auto Out = MixLanes(hn::PromoteTo(d16, hn::LoadU(d8, D)), C, Tv);
    return hn::DemoteTo(d8, hn::BitCast(hn::RebindToSigned<D16>(), Out));
}

// Each output byte depends only on its own input bytes, so a row of at least
// one vector ends with the vector that finishes at its last byte, worked out
// from the row as it was and stored after the others: the bytes it shares
// with the step before come out the same.
template <class Coverage>
HWY_INLINE void MixRow(uint8_t* HWY_RESTRICT D, int32_t Count, Coverage&& C, hn::Vec<D16> Tv) {
    const D8 d8;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d8));
    if (Count < N) {
        for (int32_t i = 0; i < Count; ++i) D[i] = MixCoveragePixel(D[i], hn::GetLane(Tv), C.Pixel(i));
        return;
    }
    const int32_t Last = Count - N;
    const auto End = MixBytes(D + Last, C.Lanes(Last), Tv);
    for (int32_t i = 0; i < Last; i += N) hn::StoreU(MixBytes(D + i, C.Lanes(i), Tv), d8, D + i);
    hn::StoreU(End, d8, D + Last);
}

struct TCoverageRow {
    const uint8_t* HWY_RESTRICT P;
    hn::Vec<D16> Lanes(int32_t i) const { return hn::PromoteTo(D16(), hn::LoadU(D8(), P + i)); }
    uint16_t Pixel(int32_t i) const { return P[i]; }
};

struct TCoverageConstant {
    uint8_t C;
    hn::Vec<D16> Lanes(int32_t) const { return hn::Set(D16(), C); }
    uint16_t Pixel(int32_t) const { return C; }
};

void MixCoverageImpl(uint8_t* HWY_RESTRICT D, int32_t Count, const uint8_t* HWY_RESTRICT Coverage, uint8_t T) {
    MixRow(D, Count, TCoverageRow{Coverage}, hn::Set(D16(), T));
}

void MixCoverageRowsImpl(uint8_t* D, ptrdiff_t DStride, const uint8_t* Coverage, ptrdiff_t CoverageStride,
                         int32_t Count, int32_t Rows, uint8_t T) {
    const auto Tv = hn::Set(D16(), T);
    for (int32_t y = 0; y < Rows; ++y) MixRow(D + y * DStride, Count, TCoverageRow{Coverage + y * CoverageStride}, Tv);
}

void MixCoverageConstantImpl(uint8_t* HWY_RESTRICT D, int32_t Count, uint8_t Coverage, uint8_t T) {
    MixRow(D, Count, TCoverageConstant{Coverage}, hn::Set(D16(), T));
}

}  // namespace HWY_NAMESPACE
}  // namespace kalvero::kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kalvero::kernels {

HWY_EXPORT(MixCoverageImpl);
HWY_EXPORT(MixCoverageConstantImpl);
HWY_EXPORT(MixCoverageRowsImpl);

void MixCoverage(uint8_t* D, int32_t Count, const uint8_t* Coverage, uint8_t T) {
    if (Count > 0) HWY_DYNAMIC_DISPATCH(MixCoverageImpl)(D, Count, Coverage, T);
}

void MixCoverageConstant(uint8_t* D, int32_t Count, uint8_t Coverage, uint8_t T) {
    if (Count > 0) HWY_DYNAMIC_DISPATCH(MixCoverageConstantImpl)(D, Count, Coverage, T);
}

void MixCoverageRows(uint8_t* D, ptrdiff_t DStride, const uint8_t* Coverage, ptrdiff_t CoverageStride,
                     int32_t Count, int32_t Rows, uint8_t T) {
    if (Count <= 0 || Rows <= 0) return;
    HWY_DYNAMIC_DISPATCH(MixCoverageRowsImpl)(D, DStride, Coverage, CoverageStride, Count, Rows, T);
}

}  // namespace kalvero::kernels
#endif  // HWY_ONCE
