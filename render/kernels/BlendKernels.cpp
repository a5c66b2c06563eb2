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
// bytes are all 0 is not touched at all. The pixels left at the end of a row
// go 16, then 8 at a time while they can, the last few through the
// reference: a blend cannot run over pixels twice, so no vector may overlap
// the one before it.

#ifndef KALVERO_BLEND_KERNELS_ONCE
#define KALVERO_BLEND_KERNELS_ONCE

#include "render/kernels/BlendKernels.h"
#include "platform/base/Random.h"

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
void BlendColorRowImpl(uint8_t* D, const uint8_t* M, int32_t N, int32_t K, uint8_t B, uint8_t G, uint8_t R) {
    scalar::BlendColorRow(D, M, N, K, B, G, R);
}
void BlendFillRowImpl(uint8_t* D, const uint8_t* M, const uint8_t* S, int32_t N, int32_t K) {
    scalar::BlendFillRow(D, M, S, N, K);
}
void NoiseFillRowImpl(uint8_t* D, int32_t N, uint32_t Range, int32_t BaseB, int32_t BaseG, int32_t BaseR) {
    scalar::NoiseFillRow(D, N, Range, BaseB, BaseG, BaseR);
}
void AddNoiseRowImpl(uint8_t* D, int32_t Bytes, uint32_t Range) { scalar::AddNoiseRow(D, Bytes, Range); }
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

// Pixels x .. of the row in steps of Lanes(d8) while a whole step fits;
// returns where it stopped. S is nullptr for the colour B, G, R.
template <class D8>
HWY_INLINE int32_t BlendSpan(D8 d8, uint8_t* HWY_RESTRICT D, const uint8_t* HWY_RESTRICT M,
                             const uint8_t* HWY_RESTRICT S, int32_t x, int32_t N, uint16_t K, uint8_t B, uint8_t G,
                             uint8_t R) {
    const int32_t L = static_cast<int32_t>(hn::Lanes(d8));
    const TWide<D8> Bc = Splat(d8, B), Gc = Splat(d8, G), Rc = Splat(d8, R);
    for (; x + L <= N; x += L) {
        const auto m = hn::LoadU(d8, M + x);
        if (hn::AllTrue(d8, hn::Eq(m, hn::Zero(d8)))) continue;
        TWide<D8> W, Inv;
        PixelWeights(d8, m, K, W, Inv);
        uint8_t* P = D + 3 * x;
        hn::Vec<D8> b, g, r;
        hn::LoadInterleaved3(d8, P, b, g, r);
        if (S) {
            hn::Vec<D8> sb, sg, sr;
            hn::LoadInterleaved3(d8, S + 3 * x, sb, sg, sr);
            hn::StoreInterleaved3(Mix(d8, b, Widen(d8, sb), W, Inv), Mix(d8, g, Widen(d8, sg), W, Inv),
                                  Mix(d8, r, Widen(d8, sr), W, Inv), d8, P);
        } else {
            hn::StoreInterleaved3(Mix(d8, b, Bc, W, Inv), Mix(d8, g, Gc, W, Inv), Mix(d8, r, Rc, W, Inv), d8, P);
        }
    }
    return x;
}

// Whole vectors, then 16 and 8 pixels at a time; the reference takes the rest.
HWY_INLINE int32_t BlendVectors(uint8_t* HWY_RESTRICT D, const uint8_t* HWY_RESTRICT M, const uint8_t* HWY_RESTRICT S,
                                int32_t N, int32_t K, uint8_t B, uint8_t G, uint8_t R) {
    int32_t x = BlendSpan(hn::ScalableTag<uint8_t>(), D, M, S, 0, N, uint16_t(K), B, G, R);
    x = BlendSpan(hn::CappedTag<uint8_t, 16>(), D, M, S, x, N, uint16_t(K), B, G, R);
    return BlendSpan(hn::CappedTag<uint8_t, 8>(), D, M, S, x, N, uint16_t(K), B, G, R);
}

void BlendColorRowImpl(uint8_t* HWY_RESTRICT D, const uint8_t* HWY_RESTRICT M, int32_t N, int32_t K, uint8_t B,
                       uint8_t G, uint8_t R) {
    const int32_t x = K > 256 ? 0 : BlendVectors(D, M, nullptr, N, K, B, G, R);
    scalar::BlendColorRow(D + 3 * x, M + x, N - x, K, B, G, R);
}

void BlendFillRowImpl(uint8_t* HWY_RESTRICT D, const uint8_t* HWY_RESTRICT M, const uint8_t* HWY_RESTRICT S, int32_t N,
                      int32_t K) {
    const int32_t x = K > 256 ? 0 : BlendVectors(D, M, S, N, K, 0, 0, 0);
    scalar::BlendFillRow(D + 3 * x, M + x, S + 3 * x, N - x, K);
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

#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace kalvero::kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kalvero::kernels {

HWY_EXPORT(BlendColorRowImpl);
HWY_EXPORT(BlendFillRowImpl);
HWY_EXPORT(NoiseFillRowImpl);
HWY_EXPORT(AddNoiseRowImpl);

void BlendColorRow(uint8_t* D, const uint8_t* M, int32_t N, int32_t K, uint8_t B, uint8_t G, uint8_t R) {
    HWY_DYNAMIC_DISPATCH(BlendColorRowImpl)(D, M, N, K, B, G, R);
}

void BlendFillRow(uint8_t* D, const uint8_t* M, const uint8_t* S, int32_t N, int32_t K) {
    HWY_DYNAMIC_DISPATCH(BlendFillRowImpl)(D, M, S, N, K);
}

void NoiseFillRow(uint8_t* D, int32_t N, uint32_t Range, int32_t BaseB, int32_t BaseG, int32_t BaseR) {
    HWY_DYNAMIC_DISPATCH(NoiseFillRowImpl)(D, N, Range, BaseB, BaseG, BaseR);
}

void AddNoiseRow(uint8_t* D, int32_t Bytes, uint32_t Range) { HWY_DYNAMIC_DISPATCH(AddNoiseRowImpl)(D, Bytes, Range); }

}  // namespace kalvero::kernels
#endif  // HWY_ONCE
