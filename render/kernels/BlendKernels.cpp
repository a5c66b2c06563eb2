// The vector blend and noise rows, compiled once per instruction set by Highway's
// foreach_target.h, which includes this file again for each target; the
// plain entries at the end dispatch to the best one the machine has.
//
// D + floor((S - D) * w / 256) equals (D * (256 - w) + S * w) >> 8, whose
// terms stay within 16 bits for 0 <= w <= 256. A weight of 255 replaces the
// pixel, which is the same sum at w = 256, so each weight is raised by one
// where it is 255 and every pixel takes one formula: w = 0 gives D back.
// The pixels are loaded as three planes of bytes (LoadInterleaved3), each
// plane seen as 16-bit lanes whose low and high bytes (even and odd pixels)
// are mixed apart, and stored back the same way; a run of pixels whose mask
// bytes are all 0 is not touched at all. The end of a row is one more
// vector, worked out before the others (see BlendRowWith); a row narrower
// than a vector goes 16 or 8 at a time, and narrower still, through the
// reference. A colour needs no planes: its blend keeps the pixels in their
// byte order and spreads the weights instead (see its section below).

#ifndef KALVERO_BLEND_KERNELS_ONCE
#define KALVERO_BLEND_KERNELS_ONCE

#include <bit>

#include "platform/base/Random.h"
#include "render/kernels/BlendKernels.h"

namespace kalvero::kernels::detail {

// n steps of the generator as one: s becomes A * s + C.
struct TJump {
    uint32_t A = 1, C = 0;
};

inline TJump Jump(int32_t n) {
    TJump J;
    for (int32_t i = 0; i < n; ++i) J.A *= RandomMultiplier, J.C = J.C * RandomMultiplier + RandomIncrement;
    return J;
}

}  // namespace kalvero::kernels::detail

#endif  // KALVERO_BLEND_KERNELS_ONCE

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/kernels/BlendKernels.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace kalvero::kernels {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
// One lane cannot be seen as wider lanes: the reference serves.
void BlendColorRowsImpl(uint8_t* D, ptrdiff_t DStride, const uint8_t* M, ptrdiff_t MStride, int32_t N, int32_t Rows,
                        int32_t K, uint8_t B, uint8_t G, uint8_t R) {
    for (int32_t y = 0; y < Rows; ++y) scalar::BlendColorRow(D + y * DStride, M + y * MStride, N, K, B, G, R);
}
void BlendFillRowsImpl(uint8_t* D, ptrdiff_t DStride, const uint8_t* M, ptrdiff_t MStride, const uint8_t* S,
                       ptrdiff_t SStride, int32_t N, int32_t Rows, int32_t K) {
    for (int32_t y = 0; y < Rows; ++y) scalar::BlendFillRow(D + y * DStride, M + y * MStride, S + y * SStride, N, K);
}
void NoiseFillRowImpl(uint8_t* D, int32_t N, uint32_t Range, int32_t BaseB, int32_t BaseG, int32_t BaseR) {
    scalar::NoiseFillRow(D, N, Range, BaseB, BaseG, BaseR);
}
void AddNoiseRowImpl(uint8_t* D, int32_t Bytes, uint32_t Range) { scalar::AddNoiseRow(D, Bytes, Range); }
void BlendOverRowImpl(uint8_t* D, const uint8_t* M, const uint8_t* S, int32_t N, int32_t K, uint8_t R, uint8_t G,
                      uint8_t B) {
    scalar::BlendOverRow(D, M, S, N, K, R, G, B);
}
#else
// A vector of bytes seen as 16-bit lanes: the even bytes (low halves) and
// the odd bytes (high halves), each widened in place. Every helper takes the
// byte tag, so the same code runs on full vectors and on the 16-byte ones
// that take the end of a row.
template <class D8>
struct TWide {
    hn::Vec<hn::Repartition<uint16_t, D8> > Even, Odd;
};

template <class D8>
HWY_INLINE TWide<D8> Widen(D8, hn::Vec<D8> v) {
    const hn::Repartition<uint16_t, D8> d16;
    const auto u = hn::BitCast(d16, v);
    return {hn::And(u, hn::Set(d16, 0x00FF)), hn::ShiftRight<8>(u)};
}

// A plane of one constant byte, widened.
template <class D8>
HWY_INLINE TWide<D8> Splat(D8, uint8_t C) {
    const auto v = hn::Set(hn::Repartition<uint16_t, D8>(), C);
    return {v, v};
}

// The weights of widened mask bytes at factor K, 255 raised to 256.
template <class V16>
HWY_INLINE V16 Weights(V16 Mask, V16 K) {
    const V16 w = hn::ShiftRight<8>(hn::Mul(Mask, K));
    return hn::Add(w, hn::ShiftRight<8>(hn::Add(w, hn::Set(hn::DFromV<V16>(), 1))));
}

// The per-pixel weights of a vector of mask bytes at factor K, and their
// complements 256 - w.
template <class D8>
HWY_INLINE void PixelWeights(D8 d8, hn::Vec<D8> m, uint16_t K, TWide<D8>& W, TWide<D8>& Inv) {
    const hn::Repartition<uint16_t, D8> d16;
    const TWide<D8> Mw = Widen(d8, m);
    W = {Weights(Mw.Even, hn::Set(d16, K)), Weights(Mw.Odd, hn::Set(d16, K))};
    Inv = {hn::Sub(hn::Set(d16, 256), W.Even), hn::Sub(hn::Set(d16, 256), W.Odd)};
}

// The bytes of one plane mixed as (D * (256 - w) + S * w) >> 8; each sum is
// below 2^16, so the even results are its high byte shifted down and the odd
// ones its high byte in place.
template <class D8>
HWY_INLINE hn::Vec<D8> Mix(D8 d8, hn::Vec<D8> Pixels, const TWide<D8>& Source, const TWide<D8>& W,
                           const TWide<D8>& Inv) {
    const hn::Repartition<uint16_t, D8> d16;
    const TWide<D8> P = Widen(d8, Pixels);
    const auto Even = hn::Add(hn::Mul(P.Even, Inv.Even), hn::Mul(Source.Even, W.Even));
    const auto Odd = hn::Add(hn::Mul(P.Odd, Inv.Odd), hn::Mul(Source.Odd, W.Odd));
    return hn::BitCast(d8, hn::Or(hn::ShiftRight<8>(Even), hn::And(Odd, hn::Set(d16, 0xFF00))));
}

// Pixels x .. x + Lanes(d8) - 1 blended into the planes b, g, r, from the
// row as it is; false, and nothing made, when their mask bytes are all 0.
// S is nullptr for the colour Bc, Gc, Rc.
template <class D8>
HWY_INLINE bool BlendStep(D8 d8, const uint8_t* HWY_RESTRICT D, const uint8_t* HWY_RESTRICT M,
                          const uint8_t* HWY_RESTRICT S, int32_t x, uint16_t K, const TWide<D8>& Bc,
                          const TWide<D8>& Gc, const TWide<D8>& Rc, hn::Vec<D8>& b, hn::Vec<D8>& g, hn::Vec<D8>& r) {
    const auto m = hn::LoadU(d8, M + x);
    if (hn::AllTrue(d8, hn::Eq(m, hn::Zero(d8)))) return false;
    TWide<D8> W, Inv;
    PixelWeights(d8, m, K, W, Inv);
    hn::LoadInterleaved3(d8, D + 3 * x, b, g, r);
    if (S) {
        hn::Vec<D8> sb, sg, sr;
        hn::LoadInterleaved3(d8, S + 3 * x, sb, sg, sr);
        b = Mix(d8, b, Widen(d8, sb), W, Inv), g = Mix(d8, g, Widen(d8, sg), W, Inv);
        r = Mix(d8, r, Widen(d8, sr), W, Inv);
    } else {
        b = Mix(d8, b, Bc, W, Inv), g = Mix(d8, g, Gc, W, Inv), r = Mix(d8, r, Rc, W, Inv);
    }
    return true;
}

// A row of at least one vector in steps of Lanes(d8); false for a narrower
// one, left alone. Each pixel depends only on itself, so the row ends with
// the vector that finishes at its last pixel, made from the row as it was
// and stored after the others: the pixels it shares with the step before
// come out the same.
template <class D8>
HWY_INLINE bool BlendRowWith(D8 d8, uint8_t* HWY_RESTRICT D, const uint8_t* HWY_RESTRICT M,
                             const uint8_t* HWY_RESTRICT S, int32_t N, uint16_t K, uint8_t B, uint8_t G, uint8_t R) {
    const int32_t L = static_cast<int32_t>(hn::Lanes(d8));
    if (N < L) return false;
    const TWide<D8> Bc = Splat(d8, B), Gc = Splat(d8, G), Rc = Splat(d8, R);
    const int32_t Last = N - L;
    hn::Vec<D8> eb, eg, er;
    const bool End = BlendStep(d8, D, M, S, Last, K, Bc, Gc, Rc, eb, eg, er);
    for (int32_t x = 0; x < Last; x += L) {
        hn::Vec<D8> b, g, r;
        if (BlendStep(d8, D, M, S, x, K, Bc, Gc, Rc, b, g, r)) hn::StoreInterleaved3(b, g, r, d8, D + 3 * x);
    }
    if (End) hn::StoreInterleaved3(eb, eg, er, d8, D + 3 * Last);
    return true;
}

// Whole vectors, or 16 or 8 pixels at a time for the narrower rows; the
// reference takes a row narrower still, and every row at a factor over 256.
HWY_INLINE void BlendRow(uint8_t* HWY_RESTRICT D, const uint8_t* HWY_RESTRICT M, const uint8_t* HWY_RESTRICT S,
                         int32_t N, int32_t K, uint8_t B, uint8_t G, uint8_t R) {
    if (K <= 256 && (BlendRowWith(hn::ScalableTag<uint8_t>(), D, M, S, N, uint16_t(K), B, G, R) ||
                     BlendRowWith(hn::CappedTag<uint8_t, 16>(), D, M, S, N, uint16_t(K), B, G, R) ||
                     BlendRowWith(hn::CappedTag<uint8_t, 8>(), D, M, S, N, uint16_t(K), B, G, R)))
        return;
    if (S)
        scalar::BlendFillRow(D, M, S, N, K);
    else
        scalar::BlendColorRow(D, M, N, K, B, G, R);
}

// ---- The colour blend in the pixels' own byte order --------------------------
//
// A colour needs no planes: every byte of a pixel moves toward its channel of
// the colour by the pixel's weight, so the bytes are blended where they lie,
// and only the weights are spread, three bytes a pixel. Weights of at most
// 255 fit bytes: a step of Lanes pixels spreads one vector of them over three
// vectors of pixel bytes with one in-block byte lookup each (and, for two
// blocks a vector, a copy of the block the lookup reads), mixes each byte as
// (D * (256 - w) + C * w) >> 8, and takes the colour itself where w is 255.
// Vectors of 16 or 32 bytes (one or two blocks of 16) do this; byte q of the
// three lies in block q / 16, whose bytes hold pixels of weight block
// q / 48, so every block draws on a single block of weights.

template <class D8>
struct TSpread {
    hn::Vec<D8> Index[3];   // per vector of the step: the weight byte of each pixel byte
    hn::Vec<D8> Colour[3];  // the colour's channel of each pixel byte
    TWide<D8> Wide[3];      // the same, widened
};

template <class D8>
HWY_INLINE TSpread<D8> Spread(D8 d8, uint8_t B, uint8_t G, uint8_t R) {
    const size_t L = hn::Lanes(d8);
    const uint8_t Channel[3] = {B, G, R};
    TSpread<D8> S;
    HWY_ALIGN uint8_t Bytes[32];
    for (size_t k = 0; k < 3; ++k) {
        // Byte q of the step is channel q % 3 of pixel q / 3, whose weight
        // lies at q / 3 % 16 in its block.
        for (size_t i = 0; i < L; ++i) Bytes[i] = uint8_t((k * L + i) / 3 % 16);
        S.Index[k] = hn::Load(d8, Bytes);
        for (size_t i = 0; i < L; ++i) Bytes[i] = Channel[(k * L + i) % 3];
        S.Colour[k] = hn::Load(d8, Bytes);
        S.Wide[k] = Widen(d8, S.Colour[k]);
    }
    return S;
}

// The weight bytes of a step of mask bytes: the mask itself at factor 256,
// (m * K) >> 8 below.
template <class D8>
HWY_INLINE hn::Vec<D8> WeightBytes(D8 d8, hn::Vec<D8> m, uint16_t K) {
    if (K == 256) return m;
    const hn::Repartition<uint16_t, D8> d16;
    const TWide<D8> Mw = Widen(d8, m);
    const auto k = hn::Set(d16, K);
    const auto Even = hn::ShiftRight<8>(hn::Mul(Mw.Even, k)), Odd = hn::ShiftRight<8>(hn::Mul(Mw.Odd, k));
    return hn::BitCast(d8, hn::Or(Even, hn::ShiftLeft<8>(Odd)));
}

// Pixel bytes P toward Colour by the byte weights w (at most 255).
template <class D8>
HWY_INLINE hn::Vec<D8> MixBytes(D8 d8, hn::Vec<D8> P, hn::Vec<D8> w, hn::Vec<D8> Colour, const TWide<D8>& Wide) {
    const hn::Repartition<uint16_t, D8> d16;
    const TWide<D8> Pw = Widen(d8, P), Ww = Widen(d8, w);
    const auto K256 = hn::Set(d16, 256);
    const auto Even = hn::Add(hn::Mul(Pw.Even, hn::Sub(K256, Ww.Even)), hn::Mul(Wide.Even, Ww.Even));
    const auto Odd = hn::Add(hn::Mul(Pw.Odd, hn::Sub(K256, Ww.Odd)), hn::Mul(Wide.Odd, Ww.Odd));
    const auto Mixed = hn::BitCast(d8, hn::Or(hn::ShiftRight<8>(Even), hn::And(Odd, hn::Set(d16, 0xFF00))));
    return hn::IfThenElse(hn::Eq(w, hn::Set(d8, 255)), Colour, Mixed);
}

// Pixels x .. x + Lanes - 1 into the three vectors Out, from the row as it
// is; false, and nothing made, when their mask bytes are all 0.
template <class D8>
HWY_INLINE bool SpreadStep(D8 d8, const uint8_t* HWY_RESTRICT D, const uint8_t* HWY_RESTRICT M, int32_t x, uint16_t K,
                           const TSpread<D8>& S, hn::Vec<D8> (&Out)[3]) {
    const auto m = hn::LoadU(d8, M + x);
    if (hn::AllTrue(d8, hn::Eq(m, hn::Zero(d8)))) return false;
    const auto w = WeightBytes(d8, m, K);
    const size_t L = hn::Lanes(d8);
    const hn::Vec<D8> Source[3] = {L == 16 ? w : hn::ConcatLowerLower(d8, w, w), w,
                                   L == 16 ? w : hn::ConcatUpperUpper(d8, w, w)};
    for (size_t k = 0; k < 3; ++k) {
        const auto wk = hn::TableLookupBytes(Source[k], S.Index[k]);
        Out[k] = MixBytes(d8, hn::LoadU(d8, D + 3 * x + k * L), wk, S.Colour[k], S.Wide[k]);
    }
    return true;
}

// A row of at least one step, ending as BlendRowWith does; false for a
// narrower one, left alone.
template <class D8>
HWY_INLINE bool SpreadRowWith(D8 d8, uint8_t* HWY_RESTRICT D, const uint8_t* HWY_RESTRICT M, int32_t N, uint16_t K,
                              const TSpread<D8>& S) {
    const int32_t L = static_cast<int32_t>(hn::Lanes(d8));
    if (L < 16 || N < L) return false;
    const int32_t Last = N - L;
    hn::Vec<D8> End[3];
    const bool HasEnd = SpreadStep(d8, D, M, Last, K, S, End);
    for (int32_t x = 0; x < Last; x += L) {
        hn::Vec<D8> Out[3];
        if (!SpreadStep(d8, D, M, x, K, S, Out)) continue;
        for (int32_t k = 0; k < 3; ++k) hn::StoreU(Out[k], d8, D + 3 * x + k * L);
    }
    if (HasEnd)
        for (int32_t k = 0; k < 3; ++k) hn::StoreU(End[k], d8, D + 3 * Last + k * L);
    return true;
}

void BlendColorRowsImpl(uint8_t* HWY_RESTRICT D, ptrdiff_t DStride, const uint8_t* HWY_RESTRICT M, ptrdiff_t MStride,
                        int32_t N, int32_t Rows, int32_t K, uint8_t B, uint8_t G, uint8_t R) {
    using DWide = hn::CappedTag<uint8_t, 32>;
    using DNarrow = hn::CappedTag<uint8_t, 16>;
    const DWide d32;
    const DNarrow d16;
    const bool Spreads = K <= 256 && hn::Lanes(d16) == 16;
    const TSpread<DWide> Wide = Spreads ? Spread(d32, B, G, R) : TSpread<DWide>{};
    const TSpread<DNarrow> Narrow = Spreads ? Spread(d16, B, G, R) : TSpread<DNarrow>{};
    for (int32_t y = 0; y < Rows; ++y) {
        uint8_t* Row = D + y * DStride;
        const uint8_t* Mask = M + y * MStride;
        if (Spreads && (SpreadRowWith(d32, Row, Mask, N, uint16_t(K), Wide) ||
                        SpreadRowWith(d16, Row, Mask, N, uint16_t(K), Narrow)))
            continue;
        BlendRow(Row, Mask, nullptr, N, K, B, G, R);
    }
}

void BlendFillRowsImpl(uint8_t* HWY_RESTRICT D, ptrdiff_t DStride, const uint8_t* HWY_RESTRICT M, ptrdiff_t MStride,
                       const uint8_t* HWY_RESTRICT S, ptrdiff_t SStride, int32_t N, int32_t Rows, int32_t K) {
    for (int32_t y = 0; y < Rows; ++y) BlendRow(D + y * DStride, M + y * MStride, S + y * SStride, N, K, 0, 0, 0);
}

// ---- Noise -------------------------------------------------------------------

using D32 = hn::ScalableTag<uint32_t>;
using DI32 = hn::RebindToSigned<D32>;
using D8q = hn::Rebind<uint8_t, D32>;  // as many bytes as D32 has lanes
using V32 = hn::Vec<D32>;

// The most lanes a vector of this target may have, for the starting seeds.
constexpr size_t kMaxLanes32 = HWY_MAX_BYTES / 4;

// Random(Range) for the seeds S, Range < 2^16: (S * Range) >> 32 from the
// halves of S, whose products stay within 32 bits.
HWY_INLINE hn::Vec<DI32> Draw(V32 S, V32 Range) {
    const D32 d32;
    const V32 Hi = hn::ShiftRight<16>(S), Lo = hn::And(S, hn::Set(d32, 0xFFFF));
    const V32 Sum = hn::Add(hn::Mul(Hi, Range), hn::ShiftRight<16>(hn::Mul(Lo, Range)));
    return hn::BitCast(DI32(), hn::ShiftRight<16>(Sum));
}

// V clamped to 0 .. 255 and narrowed to bytes. The narrowing alone saturates
// only within 16 bits on some targets.
HWY_INLINE hn::Vec<D8q> ClampToBytes(hn::Vec<DI32> V) {
    const DI32 di32;
    return hn::DemoteTo(D8q(), hn::Min(hn::Max(V, hn::Zero(di32)), hn::Set(di32, 255)));
}

// Lane j of Lanes[c] gets the seed of draw Stride * j + c + 1 from Seed.
HWY_INLINE void StartSeeds(uint32_t Seed, int32_t L, int32_t Stride, uint32_t* Lanes) {
    for (int32_t j = 0; j < L; ++j)
        for (int32_t c = 0; c < Stride; ++c)
            Lanes[size_t(c) * kMaxLanes32 + size_t(j)] = Seed = Seed * RandomMultiplier + RandomIncrement;
}

void NoiseFillRowImpl(uint8_t* HWY_RESTRICT D, int32_t N, uint32_t Range, int32_t BaseB, int32_t BaseG, int32_t BaseR) {
    const D32 d32;
    const DI32 di32;
    const D8q d8;
    const int32_t L = static_cast<int32_t>(hn::Lanes(d32));
    uint32_t& Seed = RandSeed();
    int32_t x = 0;
    if (Range <= 0xFFFF && N >= L) {
        HWY_ALIGN uint32_t Lanes[3 * kMaxLanes32];
        StartSeeds(Seed, L, 3, Lanes);
        V32 Sr = hn::Load(d32, Lanes), Sg = hn::Load(d32, Lanes + kMaxLanes32);
        V32 Sb = hn::Load(d32, Lanes + 2 * kMaxLanes32);
        const detail::TJump J = detail::Jump(3 * L);
        const V32 A = hn::Set(d32, J.A), C = hn::Set(d32, J.C), Rv = hn::Set(d32, Range);
        const int32_t h = int32_t(Range / 2);
        const auto Br = hn::Set(di32, BaseR - h), Bg = hn::Set(di32, BaseG - h), Bb = hn::Set(di32, BaseB - h);
        for (; x + L <= N; x += L) {
            hn::StoreInterleaved3(ClampToBytes(hn::Add(Bb, Draw(Sb, Rv))), ClampToBytes(hn::Add(Bg, Draw(Sg, Rv))),
                                  ClampToBytes(hn::Add(Br, Draw(Sr, Rv))), d8, D + 3 * x);
            Sr = hn::Add(hn::Mul(Sr, A), C), Sg = hn::Add(hn::Mul(Sg, A), C), Sb = hn::Add(hn::Mul(Sb, A), C);
            Seed = Seed * J.A + J.C;
        }
    }
    scalar::NoiseFillRow(D + 3 * x, N - x, Range, BaseB, BaseG, BaseR);
}

void AddNoiseRowImpl(uint8_t* HWY_RESTRICT D, int32_t Bytes, uint32_t Range) {
    const D32 d32;
    const DI32 di32;
    const D8q d8;
    const int32_t L = static_cast<int32_t>(hn::Lanes(d32));
    uint32_t& Seed = RandSeed();
    int32_t i = 0;
    if (Range <= 0xFFFF && Bytes >= L) {
        HWY_ALIGN uint32_t Lanes[kMaxLanes32];
        StartSeeds(Seed, L, 1, Lanes);
        V32 S = hn::Load(d32, Lanes);
        const detail::TJump J = detail::Jump(L);
        const V32 A = hn::Set(d32, J.A), C = hn::Set(d32, J.C), Rv = hn::Set(d32, Range);
        const auto Half = hn::Set(di32, int32_t(Range / 2));
        for (; i + L <= Bytes; i += L) {
            const auto Old = hn::PromoteTo(di32, hn::LoadU(d8, D + i));
            hn::StoreU(ClampToBytes(hn::Add(hn::Sub(Old, Half), Draw(S, Rv))), d8, D + i);
            S = hn::Add(hn::Mul(S, A), C);
            Seed = Seed * J.A + J.C;
        }
    }
    scalar::AddNoiseRow(D + i, Bytes - i, Range);
}

// ---- Over straight alpha ----------------------------------------------------
//
// One pixel a 32-bit lane: on a little-endian machine the lane's bytes are
// R, G, B, A from the low end, taken apart by shifts and masks and put back
// the same way (elsewhere the reference serves). Every case of BlendOver is
// worked out for all lanes and the right one taken by selects; the general
// case, which divides, only when a lane needs it, in single precision.

using DO32 = hn::ScalableTag<int32_t>;
using DO8 = hn::Rebind<uint8_t, DO32>;  // as many bytes as DO32 has lanes
using DOF = hn::Rebind<float, DO32>;
using VO = hn::Vec<DO32>;
using VF = hn::Vec<DOF>;

// (Num / Sum) rounded down, Inv being 1 / Sum rounded. The sums that occur
// stay below 2^16 and the numerators below 2^24, so both and every product
// and difference below are exact as floats; Num * Inv is off by less than
// 2^-22 of itself, under 2^-14 for the quotients below 256, so its
// truncation is the floor or one either side of it, and the remainder,
// exact, tells which.
HWY_INLINE VF DivideDown(VF Num, VF Sum, VF Inv) {
    const DOF df;
    VF q = hn::Floor(hn::Mul(Num, Inv));
    const VF r = hn::NegMulAdd(q, Sum, Num);
    q = hn::IfThenElse(hn::Lt(r, hn::Zero(df)), hn::Sub(q, hn::Set(df, 1.0f)), q);
    return hn::IfThenElse(hn::Ge(r, Sum), hn::Add(q, hn::Set(df, 1.0f)), q);
}

void BlendOverRowImpl(uint8_t* HWY_RESTRICT D, const uint8_t* HWY_RESTRICT M, const uint8_t* HWY_RESTRICT S, int32_t N,
                      int32_t K, uint8_t R, uint8_t G, uint8_t B) {
    int32_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        const DO32 di;
        const DO8 d8;
        const DOF df;
        const hn::Repartition<uint8_t, DO32> dbytes;  // the lanes' bytes
        const int32_t L = static_cast<int32_t>(hn::Lanes(di));
        const VO Zero = hn::Zero(di), Full = hn::Set(di, 255), Kv = hn::Set(di, K);
        const VO Colour[3] = {hn::Set(di, R), hn::Set(di, G), hn::Set(di, B)};
        for (; x + L <= N; x += L) {
            const auto m8 = hn::LoadU(d8, M + x);
            if (hn::AllTrue(d8, hn::Eq(m8, hn::Zero(d8)))) continue;
            const VO W = hn::ShiftRight<8>(hn::Mul(hn::PromoteTo(di, m8), Kv));
            const VO Pixels = hn::BitCast(di, hn::LoadU(dbytes, D + 4 * x));
            const VO A = hn::BitCast(di, hn::ShiftRight<24>(hn::BitCast(hn::RebindToUnsigned<DO32>(), Pixels)));
            VO Source[3] = {Colour[0], Colour[1], Colour[2]};
            if (S) {
                hn::Vec<DO8> sb, sg, sr;
                hn::LoadInterleaved3(d8, S + 3 * x, sb, sg, sr);
                Source[0] = hn::PromoteTo(di, sr), Source[1] = hn::PromoteTo(di, sg);
                Source[2] = hn::PromoteTo(di, sb);
            }
            const auto Replace = hn::Gt(W, hn::Set(di, 254));
            const auto Opaque = hn::Eq(A, Full), Empty = hn::Eq(A, Zero);
            const VO Next = hn::Add(A, hn::ShiftRight<8>(hn::Mul(hn::Sub(Full, A), W)));
            // The colour itself: where the weight replaces, and on a pixel of
            // nothing once the weight moves its alpha. A weight of 0 leaves
            // every case as it is: the opaque step moves by nothing and the
            // alpha stays.
            const auto Takes = hn::Or(Replace, hn::And(Empty, hn::Gt(Next, Zero)));
            const auto Mixes = hn::Not(hn::Or(hn::Or(hn::Eq(W, Zero), Replace), hn::Or(Opaque, Empty)));
            const bool Divides = !hn::AllFalse(di, Mixes), Steps = !hn::AllFalse(di, Opaque);
            // The general case: what the pixel and the source contribute,
            // A * (256 - w) and 255 * w, and their sum (1 where a lane does
            // not divide, to keep the division defined).
            const VF Kept = hn::ConvertTo(df, hn::Mul(A, hn::Sub(hn::Set(di, 256), W)));
            const VF Added = hn::ConvertTo(df, hn::Mul(Full, W));
            const VF Sum = hn::IfThenElse(hn::RebindMask(df, Mixes), hn::Add(Kept, Added), hn::Set(df, 1.0f));
            const VF Inv = Divides ? hn::Div(hn::Set(df, 1.0f), Sum) : Sum;
            const VF Half = hn::Floor(hn::Mul(Sum, hn::Set(df, 0.5f)));
            VO Out = hn::IfThenElse(Replace, hn::Set(di, int32_t(0xFF000000u)), hn::ShiftLeft<24>(Next));
            for (int c = 0; c < 3; ++c) {
                const VO Pc = c == 0   ? hn::And(Pixels, Full)
                              : c == 1 ? hn::And(hn::ShiftRight<8>(Pixels), Full)
                                       : hn::And(hn::ShiftRight<16>(Pixels), Full);
                const VO C = Source[c];
                VO V = Pc;
                if (Steps) V = hn::IfThenElse(Opaque, hn::Add(Pc, hn::ShiftRight<8>(hn::Mul(hn::Sub(C, Pc), W))), Pc);
                if (Divides) {
                    const VF Num =
                        hn::MulAdd(hn::ConvertTo(df, Pc), Kept, hn::MulAdd(hn::ConvertTo(df, C), Added, Half));
                    V = hn::IfThenElse(Mixes, hn::ConvertTo(di, DivideDown(Num, Sum, Inv)), V);
                }
                V = hn::IfThenElse(Takes, C, V);
                Out = hn::Or(Out, c == 0 ? V : c == 1 ? hn::ShiftLeft<8>(V) : hn::ShiftLeft<16>(V));
            }
            hn::StoreU(hn::BitCast(dbytes, Out), dbytes, D + 4 * x);
        }
    }
    scalar::BlendOverRow(D + 4 * x, M + x, S ? S + 3 * x : nullptr, N - x, K, R, G, B);
}

#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace kalvero::kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kalvero::kernels {

HWY_EXPORT(BlendColorRowsImpl);
HWY_EXPORT(BlendFillRowsImpl);
HWY_EXPORT(BlendOverRowImpl);
HWY_EXPORT(NoiseFillRowImpl);
HWY_EXPORT(AddNoiseRowImpl);

void BlendColorRow(uint8_t* D, const uint8_t* M, int32_t N, int32_t K, uint8_t B, uint8_t G, uint8_t R) {
    BlendColorRows(D, 0, M, 0, N, 1, K, B, G, R);
}

void BlendFillRow(uint8_t* D, const uint8_t* M, const uint8_t* S, int32_t N, int32_t K) {
    BlendFillRows(D, 0, M, 0, S, 0, N, 1, K);
}

void BlendColorRows(uint8_t* D, ptrdiff_t DStride, const uint8_t* M, ptrdiff_t MStride, int32_t N, int32_t Rows,
                    int32_t K, uint8_t B, uint8_t G, uint8_t R) {
    if (N > 0 && Rows > 0) HWY_DYNAMIC_DISPATCH(BlendColorRowsImpl)(D, DStride, M, MStride, N, Rows, K, B, G, R);
}

void BlendFillRows(uint8_t* D, ptrdiff_t DStride, const uint8_t* M, ptrdiff_t MStride, const uint8_t* S,
                   ptrdiff_t SStride, int32_t N, int32_t Rows, int32_t K) {
    if (N > 0 && Rows > 0) HWY_DYNAMIC_DISPATCH(BlendFillRowsImpl)(D, DStride, M, MStride, S, SStride, N, Rows, K);
}

void BlendOverRow(uint8_t* D, const uint8_t* M, const uint8_t* S, int32_t N, int32_t K, uint8_t R, uint8_t G,
                  uint8_t B) {
    if (N > 0) HWY_DYNAMIC_DISPATCH(BlendOverRowImpl)(D, M, S, N, K, R, G, B);
}

void NoiseFillRow(uint8_t* D, int32_t N, uint32_t Range, int32_t BaseB, int32_t BaseG, int32_t BaseR) {
    HWY_DYNAMIC_DISPATCH(NoiseFillRowImpl)(D, N, Range, BaseB, BaseG, BaseR);
}

void AddNoiseRow(uint8_t* D, int32_t Bytes, uint32_t Range) { HWY_DYNAMIC_DISPATCH(AddNoiseRowImpl)(D, Bytes, Range); }

}  // namespace kalvero::kernels
#endif  // HWY_ONCE
