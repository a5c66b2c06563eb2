// The vector mask kernels against the plain reference, byte for byte, on
// every instruction set the machine has: seeded random and edge-value masks
// of tiny and odd widths (around every vector length from SSE to AVX-512),
// heights 1 .. 7 and more, rows with alignment padding, stored top-down and
// bottom-up.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "KernelTargets.h"
#include "render/kernels/MaskKernels.h"

using namespace kalvero;
using kalvero::testing::ForEachKernelTarget;

namespace {

const int32_t kWidths[] = {0, 1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 129, 200};
const int32_t kHeights[] = {1, 2, 3, 4, 5, 6, 7, 12};

enum class TFill { Random, Zero, Full, Rasterised, Extremes };
const struct {
    TFill Fill;
    const char* Name;
} kFills[] = {{TFill::Random, "random"},
              {TFill::Zero, "all 0"},
              {TFill::Full, "all 255"},
              {TFill::Rasterised, "all 254"},
              {TFill::Extremes, "0, 1, 254 and 255"}};

std::vector<uint8_t> Bytes(size_t Count, TFill Fill, std::mt19937& Rng) {
    static const uint8_t Extremes[] = {0, 1, 254, 255};
    std::vector<uint8_t> B(Count);
    for (uint8_t& b : B) {
        switch (Fill) {
            case TFill::Random: b = uint8_t(Rng()); break;
            case TFill::Zero: b = 0; break;
            case TFill::Full: b = 255; break;
            case TFill::Rasterised: b = 254; break;
            case TFill::Extremes: b = Extremes[Rng() % 4]; break;
        }
    }
    return B;
}

// A block of rows, Stride bytes apart, with padding after each row that
// holds a marker the kernels must leave alone; BottomUp stores the top row
// last, as the mask does.
struct TRows {
    int32_t Width, Height, Stride;
    bool BottomUp;
    std::vector<uint8_t> Data;

    TRows(int32_t W, int32_t H, int32_t Pad, bool Up, TFill Fill, std::mt19937& Rng)
        : Width(W), Height(H), Stride((W + 3) / 4 * 4 + Pad), BottomUp(Up), Data(size_t(Stride) * H, 0xA5) {
        const std::vector<uint8_t> Pixels = Bytes(size_t(W) * H, Fill, Rng);
        for (int32_t y = 0; y < H && W > 0; ++y) std::memcpy(Row(y), Pixels.data() + size_t(y) * W, size_t(W));
    }
    uint8_t* Row(int32_t y) { return Top() + y * Step(); }
    uint8_t* Top() { return Data.data() + (BottomUp ? size_t(Height - 1) * Stride : 0); }
    ptrdiff_t Step() const { return BottomUp ? -ptrdiff_t(Stride) : ptrdiff_t(Stride); }
};

// Runs Body for every size, fill, padding and row order, each case with its
// own seed, so a failure names a case that can be rerun alone.
template <class Body>
void ForEachCase(Body&& Run) {
    uint32_t Seed = 1;
    for (const int32_t W : kWidths)
        for (const int32_t H : kHeights)
            for (const auto& F : kFills) {
                const bool Up = (Seed & 1) != 0;
                const int32_t Pad = int32_t(Seed % 3) * 4 + (Seed % 2);
                SCOPED_TRACE(::testing::Message() << W << " x " << H << ", " << F.Name << ", padding " << Pad
                                                  << (Up ? ", bottom-up" : ", top-down") << ", seed " << Seed);
                std::mt19937 Rng(Seed++);
                Run(W, H, Pad, Up, F.Fill, Rng);
            }
}

TEST(MaskKernelsTest, ReduceMatchesReference) {
    ForEachKernelTarget([](const char*) {
        ForEachCase([](int32_t W, int32_t H, int32_t Pad, bool Up, TFill Fill, std::mt19937& Rng) {
            // The work rows: three per mask row, any stride from 3W up.
            const int32_t WorkStride = 3 * W + int32_t(Rng() % 6);
            const std::vector<uint8_t> Work = Bytes(size_t(WorkStride) * 3 * H, Fill, Rng);
            TRows Vector(W, H, Pad, Up, TFill::Random, Rng);
            TRows Reference = Vector;
            kernels::Reduce(Work.data(), WorkStride, W, H, Vector.Top(), Vector.Step());
            kernels::scalar::Reduce(Work.data(), WorkStride, W, H, Reference.Top(), Reference.Step());
            ASSERT_EQ(Vector.Data, Reference.Data);
        });
    });
}

// The two steps of Reduce: sums added onto sums already there (kept below
// what a block of disjoint pixels can hold, as the composer keeps them), 16-bit
// rows of their own stride, then shifted into mask rows. Shifting the sums
// over a zero start is Reduce itself.
TEST(MaskKernelsTest, BlockSumsAddAndShiftAsTheReference) {
    ForEachKernelTarget([](const char*) {
        ForEachCase([](int32_t W, int32_t H, int32_t Pad, bool Up, TFill Fill, std::mt19937& Rng) {
            const int32_t WorkStride = 3 * W + int32_t(Rng() % 6);
            const std::vector<uint8_t> Work = Bytes(size_t(WorkStride) * 3 * H, Fill, Rng);
            const int32_t SumStride = W + int32_t(Rng() % 9);
            std::vector<uint16_t> Start(size_t(SumStride) * H + 1, 0), Add(Start.size());
            for (size_t i = 0; i < Start.size(); ++i) Start[i] = uint16_t(Rng() % 9), Add[i] = uint16_t(Rng() % 2000);

            std::vector<uint16_t> Vector = Start, Reference = Start;
            kernels::AddBlockSums(Work.data(), WorkStride, W, H, Vector.data(), SumStride);
            kernels::scalar::AddBlockSums(Work.data(), WorkStride, W, H, Reference.data(), SumStride);
            ASSERT_EQ(Vector, Reference) << "block sums";
            kernels::AddSums(Vector.data(), SumStride, Add.data(), SumStride, W, H);
            kernels::scalar::AddSums(Reference.data(), SumStride, Add.data(), SumStride, W, H);
            ASSERT_EQ(Vector, Reference) << "added sums";

            TRows Shifted(W, H, Pad, Up, TFill::Random, Rng), ShiftedReference = Shifted;
            kernels::ShiftSums(Vector.data(), SumStride, W, H, Shifted.Top(), Shifted.Step());
            kernels::scalar::ShiftSums(Reference.data(), SumStride, W, H, ShiftedReference.Top(),
                                       ShiftedReference.Step());
            ASSERT_EQ(Shifted.Data, ShiftedReference.Data) << "shifted";

            std::vector<uint16_t> Sums(size_t(SumStride) * H, 0);
            kernels::AddBlockSums(Work.data(), WorkStride, W, H, Sums.data(), SumStride);
            TRows Composed(W, H, Pad, Up, TFill::Random, Rng), Reduced = Composed;
            kernels::ShiftSums(Sums.data(), SumStride, W, H, Composed.Top(), Composed.Step());
            kernels::scalar::Reduce(Work.data(), WorkStride, W, H, Reduced.Top(), Reduced.Step());
            ASSERT_EQ(Composed.Data, Reduced.Data) << "sums shifted against Reduce";
        });
    });
}

TEST(MaskKernelsTest, BoxBlurMatchesReference) {
    // 100 stores the mean itself, 101 and 255 mix by more than 256 / 256.
    const uint8_t kStrengths[] = {0, 1, 33, 50, 80, 99, 100, 101, 255};
    ForEachKernelTarget([&](const char*) {
        ForEachCase([&](int32_t W, int32_t H, int32_t Pad, bool Up, TFill Fill, std::mt19937& Rng) {
            const TRows Input(W, H, Pad, Up, Fill, Rng);
            for (const uint8_t Strength : kStrengths) {
                SCOPED_TRACE(::testing::Message() << "strength " << int(Strength));
                TRows Vector = Input, Reference = Input;
                kernels::BoxBlur(Vector.Top(), Vector.Step(), W, H, Strength);
                kernels::scalar::BoxBlur(Reference.Top(), Reference.Step(), W, H, Strength);
                ASSERT_EQ(Vector.Data, Reference.Data);
            }
        });
    });
}

TEST(MaskKernelsTest, OutlineMatchesReference) {
    ForEachKernelTarget([](const char*) {
        ForEachCase([](int32_t W, int32_t H, int32_t Pad, bool Up, TFill Fill, std::mt19937& Rng) {
            TRows Vector(W, H, Pad, Up, Fill, Rng);
            TRows Reference = Vector;
            kernels::Outline(Vector.Top(), Vector.Step(), W, H);
            kernels::scalar::Outline(Reference.Top(), Reference.Step(), W, H);
            ASSERT_EQ(Vector.Data, Reference.Data);
        });
    });
}

// The reference itself on a fixture small enough to check by hand: the
// kernels above are only as right as it is.
TEST(MaskKernelsTest, ReferenceFixtures) {
    // Reduce: a 2 x 1 mask from a 6 x 3 work block; the top-right and
    // bottom-left samples count half.
    const uint8_t Work[3 * 6] = {8,   8, 255, 0, 0, 0,   //
                                 8,   8, 8,   0, 0, 16,  //
                                 255, 8, 8,   0, 0, 0};
    uint8_t Reduced[2] = {};
    kernels::scalar::Reduce(Work, 6, 2, 1, Reduced, 2);
    EXPECT_EQ(Reduced[0], (7 * 8 + 127 + 127) >> 3);
    EXPECT_EQ(Reduced[1], 16 >> 3);

    // Outline of a 3 x 3 mask with a bright right column: only the centre
    // changes, to (0 + 200 + 200 + 200) >> 2.
    uint8_t Edge[9] = {0, 0, 200, 0, 0, 200, 0, 0, 200};
    kernels::scalar::Outline(Edge, 3, 3, 3);
    const uint8_t EdgeOut[9] = {0, 0, 200, 0, 150, 200, 0, 0, 200};
    EXPECT_EQ(std::vector<uint8_t>(Edge, Edge + 9), std::vector<uint8_t>(EdgeOut, EdgeOut + 9));

    // Blur at full strength of a single pixel: every box holds it 25 times.
    uint8_t One[1] = {254};
    kernels::scalar::BoxBlur(One, 1, 1, 1, 100);
    EXPECT_EQ(One[0], 254);
    // Strength 33 (w = 84) on a 2 x 1 mask of 0 and 251: the boxes hold
    // (3 * 0 + 2 * 251) * 5 and (2 * 0 + 3 * 251) * 5, means 100 and 151; the
    // mix shifts down, below zero too: 251 + floor(-8400 / 256) = 251 - 33.
    uint8_t Two[2] = {0, 251};
    kernels::scalar::BoxBlur(Two, 2, 2, 1, 33);
    EXPECT_EQ(Two[0], 32);
    EXPECT_EQ(Two[1], 218);
}

}  // namespace
