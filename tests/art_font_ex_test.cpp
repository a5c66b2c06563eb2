/*
 * Checks whole renders of a text with its effects: measured size, shadow placement and opacity,
 * choice of fill, order of the steps and restoring of the canvas. The fixture draws on a white
 * bitmap whose canvas font and brush the renderer uses, and the tests look at the target's pixels
 * or at the mask and fill left after RenderText. Many expectations come from a second, simpler
 * render that must give the same pixels. Tests with random effects reset RandSeed() before each
 * run, since spray and noise draw from one shared sequence.
 */
#include "render/ArtFontEx.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/base/Exceptions.h"
#include "platform/base/Random.h"

using namespace kalvero;

namespace {

struct TBox {
    // Starts inverted so that the first dark pixel replaces all four sides. Right and Bottom are
    // inclusive, and Right == -1 means that no pixel was found.
    int Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1;
};

// The box around every pixel darker than Threshold (red channel).
TBox DarkBox(const TBitmap& B, int Threshold = 200) {
    // Only the red channel is compared, and strictly: at threshold 255 even the faintest grey
    // counts, but pure red is taken for blank just like white.
    TBox Box;
    for (int y = 0; y < B.Height(); ++y)
        for (int x = 0; x < B.Width(); ++x)
            if (GetRValue(B.Pixel(x, y)) < Threshold) {
                Box.Left = std::min(Box.Left, x);
                Box.Top = std::min(Box.Top, y);
                Box.Right = std::max(Box.Right, x);
                Box.Bottom = std::max(Box.Bottom, y);
            }
    return Box;
}

class RenderFixture : public ::testing::Test {
protected:
    RenderFixture() : Target(220, 90), Renderer(&Target.Canvas()) {
        Target.Canvas().Font.SetName("Arial");
        Target.Canvas().Font.SetSize(20);
        Clear();
    }
    void Clear() {
        Target.Canvas().Brush = {clWhite, TBrushStyle::bsSolid};
        Target.Canvas().FillRect(Rect(0, 0, Target.Width(), Target.Height()));
    }
    TBitmap Target;
    TArtFontEx Renderer;
};

TEST_F(RenderFixture, ShadowAndTextSplitTheOffsetInsideTheBlock) {
    TArtShadow& S = Renderer.Effect().Shadow();
    // Measured while the shadow is off, as the base for the growth. The block grows by the size of
    // each offset whatever its sign: -2 and 3 add 2 to the width and 3 to the height.
    const TSize Plain{Renderer.TextWidth(u"Kalvero"), Renderer.TextHeight(u"Kalvero")};
    S.SetEnabled(true);
    S.SetOffsetX(-2);
    S.SetOffsetY(3);
    S.SetBlur(0);
    S.SetAlpha(100);
    S.SetColor(clBlack);
    EXPECT_EQ(Renderer.TextWidth(u"Kalvero"), Plain.cx + 2);
    EXPECT_EQ(Renderer.TextHeight(u"Kalvero"), Plain.cy + 3);
    TPoint T, Sh;
    Renderer.TextOffset(T);
    Renderer.ShadowOffset(Sh);
    EXPECT_EQ(Sh.X - T.X, -2);
    EXPECT_EQ(Sh.Y - T.Y, 3);

    // White text over a black shadow: the shadow's left and bottom edges stick
    // out of the text, so they show where it was blended.
    Target.Canvas().Font.SetColor(clWhite);
    Renderer.RenderText(10, 10, u"Kalvero");
    const TBox Shadowed = DarkBox(Target);

    Clear();
    S.SetEnabled(false);
    Target.Canvas().Font.SetColor(clBlack);
    // With offset (-2, 3) the shadow starts at the block's left edge and the text 2 further right,
    // while the shadow lies 3 below the top. Plain text at (10, 10 + 3) therefore has the same
    // left and bottom edges. The other two sides are not compared, as the white text can cover
    // them.
    Renderer.RenderText(10, 13, u"Kalvero");
    const TBox Reference = DarkBox(Target);
    EXPECT_EQ(Shadowed.Left, Reference.Left);
    EXPECT_EQ(Shadowed.Bottom, Reference.Bottom);

    // Disabled, the offsets change nothing.
    EXPECT_EQ(Renderer.TextWidth(u"Kalvero"), Plain.cx);
}

TEST_F(RenderFixture, EverythingLandsInsideTheMeasuredBlock) {
    TArtEffect& E = Renderer.Effect();
    E.SetAngle(30);
    E.Shadow().SetEnabled(true);
    E.Shadow().SetOffsetX(5);
    E.Shadow().SetOffsetY(-4);
    const TSize Extent{Renderer.TextWidth(u"Kalvero"), Renderer.TextHeight(u"Kalvero")};
    Renderer.RenderText(20, 7, u"Kalvero");
    const TBox Box = DarkBox(Target, 255);
    // Needed because an empty box, with Left at 1 << 30 and Right at -1, would pass all four
    // checks below.
    ASSERT_GE(Box.Right, 0);
    EXPECT_GE(Box.Left, 20);
    EXPECT_GE(Box.Top, 7);
    EXPECT_LT(Box.Right, 20 + Extent.cx);
    EXPECT_LT(Box.Bottom, 7 + Extent.cy);
}

TEST_F(RenderFixture, FontAndBrushAreRestored) {
    TArtEffect& E = Renderer.Effect();
    const TLogFont Before = Target.Canvas().Font.LogFont();
    E.SetAngle(90);
    E.Shadow().SetEnabled(true);
    Target.Canvas().Brush.Style = TBrushStyle::bsSolid;
    Renderer.RenderText(5, 5, u"Kalvero");
    EXPECT_EQ(Target.Canvas().Font.LogFont(), Before);
    EXPECT_EQ(Target.Canvas().Brush.Style, TBrushStyle::bsSolid);
    // A quarter turn: the block is taller than wide.
    EXPECT_GT(Renderer.TextHeight(u"Kalvero"), Renderer.TextWidth(u"Kalvero"));
    EXPECT_EQ(Target.Canvas().Font.LogFont(), Before);
}

// A picture that fails to draw, to break a render in the middle.
class TFailingGraphic : public TGraphic {
public:
    int32_t Width() const override { return 4; }
    int32_t Height() const override { return 4; }
    void Draw(TCanvas&, int32_t, int32_t) const override { throw Exception("drawing failed"); }
    void StretchDraw(TCanvas&, const TRect&) const override { throw Exception("drawing failed"); }
    // Cloning succeeds, so the failure comes from drawing the texture during RenderText and not
    // from handing over the picture.
    std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TFailingGraphic>(); }
};

TEST_F(RenderFixture, FontAndBrushAreRestoredAfterAFailure) {
    TArtEffect& E = Renderer.Effect();
    E.SetAngle(45);
    E.Shadow().SetEnabled(true);
    E.Texture().SetEnabled(true);
    E.Texture().SetMode(tmNormal);
    const TFailingGraphic Failing;
    E.Texture().Picture().SetGraphic(&Failing);
    const TLogFont Before = Target.Canvas().Font.LogFont();
    Target.Canvas().Brush.Style = TBrushStyle::bsSolid;
    EXPECT_THROW(Renderer.RenderText(5, 5, u"Kalvero"), Exception);
    EXPECT_EQ(Target.Canvas().Font.LogFont(), Before);
    EXPECT_EQ(Target.Canvas().Brush.Style, TBrushStyle::bsSolid);
}

TEST_F(RenderFixture, ShadowOpacityIsItsShareOfTheTextOpacity) {
    // A narrow letter with the shadow far to its right: the shadow's pixels
    // equal those of the same letter drawn alone at the combined opacity. The
    // text blur comes after the shadow is taken, so the shadow stays sharp.
    TArtEffect& E = Renderer.Effect();
    E.Shadow().SetEnabled(true);
    E.Shadow().SetOffsetX(30);
    E.Shadow().SetOffsetY(0);
    E.Shadow().SetBlur(0);
    E.Shadow().SetColor(clBlack);
    E.Shadow().SetAlpha(70);
    // Combined is the text opacity times the shadow's 70 percent: 50 gives 35 and 100 gives 70.
    // The reference letter is drawn at x = 40, the text's 10 plus the offset of 30, and only
    // columns 30 to 79 are compared, which leaves out the text itself.
    const struct { int Alpha, Combined; } Cases[] = {{50, 35}, {100, 70}};
    for (const auto& C : Cases) {
        Clear();
        E.Shadow().SetEnabled(true);
        E.SetAlpha(C.Alpha);
        E.SetBlur(50);
        Renderer.RenderText(10, 10, u"l");
        std::vector<uint32_t> Shadowed;
        for (int y = 0; y < Target.Height(); ++y)
            for (int x = 30; x < 80; ++x) Shadowed.push_back(Target.Pixel(x, y));

        Clear();
        E.Shadow().SetEnabled(false);
        E.SetAlpha(C.Combined);
        E.SetBlur(0);
        Target.Canvas().Brush.Style = TBrushStyle::bsClear;
        Renderer.RenderText(40, 10, u"l");
        std::vector<uint32_t> Reference;
        for (int y = 0; y < Target.Height(); ++y)
            for (int x = 30; x < 80; ++x) Reference.push_back(Target.Pixel(x, y));
        EXPECT_EQ(Shadowed, Reference) << "alpha " << C.Alpha;
        Target.Canvas().Brush.Style = TBrushStyle::bsSolid;
    }
}

TEST_F(RenderFixture, EmptyTextDrawsNothing) {
    Renderer.Effect().Shadow().SetEnabled(true);
    Target.Canvas().Brush.Style = TBrushStyle::bsSolid;
    Target.Canvas().Brush.Color = clRed;
    Renderer.RenderText(0, 0, u"");
    // A field filled with the red brush would escape DarkBox, which reads only the red channel, so
    // the corner is compared with white as well.
    EXPECT_EQ(Target.Pixel(0, 0), uint32_t(clWhite));
    EXPECT_EQ(DarkBox(Target, 255).Right, -1);
}

TEST_F(RenderFixture, FillChoiceFollowsTextureGradientNoiseColour) {
    TArtEffect& E = Renderer.Effect();
    Target.Canvas().Brush.Style = TBrushStyle::bsClear;
    // Texture enabled without a picture does not count: the gradient is used.
    E.Texture().SetEnabled(true);
    E.Gradual().SetEnabled(true);
    E.Gradual().SetStartColor(clRed);
    // Equal end colours make every gradient pixel red, whatever the style, so one pixel is enough
    // to tell which fill was used.
    E.Gradual().SetEndColor(clRed);
    Renderer.RenderText(0, 0, u"Kalvero");
    EXPECT_EQ(Renderer.Blend().Fill().Pixel(0, 0), uint32_t(clRed));

    // Noise alone: a noise fill around the text colour, no noise on top.
    E.Texture().SetEnabled(false);
    E.Gradual().SetEnabled(false);
    E.SetNoise(1);
    Target.Canvas().Font.SetColor(clBlue);
    Renderer.RenderText(0, 0, u"Kalvero");
    // Noise of 1 adds no spread, so the noise fill is exactly the text colour and can be compared
    // without replaying draws.
    EXPECT_EQ(Renderer.Blend().Fill().Pixel(3, 3), uint32_t(clBlue));
}

// The same steps by hand from the same seed: the filters in their order, the
// spray's draws before the noise fill's, the text blur last on the mask.
TEST_F(RenderFixture, StepsRunInTheirOrder) {
    TArtEffect& E = Renderer.Effect();
    E.SetOutline(true);
    E.SetSpray(2);
    E.SetHorzMirror(true);
    E.SetVertMirror(true);
    E.SetBlur(30);
    E.SetNoise(20);
    E.Shadow().SetEnabled(true);
    // Copies the mask bytes and then the fill pixels. A copy is needed because the steps run by
    // hand below overwrite the same mask and fill.
    auto Snapshot = [this] {
        std::vector<uint32_t> Out;
        TArtMask& M = Renderer.Mask();
        for (int y = 0; y < M.Height(); ++y)
            for (int x = 0; x < M.Width(); ++x) Out.push_back(M.ScanLine(y)[x]);
        const TBitmap& F = Renderer.Blend().Fill();
        for (int y = 0; y < F.Height(); ++y)
            for (int x = 0; x < F.Width(); ++x) Out.push_back(F.Pixel(x, y));
        return Out;
    };
    RandSeed() = 0;
    Renderer.RenderText(4, 4, u"Kalvero");
    const std::vector<uint32_t> Rendered = Snapshot();

    // Spray and noise share one sequence, so swapping them, or one extra draw in between, would
    // change both. The shadow is enabled for the render but has no step here: it must neither draw
    // random numbers nor alter the mask that is left.
    RandSeed() = 0;
    TArtMask& M = Renderer.Mask();
    M.Rasterize(u"Kalvero");
    M.ApplyOutline();
    M.ApplySpray(2);
    M.FlipHorz();
    M.FlipVert();
    M.ApplyBlur(30);
    Renderer.MakeNoiseFill();
    EXPECT_EQ(Rendered, Snapshot());
}

TEST_F(RenderFixture, RendersAreReproducibleFromTheSameSeed) {
    TArtEffect& E = Renderer.Effect();
    E.SetSpray(3);
    E.SetNoise(40);
    E.SetBlur(30);
    E.Shadow().SetEnabled(true);
    std::optional<std::vector<uint32_t>> First;
    for (int Run = 0; Run < 2; ++Run) {
        Clear();
        Target.Canvas().Brush.Style = TBrushStyle::bsClear;
        // Reset for each run, otherwise the second would go on where the first stopped. The
        // renderer itself is kept, so leftovers of the first run that leak into the second would
        // show up here.
        RandSeed() = 0;
        Renderer.RenderText(4, 4, u"Kalvero");
        std::vector<uint32_t> Pixels;
        for (int y = 0; y < Target.Height(); ++y)
            for (int x = 0; x < Target.Width(); ++x) Pixels.push_back(Target.Pixel(x, y));
        if (First)
            EXPECT_EQ(*First, Pixels);
        else
            First = Pixels;
    }
}

}  // namespace
