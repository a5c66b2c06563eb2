// The extrusion's sweep kernels against the plain reference on every
// instruction set the machine has: random rows of odd and tiny widths, the
// mix at its ends and between, the maxima into one of their own rows, and
// the depth counts through rows covered, uncovered and at the threshold,
// from zero to saturation.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "KernelTargets.h"
#include "render/kernels/SweepKernels.h"

using namespace kalvero;
using kalvero::testing::ForEachKernelTarget;

namespace {

const int32_t kWidths[] = {0, 1, 7, 15, 16, 17, 31, 33, 64, 65, 200};

std::vector<uint8_t> RandomRow(std::mt19937& Rng, int32_t N) {
    std::vector<uint8_t> Row(static_cast<size_t>(N));
    for (size_t i = 0; i < Row.size(); ++i) Row[i] = uint8_t(i % 5 == 0 ? (i % 2 ? 255 : 0) : Rng());
    return Row;
}

TEST(SweepKernels, MixAndMaxAsTheReference) {
    ForEachKernelTarget([](const char*) {
        std::mt19937 Rng(3);
        for (const int32_t N : kWidths) {
            const std::vector<uint8_t> A = RandomRow(Rng, N), B = RandomRow(Rng, N);
            for (const int32_t F : {0, 1, 77, 128, 255, 256}) {
                SCOPED_TRACE(::testing::Message() << "width " << N << ", part " << F);
                std::vector<uint8_t> Out(A.size()), Ref(A.size());
                kernels::MixBytes(Out.data(), A.data(), B.data(), N, F);
                kernels::scalar::MixBytes(Ref.data(), A.data(), B.data(), N, F);
                EXPECT_EQ(Out, Ref);
            }
            // Into the first row itself, as the running maximum does.
            std::vector<uint8_t> Out = A, Ref(A.size());
            kernels::MaxBytes(Out.data(), Out.data(), B.data(), N);
            kernels::scalar::MaxBytes(Ref.data(), A.data(), B.data(), N);
            EXPECT_EQ(Out, Ref) << "width " << N;
        }
    });
}

TEST(SweepKernels, DepthCountsAsTheReference) {
    ForEachKernelTarget([](const char*) {
        std::mt19937 Rng(9);
        const int16_t None = 255 << 6;
        for (const int32_t N : kWidths)
            for (const int16_t Step : {int16_t(1), int16_t(81), int16_t(16256)}) {
                SCOPED_TRACE(::testing::Message() << "width " << N << ", step " << Step);
                std::vector<int16_t> Since(static_cast<size_t>(N), None), RefSince(Since);
                // Rows mostly bare, then mostly covered, with 127 and 128 among them.
                for (int32_t Row = 0; Row < 40; ++Row) {
                    std::vector<uint8_t> R(static_cast<size_t>(N));
                    for (uint8_t& B : R) {
                        const uint32_t Roll = Rng() % 8;
                        B = uint8_t(Roll == 0 ? 127 : Roll == 1 ? 128 : (Roll < 5) == (Row < 20) ? 0 : Rng());
                    }
                    std::vector<uint8_t> D(R.size()), RefD(R.size());
                    kernels::DepthStep(Since.data(), R.data(), D.data(), N, Step, None, 128);
                    kernels::scalar::DepthStep(RefSince.data(), R.data(), RefD.data(), N, Step, None, 128);
                    ASSERT_EQ(Since, RefSince) << "row " << Row;
                    ASSERT_EQ(D, RefD) << "row " << Row;
                }
            }
    });
}

}  // namespace
