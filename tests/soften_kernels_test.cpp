// The soft blur's vector kernels against the plain reference on every
// instruction set the machine has: the rounded division of every sum a box
// can hold, the running sums' step on random rows of odd widths, and the
// transpose of blocks around the tile size.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "KernelTargets.h"
#include "render/kernels/SoftenKernels.h"

using namespace kalvero;
using kalvero::testing::ForEachKernelTarget;

namespace {

const int32_t kWidths[] = {0, 1, 3, 7, 8, 15, 16, 17, 31, 33, 64, 65, 200};

// Every sum 0 .. 255 * W through the step, as rows of Width sums, with
// nothing entering or leaving; the quotients must be the rounded means.
template <class TSum, class Step>
void ExpectEveryQuotient(int32_t W, Step&& Run) {
    const int32_t Width = 37;  // odd, so that every row has a vector part and a rest
    const std::vector<uint8_t> Zero(size_t(Width), 0);
    std::vector<TSum> S(static_cast<size_t>(Width));
    std::vector<uint8_t> Out(static_cast<size_t>(Width));
    for (int64_t First = 0; First <= 255 * int64_t(W); First += Width) {
        for (int32_t x = 0; x < Width; ++x) S[size_t(x)] = TSum(std::min<int64_t>(First + x, 255 * int64_t(W)));
        const std::vector<TSum> In = S;
        Run(S.data(), Out.data(), Zero.data(), Zero.data(), Width);
        for (int32_t x = 0; x < Width; ++x)
            ASSERT_EQ(Out[size_t(x)], (uint32_t(In[size_t(x)]) + uint32_t(W - 1) / 2) / uint32_t(W))
                << "width " << W << ", sum " << In[size_t(x)];
    }
}

TEST(SoftenKernels, DivideEverySumOfABoxAsTheReference) {
    ForEachKernelTarget([](const char*) {
        for (int32_t W = 3; W <= kernels::MaxNarrowBoxWidth; W += 2)
            ExpectEveryQuotient<uint16_t>(W, [W](uint16_t* S, uint8_t* Out, const uint8_t* In, const uint8_t* Off,
                                                 int32_t N) { kernels::BoxColumnStep16(S, Out, In, Off, N, W); });
        for (const int32_t W : {3, 5, 69, 201, 257, 301, 1001, 4001, 4095})
            ExpectEveryQuotient<uint32_t>(
                W, [W](uint32_t* S, uint8_t* Out, const uint8_t* In, const uint8_t* Off, int32_t N) {
                    kernels::BoxColumnStep(S, Out, In, Off, N, kernels::TBoxDivisor(W));
                });
    });
}

TEST(SoftenKernels, StepTheSumsAsTheReference) {
    ForEachKernelTarget([](const char*) {
        std::mt19937 Rng(7);
        for (const int32_t Width : kWidths)
            for (const int32_t W : {3, 9, 255, 4001}) {
                SCOPED_TRACE(::testing::Message() << "row " << Width << ", box " << W);
                std::vector<uint8_t> In(static_cast<size_t>(Width)), Off(static_cast<size_t>(Width));
                // Empty stretches, as most of a padded mask is: nothing in the
                // box and nothing coming or going on [16, 36) of every 48, only
                // something entering on [36, 40).
                const auto Empty = [](int32_t x, int32_t To) { return x % 48 >= 16 && x % 48 < To; };
                for (int32_t x = 0; x < Width; ++x) {
                    In[size_t(x)] = Empty(x, 36) ? 0 : uint8_t(Rng());
                    Off[size_t(x)] = Empty(x, 40) ? 0 : uint8_t(Rng());
                }
                std::vector<uint32_t> Wide(static_cast<size_t>(Width));
                for (uint32_t& V : Wide) V = Rng() % (255u * uint32_t(W) + 1);
                std::vector<uint32_t> WideRef = Wide;
                std::vector<uint8_t> Out(static_cast<size_t>(Width)), Ref(static_cast<size_t>(Width));
                kernels::BoxColumnStep(Wide.data(), Out.data(), In.data(), Off.data(), Width, kernels::TBoxDivisor(W));
                kernels::scalar::BoxColumnStep(WideRef.data(), Ref.data(), In.data(), Off.data(), Width,
                                               kernels::TBoxDivisor(W));
                EXPECT_EQ(Out, Ref);
                EXPECT_EQ(Wide, WideRef);
                if (W > kernels::MaxNarrowBoxWidth) continue;
                std::vector<uint16_t> Narrow(static_cast<size_t>(Width));
                for (int32_t x = 0; x < Width; ++x)
                    Narrow[size_t(x)] = Empty(x, 40) ? 0 : uint16_t(Rng() % (255u * uint32_t(W) + 1));
                std::vector<uint16_t> NarrowRef = Narrow;
                std::fill(Out.begin(), Out.end(), uint8_t(0x5A));
                kernels::BoxColumnStep16(Narrow.data(), Out.data(), In.data(), Off.data(), Width, W);
                kernels::scalar::BoxColumnStep16(NarrowRef.data(), Ref.data(), In.data(), Off.data(), Width, W);
                EXPECT_EQ(Out, Ref);
                EXPECT_EQ(Narrow, NarrowRef);
            }
    });
}

TEST(SoftenKernels, TransposeAsTheReference) {
    ForEachKernelTarget([](const char*) {
        std::mt19937 Rng(3);
        for (const int32_t W : {1, 15, 16, 17, 32, 45})
            for (const int32_t H : {1, 5, 16, 31, 48}) {
                SCOPED_TRACE(::testing::Message() << W << " x " << H);
                const ptrdiff_t SrcStride = W + 3, DstStride = H + 5;
                std::vector<uint8_t> Src(size_t(SrcStride) * size_t(H));
                for (uint8_t& B : Src) B = uint8_t(Rng());
                std::vector<uint8_t> Dst(size_t(DstStride) * size_t(W), 0x5A), Ref = Dst;
                kernels::TransposeBytes(Src.data(), SrcStride, Dst.data(), DstStride, W, H);
                kernels::scalar::TransposeBytes(Src.data(), SrcStride, Ref.data(), DstStride, W, H);
                EXPECT_EQ(Dst, Ref);
            }
    });
}

}  // namespace
