/*
 * Pins down how the renderer fills its colour bitmap: gradients, noise, textures, and the tiling
 * and stretching helpers. The tests set effect parameters, size the mask, run one fill step and
 * read Blend().Fill() back pixel by pixel. The mask has to be sized first, because the fill takes
 * its dimensions. Random steps are checked by resetting RandSeed() and replaying the draws, so the
 * number and order of draws are part of the tested behaviour.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/base/Random.h"
#include "platform/codecs/Picture.h"
#include "render/ArtFontEx.h"

using namespace kalvero;

namespace {

class FillFixture : public ::testing::Test {
protected:
    FillFixture() : Renderer(&Target.Canvas()) {}
    // Only the W x H extent matters to these tests: a mask 4 wide makes MakeGradient produce rows
    // of four pixels.
    void SetMaskSize(int W, int H) { Renderer.Mask().RasterizeText(u"", {W, H}, {0, 0}); }
    // The red channel of Fill's row y.
    std::vector<int> RedRow(int y) {
        std::vector<int> Out;
        for (int x = 0; x < Renderer.Blend().Fill().Width(); ++x)
            Out.push_back(GetRValue(Renderer.Blend().Fill().Pixel(x, y)));
        return Out;
    }
    // Target stays declared before Renderer: members are built in this order, and the constructor
    // calls Target.Canvas() for the renderer.
    TBitmap Target{1, 1};
    TArtFontEx Renderer;
};

TEST_F(FillFixture, GradientLinesTruncateAndMirror) {
    // The colour change is truncated, not the colour itself. White to black over 4 pixels changes
    // 63.75 a step, cut to 63, 127 and 191, giving 255, 192, 128, 64. From right to left the
    // colours swap ends, so the same cut gives 0, 63, 127, 191 and not the mirrored row. The
    // centred style runs over half the width rounded up: 5 pixels give 3 steps of 85.
    const struct {
        TGradualStyle Style;
        int W;
        std::vector<int> Reds;
    } Cases[] = {
        {gsLeftToRight, 4, {255, 192, 128, 64}},
        {gsRightToLeft, 4, {0, 63, 127, 191}},
        {gsCenterToLR, 5, {0, 85, 170, 85, 0}},
        {gsCenterToLR, 4, {0, 127, 127, 0}},
        {gsCenterToLR, 2, {0, 0}},
        {gsCenterToLR, 1, {0}},
    };
    TArtGradual& G = Renderer.Effect().Gradual();
    G.SetEnabled(true);
    G.SetStartColor(clWhite);
    G.SetEndColor(clBlack);
    for (const auto& C : Cases) {
        G.SetStyle(C.Style);
        SetMaskSize(C.W, 3);
        Renderer.MakeGradient();
        EXPECT_EQ(RedRow(0), C.Reds) << int(C.Style) << " over " << C.W;
        EXPECT_EQ(RedRow(2), C.Reds);
    }
    G.SetStyle(gsTopToBottom);
    SetMaskSize(3, 4);
    Renderer.MakeGradient();
    EXPECT_EQ(RedRow(0), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(RedRow(1), (std::vector<int>{192, 192, 192}));

    // Switched off: Fill stays as it was.
    G.SetEnabled(false);
    // The mask is now 7 wide but the last gradient was 3 wide, so a width of 3 shows that Fill was
    // not even resized.
    SetMaskSize(7, 7);
    Renderer.MakeGradient();
    EXPECT_EQ(Renderer.Blend().Fill().Width(), 3);
}

TEST_F(FillFixture, NoiseFillSpreadsAroundTheTextColour) {
    SetMaskSize(20, 10);
    Target.Canvas().Font.SetColor(RGB(10, 100, 250));
    Renderer.Effect().SetNoise(1);
    Renderer.MakeNoiseFill();
    EXPECT_EQ(Renderer.Blend().Fill().Pixel(7, 3), uint32_t(RGB(10, 100, 250)));

    Target.Canvas().Font.SetColor(clWhite);
    Renderer.Effect().SetNoise(255);
    RandSeed() = 7;
    Renderer.MakeNoiseFill();
    // Replay the draws: red, green, blue per pixel, row by row.
    RandSeed() = 7;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const uint32_t C = Renderer.Blend().Fill().Pixel(x, y);
            for (uint8_t Channel : {GetRValue(C), GetGValue(C), GetBValue(C)}) {
                const int Draw = int(Random(255));
                // A draw lies in 0..254 and is shifted by 127, half of 255. From white, draw 0
                // gives 128, while draws above 127 are clipped at 255 instead of wrapping to dark
                // values.
                EXPECT_EQ(Channel, std::min(255, 255 + Draw - 127));
                EXPECT_GE(Channel, 128);
            }
        }
}

TEST_F(FillFixture, AddNoiseTouchesEveryColourByteOnce) {
    SetMaskSize(5, 2);
    Renderer.Effect().Gradual().SetEnabled(true);
    Renderer.Effect().Gradual().SetStartColor(RGB(128, 128, 128));
    Renderer.Effect().Gradual().SetEndColor(RGB(128, 128, 128));
    Renderer.MakeGradient();
    RandSeed() = 3;
    Renderer.AddNoise(1);
    // Advances the generator by hand, one step per draw. Five pixels are 15 colour bytes, so two
    // rows take 30 draws; drawing for padding bytes too would end on another seed.
    EXPECT_EQ(RandSeed(), [] {
        uint32_t s = 3;
        for (int i = 0; i < 5 * 2 * 3; ++i) s = s * 134775813u + 1u;
        return s;
    }()) << "one draw per byte, none for the row padding";
    EXPECT_EQ(Renderer.Blend().Fill().Pixel(4, 1), uint32_t(RGB(128, 128, 128)));
    Renderer.AddNoise(60);
    bool Coloured = false;
    for (int x = 0; x < 5; ++x) {
        const uint32_t C = Renderer.Blend().Fill().Pixel(x, 0);
        Coloured |= GetRValue(C) != GetGValue(C) || GetGValue(C) != GetBValue(C);
    }
    EXPECT_TRUE(Coloured) << "channels are perturbed independently";
}

// A W x H bitmap in one colour, held by a picture.
void SetSolidPicture(TArtTexture& T, int W, int H, TColor C) {
    TBitmap B(W, H);
    B.Canvas().Brush = {C, TBrushStyle::bsSolid};
    B.Canvas().FillRect(Rect(0, 0, W, H));
    T.Picture().SetGraphic(&B);
}

// Counts the Draw calls of a graphic and where they land.
class TCountingGraphic : public TGraphic {
public:
    TCountingGraphic(int W, int H) : FW(W), FH(H) {}
    int32_t Width() const override { return FW; }
    int32_t Height() const override { return FH; }
    void Draw(TCanvas&, int32_t X, int32_t Y) const override { Calls.push_back({X, Y}); }
    void StretchDraw(TCanvas&, const TRect&) const override {}
    // A clone starts with an empty list, so calls can be counted only on the instance that is
    // itself drawn.
    std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TCountingGraphic>(FW, FH); }
    mutable std::vector<TPoint> Calls;

private:
    int FW, FH;
};

TEST_F(FillFixture, TilesCoverTheRectangleAndOneMore) {
    // Each axis gets 10 div Tile + 1 tiles. Tile 5 starts at 0, 5 and 10, the last wholly outside;
    // tile 4 starts at 0, 4 and 8. Both make 3 x 3 = 9 calls.
    const struct {
        int Tile;
        int Count;
        int Last;
    } Cases[] = {{5, 9, 10}, {4, 9, 8}};
    for (const auto& C : Cases) {
        TCountingGraphic G(C.Tile, C.Tile);
        TBitmap Canvas(10, 10);
        Renderer.TileGraphic(Canvas.Canvas(), Rect(0, 0, 10, 10), &G);
        ASSERT_EQ(int(G.Calls.size()), C.Count);
        EXPECT_EQ(G.Calls.back().X, C.Last);
        EXPECT_EQ(G.Calls.back().Y, C.Last);
    }
    TCountingGraphic Zero(0, 4);
    TBitmap Canvas(10, 10);
    Renderer.TileGraphic(Canvas.Canvas(), Rect(0, 0, 10, 10), &Zero);  // no division by zero
    EXPECT_TRUE(Zero.Calls.empty());
}

TEST_F(FillFixture, TexturePlacementLeavesTheTextColourAround) {
    TArtTexture& T = Renderer.Effect().Texture();
    T.SetEnabled(true);
    Target.Canvas().Font.SetColor(clRed);
    SetSolidPicture(T, 15, 4, clBlue);
    SetMaskSize(10, 10);
    // Centring a 15 x 4 picture in 10 x 10 gives x = (10 - 15) div 2 = -2 and y = (10 - 4) div 2 =
    // 3.
    T.SetMode(tmCenter);
    Renderer.MakeTexture();
    const TBitmap& F = Renderer.Blend().Fill();
    EXPECT_EQ(F.Pixel(0, 2), uint32_t(clRed)) << "rows 3..6 hold the picture, x from -2";
    EXPECT_EQ(F.Pixel(0, 3), uint32_t(clBlue));
    EXPECT_EQ(F.Pixel(9, 6), uint32_t(clBlue));
    EXPECT_EQ(F.Pixel(9, 7), uint32_t(clRed));
    T.SetMode(tmNormal);
    Renderer.MakeTexture();
    EXPECT_EQ(F.Pixel(9, 3), uint32_t(clBlue));
    EXPECT_EQ(F.Pixel(0, 4), uint32_t(clRed));
    T.SetMode(tmStretched);
    Renderer.MakeTexture();
    EXPECT_EQ(F.Pixel(9, 9), uint32_t(clBlue));
}

TEST(StretchDrawGraphic, IconTransparencyShowsTheBackdrop) {
    TRasterImage Icon(2, 2, /*Icon=*/true);
    for (int y = 0; y < 2; ++y) {
        uint8_t* P = Icon.ScanLine(y);
        for (int x = 0; x < 2; ++x, P += 4) {
            P[0] = 255;  // blue
            P[1] = P[2] = 0;
            P[3] = (x == 0) ? 255 : 0;  // right column transparent
        }
    }
    TBitmap Target(8, 8);
    Target.Canvas().Brush = {clWhite, TBrushStyle::bsSolid};
    Target.Canvas().FillRect(Rect(0, 0, 8, 8));
    // Each icon pixel covers a 4 x 4 block of the target. The transparent right half must show the
    // lime passed in, not the white already on the canvas.
    StretchDrawGraphic(Target.Canvas(), Rect(0, 0, 8, 8), &Icon, clLime);
    EXPECT_EQ(Target.Pixel(0, 4), uint32_t(clBlue));
    EXPECT_EQ(Target.Pixel(7, 4), uint32_t(clLime));
}

}  // namespace
