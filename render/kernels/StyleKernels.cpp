// The vector layer-style kernels, compiled once per instruction set by Highway's
// foreach_target.h, which includes this file again for each target; the
// plain entries at the end dispatch to the best one the machine has. The
// clip, the mixes, the shade and the depth counts run in 16-bit lanes (a product and its
// rounding stay below 2^16), the maxima in bytes; the pixels left at the end
// of a row are done one at a time. The clip divides by 254 as a halving and
// a multiply: floor(v / 254) = (floor(v / 2) * 33027) >> 22 for every v up to
// 255 * 254 + 127 (33027 * 127 exceeds 2^22 by 125, and 125 times the
// largest half stays below 2^22; the test checks every pair of bytes).

#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/kernels/StyleKernels.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "render/kernels/StyleKernels.h"

HWY_BEFORE_NAMESPACE();
namespace kalvero::kernels {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

void ClipOutImpl(uint8_t* HWY_RESTRICT Out, const uint8_t* HWY_RESTRICT Text, const uint8_t* HWY_RESTRICT Soft,
                 int32_t N) {
    int32_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<uint16_t> d16;
    const hn::RebindToSigned<decltype(d16)> di16;
    const hn::Rebind<uint8_t, decltype(d16)> d8;
    const int32_t L = static_cast<int32_t>(hn::Lanes(d16));
    const auto Full = hn::Set(d16, uint16_t(254)), Round = hn::Set(d16, uint16_t(127));
    const auto Magic = hn::Set(d16, uint16_t(33027));
    for (; i + L <= N; i += L) {
        const auto Lit = hn::Sub(Full, hn::Min(hn::PromoteTo(d16, hn::LoadU(d8, Soft + i)), Full));
        const auto V = hn::Add(hn::Mul(hn::PromoteTo(d16, hn::LoadU(d8, Text + i)), Lit), Round);
        const auto Q = hn::ShiftRight<6>(hn::MulHigh(hn::ShiftRight<1>(V), Magic));
        hn::StoreU(hn::DemoteTo(d8, hn::BitCast(di16, Q)), d8, Out + i);
    }
#endif
    for (; i < N; ++i) {
        const int32_t Lit = 254 - (Soft[i] < 254 ? Soft[i] : 254);
        Out[i] = uint8_t((Text[i] * Lit + 127) / 254);
    }
}

void MixBytesImpl(uint8_t* HWY_RESTRICT Out, const uint8_t* HWY_RESTRICT A, const uint8_t* HWY_RESTRICT B, int32_t N,
                  int32_t F) {
    if (F == 0) {  // A itself, as the sum gives it
        if (N > 0) std::memcpy(Out, A, size_t(N));
        return;
    }
    int32_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<uint16_t> d16;
    const hn::RebindToSigned<decltype(d16)> di16;
    const hn::Rebind<uint8_t, decltype(d16)> d8;
    const int32_t L = static_cast<int32_t>(hn::Lanes(d16));
    const auto Keep = hn::Set(d16, uint16_t(256 - F)), Take = hn::Set(d16, uint16_t(F));
    const auto Round = hn::Set(d16, uint16_t(128));
    for (; i + L <= N; i += L) {
        const auto Sum = hn::Add(hn::Add(hn::Mul(hn::PromoteTo(d16, hn::LoadU(d8, A + i)), Keep),
                                         hn::Mul(hn::PromoteTo(d16, hn::LoadU(d8, B + i)), Take)),
                                 Round);
        hn::StoreU(hn::DemoteTo(d8, hn::BitCast(di16, hn::ShiftRight<8>(Sum))), d8, Out + i);
    }
#endif
    for (; i < N; ++i) Out[i] = uint8_t(((256 - F) * A[i] + F * B[i] + 128) >> 8);
}

void MaxBytesImpl(uint8_t* Out, const uint8_t* A, const uint8_t* B, int32_t N) {
    int32_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<uint8_t> d8;
    const int32_t L = static_cast<int32_t>(hn::Lanes(d8));
    for (; i + L <= N; i += L) hn::StoreU(hn::Max(hn::LoadU(d8, A + i), hn::LoadU(d8, B + i)), d8, Out + i);
#endif
    for (; i < N; ++i) Out[i] = A[i] > B[i] ? A[i] : B[i];
}

void DepthStepImpl(int16_t* HWY_RESTRICT Since, const uint8_t* HWY_RESTRICT Row, uint8_t* HWY_RESTRICT Depth, int32_t N,
                   int16_t Step, int16_t None, uint8_t CoveredFrom) {
    int32_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<int16_t> d16;
    const hn::Rebind<uint8_t, decltype(d16)> d8;
    const int32_t L = static_cast<int32_t>(hn::Lanes(d16));
    const auto Steps = hn::Set(d16, Step), Nones = hn::Set(d16, None);
    const auto Below = hn::Set(d16, int16_t(CoveredFrom - 1));  // integer Ge is Gt of one less
    for (; i + L <= N; i += L) {
        const auto Next = hn::Min(hn::Add(hn::LoadU(d16, Since + i), Steps), Nones);
        const auto Here = hn::PromoteTo(d16, hn::LoadU(d8, Row + i));
        const auto K = hn::IfThenZeroElse(hn::Gt(Here, Below), Next);
        hn::StoreU(K, d16, Since + i);
        hn::StoreU(hn::DemoteTo(d8, hn::ShiftRight<6>(K)), d8, Depth + i);
    }
#endif
    for (; i < N; ++i) {
        const int16_t Next = int16_t(Since[i] + Step) < None ? int16_t(Since[i] + Step) : None;
        Since[i] = Row[i] >= CoveredFrom ? int16_t(0) : Next;
        Depth[i] = uint8_t(Since[i] >> 6);
    }
}

void ShadeBytesImpl(uint8_t* HWY_RESTRICT Out, const uint8_t* HWY_RESTRICT Block, const uint8_t* HWY_RESTRICT Depth,
                    int32_t N, int32_t Part) {
    int32_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<uint16_t> d16;
    const hn::RebindToSigned<decltype(d16)> di16;
    const hn::Rebind<uint8_t, decltype(d16)> d8;
    const int32_t L = static_cast<int32_t>(hn::Lanes(d16));
    const auto Parts = hn::Set(d16, uint16_t(Part)), Round = hn::Set(d16, uint16_t(128));
    for (; i + L <= N; i += L) {
        // Most of a block's rectangle lies off the block.
        const auto B = hn::LoadU(d8, Block + i);
        if (hn::AllTrue(d8, hn::Eq(B, hn::Zero(d8)))) {
            hn::StoreU(B, d8, Out + i);
            continue;
        }
        const auto Weight = hn::ShiftRight<8>(hn::Mul(hn::PromoteTo(d16, hn::LoadU(d8, Depth + i)), Parts));
        const auto V = hn::Add(hn::Mul(hn::PromoteTo(d16, B), Weight), Round);
        hn::StoreU(hn::DemoteTo(d8, hn::BitCast(di16, hn::ShiftRight<8>(V))), d8, Out + i);
    }
#endif
    for (; i < N; ++i) Out[i] = uint8_t((Block[i] * ((Depth[i] * Part) >> 8) + 128) >> 8);
}

}  // namespace HWY_NAMESPACE
}  // namespace kalvero::kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kalvero::kernels {

HWY_EXPORT(ClipOutImpl);
HWY_EXPORT(MixBytesImpl);
HWY_EXPORT(MaxBytesImpl);
HWY_EXPORT(DepthStepImpl);
HWY_EXPORT(ShadeBytesImpl);

void ClipOut(uint8_t* Out, const uint8_t* Text, const uint8_t* Soft, int32_t N) {
    HWY_DYNAMIC_DISPATCH(ClipOutImpl)(Out, Text, Soft, N);
}

void MixBytes(uint8_t* Out, const uint8_t* A, const uint8_t* B, int32_t N, int32_t F) {
    HWY_DYNAMIC_DISPATCH(MixBytesImpl)(Out, A, B, N, F);
}

void MaxBytes(uint8_t* Out, const uint8_t* A, const uint8_t* B, int32_t N) {
    HWY_DYNAMIC_DISPATCH(MaxBytesImpl)(Out, A, B, N);
}

void DepthStep(int16_t* Since, const uint8_t* Row, uint8_t* Depth, int32_t N, int16_t Step, int16_t None,
               uint8_t CoveredFrom) {
    HWY_DYNAMIC_DISPATCH(DepthStepImpl)(Since, Row, Depth, N, Step, None, CoveredFrom);
}

void ShadeBytes(uint8_t* Out, const uint8_t* Block, const uint8_t* Depth, int32_t N, int32_t Part) {
    HWY_DYNAMIC_DISPATCH(ShadeBytesImpl)(Out, Block, Depth, N, Part);
}

}  // namespace kalvero::kernels
#endif  // HWY_ONCE
