// Colours with alpha and the pixel scale, as renders show them: a colour's
// alpha weighs what its colour paints, a background's makes the image partly
// transparent, the gradient's fade its fill; a scale draws the same art larger.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "core/ArtSettings.h"
#include "core/HeadlessArt.h"
#include "core/Render.h"

using namespace kalvero;

namespace {

TArtSettings Plain(int32_t Size = 40) {
    TArtSettings S;
    S.Text = "Kalvero";
    S.Size = Size;
    S.Bold = true;
    S.TextColor = RGB(0x20, 0x40, 0xC0);
    S.BackgroundColor = RGB(0xF0, 0xE0, 0xC0);
    return S;
}

TRenderResult Draw(const TArtSettings& S, TCanvasSize Canvas = {300, 100}, bool Alpha = false) {
    TRenderOptions Options;
    Options.Canvas = Canvas;
    Options.Alpha = Alpha;
    return RenderArt(S, Options);
}

// The largest difference of a channel between two bitmaps of one size.
int MaxDifference(const TBitmap& A, const TBitmap& B) {
    EXPECT_EQ(A.Width(), B.Width());
    EXPECT_EQ(A.Height(), B.Height());
    int Most = 0;
    for (int32_t Y = 0; Y < std::min(A.Height(), B.Height()); ++Y)
        for (int32_t X = 0; X < std::min(A.Width(), B.Width()) * 3; ++X)
            Most = std::max(Most, std::abs(int(A.ScanLine(Y)[X]) - int(B.ScanLine(Y)[X])));
    return Most;
}

const uint8_t* RgbaAt(const TRgbaImage& Image, int32_t X, int32_t Y) {
    return Image.Pixels.data() + (size_t(Y) * size_t(Image.Width) + size_t(X)) * 4;
}

}  // namespace

// A colour of alpha 0 paints nothing, exactly as its element at opacity 0;
// half an alpha is about half the opacity.
TEST(ColourAlpha, AColoursAlphaWeighsWhatItsColourPaints) {
    using TEdit = std::function<void(TArtSettings&)>;
    const struct {
        const char* Name;
        TEdit Setup;      // the element switched on
        TEdit NoAlpha;    // its colour's alpha at 0
        TEdit NoOpacity;  // its own opacity at 0, or the element away
        TEdit HalfAlpha;
        TEdit HalfOpacity;
    } kCases[] = {
        {"text", [](TArtSettings&) {}, [](TArtSettings& S) { S.Extra.TextColorAlpha = 0; },
         [](TArtSettings& S) { S.Alpha = 0; }, [](TArtSettings& S) { S.Extra.TextColorAlpha = 128; },
         [](TArtSettings& S) { S.Alpha = 50; }},
        {"shadow",
         [](TArtSettings& S) {
             SetShadowChecked(S, true);
             S.ShadowAlpha = 100;
         },
         [](TArtSettings& S) { S.Extra.ShadowColorAlpha = 0; }, [](TArtSettings& S) { S.ShadowAlpha = 0; },
         [](TArtSettings& S) { S.Extra.ShadowColorAlpha = 128; }, [](TArtSettings& S) { S.ShadowAlpha = 50; }},
        {"glow",
         [](TArtSettings& S) {
             S.Extra.GlowRadius = 8;
             S.Extra.GlowAlpha = 100;
         },
         [](TArtSettings& S) { S.Extra.GlowColorAlpha = 0; }, [](TArtSettings& S) { S.Extra.GlowAlpha = 0; },
         [](TArtSettings& S) { S.Extra.GlowColorAlpha = 128; }, [](TArtSettings& S) { S.Extra.GlowAlpha = 50; }},
        {"stroke",
         [](TArtSettings& S) {
             S.Extra.StrokeWidth = 4;
             S.Extra.StrokeColor = clRed;
         },
         [](TArtSettings& S) { S.Extra.StrokeColorAlpha = 0; }, [](TArtSettings& S) { S.Extra.StrokeWidth = 0; },
         nullptr, nullptr},
        {"gradient",
         [](TArtSettings& S) {
             SetGradualChecked(S, true);
             S.StartColor = clRed;
         },
         [](TArtSettings& S) { S.Extra.StartColorAlpha = S.Extra.EndColorAlpha = 0; },
         [](TArtSettings& S) { S.Alpha = 0; },
         [](TArtSettings& S) { S.Extra.StartColorAlpha = S.Extra.EndColorAlpha = 128; },
         [](TArtSettings& S) { S.Alpha = 50; }},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Name);
        TArtSettings On = Plain();
        C.Setup(On);
        TArtSettings A = On, B = On;
        C.NoAlpha(A);
        C.NoOpacity(B);
        EXPECT_EQ(MaxDifference(*Draw(A).Bitmap, *Draw(B).Bitmap), 0);
        EXPECT_GT(MaxDifference(*Draw(A).Bitmap, *Draw(On).Bitmap), 60);
        if (!C.HalfAlpha) continue;
        TArtSettings Half = On, HalfOpaque = On;
        C.HalfAlpha(Half);
        C.HalfOpacity(HalfOpaque);
        EXPECT_LE(MaxDifference(*Draw(Half).Bitmap, *Draw(HalfOpaque).Bitmap), 2);
    }
}

// A background with alpha: the colour at that alpha under the art with
// alpha, over the matte without; at 0 it is no background, as transparency.
TEST(ColourAlpha, ABackgroundWithAlphaMakesTheImagePartlyTransparent) {
    TArtSettings S = Plain();
    S.BackgroundColor = RGB(0, 0, 0xFF);
    S.Extra.BackgroundColorAlpha = 128;
    const TRenderResult Rgba = Draw(S, {300, 100}, true);
    ASSERT_TRUE(Rgba.Rgba);
    EXPECT_FALSE(Rgba.Transparent);  // a GIF gets no transparent colour
    const uint8_t* Corner = RgbaAt(*Rgba.Rgba, 1, 1);
    EXPECT_EQ(std::vector<int>(Corner, Corner + 4), (std::vector<int>{0, 0, 255, 128}));
    // Where the text covers, all but opaque, in the text's colour.
    int Covered = 0;
    for (size_t I = 0; I < Rgba.Rgba->Pixels.size(); I += 4)
        if (Rgba.Rgba->Pixels[I + 3] >= 250) {
            ++Covered;
            EXPECT_NEAR(Rgba.Rgba->Pixels[I + 2], 0xC0, 1);
        }
    EXPECT_GT(Covered, 100);

    TRenderOptions Over;
    Over.Canvas = {300, 100};
    Over.Matte = RGB(0xFF, 0xFF, 0xFF);
    const TRenderResult Matted = RenderArt(S, Over);
    ASSERT_TRUE(Matted.Bitmap);
    const uint8_t* P = Matted.Bitmap->ScanLine(1) + 3;  // B, G, R
    EXPECT_EQ(std::vector<int>(P, P + 3), (std::vector<int>{255, 128, 128}));

    TArtSettings None = S, Transparent = Plain();
    None.Extra.BackgroundColorAlpha = 0;
    SetTransparentChecked(Transparent, true);
    const TRenderResult A = Draw(None, {300, 100}, true), B = Draw(Transparent, {300, 100}, true);
    EXPECT_TRUE(A.Transparent);
    EXPECT_TRUE(A.Rgba->Pixels == B.Rgba->Pixels);
    EXPECT_EQ(MaxDifference(*Draw(None).Bitmap, *Draw(Transparent).Bitmap), 0);
}

// The gradient's alphas fade the text from one end to the other.
TEST(ColourAlpha, TheGradientsAlphasFadeItsFill) {
    TArtSettings S = Plain(60);
    SetTransparentChecked(S, true);
    SetGradualChecked(S, true);
    S.GradualLayout = 0;  // left to right
    S.Extra.EndColorAlpha = 0;
    const TRenderResult Image = Draw(S, {400, 120}, true);
    ASSERT_TRUE(Image.Rgba);
    // The most opaque pixel of each fifth of the ink's columns.
    int32_t Left = Image.Rgba->Width, Right = 0;
    for (int32_t Y = 0; Y < Image.Rgba->Height; ++Y)
        for (int32_t X = 0; X < Image.Rgba->Width; ++X)
            if (RgbaAt(*Image.Rgba, X, Y)[3] > 0) Left = std::min(Left, X), Right = std::max(Right, X);
    std::vector<int> Most(5, 0);
    for (int32_t Y = 0; Y < Image.Rgba->Height; ++Y)
        for (int32_t X = Left; X <= Right; ++X) {
            const size_t Fifth = std::min<size_t>(4, size_t(X - Left) * 5 / size_t(Right - Left + 1));
            Most[Fifth] = std::max<int>(Most[Fifth], RgbaAt(*Image.Rgba, X, Y)[3]);
        }
    EXPECT_GT(Most[0], 200);
    EXPECT_LT(Most[4], 60);
    EXPECT_TRUE(std::is_sorted(Most.rbegin(), Most.rend())) << Most[0] << " " << Most[2] << " " << Most[4];
}

// A scale draws the same art that many times larger: its size, and its
// pixels seen at the size of the art at 1.
TEST(PixelScale, TheSameArtLarger) {
    TArtSettings S = Plain(30);
    SetShadowChecked(S, true);
    S.OffsetX = 3;
    S.Blur = 20;
    S.Extra.StrokeWidth = 2;
    S.Extra.GlowRadius = 6;
    S.Extra.LetterSpacing = 2;
    const TRenderResult One = Draw(S, {}), Two = Draw(S, {std::nullopt, std::nullopt, DefaultCanvasPadding, 2});
    EXPECT_NEAR(Two.Width(), 2 * One.Width(), 2);
    EXPECT_NEAR(Two.Height(), 2 * One.Height(), 2);
    // Each 2 x 2 block of the larger image averaged, against the image at 1.
    const TBitmap& Small = *One.Bitmap;
    const TBitmap& Large = *Two.Bitmap;
    double Sum = 0;
    int64_t Count = 0;
    for (int32_t Y = 0; Y < Small.Height() && 2 * Y + 1 < Large.Height(); ++Y)
        for (int32_t X = 0; X < Small.Width() && 2 * X + 1 < Large.Width(); ++X)
            for (int32_t C = 0; C < 3; ++C) {
                int Block = 0;
                for (int32_t D = 0; D < 4; ++D) Block += Large.ScanLine(2 * Y + D / 2)[(2 * X + D % 2) * 3 + C];
                Sum += std::abs(Block / 4.0 - Small.ScanLine(Y)[X * 3 + C]);
                ++Count;
            }
    EXPECT_LT(Sum / double(Count), 6.0);
    // A fixed canvas and the padding scale with it.
    EXPECT_EQ(Draw(S, {300, 100, 8, 1.5}).Width(), 450);
    EXPECT_EQ(Draw(S, {std::nullopt, 100, 8, 0.5}).Height(), 50);
}

// A size in pixels is the characters' height: 44 pixels are 33 points.
TEST(PixelScale, ASizeInPixelsIsTheHeightOfTheCharacters) {
    TArtSettings Points = Plain(33), Pixels = Plain(10);
    Pixels.Extra.SizePx = 44;
    EXPECT_EQ(MaxDifference(*Draw(Points).Bitmap, *Draw(Pixels).Bitmap), 0);
}

// An image that a scale makes too large is refused before it is drawn.
TEST(PixelScale, AScaleBeyondTheImagesLimitsIsRefused) {
    TArtSettings Long = Plain(300);
    Long.Text = "A line long enough";
    try {
        Draw(Long, {std::nullopt, std::nullopt, DefaultCanvasPadding, 8});
        ADD_FAILURE() << "drawn";
    } catch (const EImageTooLarge& E) {
        EXPECT_TRUE(std::string(E.what()).starts_with("at a scale of 8 the image would be ")) << E.what();
    }
    TArtSettings Tall = Plain(1000);
    Tall.Text = "W";
    EXPECT_THROW(Draw(Tall, {std::nullopt, std::nullopt, 0, 4}), EImageTooLarge);
    EXPECT_THROW(Draw(Plain(), {3000, 100, 8, 8}), EImageTooLarge);
    EXPECT_NO_THROW(Draw(Plain(), {2048, 100, 8, 8}));
}
