#include "render/ArtBlend.h"

#include <gtest/gtest.h>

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

}  // namespace
