/*
 * Checks the mask filters (blur, outline, spray and flips) byte by byte against values worked out
 * in the tests. MaskFixture builds a mask from a function of (x, y), a filter changes that mask in
 * place, and At reads the result back. Blur and spray are compared with plain models written out
 * here. The random seed is shared by the filter and the model, so it must be set again before each
 * replay of the same draws.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/base/Random.h"
#include "render/ArtFont.h"

using namespace kalvero;

namespace {

// A renderer whose mask has the given size, filled by a function of (x, y).
class MaskFixture {
public:
    MaskFixture() : Renderer(&Target.Canvas()) {}
    // Successive calls refill the one mask inside Renderer, so the references they return name the
    // same object and an earlier content is gone after the next call.
    TArtMask& Make(int W, int H, const std::function<uint8_t(int, int)>& Value) {
        // The text is empty because this call is needed just for the size: it gives the mask W x H
        // pixels before the loops write them.
        Renderer.Mask().RasterizeText(u"", {W, H}, {0, 0});
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) Renderer.Mask().ScanLine(y)[x] = Value(x, y);
        return Renderer.Mask();
    }
    // There is no bounds check, so callers keep x and y inside the mask; ReferenceBlur clamps its
    // sample positions for this reason.
    static uint8_t At(const TArtMask& M, int x, int y) { return M.ScanLine(y)[x]; }

private:
    // Declared before Renderer, whose constructor takes the address of this bitmap's canvas;
    // members are built in this order and destroyed in reverse.
    TBitmap Target{1, 1};
    TArtFont Renderer;
};

// The blur as written: 25 samples from the position tables (p-2 .. p+2
// clamped into the axis), the rounded mean, then the mix.
std::vector<uint8_t> ReferenceBlur(const TArtMask& M, uint8_t Strength) {
    const int W = M.Width(), H = M.Height();
    // Percent becomes a weight of 0 to 255, halves going to the even number: 50 gives 127.5 and so
    // 128, 30 gives 76.5 and so 76.
    const int w = int(std::nearbyint(Strength * 255 / 100.0));
    std::vector<uint8_t> Out(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int S = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    S += MaskFixture::At(M, std::clamp(x + dx, 0, W - 1), std::clamp(y + dy, 0, H - 1));
            // Adding 12 before dividing by 25 rounds to the nearest whole number; an odd divisor
            // leaves no ties.
            const int b = (S + 12) / 25;
            const int v = MaskFixture::At(M, x, y);
            // Full weight takes the mean itself, since 255/256 of the way would fall short of it.
            // The floor matters when b is below v: a difference of -1 at weight 128 is -0.5 and
            // becomes -1, where an integer division would give 0.
            Out[size_t(y) * W + x] = uint8_t(w == 255 ? b : v + int(std::floor((b - v) * w / 256.0)));
        }
    return Out;
}

TEST(ApplyBlur, MatchesThePlainTwentyFiveSampleFormula) {
    MaskFixture F;
    RandSeed() = 12345;
    // Axes shorter than five pixels make the clamped window hit the same edge pixel several times.
    const int Sizes[][2] = {{1, 1}, {2, 3}, {3, 2}, {4, 4}, {5, 1}, {7, 9}, {33, 17}, {64, 5}};
    const uint8_t Strengths[] = {1, 10, 30, 50, 70, 99, 100};
    for (const auto& Size : Sizes)
        for (uint8_t Strength : Strengths) {
            TArtMask& M = F.Make(Size[0], Size[1], [](int, int) { return uint8_t(Random(256)); });
            // Taken before ApplyBlur, which overwrites the bytes the model reads.
            const std::vector<uint8_t> Expected = ReferenceBlur(M, Strength);
            M.ApplyBlur(Strength);
            for (int y = 0; y < M.Height(); ++y)
                for (int x = 0; x < M.Width(); ++x)
                    ASSERT_EQ(MaskFixture::At(M, x, y), Expected[size_t(y) * M.Width() + x])
                        << Size[0] << "x" << Size[1] << " strength " << int(Strength) << " at " << x << "," << y;
        }
}

TEST(ApplyBlur, KnownValues) {
    MaskFixture F;
    // A lone 254 far from the edges spreads into a 5 x 5 square of 10.
    TArtMask& M = F.Make(11, 11, [](int x, int y) { return uint8_t(x == 5 && y == 5 ? 254 : 0); });
    M.ApplyBlur(100);
    // One sample of 254 in 25: (254 + 12) / 25 = 10.
    EXPECT_EQ(MaskFixture::At(M, 3, 3), 10);
    EXPECT_EQ(MaskFixture::At(M, 7, 7), 10);
    EXPECT_EQ(MaskFixture::At(M, 2, 5), 0);
    // In the corner it is counted nine times.
    for (uint8_t v : {254, 255}) {
        TArtMask& C = F.Make(8, 8, [v](int x, int y) { return uint8_t(x == 0 && y == 0 ? v : 0); });
        C.ApplyBlur(100);
        // 9 * 254 + 12 = 2298 gives 91, and 9 * 255 + 12 = 2307 gives 92.
        EXPECT_EQ(MaskFixture::At(C, 0, 0), v == 254 ? 91 : 92);
    }
    // A uniform mask is a fixed point.
    TArtMask& U = F.Make(9, 6, [](int, int) { return uint8_t(77); });
    U.ApplyBlur(100);
    EXPECT_EQ(MaskFixture::At(U, 4, 3), 77);
}

TEST(ApplyOutline, EdgesOfStepsAndUntouchedBorders) {
    MaskFixture F;
    for (uint8_t Full : {254, 255}) {
        // A vertical step between columns 3 and 4.
        TArtMask& M = F.Make(8, 5, [Full](int x, int) { return uint8_t(x >= 4 ? Full : 0); });
        M.ApplyOutline();
        // Three quarters of Full, cut to a whole number: 190.5 and 191.25.
        const int Edge = Full == 254 ? 190 : 191;
        EXPECT_EQ(MaskFixture::At(M, 3, 2), Edge);
        EXPECT_EQ(MaskFixture::At(M, 4, 2), Edge);
        EXPECT_EQ(MaskFixture::At(M, 5, 2), 0) << "a uniform inner area becomes 0";
        EXPECT_EQ(MaskFixture::At(M, 7, 2), Full) << "the border column keeps its coverage";
        EXPECT_EQ(MaskFixture::At(M, 5, 0), Full) << "the border row keeps its coverage";
    }
    // Too few rows or columns: nothing changes.
    for (auto Size : {std::pair{5, 2}, std::pair{2, 5}}) {
        TArtMask& M = F.Make(Size.first, Size.second, [](int x, int y) { return uint8_t(40 * x + 7 * y); });
        M.ApplyOutline();
        for (int y = 0; y < Size.second; ++y)
            for (int x = 0; x < Size.first; ++x) EXPECT_EQ(MaskFixture::At(M, x, y), 40 * x + 7 * y);
    }
}

TEST(ApplySpray, DrawsThreeNumbersPerPixelInOrder) {
    MaskFixture F;
    TArtMask& M = F.Make(6, 4, [](int x, int y) { return uint8_t(10 * x + y); });
    RandSeed() = 99;
    M.ApplySpray(0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(MaskFixture::At(M, x, y), 10 * x + y);
    uint32_t Expected = 99;
    // One generator step, wrapping at 32 bits. A range of 0 moves no pixel but still uses 3 * 24 =
    // 72 draws.
    for (int i = 0; i < 3 * 6 * 4; ++i) Expected = Expected * 134775813u + 1u;
    EXPECT_EQ(RandSeed(), Expected);

    // Replay the draws for a real range: pixel (x, y) takes the current value
    // of the drawn source, earlier pixels already changed.
    TArtMask& S = F.Make(9, 7, [](int x, int y) { return uint8_t(x * 7 + y * 30); });
    std::vector<uint8_t> Model(9 * 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) Model[y * 9 + x] = uint8_t(x * 7 + y * 30);
    RandSeed() = 4242;
    S.ApplySpray(3);
    RandSeed() = 4242;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            const int b = int(Random(4));
            // The draws for x and y stand in separate statements because their order is part of
            // the result. Random(2 * b) is called for b = 0 too, which keeps the count at three
            // per pixel.
            const int sx = std::clamp(x + b - int(Random(2 * b)), 0, 8);
            const int sy = std::clamp(y + b - int(Random(2 * b)), 0, 6);
            Model[y * 9 + x] = Model[sy * 9 + sx];
        }
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) EXPECT_EQ(MaskFixture::At(S, x, y), Model[y * 9 + x]);
}

TEST(Flips, MirrorAndRestore) {
    MaskFixture F;
    TArtMask& M = F.Make(5, 3, [](int x, int y) { return uint8_t(10 * x + y); });
    M.FlipHorz();
    EXPECT_EQ(MaskFixture::At(M, 0, 0), 40);
    EXPECT_EQ(MaskFixture::At(M, 2, 1), 21) << "the middle column stays";
    // Undoes the first flip, so the numbers below show the vertical flip alone: (3, 0) now holds
    // the old (3, 2), 32.
    M.FlipHorz();
    M.FlipVert();
    EXPECT_EQ(MaskFixture::At(M, 3, 0), 32);
    EXPECT_EQ(MaskFixture::At(M, 3, 1), 31) << "the middle row stays";
    M.FlipVert();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(MaskFixture::At(M, x, y), 10 * x + y);
}

TEST(Filters, EmptyMaskPassesThrough) {
    MaskFixture F;
    TArtMask& M = F.Make(0, 0, [](int, int) { return uint8_t(0); });
    M.ApplyOutline();
    M.ApplyBlur(100);
    M.ApplySpray(5);
    M.FlipHorz();
    M.FlipVert();
    EXPECT_EQ(M.Bits(), nullptr);
}

}  // namespace
