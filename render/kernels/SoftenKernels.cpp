// The vector soft-blur kernels, compiled once per instruction set by
// Highway's foreach_target.h, which includes this file again for each
// target; the plain entries at the end dispatch to the best one the machine
// has.
//
// The box sums are 32-bit lanes. Their rounded division is in single
// precision: floor((N + Half + 1/2) * (1 / W)) is TBoxDivisor's quotient for
// every odd W up to 4095 and N up to 255 * W (N + Half is exact in a float,
// the two roundings move the product by less than 256 * 2^-23, and the
// quotient's fraction stays at least 1 / (2W) away from an integer), which a
// check of every such pair confirms. The 16-bit sums divide by a multiply
// with ceil(2^16 / W), whose high half is the quotient or one more, and one
// multiply back that tells which (exact for W up to 255 and sums up to 255 * W,
// again checked for every pair). The transpose turns 16 x 16 tiles in
// 128-bit registers.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/kernels/SoftenKernels.cpp"
#include "render/kernels/SoftenKernels.h"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace kalvero::kernels {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

void BoxColumnStepImpl(uint32_t* HWY_RESTRICT S, uint8_t* HWY_RESTRICT Out, const uint8_t* HWY_RESTRICT In,
                       const uint8_t* HWY_RESTRICT Off, int32_t Width, TBoxDivisor Div) {
    int32_t x = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<int32_t> d32;
    const hn::Rebind<float, decltype(d32)> df;
    const hn::Rebind<uint8_t, decltype(d32)> d8;
    const hn::RebindToUnsigned<decltype(d32)> du32;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d32));
    const auto Half = hn::Set(df, float(Div.Half) + 0.5f);
    const auto Reciprocal = hn::Set(df, 1.0f / float(2 * Div.Half + 1));
    int32_t* HWY_RESTRICT Sums = reinterpret_cast<int32_t*>(S);
    for (; x + N <= Width; x += N) {
        const auto Sum = hn::LoadU(d32, Sums + x);
        const auto Quotient = hn::ConvertTo(d32, hn::Mul(hn::Add(hn::ConvertTo(df, Sum), Half), Reciprocal));
        hn::StoreU(hn::U8FromU32(hn::BitCast(du32, Quotient)), d8, Out + x);
        const auto Entering = hn::PromoteTo(d32, hn::LoadU(d8, In + x));
        const auto Leaving = hn::PromoteTo(d32, hn::LoadU(d8, Off + x));
        hn::StoreU(hn::Sub(hn::Add(Sum, Entering), Leaving), d32, Sums + x);
    }
#endif
    for (; x < Width; ++x) {
        Out[x] = Div(S[x]);
        S[x] = S[x] + In[x] - Off[x];
    }
}

void BoxColumnStep16Impl(uint16_t* HWY_RESTRICT S, uint8_t* HWY_RESTRICT Out, const uint8_t* HWY_RESTRICT In,
                         const uint8_t* HWY_RESTRICT Off, int32_t Width, int32_t BoxWidth) {
    int32_t x = 0;
#if HWY_TARGET != HWY_SCALAR
    const uint16_t Half = uint16_t((BoxWidth - 1) / 2);
    const hn::ScalableTag<uint16_t> d16;
    const hn::RebindToSigned<decltype(d16)> di16;
    const hn::Rebind<uint8_t, decltype(d16)> d8;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d16));
    const auto Halves = hn::Set(d16, Half);
    const auto Reciprocal = hn::Set(d16, uint16_t((65536 + BoxWidth - 1) / BoxWidth));
    const auto Divisor = hn::Set(d16, uint16_t(BoxWidth));
    const auto Zero = hn::Zero(d16);
    for (; x + N <= Width; x += N) {
        const auto Sum = hn::LoadU(d16, S + x);
        const auto Entering = hn::PromoteTo(d16, hn::LoadU(d8, In + x));
        const auto Leaving = hn::PromoteTo(d16, hn::LoadU(d8, Off + x));
        // Nothing in the box and nothing coming or going: 0 out, the sums
        // stay 0. Most of a padded mask is such runs.
        if (hn::AllTrue(d16, hn::Eq(hn::Or(Sum, hn::Or(Entering, Leaving)), Zero))) {
            hn::StoreU(hn::Zero(d8), d8, Out + x);
            continue;
        }
        const auto Rounded = hn::Add(Sum, Halves);
        const auto Guess = hn::MulHigh(Rounded, Reciprocal);
        const auto Over = hn::Gt(hn::Mul(Guess, Divisor), Rounded);
        const auto Quotient = hn::Add(Guess, hn::VecFromMask(d16, Over));
        hn::StoreU(hn::DemoteTo(d8, hn::BitCast(di16, Quotient)), d8, Out + x);
        hn::StoreU(hn::Sub(hn::Add(Sum, Entering), Leaving), d16, S + x);
    }
#endif
    // The rest by TBoxDivisor's multiply, exact for these sums too.
    const TBoxDivisor Div(BoxWidth);
    for (; x < Width; ++x) {
        Out[x] = Div(S[x]);
        S[x] = uint16_t(S[x] + In[x] - Off[x]);
    }
}

#if HWY_TARGET != HWY_SCALAR
// Sixteen rows of sixteen bytes turned in registers: bytes, then pairs,
// quads and eights of them interleaved, each step doubling the run of one
// column's bytes, until each vector holds one column.
HWY_INLINE void Transpose16(const uint8_t* HWY_RESTRICT Src, ptrdiff_t SrcStride, uint8_t* HWY_RESTRICT Dst,
                            ptrdiff_t DstStride) {
    const hn::Full128<uint8_t> d8;
    const hn::Full128<uint16_t> d16;
    const hn::Full128<uint32_t> d32;
    const hn::Full128<uint64_t> d64;
    using V8 = hn::Vec<decltype(d8)>;
    V8 r[16], a[16], b[16], c[16];
    for (int i = 0; i < 16; ++i) r[i] = hn::LoadU(d8, Src + i * SrcStride);
    // a[i], a[i + 8]: columns 0..7 and 8..15 of rows 2i and 2i + 1, as pairs.
    for (int i = 0; i < 8; ++i) {
        a[i] = hn::InterleaveLower(d8, r[2 * i], r[2 * i + 1]);
        a[i + 8] = hn::InterleaveUpper(d8, r[2 * i], r[2 * i + 1]);
    }
    // b[4g + i]: columns 4g .. 4g + 3 of rows 4i .. 4i + 3.
    for (int i = 0; i < 4; ++i)
        for (int h = 0; h < 2; ++h) {
            const auto Lo = hn::BitCast(d16, a[8 * h + 2 * i]), Hi = hn::BitCast(d16, a[8 * h + 2 * i + 1]);
            b[8 * h + i] = hn::BitCast(d8, hn::InterleaveLower(d16, Lo, Hi));
            b[8 * h + 4 + i] = hn::BitCast(d8, hn::InterleaveUpper(d16, Lo, Hi));
        }
    // c[4g + 2h + k]: columns 4g + 2k, 4g + 2k + 1 of rows 8h .. 8h + 7.
    for (int g = 0; g < 4; ++g)
        for (int h = 0; h < 2; ++h) {
            const auto Lo = hn::BitCast(d32, b[4 * g + 2 * h]), Hi = hn::BitCast(d32, b[4 * g + 2 * h + 1]);
            c[4 * g + 2 * h] = hn::BitCast(d8, hn::InterleaveLower(d32, Lo, Hi));
            c[4 * g + 2 * h + 1] = hn::BitCast(d8, hn::InterleaveUpper(d32, Lo, Hi));
        }
    for (int g = 0; g < 4; ++g)
        for (int k = 0; k < 2; ++k) {
            const auto Top = hn::BitCast(d64, c[4 * g + k]), Bottom = hn::BitCast(d64, c[4 * g + 2 + k]);
            hn::StoreU(hn::BitCast(d8, hn::InterleaveLower(d64, Top, Bottom)), d8, Dst + (4 * g + 2 * k) * DstStride);
            hn::StoreU(hn::BitCast(d8, hn::InterleaveUpper(d64, Top, Bottom)), d8,
                       Dst + (4 * g + 2 * k + 1) * DstStride);
        }
}
#endif

void TransposeBytesImpl(const uint8_t* HWY_RESTRICT Src, ptrdiff_t SrcStride, uint8_t* HWY_RESTRICT Dst,
                        ptrdiff_t DstStride, int32_t Width, int32_t Height) {
    int32_t y0 = 0;
#if HWY_TARGET != HWY_SCALAR
    for (; y0 + 16 <= Height; y0 += 16) {
        int32_t x0 = 0;
        for (; x0 + 16 <= Width; x0 += 16)
            Transpose16(Src + y0 * SrcStride + x0, SrcStride, Dst + x0 * DstStride + y0, DstStride);
        for (int32_t x = x0; x < Width; ++x)
            for (int32_t y = y0; y < y0 + 16; ++y) Dst[x * DstStride + y] = Src[y * SrcStride + x];
    }
#endif
    for (int32_t y = y0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x) Dst[x * DstStride + y] = Src[y * SrcStride + x];
}

}  // namespace HWY_NAMESPACE
}  // namespace kalvero::kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kalvero::kernels {

HWY_EXPORT(BoxColumnStepImpl);
HWY_EXPORT(BoxColumnStep16Impl);
HWY_EXPORT(TransposeBytesImpl);

void BoxColumnStep16(uint16_t* S, uint8_t* Out, const uint8_t* In, const uint8_t* Off, int32_t Width,
                     int32_t BoxWidth) {
    HWY_DYNAMIC_DISPATCH(BoxColumnStep16Impl)(S, Out, In, Off, Width, BoxWidth);
}

void BoxColumnStep(uint32_t* S, uint8_t* Out, const uint8_t* In, const uint8_t* Off, int32_t Width, TBoxDivisor Div) {
    HWY_DYNAMIC_DISPATCH(BoxColumnStepImpl)(S, Out, In, Off, Width, Div);
}

void TransposeBytes(const uint8_t* Src, ptrdiff_t SrcStride, uint8_t* Dst, ptrdiff_t DstStride, int32_t Width,
                    int32_t Height) {
    HWY_DYNAMIC_DISPATCH(TransposeBytesImpl)(Src, SrcStride, Dst, DstStride, Width, Height);
}

}  // namespace kalvero::kernels
#endif  // HWY_ONCE
