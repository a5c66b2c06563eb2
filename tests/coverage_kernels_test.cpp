// The text drawing's coverage blend against its plain reference, byte for
// byte, on every instruction set the machine has.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "KernelTargets.h"
#include "hwy/targets.h"
#include "platform/kernels/CoverageKernels.h"

using namespace kalvero;
using kalvero::testing::ForEachKernelTarget;

namespace {

// Around every vector length from SSE (8 pixels a step) to AVX-512 (32).
const int32_t kCounts[] = {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 65, 200};
// Black and white are the work bitmap's; the others an indexed target's.
const uint8_t kTargets[] = {0, 1, 128, 254, 255};

TEST(CoverageKernels, MatchTheReferenceOnEveryTarget) {
    ForEachKernelTarget([](const char*) {
        std::mt19937 Rng(7);
        for (const int32_t N : kCounts) {
            for (const uint8_t T : kTargets) {
                SCOPED_TRACE(::testing::Message() << N << " pixels toward " << int(T));
                std::vector<uint8_t> Coverage(size_t(N) + 1), Old(size_t(N) + 1);
                for (int32_t i = 0; i <= N; ++i) {
                    // Every third byte an edge value: no coverage, full, one short of full.
                    const uint8_t Edge[] = {0, 255, 254};
                    Coverage[i] = i % 3 == 0 ? Edge[Rng() % 3] : uint8_t(Rng());
                    Old[i] = uint8_t(Rng());
                }
                std::vector<uint8_t> Want = Old, Got = Old;
                kernels::scalar::MixCoverageRows(Want.data(), 0, Coverage.data(), 0, N, 1, T);
                kernels::MixCoverageRows(Got.data(), 0, Coverage.data(), 0, N, 1, T);
                EXPECT_EQ(Got, Want) << "per-pixel coverage";  // the byte past the run stays too

                // The same row twice in a block with padded strides; the
                // padding stays.
                const ptrdiff_t DStride = N + 3, CStride = N + 5;
                std::vector<uint8_t> Block(size_t(2 * DStride), 0xA5), Cov(size_t(2 * CStride), 0x5A);
                for (int y = 0; y < 2; ++y) {
                    std::copy(Old.begin(), Old.begin() + N, Block.begin() + y * DStride);
                    std::copy(Coverage.begin(), Coverage.begin() + N, Cov.begin() + y * CStride);
                }
                std::vector<uint8_t> WantBlock = Block;
                kernels::scalar::MixCoverageRows(WantBlock.data(), DStride, Cov.data(), CStride, N, 2, T);
                kernels::MixCoverageRows(Block.data(), DStride, Cov.data(), CStride, N, 2, T);
                EXPECT_EQ(Block, WantBlock) << "block of two rows";

                for (const uint8_t C : {uint8_t(0), uint8_t(1), uint8_t(128), uint8_t(254), uint8_t(255)}) {
                    Want = Old, Got = Old;
                    kernels::scalar::MixCoverageConstant(Want.data(), N, C, T);
                    kernels::MixCoverageConstant(Got.data(), N, C, T);
                    EXPECT_EQ(Got, Want) << "one coverage " << int(C);
                }
            }
        }
    });
}

TEST(CoverageKernels, ReferenceIsTheRoundedMix) {
    for (int D = 0; D < 256; ++D)
        for (int C = 0; C < 256; C += 5)
            for (const int T : {0, 255, 90}) {
                const int Want = (D * (255 - C) + T * C + 127) / 255;
                ASSERT_EQ(kernels::MixCoveragePixel(uint16_t(D), uint16_t(T), uint16_t(C)), Want)
                    << D << " " << C << " " << T;
            }
}

// The dispatch may only pick what the machine runs, and should pick what it
// has: the compiler's own CPU check (which also asks the OS about the vector
// registers) agrees with each x86 target the detection reports.
TEST(KernelTargetDetection, AgreesWithTheCompilersCpuCheck) {
#if HWY_ARCH_X86
    hwy::SetSupportedTargetsForTest(0);
    const int64_t Targets = hwy::SupportedTargets();
    const bool Ssse3 = __builtin_cpu_supports("ssse3");
    const bool Sse4 =
        Ssse3 && __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("aes");
    const bool Avx2 = Sse4 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                      __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    const bool Avx3 = Avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
    EXPECT_EQ((Targets & HWY_SSSE3) != 0, Ssse3);
    EXPECT_EQ((Targets & HWY_SSE4) != 0, Sse4);
    EXPECT_EQ((Targets & HWY_AVX2) != 0, Avx2);  // F16C and LZCNT come with every AVX2 CPU made
    EXPECT_EQ((Targets & HWY_AVX3) != 0, Avx3);
    EXPECT_NE(Targets & HWY_STATIC_TARGET, 0);
#else
    GTEST_SKIP() << "the check names x86 features";
#endif
}

}  // namespace
