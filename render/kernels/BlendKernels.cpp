// The vector blend rows, compiled once per instruction set by Highway's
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
// bytes are all 0 is not touched at all. The pixels left at
// the end of a row go through the reference.

#include "render/kernels/BlendKernels.h"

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
#else
using D8 = hn::ScalableTag<uint8_t>;
using D16 = hn::Repartition<uint16_t, D8>;
using V8 = hn::Vec<D8>;
using V16 = hn::Vec<D16>;

// A vector of bytes seen as 16-bit lanes: the even bytes (low halves) and
// the odd bytes (high halves), each widened in place.
struct TWide {
    V16 Even, Odd;
};

HWY_INLINE TWide Widen(V8 v) {
    const D16 d16;
    const V16 u = hn::BitCast(d16, v);
    return {hn::And(u, hn::Set(d16, 0x00FF)), hn::ShiftRight<8>(u)};
}

// The weights of mask bytes Mask (already widened) at factor K, 255 raised
// to 256.
HWY_INLINE V16 Weights(V16 Mask, V16 K) {
    const V16 w = hn::ShiftRight<8>(hn::Mul(Mask, K));
    return hn::Add(w, hn::ShiftRight<8>(hn::Add(w, hn::Set(D16(), 1))));
}

// The bytes of one plane mixed as (D * (256 - w) + S * w) >> 8; each sum is
// below 2^16, so the even results are its high byte shifted down and the odd
// ones its high byte in place.
HWY_INLINE V8 Mix(V8 Pixels, const TWide& Source, const TWide& W, const TWide& Inv) {
    const D16 d16;
    const TWide P = Widen(Pixels);
    const V16 Even = hn::Add(hn::Mul(P.Even, Inv.Even), hn::Mul(Source.Even, W.Even));
    const V16 Odd = hn::Add(hn::Mul(P.Odd, Inv.Odd), hn::Mul(Source.Odd, W.Odd));
    return hn::BitCast(D8(), hn::Or(hn::ShiftRight<8>(Even), hn::And(Odd, hn::Set(d16, 0xFF00))));
}

// A plane of one constant byte, widened.
HWY_INLINE TWide Splat(uint8_t C) {
    const V16 v = hn::Set(D16(), C);
    return {v, v};
}

// The per-pixel weights of a vector of mask bytes and their complements.
HWY_INLINE void PixelWeights(V8 m, V16 K, TWide& W, TWide& Inv) {
    const D16 d16;
    const TWide Mw = Widen(m);
    W = {Weights(Mw.Even, K), Weights(Mw.Odd, K)};
    Inv = {hn::Sub(hn::Set(d16, 256), W.Even), hn::Sub(hn::Set(d16, 256), W.Odd)};
}

void BlendColorRowImpl(uint8_t* HWY_RESTRICT D, const uint8_t* HWY_RESTRICT M, int32_t N, int32_t K, uint8_t B,
                       uint8_t G, uint8_t R) {
    if (K > 256) {
        scalar::BlendColorRow(D, M, N, K, B, G, R);
        return;
    }
    const D8 d8;
    const int32_t L = static_cast<int32_t>(hn::Lanes(d8));
    const V16 Kv = hn::Set(D16(), uint16_t(K));
    const TWide Bc = Splat(B), Gc = Splat(G), Rc = Splat(R);
    int32_t x = 0;
    for (; x + L <= N; x += L) {
        const V8 m = hn::LoadU(d8, M + x);
        if (hn::AllTrue(d8, hn::Eq(m, hn::Zero(d8)))) continue;
        TWide W, Inv;
        PixelWeights(m, Kv, W, Inv);
        uint8_t* P = D + 3 * x;
        V8 b, g, r;
        hn::LoadInterleaved3(d8, P, b, g, r);
        hn::StoreInterleaved3(Mix(b, Bc, W, Inv), Mix(g, Gc, W, Inv), Mix(r, Rc, W, Inv), d8, P);
    }
    scalar::BlendColorRow(D + 3 * x, M + x, N - x, K, B, G, R);
}

void BlendFillRowImpl(uint8_t* HWY_RESTRICT D, const uint8_t* HWY_RESTRICT M, const uint8_t* HWY_RESTRICT S,
                      int32_t N, int32_t K) {
    if (K > 256) {
        scalar::BlendFillRow(D, M, S, N, K);
        return;
    }
    const D8 d8;
    const int32_t L = static_cast<int32_t>(hn::Lanes(d8));
    const V16 Kv = hn::Set(D16(), uint16_t(K));
    int32_t x = 0;
    for (; x + L <= N; x += L) {
        const V8 m = hn::LoadU(d8, M + x);
        if (hn::AllTrue(d8, hn::Eq(m, hn::Zero(d8)))) continue;
        TWide W, Inv;
        PixelWeights(m, Kv, W, Inv);
        uint8_t* P = D + 3 * x;
        V8 b, g, r, sb, sg, sr;
        hn::LoadInterleaved3(d8, P, b, g, r);
        hn::LoadInterleaved3(d8, S + 3 * x, sb, sg, sr);
        hn::StoreInterleaved3(Mix(b, Widen(sb), W, Inv), Mix(g, Widen(sg), W, Inv), Mix(r, Widen(sr), W, Inv), d8,
                              P);
    }
    scalar::BlendFillRow(D + 3 * x, M + x, S + 3 * x, N - x, K);
}

#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace kalvero::kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kalvero::kernels {

HWY_EXPORT(BlendColorRowImpl);
HWY_EXPORT(BlendFillRowImpl);

void BlendColorRow(uint8_t* D, const uint8_t* M, int32_t N, int32_t K, uint8_t B, uint8_t G, uint8_t R) {
    HWY_DYNAMIC_DISPATCH(BlendColorRowImpl)(D, M, N, K, B, G, R);
}

void BlendFillRow(uint8_t* D, const uint8_t* M, const uint8_t* S, int32_t N, int32_t K) {
    HWY_DYNAMIC_DISPATCH(BlendFillRowImpl)(D, M, S, N, K);
}

}  // namespace kalvero::kernels
#endif  // HWY_ONCE
