#include "render/ArtBlend.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "platform/codecs/ImageWriters.h"
#include "render/ArtFont.h"

using namespace kalvero;

namespace {

// A renderer on a W x H target whose mask is filled with one byte value.
struct TScene {
    TScene(int W, int H, uint8_t MaskByte, TColor Background = clWhite) : Target(W, H), Renderer(&Target.Canvas()) {
        Target.Canvas().Brush = {Background, TBrushStyle::bsSolid};
        Target.Canvas().FillRect(Rect(0, 0, W, H));
        SetMask(W, H, MaskByte);
    }
    void SetMask(int W, int H, uint8_t MaskByte) {
        // Any text will do: only the geometry is taken, then the bytes are set.
        Renderer.Mask().RasterizeText(u"", {W, H}, {0, 0});
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) Renderer.Mask().ScanLine(y)[x] = MaskByte;
    }
    uint32_t At(int X, int Y) const { return Target.Pixel(X, Y); }
    TBitmap Target;
    TArtFont Renderer;
};

TEST(ArtBlend, WeightFromMaskAndOpacity) {
    // Black over white through one mask byte: the result shows the weight.
    const struct {
        uint8_t Mask, Alpha, Expected;
    } Cases[] = {
        {254, 100, 1},  // k = 256: w = 254, not all the way
        {255, 100, 0},  // only 255 is exact
        {254, 70, 255 - 177 + 0},
        {254, 50, 128},
        {254, 1, 254},
        {254, 0, 255},
        {128, 100, 127},
    };
    for (const auto& C : Cases) {
        TScene S(2, 1, C.Mask);
        S.Target.Canvas().Brush.Style = TBrushStyle::bsClear;
        S.Renderer.Blend().BlendColor(0, 0, clBlack, C.Alpha, S.Renderer.Mask());
        EXPECT_EQ(GetRValue(S.At(0, 0)), C.Expected) << int(C.Mask) << " at " << int(C.Alpha);
    }
}

TEST(ArtBlend, ChannelsMoveByTheFloorOfTheProduct) {
    const struct {
        uint8_t D, S;
        int W;
        uint8_t Expected;
    } Cases[] = {
        {200, 100, 128, 150}, {100, 200, 128, 150}, {255, 0, 1, 254}, {0, 255, 1, 0}, {0, 255, 254, 253},
    };
    for (const auto& C : Cases) EXPECT_EQ(BlendChannel(C.D, C.S, C.W), C.Expected) << int(C.D) << "->" << int(C.S);

    TScene S(1, 1, 254, clBlack);
    S.Target.Canvas().Brush.Style = TBrushStyle::bsClear;
    S.Renderer.Blend().BlendColor(0, 0, clWhite, 100, S.Renderer.Mask());
    EXPECT_EQ(S.At(0, 0), 0x00FDFDFDu) << "white on black at 254 gives 253";
}

TEST(ArtBlend, BackgroundComesFromTheTargetBrush) {
    // Clear brush: zero opacity leaves the target alone.
    TScene Clear(3, 2, 254, clRed);
    Clear.Target.Canvas().Brush.Style = TBrushStyle::bsClear;
    Clear.Renderer.Blend().BlendColor(0, 0, clBlue, 0, Clear.Renderer.Mask());
    EXPECT_EQ(Clear.At(2, 1), uint32_t(clRed));

    // Solid brush: the whole rectangle takes the brush colour where w = 0.
    TScene Solid(3, 2, 0, clRed);
    Solid.Target.Canvas().Brush = {clLime, TBrushStyle::bsSolid};
    Solid.Renderer.Blend().BlendColor(0, 0, clBlue, 100, Solid.Renderer.Mask());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(Solid.At(x, y), uint32_t(clLime));

    // A hatched brush is not solid: the target's pixels are kept.
    TScene Hatch(3, 2, 0, clRed);
    Hatch.Target.Canvas().Brush = {clLime, TBrushStyle::bsCross};
    Hatch.Renderer.Blend().BlendColor(0, 0, clBlue, 100, Hatch.Renderer.Mask());
    EXPECT_EQ(Hatch.At(1, 1), uint32_t(clRed));
}

TEST(ArtBlend, SystemColoursResolveBeforeBlending) {
    TScene S(1, 1, 255);
    S.Target.Canvas().Brush.Style = TBrushStyle::bsClear;
    S.Renderer.Blend().BlendColor(0, 0, clBtnFace, 100, S.Renderer.Mask());
    EXPECT_EQ(S.At(0, 0), ColorToRGB(clBtnFace));
}

TEST(ArtBlend, BlendsAtAnOffsetAndClipsAtTheEdge) {
    TScene S(4, 4, 255);
    S.SetMask(2, 2, 255);
    S.Target.Canvas().Brush.Style = TBrushStyle::bsClear;
    S.Renderer.Blend().BlendColor(3, 3, clBlack, 100, S.Renderer.Mask());
    EXPECT_EQ(S.At(3, 3), 0u);
    EXPECT_EQ(S.At(2, 2), uint32_t(clWhite));
    S.Renderer.Blend().BlendColor(-1, -1, clBlack, 100, S.Renderer.Mask());
    EXPECT_EQ(S.At(0, 0), 0u);
    EXPECT_EQ(S.At(1, 1), uint32_t(clWhite));
}

TEST(ArtBlend, FillIsPaintedOnlyAtTheMasksSizeAndFormat) {
    TScene S(3, 2, 255);
    S.Target.Canvas().Brush.Style = TBrushStyle::bsClear;
    TBitmap& Fill = S.Renderer.Blend().Fill();
    const struct {
        const char* Name;
        int W, H;
        TPixelFormat Format;
        bool Painted;
    } Cases[] = {
        {"one pixel narrower", 2, 2, TPixelFormat::pf24bit, false},
        {"one pixel lower", 3, 1, TPixelFormat::pf24bit, false},
        {"8 bits per pixel", 3, 2, TPixelFormat::pf8bit, false},
        {"exact", 3, 2, TPixelFormat::pf24bit, true},
    };
    for (const auto& C : Cases) {
        S.Target.Canvas().Brush = {clWhite, TBrushStyle::bsSolid};
        S.Target.Canvas().FillRect(Rect(0, 0, 3, 2));
        S.Target.Canvas().Brush.Style = TBrushStyle::bsClear;
        Fill.SetPixelFormat(C.Format);
        Fill.SetSize(C.W, C.H);
        for (int y = 0; y < C.H; ++y)
            for (int x = 0; x < C.W; ++x) Fill.SetPixel(x, y, RGB(uint8_t(10 * x), uint8_t(20 * y), 30));
        S.Renderer.Blend().BlendFill(0, 0, 100, S.Renderer.Mask());
        if (C.Painted) {
            EXPECT_EQ(S.At(2, 1), uint32_t(RGB(20, 20, 30))) << C.Name;
        } else {
            EXPECT_EQ(S.At(2, 1), uint32_t(clWhite)) << C.Name;
        }
    }
}

TEST(ArtBlend, EmptyMaskAndMissingCanvasChangeNothing) {
    TScene S(2, 2, 255);
    S.SetMask(0, 0, 0);
    S.Renderer.Blend().BlendColor(0, 0, clBlack, 100, S.Renderer.Mask());
    EXPECT_EQ(S.At(0, 0), uint32_t(clWhite));

    TArtFont NoCanvas(nullptr);
    NoCanvas.Blend().BlendColor(0, 0, clBlack, 100, S.Renderer.Mask());  // must not crash
    EXPECT_EQ(NoCanvas.Blend().Buffer().Width(), 0);
}

TEST(ArtBlend, AssignCopiesTheFillOnly) {
    TArtFont A(nullptr), B(nullptr);
    A.Blend().Fill().SetSize(3, 2);
    A.Blend().Fill().SetPixel(1, 1, clRed);
    B.Blend().Assign(&A.Blend());
    EXPECT_EQ(B.Blend().Fill().Width(), 3);
    EXPECT_EQ(B.Blend().Fill().Pixel(1, 1), uint32_t(clRed));
    EXPECT_EQ(B.Blend().Owner(), &B);
}

// ---- Over nothing: the alpha target ----------------------------------------

using TRgba = std::array<uint8_t, 4>;  // R, G, B, A

// A renderer whose blends go to a W x H image of nothing. Its canvas is a
// 1 x 1 black bitmap that lends the brush and must stay as it is.
struct TAlphaScene {
    TAlphaScene(int W, int H) : Canvas(1, 1), Renderer(&Canvas.Canvas()) {
        Image.Width = W;
        Image.Height = H;
        Image.Pixels.assign(size_t(W) * size_t(H) * 4, 0);
        Canvas.Canvas().Brush.Style = TBrushStyle::bsClear;
        Renderer.Blend().SetAlphaTarget(&Image);
        SetMask(W, H, 0);
    }
    void SetMask(int W, int H, uint8_t MaskByte) {
        Renderer.Mask().RasterizeText(u"", {W, H}, {0, 0});
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) Renderer.Mask().ScanLine(y)[x] = MaskByte;
    }
    TRgba At(int X, int Y) const {
        const uint8_t* P = Image.Pixels.data() + (size_t(Y) * size_t(Image.Width) + size_t(X)) * 4;
        return {P[0], P[1], P[2], P[3]};
    }
    TBitmap Canvas;
    TArtFont Renderer;
    TRgbaImage Image;
};

TEST(ArtBlendAlpha, OneBlendOverNothingKeepsTheColourAndTakesTheWeightAsAlpha) {
    const struct {
        uint8_t Mask, Opacity;
        TRgba Expected;
    } Cases[] = {
        {255, 100, {200, 40, 90, 255}},  // w = 255 replaces
        {254, 100, {200, 40, 90, 253}},  // alpha blends toward 255 as a channel: floor(255 * 254 / 256)
        {128, 100, {200, 40, 90, 127}}, {255, 50, {200, 40, 90, 126}},  // k = 128, w = 127
        {1, 100, {0, 0, 0, 0}},                                         // moves nothing over black, so nothing shows
        {255, 0, {0, 0, 0, 0}},
    };
    for (const auto& C : Cases) {
        TAlphaScene S(2, 1);
        S.SetMask(2, 1, C.Mask);
        S.Renderer.Blend().BlendColor(0, 0, RGB(200, 40, 90), C.Opacity, S.Renderer.Mask());
        EXPECT_EQ(S.At(1, 0), C.Expected) << int(C.Mask) << " at " << int(C.Opacity);
        EXPECT_EQ(S.Canvas.Pixel(0, 0), 0u) << "the canvas is not drawn on";
    }
}

TEST(ArtBlendAlpha, ASecondBlendComposesOverTheFirst) {
    // Red at W1, then blue at W2: the alpha is the coverage of both, the
    // colour the two weighed by what each adds (red A1 * (256 - W2), blue
    // 255 * W2), and an opaque pixel takes the 24-bit bytes.
    const struct {
        uint8_t W1, W2;
        TRgba Expected;
    } Cases[] = {
        {128, 128, {85, 0, 170, 191}},                               // A1 = 127, then 127 + floor(128 * 128 / 256)
        {64, 200, {16, 0, 239, 213}},   {200, 1, {254, 0, 1, 199}},  // a faint second blend tints without adding alpha
        {1, 128, {0, 0, 255, 127}},                                  // the first left nothing
        {255, 128, {127, 0, 127, 255}},  // over opaque red: red + floor((0 - 255) * 128 / 256)
        {128, 255, {0, 0, 255, 255}},
    };
    for (const auto& C : Cases) {
        TAlphaScene S(1, 1);
        S.SetMask(1, 1, C.W1);
        S.Renderer.Blend().BlendColor(0, 0, clRed, 100, S.Renderer.Mask());
        S.SetMask(1, 1, C.W2);
        S.Renderer.Blend().BlendColor(0, 0, clBlue, 100, S.Renderer.Mask());
        EXPECT_EQ(S.At(0, 0), C.Expected) << int(C.W1) << " then " << int(C.W2);
    }
}

TEST(ArtBlendAlpha, AgreesWithTheArithmeticOverAnyBackground) {
    // Two blends through seeded random masks, fills and opacities over
    // nothing. The 24-bit path runs the same blends over black, white and grey,
    // and once in white over black, which is the coverage itself.
    constexpr int W = 64, H = 64;
    std::mt19937 Rng(20240611);
    auto Byte = [&] { return uint8_t(Rng() & 0xFF); };
    std::array<std::vector<uint8_t>, 2> Masks;
    std::array<TBitmap, 2> Fills{TBitmap(W, H), TBitmap(W, H)};
    for (int J = 0; J < 2; ++J) {
        for (int i = 0; i < W * H; ++i) {
            // Full, empty and partial coverage all occur often.
            const uint32_t Pick = Rng() % 4;
            Masks[J].push_back(Pick == 0 ? 255 : Pick == 1 ? 0 : Byte());
        }
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) Fills[J].SetPixel(x, y, RGB(Byte(), Byte(), Byte()));
    }
    const uint8_t Opacities[2] = {100, 83};

    // Runs both blends on Renderer; White paints white instead of the fills.
    auto Run = [&](TArtFont& Renderer, bool White) {
        for (int J = 0; J < 2; ++J) {
            Renderer.Mask().RasterizeText(u"", {W, H}, {0, 0});
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) Renderer.Mask().ScanLine(y)[x] = Masks[J][size_t(y * W + x)];
            Renderer.Blend().Fill().Assign(&Fills[J]);
            if (White)
                Renderer.Blend().BlendColor(0, 0, clWhite, Opacities[J], Renderer.Mask());
            else
                Renderer.Blend().BlendFill(0, 0, Opacities[J], Renderer.Mask());
        }
    };
    TAlphaScene Alpha(W, H);
    Run(Alpha.Renderer, false);
    auto Opaque = [&](TColor Back, bool White) {
        auto S = std::make_unique<TScene>(W, H, 0, Back);
        S->Target.Canvas().Brush.Style = TBrushStyle::bsClear;
        Run(S->Renderer, White);
        return S;
    };
    const TColor Backs[] = {clBlack, clWhite, RGB(90, 140, 200)};
    const std::unique_ptr<TScene> Over[] = {Opaque(Backs[0], false), Opaque(Backs[1], false), Opaque(Backs[2], false)};
    const std::unique_ptr<TScene> Coverage = Opaque(clBlack, true);

    auto Channels = [](uint32_t Rgb) { return std::array<int, 3>{GetRValue(Rgb), GetGValue(Rgb), GetBValue(Rgb)}; };
    int Full = 0, Partial = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const TRgba P = Alpha.At(x, y);
            ASSERT_EQ(P[3], GetRValue(Coverage->At(x, y))) << x << ", " << y;
            Full += P[3] == 255;
            Partial += P[3] > 0 && P[3] < 255;
            for (size_t B = 0; B < std::size(Backs); ++B) {
                const auto Expected = Channels(Over[B]->At(x, y)), Behind = Channels(ColorToRGB(Backs[B]));
                for (int C = 0; C < 3; ++C) {
                    if (P[3] == 255) {
                        ASSERT_EQ(P[C], Expected[C]) << x << ", " << y << " channel " << C << " over " << B;
                        continue;
                    }
                    // Partial: the pixel shown over the background against the
                    // two blends in real numbers. The alpha rounds down twice (less
                    // than 2 / 255 of the distance to the background), the colour
                    // rounds once (less than 0.5).
                    double Exact = Behind[C];
                    for (int J = 0; J < 2; ++J) {
                        const int32_t w = BlendWeight(Masks[J][size_t(y * W + x)], OpacityFactor(Opacities[J]));
                        const int S = Channels(Fills[J].Pixel(x, y))[size_t(C)];
                        Exact += (S - Exact) * (w >= 255 ? 1.0 : w / 256.0);
                    }
                    const double Shown = (P[C] * P[3] + Behind[C] * (255 - P[3])) / 255.0;
                    EXPECT_LT(std::abs(Shown - Exact), 2.5)
                        << x << ", " << y << " channel " << C << " over " << B << ": " << Shown << " for " << Exact;
                }
            }
        }
    EXPECT_GT(Full, W * H / 4);
    EXPECT_GT(Partial, W * H / 4);
    EXPECT_EQ(Alpha.Canvas.Pixel(0, 0), 0u);
}

TEST(ArtBlendAlpha, BrushFillAndClipping) {
    // A solid brush starts the rectangle opaque in its colour; a clear one
    // starts from the image.
    TAlphaScene Solid(3, 2);
    Solid.Canvas.Canvas().Brush = {clLime, TBrushStyle::bsSolid};
    Solid.Renderer.Blend().BlendColor(0, 0, clBlue, 100, Solid.Renderer.Mask());
    EXPECT_EQ(Solid.At(2, 1), (TRgba{0, 255, 0, 255}));

    // The fill's B, G, R bytes land as R, G, B.
    TAlphaScene Fill(3, 2);
    Fill.SetMask(3, 2, 255);
    TBitmap& F = Fill.Renderer.Blend().Fill();
    F.SetSize(3, 2);
    F.SetPixel(2, 1, RGB(10, 20, 30));
    Fill.Renderer.Blend().BlendFill(0, 0, 100, Fill.Renderer.Mask());
    EXPECT_EQ(Fill.At(2, 1), (TRgba{10, 20, 30, 255}));

    // A 2 x 2 mask at (3, 3) and at (-1, -1) of a 4 x 4 image: one pixel each.
    TAlphaScene Clip(4, 4);
    Clip.SetMask(2, 2, 255);
    Clip.Renderer.Blend().BlendColor(3, 3, clRed, 100, Clip.Renderer.Mask());
    Clip.Renderer.Blend().BlendColor(-1, -1, clRed, 100, Clip.Renderer.Mask());
    int Covered = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) Covered += Clip.At(x, y)[3] != 0;
    EXPECT_EQ(Covered, 2);
    EXPECT_EQ(Clip.At(3, 3), (TRgba{255, 0, 0, 255}));
    EXPECT_EQ(Clip.At(0, 0), (TRgba{255, 0, 0, 255}));
    Clip.Renderer.Blend().BlendColor(9, -9, clRed, 100, Clip.Renderer.Mask());  // wholly outside

    // Without the target the canvas is drawn on again.
    Clip.Renderer.Blend().SetAlphaTarget(nullptr);
    Clip.Renderer.Blend().BlendColor(0, 0, clRed, 100, Clip.Renderer.Mask());
    EXPECT_EQ(Clip.Canvas.Pixel(0, 0), uint32_t(clRed));
}

}  // namespace
