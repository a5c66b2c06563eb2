// The blender's vector rows and row fills against their plain references,
// byte for byte, on every instruction set the machine has; and the blend
// painted straight into a 24-bit target against composing in a buffer of
// the mask's size and copying it back, for masks hanging off every edge.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "KernelTargets.h"
#include "platform/base/Random.h"
#include "platform/raster/PixelRows.h"
#include "render/ArtBlend.h"
#include "render/ArtFont.h"
#include "render/ArtMask.h"
#include "render/kernels/BlendKernels.h"

using namespace kalvero;
using kalvero::testing::ForEachKernelTarget;

namespace {

// Around every vector length from SSE (16 bytes of mask) to AVX-512 (64).
const int32_t kWidths[] = {0, 1, 2, 3, 5, 7, 15, 16, 17, 31, 32, 33, 63, 64, 65, 97, 130, 200};
// Opacities 0 .. 100 and two above, which weigh a full mask byte over 255.
const uint8_t kOpacities[] = {0, 1, 50, 70, 99, 100, 101, 255};

enum class TMask { Random, Zero, Full, Extremes, Sparse };
const struct {
    TMask Fill;
    const char* Name;
} kMasks[] = {{TMask::Random, "random"},
              {TMask::Zero, "all 0"},
              {TMask::Full, "all 255"},
              {TMask::Extremes, "0, 1, 254 and 255"},  // the weights themselves at opacity 100
              {TMask::Sparse, "runs of 0 with a few bytes between"}};

std::vector<uint8_t> MaskRow(int32_t N, TMask Fill, std::mt19937& Rng) {
    static const uint8_t Extremes[] = {0, 1, 254, 255};
    std::vector<uint8_t> M(static_cast<size_t>(N));
    for (int32_t x = 0; x < N; ++x) {
        switch (Fill) {
            case TMask::Random: M[x] = uint8_t(Rng()); break;
            case TMask::Zero: M[x] = 0; break;
            case TMask::Full: M[x] = 255; break;
            case TMask::Extremes: M[x] = Extremes[Rng() % 4]; break;
            case TMask::Sparse: M[x] = Rng() % 23 == 0 ? uint8_t(Rng()) : 0; break;
        }
    }
    return M;
}

std::vector<uint8_t> RandomBytes(size_t N, std::mt19937& Rng) {
    std::vector<uint8_t> B(N);
    for (uint8_t& b : B) b = uint8_t(Rng());
    return B;
}

// Bytes after a row that a kernel must not write.
constexpr size_t kGuard = 67;

TEST(BlendKernels, RowsEqualTheReferenceOnEveryTarget) {
    ForEachKernelTarget([](const char*) {
        std::mt19937 Rng(15);
        for (const auto& Mask : kMasks)
            for (const int32_t N : kWidths)
                for (const uint8_t Alpha : kOpacities) {
                    SCOPED_TRACE(std::string(Mask.Name) + ", " + std::to_string(N) + " pixels, opacity " +
                                 std::to_string(Alpha));
                    const int32_t K = OpacityFactor(Alpha);
                    const std::vector<uint8_t> M = MaskRow(N, Mask.Fill, Rng);
                    const std::vector<uint8_t> S = RandomBytes(size_t(N) * 3, Rng);
                    const std::vector<uint8_t> Start = RandomBytes(size_t(N) * 3 + kGuard, Rng);
                    const uint8_t B = uint8_t(Rng()), G = uint8_t(Rng()), R = uint8_t(Rng());

                    std::vector<uint8_t> Want = Start, Got = Start;
                    kernels::scalar::BlendColorRow(Want.data(), M.data(), N, K, B, G, R);
                    kernels::BlendColorRow(Got.data(), M.data(), N, K, B, G, R);
                    EXPECT_EQ(Got, Want) << "colour";

                    Want = Start, Got = Start;
                    kernels::scalar::BlendFillRow(Want.data(), M.data(), S.data(), N, K);
                    kernels::BlendFillRow(Got.data(), M.data(), S.data(), N, K);
                    EXPECT_EQ(Got, Want) << "fill";
                }
    });
}

// Blocks of rows with strides of either sign, the mask's bottom-up, as the
// blender passes them, against the reference row by row.
TEST(BlendKernels, BlocksOfRowsEqualTheReferenceRowByRow) {
    ForEachKernelTarget([](const char*) {
        std::mt19937 Rng(31);
        for (const int32_t N : {1, 15, 16, 17, 48, 150, 200})
            for (const uint8_t Alpha : {uint8_t(55), uint8_t(100), uint8_t(101)}) {
                SCOPED_TRACE(std::to_string(N) + " pixels, opacity " + std::to_string(Alpha));
                const int32_t Rows = 5, DStride = 3 * N + 5, MStride = N + 3, SStride = 3 * N + 1;
                const int32_t K = OpacityFactor(Alpha);
                std::vector<uint8_t> M(size_t(MStride) * Rows);
                for (int32_t y = 0; y < Rows; ++y) {
                    const std::vector<uint8_t> Row = MaskRow(N, kMasks[y].Fill, Rng);
                    std::copy(Row.begin(), Row.end(), M.begin() + y * MStride);
                }
                const std::vector<uint8_t> S = RandomBytes(size_t(SStride) * Rows, Rng);
                const std::vector<uint8_t> Start = RandomBytes(size_t(DStride) * Rows, Rng);
                // Row y of the blocks is mask row Rows - 1 - y: the mask's rows go up.
                const uint8_t* MTop = M.data() + size_t(Rows - 1) * MStride;

                std::vector<uint8_t> Want = Start, Got = Start;
                for (int32_t y = 0; y < Rows; ++y)
                    kernels::scalar::BlendColorRow(Want.data() + y * DStride, MTop - y * MStride, N, K, 10, 200, 90);
                kernels::BlendColorRows(Got.data(), DStride, MTop, -MStride, N, Rows, K, 10, 200, 90);
                EXPECT_EQ(Got, Want) << "colour";

                Want = Start, Got = Start;
                for (int32_t y = 0; y < Rows; ++y)
                    kernels::scalar::BlendFillRow(Want.data() + y * DStride, MTop - y * MStride, S.data() + y * SStride,
                                                  N, K);
                kernels::BlendFillRows(Got.data(), DStride, MTop, -MStride, S.data(), SStride, N, Rows, K);
                EXPECT_EQ(Got, Want) << "fill";
            }
    });
}

TEST(BlendKernels, EveryWeightAndChannelPairMatchesTheReference) {
    // Each mask byte at opacity 100 is its own weight; every pixel value meets
    // every weight, from both sides of the source.
    ForEachKernelTarget([](const char*) {
        const int32_t N = 256 * 256;
        std::vector<uint8_t> M(static_cast<size_t>(N)), S(size_t(N) * 3), Start(size_t(N) * 3);
        for (int32_t i = 0; i < N; ++i) {
            M[i] = uint8_t(i & 255);
            Start[3 * i] = Start[3 * i + 1] = Start[3 * i + 2] = uint8_t(i >> 8);
            S[3 * i] = uint8_t(255 - (i >> 8)), S[3 * i + 1] = 0, S[3 * i + 2] = 255;
        }
        for (const uint8_t Alpha : {uint8_t(100), uint8_t(99)}) {
            std::vector<uint8_t> Want = Start, Got = Start;
            kernels::scalar::BlendFillRow(Want.data(), M.data(), S.data(), N, OpacityFactor(Alpha));
            kernels::BlendFillRow(Got.data(), M.data(), S.data(), N, OpacityFactor(Alpha));
            EXPECT_EQ(Got, Want) << "opacity " << int(Alpha);
            // A colour: each of its channels from both ends and between.
            Want = Start, Got = Start;
            kernels::scalar::BlendColorRow(Want.data(), M.data(), N, OpacityFactor(Alpha), 0, 255, 128);
            kernels::BlendColorRow(Got.data(), M.data(), N, OpacityFactor(Alpha), 0, 255, 128);
            EXPECT_EQ(Got, Want) << "colour, opacity " << int(Alpha);
        }
    });
}

// Over straight alpha: pixels of nothing, opaque ones and every alpha
// between, under every kind of mask, toward a colour and a fill.
TEST(BlendKernels, OverAlphaRowsEqualTheReferenceOnEveryTarget) {
    ForEachKernelTarget([](const char*) {
        std::mt19937 Rng(41);
        for (const auto& Mask : kMasks)
            for (const int32_t N : kWidths)
                for (const uint8_t Alpha : kOpacities) {
                    SCOPED_TRACE(std::string(Mask.Name) + ", " + std::to_string(N) + " pixels, opacity " +
                                 std::to_string(Alpha));
                    const int32_t K = OpacityFactor(Alpha);
                    const std::vector<uint8_t> M = MaskRow(N, Mask.Fill, Rng);
                    const std::vector<uint8_t> S = RandomBytes(size_t(N) * 3, Rng);
                    std::vector<uint8_t> Start = RandomBytes(size_t(N) * 4 + kGuard, Rng);
                    for (int32_t x = 0; x < N; ++x) {
                        const uint32_t Kind = Rng() % 3;  // nothing, opaque, between
                        if (Kind < 2) Start[4 * x + 3] = Kind ? 255 : 0;
                    }
                    const uint8_t R = uint8_t(Rng()), G = uint8_t(Rng()), B = uint8_t(Rng());

                    std::vector<uint8_t> Want = Start, Got = Start;
                    kernels::scalar::BlendOverRow(Want.data(), M.data(), nullptr, N, K, R, G, B);
                    kernels::BlendOverRow(Got.data(), M.data(), nullptr, N, K, R, G, B);
                    EXPECT_EQ(Got, Want) << "colour";

                    Want = Start, Got = Start;
                    kernels::scalar::BlendOverRow(Want.data(), M.data(), S.data(), N, K, 0, 0, 0);
                    kernels::BlendOverRow(Got.data(), M.data(), S.data(), N, K, 0, 0, 0);
                    EXPECT_EQ(Got, Want) << "fill";
                }
    });
}

// Every alpha meets every weight, with channels at both ends and between, so
// each quotient of the general case is held to the reference's division.
TEST(BlendKernels, OverAlphaAtEveryAlphaAndWeightMatchesTheReference) {
    ForEachKernelTarget([](const char*) {
        std::mt19937 Rng(43);
        const int32_t N = 256 * 256;
        std::vector<uint8_t> M(static_cast<size_t>(N)), S(size_t(N) * 3), Start(size_t(N) * 4);
        const uint8_t Ends[] = {0, 255, 1, 254};
        for (int32_t i = 0; i < N; ++i) {
            M[i] = uint8_t(i & 255);
            for (int c = 0; c < 3; ++c) {
                Start[4 * i + c] = i % 5 == 0 ? Ends[Rng() % 4] : uint8_t(Rng());
                S[3 * i + c] = i % 7 == 0 ? Ends[Rng() % 4] : uint8_t(Rng());
            }
            Start[4 * i + 3] = uint8_t(i >> 8);
        }
        for (const uint8_t Alpha : {uint8_t(100), uint8_t(99), uint8_t(40)}) {
            std::vector<uint8_t> Want = Start, Got = Start;
            kernels::scalar::BlendOverRow(Want.data(), M.data(), S.data(), N, OpacityFactor(Alpha), 0, 0, 0);
            kernels::BlendOverRow(Got.data(), M.data(), S.data(), N, OpacityFactor(Alpha), 0, 0, 0);
            EXPECT_EQ(Got, Want) << "fill, opacity " << int(Alpha);
            Want = Start, Got = Start;
            kernels::scalar::BlendOverRow(Want.data(), M.data(), nullptr, N, OpacityFactor(Alpha), 255, 0, 77);
            kernels::BlendOverRow(Got.data(), M.data(), nullptr, N, OpacityFactor(Alpha), 255, 0, 77);
            EXPECT_EQ(Got, Want) << "colour, opacity " << int(Alpha);
        }
    });
}

// The noise rows draw from the thread's generator: the same bytes and the
// same seed afterwards as the reference, from any seed, so the rows after
// them, and the renders after those, draw what they drew before.
TEST(BlendKernels, NoiseRowsDrawTheReferenceSequenceAndLeaveItsSeed) {
    const uint32_t Ranges[] = {0, 1, 2, 3, 20, 100, 255, 256, 65535, 65536, 1u << 31};
    const uint32_t Seeds[] = {0, 1, 0x9E3779B9u, 0xFFFFFFFFu};
    ForEachKernelTarget([&](const char*) {
        std::mt19937 Rng(21);
        for (const int32_t N : kWidths)
            for (const uint32_t Range : Ranges)
                for (const uint32_t Seed : Seeds) {
                    SCOPED_TRACE(std::to_string(N) + " pixels, range " + std::to_string(Range) + ", seed " +
                                 std::to_string(Seed));
                    const std::vector<uint8_t> Start = RandomBytes(size_t(N) * 3 + kGuard, Rng);
                    // Bases near both ends, so the clamps at 0 and 255 both act.
                    const int32_t B = 3, G = 128, R = 250;

                    std::vector<uint8_t> Want = Start, Got = Start;
                    RandSeed() = Seed;
                    kernels::scalar::NoiseFillRow(Want.data(), N, Range, B, G, R);
                    const uint32_t WantSeed = RandSeed();
                    RandSeed() = Seed;
                    kernels::NoiseFillRow(Got.data(), N, Range, B, G, R);
                    EXPECT_EQ(Got, Want) << "noise fill";
                    EXPECT_EQ(RandSeed(), WantSeed) << "noise fill";

                    Want = Start, Got = Start;
                    RandSeed() = Seed;
                    kernels::scalar::AddNoiseRow(Want.data(), 3 * N, Range);
                    const uint32_t WantAddSeed = RandSeed();
                    RandSeed() = Seed;
                    kernels::AddNoiseRow(Got.data(), 3 * N, Range);
                    EXPECT_EQ(Got, Want) << "added noise";
                    EXPECT_EQ(RandSeed(), WantAddSeed) << "added noise";
                }
    });
    RandSeed() = 0;
}

TEST(PixelRows, FillPixels24EqualsTheReferenceOnEveryTarget) {
    // A colour, and greys, which take the C library's fill.
    const uint8_t Colours[][3] = {{1, 2, 3}, {255, 255, 255}, {0, 0, 0}, {7, 7, 8}};
    ForEachKernelTarget([&](const char*) {
        for (const auto& C : Colours)
            for (const int32_t N :
                 {-1, 0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 16, 17, 21, 22, 31, 32, 33, 43, 64, 65, 100, 341, 1280}) {
                std::vector<uint8_t> Want(size_t(std::max(N, 0)) * 3 + kGuard, 0x5A), Got = Want;
                FillPixels24Reference(Want.data(), N, C[0], C[1], C[2]);
                FillPixels24(Got.data(), N, C[0], C[1], C[2]);
                EXPECT_EQ(Got, Want) << N << " pixels of " << int(C[0]) << ", " << int(C[1]) << ", " << int(C[2]);
            }
    });
}

// ---- Painting in place against composing in a buffer ------------------------

// The blend as composed in a buffer of the mask's size: the target's pixels
// (brush not solid) or the brush colour, the reference rows, and the buffer
// copied back, clipped by CopyRect.
void BufferedBlend(TBitmap& Target, int32_t X, int32_t Y, TColor Color, const TBitmap* Fill, uint8_t Alpha,
                   const TArtMask& Mask) {
    const int32_t W = Mask.Width(), H = Mask.Height();
    TBitmap Buffer(W, H, TPixelFormat::pf24bit);
    TCanvas& Canvas = Buffer.Canvas();
    Canvas.Brush.Assign(Target.Canvas().Brush);
    if (Canvas.Brush.Style != TBrushStyle::bsSolid)
        Canvas.CopyRect(Rect(0, 0, W, H), Target.Canvas(), Rect(X, Y, X + W, Y + H));
    else
        Canvas.FillRect(Rect(0, 0, W, H));
    const uint32_t C = ColorToRGB(Color);
    for (int32_t y = 0; y < H; ++y) {
        if (Fill)
            kernels::scalar::BlendFillRow(Buffer.ScanLine(y), Mask.ScanLine(y), Fill->ScanLine(y), W,
                                          OpacityFactor(Alpha));
        else
            kernels::scalar::BlendColorRow(Buffer.ScanLine(y), Mask.ScanLine(y), W, OpacityFactor(Alpha), GetBValue(C),
                                           GetGValue(C), GetRValue(C));
    }
    Target.Canvas().CopyRect(Rect(X, Y, X + W, Y + H), Canvas, Rect(0, 0, W, H));
}

// A target of random pixels (or palette indices) and a renderer on it whose
// mask and fill are random.
struct TScene {
    TScene(int32_t TW, int32_t TH, TPixelFormat Format, int32_t MW, int32_t MH, std::mt19937& Rng)
        : Target(TW, TH, Format), Renderer(&Target.Canvas()) {
        for (int32_t y = 0; y < TH; ++y)
            for (int32_t i = 0; i < TW * Target.BytesPerPixel(); ++i) Target.ScanLine(y)[i] = uint8_t(Rng());
        Renderer.Mask().RasterizeText(u"", {MW, MH}, {0, 0});
        for (int32_t y = 0; y < MH; ++y)
            for (int32_t x = 0; x < MW; ++x) Renderer.Mask().ScanLine(y)[x] = uint8_t(Rng() % 3 ? Rng() : 255);
        TBitmap& Fill = Renderer.Blend().Fill();
        Fill.SetSize(MW, MH);
        for (int32_t y = 0; y < MH; ++y)
            for (int32_t i = 0; i < MW * 3; ++i) Fill.ScanLine(y)[i] = uint8_t(Rng());
    }
    TBitmap Target;
    TArtFont Renderer;
};

bool SameBytes(const TBitmap& A, const TBitmap& B) {
    if (A.Width() != B.Width() || A.Height() != B.Height()) return false;
    for (int32_t y = 0; y < A.Height(); ++y)
        if (std::memcmp(A.ScanLine(y), B.ScanLine(y), size_t(A.Width()) * A.BytesPerPixel()) != 0) return false;
    return true;
}

TEST(ArtBlendInPlace, EqualsComposingInABufferWhereverTheMaskLies) {
    const struct {
        TBrushStyle Brush;
        const char* Name;
    } Brushes[] = {{TBrushStyle::bsSolid, "solid"}, {TBrushStyle::bsClear, "clear"}, {TBrushStyle::bsCross, "hatched"}};
    const struct {
        TPixelFormat Format;
        int32_t MW, MH;
        const char* Name;
    } Shapes[] = {{TPixelFormat::pf24bit, 5, 4, "24-bit, mask smaller"},
                  {TPixelFormat::pf24bit, 40, 9, "24-bit, mask larger"},
                  {TPixelFormat::pf8bit, 5, 4, "8-bit"}};
    // Off the left or top edge, inside, off the right or bottom edge, and
    // wholly outside on either side.
    const int32_t Offsets[] = {-45, -3, 0, 2, 30, 34, 36};
    ForEachKernelTarget([&](const char*) {
        std::mt19937 Rng(7);
        for (const auto& Shape : Shapes)
            for (const auto& Brush : Brushes)
                for (const int32_t X : Offsets)
                    for (const int32_t Y : {-10, -2, 0, 3, 6, 7})
                        for (const bool WithFill : {false, true})
                            for (const uint8_t Alpha : {uint8_t(70), uint8_t(100)}) {
                                SCOPED_TRACE(std::string(Shape.Name) + ", " + Brush.Name + " brush at " +
                                             std::to_string(X) + ", " + std::to_string(Y) +
                                             (WithFill ? ", fill" : ", colour") + ", opacity " + std::to_string(Alpha));
                                TScene S(36, 7, Shape.Format, Shape.MW, Shape.MH, Rng);
                                S.Target.Canvas().Brush = {RGB(20, 200, 120), Brush.Brush};
                                TBitmap Want;
                                Want.Assign(&S.Target);
                                Want.Canvas().Brush = S.Target.Canvas().Brush;
                                const TColor Color = RGB(240, 10, 60);
                                BufferedBlend(Want, X, Y, Color, WithFill ? &S.Renderer.Blend().Fill() : nullptr, Alpha,
                                              S.Renderer.Mask());
                                if (WithFill)
                                    S.Renderer.Blend().BlendFill(X, Y, Alpha, S.Renderer.Mask());
                                else
                                    S.Renderer.Blend().BlendColor(X, Y, Color, Alpha, S.Renderer.Mask());
                                ASSERT_TRUE(SameBytes(S.Target, Want));
                            }
    });
}

}  // namespace
