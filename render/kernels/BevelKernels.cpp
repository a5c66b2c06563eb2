// The vector bevel kernel, compiled once per instruction set by Highway's
// foreach_target.h, which includes this file again for each target; the
// plain entries at the end dispatch to the best one the machine has. The
// pixels left at the end of a row take one more vector, of copies. The
// slopes from a height map are the 3 x 3 sums in 32-bit lanes, whose floats
// are the same as those of the sums in 16 bits.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/kernels/BevelKernels.cpp"
#include "render/kernels/BevelKernels.h"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace kalvero::kernels {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// The light of one vector of pixels from their slopes as 32-bit sums.
template <class D, class VI>
HWY_INLINE void LightLanes(D df, VI GxSums, VI GySums, const uint8_t* HWY_RESTRICT Cover,
                           uint8_t* HWY_RESTRICT Highlight, uint8_t* HWY_RESTRICT Shade, const TBevelLight& L) {
    const hn::Rebind<int32_t, D> d32;
    const hn::Rebind<uint8_t, D> d8;
    const hn::Rebind<uint32_t, D> du32;
    const auto K = hn::Set(df, L.K), X = hn::Set(df, L.X), Y = hn::Set(df, L.Y), Z = hn::Set(df, L.Z);
    const auto One = hn::Set(df, 1.0f), Zero = hn::Zero(df), Half = hn::Set(df, 0.5f);
    const auto HS = hn::Set(df, L.HighlightScale), SS = hn::Set(df, L.ShadeScale);
    const auto sx = hn::Mul(hn::ConvertTo(df, GxSums), K);
    const auto sy = hn::Mul(hn::ConvertTo(df, GySums), K);
    const auto Length = hn::Sqrt(hn::Add(hn::Add(One, hn::Mul(sx, sx)), hn::Mul(sy, sy)));
    const auto I = hn::Div(hn::Sub(hn::Sub(Z, hn::Mul(sx, X)), hn::Mul(sy, Y)), Length);
    const auto d = hn::Sub(I, Z);
    const auto c = hn::ConvertTo(df, hn::PromoteTo(d32, hn::LoadU(d8, Cover)));
    const auto h = hn::Min(hn::Max(hn::Mul(d, HS), Zero), One);
    const auto s = hn::Min(hn::Max(hn::Mul(hn::Sub(Zero, d), SS), Zero), One);
    const auto HB = hn::ConvertTo(d32, hn::Add(hn::Mul(h, c), Half));
    const auto SB = hn::ConvertTo(d32, hn::Add(hn::Mul(s, c), Half));
    hn::StoreU(hn::U8FromU32(hn::BitCast(du32, HB)), d8, Highlight);
    hn::StoreU(hn::U8FromU32(hn::BitCast(du32, SB)), d8, Shade);
}

template <class D>
HWY_INLINE void BevelLanes(D df, const int16_t* HWY_RESTRICT Gx, const int16_t* HWY_RESTRICT Gy,
                           const uint8_t* HWY_RESTRICT Cover, uint8_t* HWY_RESTRICT Highlight,
                           uint8_t* HWY_RESTRICT Shade, const TBevelLight& L) {
    const hn::Rebind<int32_t, D> d32;
    const hn::Rebind<int16_t, D> d16;
    LightLanes(df, hn::PromoteTo(d32, hn::LoadU(d16, Gx)), hn::PromoteTo(d32, hn::LoadU(d16, Gy)), Cover, Highlight,
               Shade, L);
}

void BevelRowImpl(const int16_t* HWY_RESTRICT Gx, const int16_t* HWY_RESTRICT Gy, const uint8_t* HWY_RESTRICT Cover,
                  uint8_t* HWY_RESTRICT Highlight, uint8_t* HWY_RESTRICT Shade, int32_t Width,
                  const TBevelLight& Light) {
    const hn::ScalableTag<float> df;
    const hn::Rebind<int16_t, decltype(df)> d16;
    const hn::Rebind<uint8_t, decltype(df)> d8;
    const int32_t N = static_cast<int32_t>(hn::Lanes(df));
    int32_t x = 0;
    // A flat stretch (no slope) or an uncovered one is neither lit nor shaded:
    // zeros, as the steps would give, without them.
    for (; x + N <= Width; x += N) {
        const auto Flat = hn::Eq(hn::Or(hn::LoadU(d16, Gx + x), hn::LoadU(d16, Gy + x)), hn::Zero(d16));
        const auto Bare = hn::Eq(hn::LoadU(d8, Cover + x), hn::Zero(d8));
        if (hn::AllTrue(d16, Flat) || hn::AllTrue(d8, Bare)) {
            hn::StoreU(hn::Zero(d8), d8, Highlight + x);
            hn::StoreU(hn::Zero(d8), d8, Shade + x);
            continue;
        }
        BevelLanes(df, Gx + x, Gy + x, Cover + x, Highlight + x, Shade + x, Light);
    }
    if (x == Width) return;
    // The rest through one more vector of copies, zeros beyond the row.
    constexpr size_t Most = HWY_MAX_BYTES / sizeof(float);
    int16_t RestX[Most] = {}, RestY[Most] = {};
    uint8_t RestCover[Most] = {}, RestHighlight[Most], RestShade[Most];
    const int32_t Rest = Width - x;
    for (int32_t i = 0; i < Rest; ++i) RestX[i] = Gx[x + i], RestY[i] = Gy[x + i], RestCover[i] = Cover[x + i];
    BevelLanes(df, RestX, RestY, RestCover, RestHighlight, RestShade, Light);
    for (int32_t i = 0; i < Rest; ++i) Highlight[x + i] = RestHighlight[i], Shade[x + i] = RestShade[i];
}

void BevelHeightRowImpl(const uint8_t* HWY_RESTRICT Above, const uint8_t* HWY_RESTRICT Mid,
                        const uint8_t* HWY_RESTRICT Below, const uint8_t* HWY_RESTRICT Cover,
                        uint8_t* HWY_RESTRICT Highlight, uint8_t* HWY_RESTRICT Shade, int32_t Width,
                        const TBevelLight& Light) {
    const hn::ScalableTag<float> df;
    const hn::Rebind<int32_t, decltype(df)> d32;
    const hn::Rebind<uint8_t, decltype(df)> d8;
    const int32_t N = static_cast<int32_t>(hn::Lanes(df));
    const auto At = [&](const uint8_t* Row, int32_t x) { return hn::PromoteTo(d32, hn::LoadU(d8, Row + x)); };
    int32_t x = 0;
    // Uncovered or flat stretches are neither lit nor shaded: zeros, as the
    // steps would give, without them. Uncovered ones, most of a row around
    // the letters, are passed over a full byte vector at a time.
    const hn::ScalableTag<uint8_t> dbytes;
    const int32_t Bytes = static_cast<int32_t>(hn::Lanes(dbytes));
    for (; x + N <= Width; x += N) {
        if (x % Bytes == 0 && x + Bytes <= Width &&
            hn::AllTrue(dbytes, hn::Eq(hn::LoadU(dbytes, Cover + x), hn::Zero(dbytes)))) {
            hn::StoreU(hn::Zero(dbytes), dbytes, Highlight + x);
            hn::StoreU(hn::Zero(dbytes), dbytes, Shade + x);
            x += Bytes - N;
            continue;
        }
        if (hn::AllTrue(d8, hn::Eq(hn::LoadU(d8, Cover + x), hn::Zero(d8)))) {
            hn::StoreU(hn::Zero(d8), d8, Highlight + x);
            hn::StoreU(hn::Zero(d8), d8, Shade + x);
            continue;
        }
        const auto AL = At(Above, x - 1), AC = At(Above, x), AR = At(Above, x + 1);
        const auto BL = At(Below, x - 1), BC = At(Below, x), BR = At(Below, x + 1);
        const auto ML = At(Mid, x - 1), MR = At(Mid, x + 1);
        const auto Gx = hn::Sub(hn::Add(hn::Add(AR, hn::Add(MR, MR)), BR), hn::Add(hn::Add(AL, hn::Add(ML, ML)), BL));
        const auto Gy = hn::Sub(hn::Add(hn::Add(BL, hn::Add(BC, BC)), BR), hn::Add(hn::Add(AL, hn::Add(AC, AC)), AR));
        if (hn::AllTrue(d32, hn::Eq(hn::Or(Gx, Gy), hn::Zero(d32)))) {
            hn::StoreU(hn::Zero(d8), d8, Highlight + x);
            hn::StoreU(hn::Zero(d8), d8, Shade + x);
            continue;
        }
        LightLanes(df, Gx, Gy, Cover + x, Highlight + x, Shade + x, Light);
    }
    if (x == Width) return;
    // The rest through one more vector of copies, zeros beyond the row.
    constexpr size_t Most = HWY_MAX_BYTES / sizeof(float);
    int16_t RestX[Most] = {}, RestY[Most] = {};
    uint8_t RestCover[Most] = {}, RestHighlight[Most], RestShade[Most];
    const int32_t Rest = Width - x;
    for (int32_t i = 0; i < Rest; ++i) {
        const int32_t v = x + i;
        RestX[i] =
            int16_t((Above[v + 1] + 2 * Mid[v + 1] + Below[v + 1]) - (Above[v - 1] + 2 * Mid[v - 1] + Below[v - 1]));
        RestY[i] = int16_t((Below[v - 1] + 2 * Below[v] + Below[v + 1]) - (Above[v - 1] + 2 * Above[v] + Above[v + 1]));
        RestCover[i] = Cover[v];
    }
    BevelLanes(df, RestX, RestY, RestCover, RestHighlight, RestShade, Light);
    for (int32_t i = 0; i < Rest; ++i) Highlight[x + i] = RestHighlight[i], Shade[x + i] = RestShade[i];
}

}  // namespace HWY_NAMESPACE
}  // namespace kalvero::kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kalvero::kernels {

HWY_EXPORT(BevelRowImpl);
HWY_EXPORT(BevelHeightRowImpl);

void BevelRow(const int16_t* Gx, const int16_t* Gy, const uint8_t* Cover, uint8_t* Highlight, uint8_t* Shade,
              int32_t Width, const TBevelLight& Light) {
    HWY_DYNAMIC_DISPATCH(BevelRowImpl)(Gx, Gy, Cover, Highlight, Shade, Width, Light);
}

void BevelHeightRow(const uint8_t* Above, const uint8_t* Mid, const uint8_t* Below, const uint8_t* Cover,
                    uint8_t* Highlight, uint8_t* Shade, int32_t Width, const TBevelLight& Light) {
    HWY_DYNAMIC_DISPATCH(BevelHeightRowImpl)(Above, Mid, Below, Cover, Highlight, Shade, Width, Light);
}

}  // namespace kalvero::kernels
#endif  // HWY_ONCE
