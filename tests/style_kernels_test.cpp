// The layer styles' kernels against the plain reference on every
// instruction set the machine has: the inner shadow's clip and the
// extrusion's shade for every pair of bytes; random rows of odd and tiny widths for the extrusion's mix at its
// ends and between and its maxima into one of their own rows; and its depth
// counts through rows covered, uncovered and at the threshold, from zero to
// saturation.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "KernelTargets.h"
#include "render/kernels/StyleKernels.h"

using namespace kalvero;
using kalvero::testing::ForEachKernelTarget;

namespace {

const int32_t kWidths[] = {0, 1, 7, 15, 16, 17, 31, 33, 64, 65, 200};

std::vector<uint8_t> RandomRow(std::mt19937& Rng, int32_t N) {
    std::vector<uint8_t> Row(static_cast<size_t>(N));
    for (size_t i = 0; i < Row.size(); ++i) Row[i] = uint8_t(i % 5 == 0 ? (i % 2 ? 255 : 0) : Rng());
    return Row;
}

TEST(StyleKernels, ClipEveryPairOfBytesAsTheReference) {
    ForEachKernelTarget([](const char*) {
        // Row t holds the text byte t against every softened byte, in a row
        // of 256 and again shifted by 3, so that the rest is tried as well.
        std::vector<uint8_t> Soft(259), Text(259);
        for (int32_t s = 0; s < 259; ++s) Soft[size_t(s)] = uint8_t(s);
        for (int32_t t = 0; t < 256; ++t) {
            std::fill(Text.begin(), Text.end(), uint8_t(t));
            for (const int32_t From : {0, 3}) {
                std::vector<uint8_t> Out(256), Ref(256);
                kernels::ClipOut(Out.data(), Text.data(), Soft.data() + From, 256);
                kernels::scalar::ClipOut(Ref.data(), Text.data(), Soft.data() + From, 256);
                ASSERT_EQ(Out, Ref) << "text " << t << ", from " << From;
            }
        }
    });
}

TEST(StyleKernels, ShadeEveryPairOfBytesAsTheReference) {
    ForEachKernelTarget([](const char*) {
        // Row b holds the block byte b against every depth, in a row of 256
        // and again shifted by 3, so that the rest is tried as well.
        std::vector<uint8_t> Depth(259), Block(259);
        for (int32_t d = 0; d < 259; ++d) Depth[size_t(d)] = uint8_t(d);
        for (const int32_t Part : {0, 1, 103, 256})
            for (int32_t b = 0; b < 256; ++b) {
                std::fill(Block.begin(), Block.end(), uint8_t(b));
                for (const int32_t From : {0, 3}) {
                    std::vector<uint8_t> Out(256), Ref(256);
                    kernels::ShadeBytes(Out.data(), Block.data(), Depth.data() + From, 256, Part);
                    kernels::scalar::ShadeBytes(Ref.data(), Block.data(), Depth.data() + From, 256, Part);
                    ASSERT_EQ(Out, Ref) << "block " << b << ", part " << Part << ", from " << From;
                }
            }
    });
}

TEST(StyleKernels, MixAndMaxAsTheReference) {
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

TEST(StyleKernels, DepthCountsAsTheReference) {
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
