// The vector coverage blend, compiled once per instruction set by Highway's
// foreach_target.h, which includes this file again for each target. Bytes
// widen to 16-bit lanes as they load; the rule's sums fit those lanes.
//
// Glyph rows are short (tens of pixels at text sizes), so the end of a row
// takes one more vector step rather than a pixel at a time: on wide vectors
// the end would otherwise be most of the row.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/kernels/CoverageKernels.cpp"
#include "platform/kernels/CoverageKernels.h"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace kalvero::kernels {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using D16 = hn::ScalableTag<uint16_t>;
// Eight lanes (a 128-bit vector, or fewer on targets without one) for the
// rows narrower than a full vector: narrow glyphs such as "l" or "i".
using D16Short = hn::CappedTag<uint16_t, 8>;

// The rule on the pixels of one vector of 16-bit lanes; T in every lane.
template <class DW>
HWY_INLINE hn::Vec<DW> MixLanes(DW dw, hn::Vec<DW> D, hn::Vec<DW> C, uint8_t T) {
    const auto V =
        hn::Add(hn::Add(hn::Mul(D, hn::Sub(hn::Set(dw, 255), C)), hn::Mul(hn::Set(dw, T), C)), hn::Set(dw, 128));
    return hn::ShiftRight<8>(hn::Add(V, hn::ShiftRight<8>(V)));
}

// The coverage of a step: a row of bytes, or one value for all.
struct TCoverageRow {
    const uint8_t* HWY_RESTRICT P;
    template <class DW>
    hn::Vec<DW> Lanes(DW dw, int32_t i) const {
        return hn::PromoteTo(dw, hn::LoadU(hn::Rebind<uint8_t, DW>(), P + i));
    }
    uint16_t Pixel(int32_t i) const { return P[i]; }
};

struct TCoverageConstant {
    uint8_t C;
    template <class DW>
    hn::Vec<DW> Lanes(DW dw, int32_t) const {
        return hn::Set(dw, C);
    }
    uint16_t Pixel(int32_t) const { return C; }
};

template <class DW, class Coverage>
HWY_INLINE hn::Vec<hn::Rebind<uint8_t, DW>> MixBytes(DW dw, const uint8_t* HWY_RESTRICT D, const Coverage& C, int32_t i,
                                                     uint8_t T) {
    const hn::Rebind<uint8_t, DW> d8;
    const auto Out = MixLanes(dw, hn::PromoteTo(dw, hn::LoadU(d8, D + i)), C.Lanes(dw, i), T);
    return hn::DemoteTo(d8, hn::BitCast(hn::RebindToSigned<DW>(), Out));
}

// Each output byte depends only on its own input bytes, so a row of at least
// one vector ends with the vector that finishes at its last byte, worked out
// from the row as it was and stored after the others: the bytes it shares
// with the step before come out the same. Returns false for a row narrower
// than one vector, which it leaves alone.
template <class DW, class Coverage>
HWY_INLINE bool MixRowWith(DW dw, uint8_t* HWY_RESTRICT D, int32_t Count, const Coverage& C, uint8_t T) {
    const hn::Rebind<uint8_t, DW> d8;
    const int32_t N = static_cast<int32_t>(hn::Lanes(dw));
    if (Count < N) return false;
    const int32_t Last = Count - N;
    const auto End = MixBytes(dw, D, C, Last, T);
    for (int32_t i = 0; i < Last; i += N) hn::StoreU(MixBytes(dw, D, C, i, T), d8, D + i);
    hn::StoreU(End, d8, D + Last);
    return true;
}

template <class Coverage>
HWY_INLINE void MixRow(uint8_t* HWY_RESTRICT D, int32_t Count, const Coverage& C, uint8_t T) {
    if (MixRowWith(D16(), D, Count, C, T) || MixRowWith(D16Short(), D, Count, C, T)) return;
    for (int32_t i = 0; i < Count; ++i) D[i] = MixCoveragePixel(D[i], T, C.Pixel(i));
}

void MixCoverageRowsImpl(uint8_t* D, ptrdiff_t DStride, const uint8_t* Coverage, ptrdiff_t CoverageStride,
                         int32_t Count, int32_t Rows, uint8_t T) {
    for (int32_t y = 0; y < Rows; ++y) MixRow(D + y * DStride, Count, TCoverageRow{Coverage + y * CoverageStride}, T);
}

void MixCoverageConstantImpl(uint8_t* HWY_RESTRICT D, int32_t Count, uint8_t Coverage, uint8_t T) {
    MixRow(D, Count, TCoverageConstant{Coverage}, T);
}

}  // namespace HWY_NAMESPACE
}  // namespace kalvero::kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kalvero::kernels {

HWY_EXPORT(MixCoverageConstantImpl);
HWY_EXPORT(MixCoverageRowsImpl);

void MixCoverageConstant(uint8_t* D, int32_t Count, uint8_t Coverage, uint8_t T) {
    if (Count > 0) HWY_DYNAMIC_DISPATCH(MixCoverageConstantImpl)(D, Count, Coverage, T);
}

void MixCoverageRows(uint8_t* D, ptrdiff_t DStride, const uint8_t* Coverage, ptrdiff_t CoverageStride, int32_t Count,
                     int32_t Rows, uint8_t T) {
    if (Count <= 0 || Rows <= 0) return;
    HWY_DYNAMIC_DISPATCH(MixCoverageRowsImpl)(D, DStride, Coverage, CoverageStride, Count, Rows, T);
}

}  // namespace kalvero::kernels
#endif  // HWY_ONCE
