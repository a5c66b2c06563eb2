// The vector mask kernels, compiled once per instruction set by Highway's
// foreach_target.h, which includes this file again for each target; the
// plain entries at the end dispatch to the best one the machine has.
//
// Sixteen-bit lanes carry every sum: a reduced pixel is at most
// 7 * 255 + 2 * 127, a 5 x 5 box at most 25 * 255 and the outline's four
// differences at most 4 * 255. Bytes are widened as they are loaded (half a
// vector of bytes fills one vector of 16-bit lanes) and narrowed as they are
// stored, so a loop step covers Lanes(d16) pixels; the pixels left at the end
// of a row go one at a time through the same integer rules.

#ifndef KALVERO_MASK_KERNELS_ONCE
#define KALVERO_MASK_KERNELS_ONCE

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/kernels/MaskKernels.h"

namespace kalvero::kernels::detail {

inline int32_t Clamp(int32_t V, int32_t Lo, int32_t Hi) { return V < Lo ? Lo : (V > Hi ? Hi : V); }

inline uint8_t ReducePixel(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2) {
    const uint32_t v = r0[0] + r0[1] + (r0[2] >> 1u) + r1[0] + r1[1] + r1[2] + (r2[0] >> 1u) + r2[1] + r2[2];
    return static_cast<uint8_t>(v >> 3u);
}

inline uint8_t OutlinePixel(const uint8_t* A, const uint8_t* M, const uint8_t* B, int32_t x) {
    const int32_t Sum = std::abs(B[x] - A[x]) + std::abs(M[x + 1] - M[x - 1]) + std::abs(B[x - 1] - A[x + 1]) +
                        std::abs(B[x + 1] - A[x - 1]);
    return static_cast<uint8_t>(Sum >> 2);
}

// (S + 12) / 25 for the box sums that occur (S <= 25 * 255): the multiply by
// ceil(2^17 / 25) = 5243 and shift by 17 is exact for every dividend up to
// 6387, and S + 12 <= 6387.
constexpr uint16_t DivBy25Mul = 5243;

// D + ((Mean - D) * w >> 8) with an arithmetic shift equals
// (D * (256 - w) + Mean * w) >> 8, whose terms stay within 16 bits for
// 0 <= w <= 256; a larger w (a strength above 100) takes the reference.
inline uint8_t MixPixel(int32_t D, int32_t Mean, int32_t w) {
    return static_cast<uint8_t>(D + (((Mean - D) * w) >> 8));
}

inline int32_t BlurWeight(uint8_t Strength) { return static_cast<int32_t>(std::nearbyint(Strength * 255 / 100.0)); }

}  // namespace kalvero::kernels::detail

#endif  // KALVERO_MASK_KERNELS_ONCE

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/kernels/MaskKernels.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace kalvero::kernels {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using D16 = hn::ScalableTag<uint16_t>;
using D8 = hn::Rebind<uint8_t, D16>;  // as many bytes as D16 has lanes
using DI16 = hn::RebindToSigned<D16>;

HWY_INLINE hn::Vec<D16> LoadWide(const uint8_t* HWY_RESTRICT p) { return hn::PromoteTo(D16(), hn::LoadU(D8(), p)); }

// Values 0 .. 255 only: the narrowing saturates.
HWY_INLINE void StoreNarrow(hn::Vec<D16> v, uint8_t* HWY_RESTRICT p) {
    hn::StoreU(hn::DemoteTo(D8(), hn::BitCast(DI16(), v)), D8(), p);
}

// The reduction deinterleaves whole vectors of bytes (shuffles are its
// bottleneck, and wider loads need fewer per pixel) and widens without
// shuffles: read as 16-bit lanes, a byte vector holds the even pixels in the
// low bytes and the odd pixels in the high bytes, so a mask and a shift
// split it, and the two results, each below 256, pack back in place.
//
#if HWY_TARGET != HWY_SCALAR
// The block sums of Lanes(d8) mask pixels from x on: the even pixels' in
// Even, the odd pixels' in Odd.
template <class D8>
HWY_INLINE void BlockSums(D8 d8, const uint8_t* HWY_RESTRICT r0, const uint8_t* HWY_RESTRICT r1,
                          const uint8_t* HWY_RESTRICT r2, int32_t x, hn::Vec<hn::Repartition<uint16_t, D8>>& Even,
                          hn::Vec<hn::Repartition<uint16_t, D8>>& Odd) {
    const hn::Repartition<uint16_t, D8> d16;
    const auto Low = hn::Set(d16, 0x00FF);
    hn::Vec<D8> a0, a1, a2, b0, b1, b2, c0, c1, c2;
    hn::LoadInterleaved3(d8, r0 + 3 * x, a0, a1, a2);
    hn::LoadInterleaved3(d8, r1 + 3 * x, b0, b1, b2);
    hn::LoadInterleaved3(d8, r2 + 3 * x, c0, c1, c2);
    auto E = [&](hn::Vec<D8> v) { return hn::And(hn::BitCast(d16, v), Low); };
    auto O = [&](hn::Vec<D8> v) { return hn::ShiftRight<8>(hn::BitCast(d16, v)); };
    const auto Sum = [&](auto Part) {
        return hn::Add(hn::Add(hn::Add(hn::Add(Part(a0), Part(a1)), hn::Add(Part(b0), Part(b1))),
                               hn::Add(hn::Add(Part(b2), Part(c1)), Part(c2))),
                       hn::Add(hn::ShiftRight<1>(Part(a2)), hn::ShiftRight<1>(Part(c0))));
    };
    Even = Sum(E);
    Odd = Sum(O);
}
#endif

void ReduceImpl(const uint8_t* Work, ptrdiff_t WorkStride, int32_t Width, int32_t Height, uint8_t* Top,
                ptrdiff_t Step) {
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<uint8_t> d8;
    const hn::Repartition<uint16_t, decltype(d8)> d16;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d8));
#endif
    uint8_t* Out = Top;
    for (int32_t y = 0; y < Height; ++y, Work += 3 * WorkStride, Out += Step) {
        const uint8_t* r0 = Work;
        const uint8_t* r1 = Work + WorkStride;
        const uint8_t* r2 = Work + 2 * WorkStride;
        int32_t x = 0;
#if HWY_TARGET != HWY_SCALAR
        const auto Vector = [&](int32_t x) {
            hn::Vec<decltype(d16)> E, O;
            BlockSums(d8, r0, r1, r2, x, E, O);
            const auto Packed = hn::Or(hn::ShiftRight<3>(E), hn::ShiftLeft<5>(hn::AndNot(hn::Set(d16, 7), O)));
            hn::StoreU(hn::BitCast(d8, Packed), d8, Out + x);
        };
        for (; x + N <= Width; x += N) Vector(x);
        // The rest of a row at least a vector wide: the vector that ends at
        // its last pixel, overlapping pixels already written with the same
        // values (the output is not the input).
        if (x < Width && Width >= N) {
            Vector(Width - N);
            x = Width;
        }
#endif
        for (; x < Width; ++x) Out[x] = detail::ReducePixel(r0 + 3 * x, r1 + 3 * x, r2 + 3 * x);
    }
}

#if HWY_TARGET != HWY_SCALAR
// Adds the block sums of mask pixels x .. into Sums in steps of Lanes(d8)
// while a whole step fits; returns where it stopped. A sum cannot be added
// twice, so no step may overlap the one before.
template <class D8>
HWY_INLINE int32_t AddBlockSpan(D8 d8, const uint8_t* HWY_RESTRICT r0, const uint8_t* HWY_RESTRICT r1,
                                const uint8_t* HWY_RESTRICT r2, int32_t x, int32_t Width, uint16_t* HWY_RESTRICT Sums) {
    const hn::Repartition<uint16_t, D8> d16;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d8));
    for (; x + N <= Width; x += N) {
        hn::Vec<decltype(d16)> E, O, SE, SO;
        BlockSums(d8, r0, r1, r2, x, E, O);
        hn::LoadInterleaved2(d16, Sums + x, SE, SO);
        hn::StoreInterleaved2(hn::Add(SE, E), hn::Add(SO, O), d16, Sums + x);
    }
    return x;
}
#endif

void AddBlockSumsImpl(const uint8_t* Work, ptrdiff_t WorkStride, int32_t Width, int32_t Height, uint16_t* Sums,
                      ptrdiff_t SumStride) {
    for (int32_t y = 0; y < Height; ++y, Work += 3 * WorkStride, Sums += SumStride) {
        int32_t x = 0;
#if HWY_TARGET != HWY_SCALAR
        const uint8_t* r0 = Work;
        const uint8_t* r1 = Work + WorkStride;
        const uint8_t* r2 = Work + 2 * WorkStride;
        x = AddBlockSpan(hn::ScalableTag<uint8_t>(), r0, r1, r2, x, Width, Sums);
        x = AddBlockSpan(hn::CappedTag<uint8_t, 16>(), r0, r1, r2, x, Width, Sums);
#endif
        scalar::AddBlockSums(Work + 3 * x, WorkStride, Width - x, 1, Sums + x, SumStride);
    }
}

// Values x .. of one row in steps of Lanes(d16) while a whole step fits;
// returns where it stopped. A value cannot be added twice, so no step may
// overlap the one before.
template <class DW>
HWY_INLINE int32_t AddSumSpan(DW d16, uint16_t* HWY_RESTRICT Sums, const uint16_t* HWY_RESTRICT Add, int32_t x,
                              int32_t Width) {
    const int32_t N = static_cast<int32_t>(hn::Lanes(d16));
    for (; x + N <= Width; x += N)
        hn::StoreU(hn::Add(hn::LoadU(d16, Sums + x), hn::LoadU(d16, Add + x)), d16, Sums + x);
    return x;
}

// Glyph rows are short: whole vectors, then 8 values at a time, so a row
// of a multiple of 8 needs no value alone.
void AddSumsImpl(uint16_t* Sums, ptrdiff_t SumStride, const uint16_t* Add, ptrdiff_t AddStride, int32_t Width,
                 int32_t Height) {
    for (int32_t y = 0; y < Height; ++y, Sums += SumStride, Add += AddStride) {
        int32_t x = AddSumSpan(D16(), Sums, Add, 0, Width);
        x = AddSumSpan(hn::CappedTag<uint16_t, 8>(), Sums, Add, x, Width);
        for (; x < Width; ++x) Sums[x] = static_cast<uint16_t>(Sums[x] + Add[x]);
    }
}

// The output is not the input: a row at least a vector wide ends with the
// vector that finishes at its last value, writing some bytes twice alike.
void ShiftSumsImpl(const uint16_t* Sums, ptrdiff_t SumStride, int32_t Width, int32_t Height, uint8_t* Top,
                   ptrdiff_t Step) {
    const D16 d16;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d16));
    const auto Low = hn::Set(d16, 0x00FF);
    const auto Shifted = [&](const uint16_t* p) { return hn::And(hn::ShiftRight<3>(hn::LoadU(d16, p)), Low); };
    for (int32_t y = 0; y < Height; ++y, Sums += SumStride, Top += Step) {
        int32_t x = 0;
        for (; x + N <= Width; x += N) StoreNarrow(Shifted(Sums + x), Top + x);
        if (x < Width && Width >= N) {
            StoreNarrow(Shifted(Sums + Width - N), Top + Width - N);
            x = Width;
        }
        for (; x < Width; ++x) Top[x] = static_cast<uint8_t>(Sums[x] >> 3u);
    }
}

// The sums of five rows into Sum[0 .. Width - 1].
HWY_INLINE void ColumnSums(const uint8_t* const R[5], int32_t Width, uint16_t* HWY_RESTRICT Sum) {
    const D16 d16;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d16));
    int32_t x = 0;
    for (; x + N <= Width; x += N) {
        const auto s = hn::Add(
            hn::Add(hn::Add(LoadWide(R[0] + x), LoadWide(R[1] + x)), hn::Add(LoadWide(R[2] + x), LoadWide(R[3] + x))),
            LoadWide(R[4] + x));
        hn::StoreU(s, d16, Sum + x);
    }
    for (; x < Width; ++x) Sum[x] = uint16_t(R[0][x] + R[1][x] + R[2][x] + R[3][x] + R[4][x]);
}

// Out[x] mixed with the mean of the box whose column sums are
// Col[x - 2 .. x + 2]; Col has two clamped copies of the edge sums before
// index 0 and after index Width - 1.
HWY_INLINE void MeanMix(const uint16_t* HWY_RESTRICT Col, int32_t Width, int32_t w, uint8_t* HWY_RESTRICT Out) {
    const D16 d16;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d16));
    const auto Twelve = hn::Set(d16, 12);
    const auto Mul = hn::Set(d16, detail::DivBy25Mul);
    const auto WMean = hn::Set(d16, uint16_t(w));
    const auto WOld = hn::Set(d16, uint16_t(256 - w));
    int32_t x = 0;
    for (; x + N <= Width; x += N) {
        const uint16_t* c = Col + x - 2;
        const auto S = hn::Add(hn::Add(hn::Add(hn::LoadU(d16, c), hn::LoadU(d16, c + 1)),
                                       hn::Add(hn::LoadU(d16, c + 2), hn::LoadU(d16, c + 3))),
                               hn::Add(hn::LoadU(d16, c + 4), Twelve));
        const auto Mean = hn::ShiftRight<1>(hn::MulHigh(S, Mul));
        if (w == 255) {
            StoreNarrow(Mean, Out + x);
        } else {
            const auto Old = LoadWide(Out + x);
            StoreNarrow(hn::ShiftRight<8>(hn::Add(hn::Mul(Old, WOld), hn::Mul(Mean, WMean))), Out + x);
        }
    }
    for (; x < Width; ++x) {
        const uint16_t* c = Col + x - 2;
        const int32_t Mean = (c[0] + c[1] + c[2] + c[3] + c[4] + 12) / 25;
        Out[x] = w == 255 ? uint8_t(Mean) : detail::MixPixel(Out[x], Mean, w);
    }
}

// Row y is written in place once its old bytes are saved in a ring of three
// rows: the boxes of the rows below still need rows y - 2 .. y as they were,
// and the rows under y are not written yet.
void BoxBlurImpl(uint8_t* Top, ptrdiff_t Step, int32_t Width, int32_t Height, uint8_t Strength) {
    if (Width <= 0 || Height <= 0) return;
    const int32_t w = detail::BlurWeight(Strength);
    if (w > 256) {
        scalar::BoxBlur(Top, Step, Width, Height, Strength);
        return;
    }
    const size_t W = size_t(Width);
    std::vector<uint8_t> Ring(3 * W);
    std::vector<uint16_t> Col(W + 4);
    uint16_t* Sum = Col.data() + 2;
    for (int32_t y = 0; y < Height; ++y) {
        uint8_t* Out = Top + y * Step;
        std::memcpy(Ring.data() + size_t(y % 3) * W, Out, W);
        const uint8_t* R[5];
        for (int32_t k = 0; k < 5; ++k) {
            const int32_t r = detail::Clamp(y + k - 2, 0, Height - 1);
            R[k] = r <= y ? Ring.data() + size_t(r % 3) * W : Top + r * Step;
        }
        ColumnSums(R, Width, Sum);
        Col[0] = Col[1] = Sum[0];
        Col[W + 2] = Col[W + 3] = Sum[W - 1];
        MeanMix(Sum, Width, w, Out);
    }
}

// One inner row: Out[1 .. Width - 2] from the old rows above (A), at (M) and
// below (B). Out must not overlap them.
HWY_INLINE void OutlineRow(const uint8_t* HWY_RESTRICT A, const uint8_t* HWY_RESTRICT M, const uint8_t* HWY_RESTRICT B,
                           int32_t Width, uint8_t* HWY_RESTRICT Out) {
    const D8 d8;
    const D16 d16;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d16));
    auto AbsDiff = [&](const uint8_t* P, const uint8_t* Q) {
        const auto p = hn::LoadU(d8, P), q = hn::LoadU(d8, Q);
        return hn::PromoteTo(d16, hn::Sub(hn::Max(p, q), hn::Min(p, q)));
    };
    int32_t x = 1;
    for (; x + N <= Width - 1; x += N) {
        const auto Sum = hn::Add(hn::Add(AbsDiff(B + x, A + x), AbsDiff(M + x + 1, M + x - 1)),
                                 hn::Add(AbsDiff(B + x - 1, A + x + 1), AbsDiff(B + x + 1, A + x - 1)));
        StoreNarrow(hn::ShiftRight<2>(Sum), Out + x);
    }
    for (; x <= Width - 2; ++x) Out[x] = detail::OutlinePixel(A, M, B, x);
}

// Rows 1 .. Height - 2 are written in place; the old bytes of the row being
// written and of the one above are kept in two saved rows.
void OutlineImpl(uint8_t* Top, ptrdiff_t Step, int32_t Width, int32_t Height) {
    if (Width < 3 || Height < 3) return;
    const size_t W = size_t(Width);
    std::vector<uint8_t> Saved(2 * W);
    for (int32_t y = 1; y <= Height - 2; ++y) {
        uint8_t* Out = Top + y * Step;
        uint8_t* M = Saved.data() + size_t(y & 1) * W;
        std::memcpy(M, Out, W);
        const uint8_t* A = y == 1 ? Top : Saved.data() + size_t((y - 1) & 1) * W;
        OutlineRow(A, M, Out + Step, Width, Out);
    }
}

int64_t TargetImpl() { return HWY_TARGET; }

}  // namespace HWY_NAMESPACE
}  // namespace kalvero::kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kalvero::kernels {

HWY_EXPORT(ReduceImpl);
HWY_EXPORT(AddBlockSumsImpl);
HWY_EXPORT(AddSumsImpl);
HWY_EXPORT(ShiftSumsImpl);
HWY_EXPORT(BoxBlurImpl);
HWY_EXPORT(OutlineImpl);
HWY_EXPORT(TargetImpl);

void Reduce(const uint8_t* Work, ptrdiff_t WorkStride, int32_t Width, int32_t Height, uint8_t* Top, ptrdiff_t Step) {
    HWY_DYNAMIC_DISPATCH(ReduceImpl)(Work, WorkStride, Width, Height, Top, Step);
}

void AddBlockSums(const uint8_t* Work, ptrdiff_t WorkStride, int32_t Width, int32_t Height, uint16_t* Sums,
                  ptrdiff_t SumStride) {
    HWY_DYNAMIC_DISPATCH(AddBlockSumsImpl)(Work, WorkStride, Width, Height, Sums, SumStride);
}

void AddSums(uint16_t* Sums, ptrdiff_t SumStride, const uint16_t* Add, ptrdiff_t AddStride, int32_t Width,
             int32_t Height) {
    HWY_DYNAMIC_DISPATCH(AddSumsImpl)(Sums, SumStride, Add, AddStride, Width, Height);
}

void ShiftSums(const uint16_t* Sums, ptrdiff_t SumStride, int32_t Width, int32_t Height, uint8_t* Top, ptrdiff_t Step) {
    HWY_DYNAMIC_DISPATCH(ShiftSumsImpl)(Sums, SumStride, Width, Height, Top, Step);
}

void BoxBlur(uint8_t* Top, ptrdiff_t Step, int32_t Width, int32_t Height, uint8_t Strength) {
    HWY_DYNAMIC_DISPATCH(BoxBlurImpl)(Top, Step, Width, Height, Strength);
}

void Outline(uint8_t* Top, ptrdiff_t Step, int32_t Width, int32_t Height) {
    HWY_DYNAMIC_DISPATCH(OutlineImpl)(Top, Step, Width, Height);
}

int64_t ActiveTarget() { return HWY_DYNAMIC_DISPATCH(TargetImpl)(); }

const char* ActiveTargetName() { return hwy::TargetName(ActiveTarget()); }

}  // namespace kalvero::kernels
#endif  // HWY_ONCE
