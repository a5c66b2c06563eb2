// The stroke of the layer-style effects, by its geometry: how far it reaches
// past the text, that it hugs the text at every angle and mirror, that the
// fill stays whole and keeps its own colour apart from the stroke's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/codecs/ImageWriters.h"
#include "render/ArtFontEx.h"

using namespace kalvero;

namespace {

constexpr TColor FillColor = clRed;
constexpr TColor StrokeColor = clBlue;
constexpr int32_t Pad = 10;  // white border around the art block

struct TSetup {
    const char* Name;
    std::u16string Text;
    int Size = 40;  // points
    int Angle = 0;
    bool HorzMirror = false, VertMirror = false;
    bool Bold = false, Underline = false;
};

// One render on white, with the text mask it was drawn from and where the
// mask's pixel (0, 0) lies on the image.
struct TShot {
    std::unique_ptr<TBitmap> Image = std::make_unique<TBitmap>();
    std::vector<uint8_t> Text;  // coverage, Width x Height, top row first
    int32_t Width = 0, Height = 0;
    TPoint At;

    uint8_t TextAt(int32_t X, int32_t Y) const {
        const int32_t MX = X - At.X, MY = Y - At.Y;
        if (MX < 0 || MY < 0 || MX >= Width || MY >= Height) return 0;
        return Text[size_t(MY) * size_t(Width) + size_t(MX)];
    }
    bool White(int32_t X, int32_t Y) const { return Image->Pixel(X, Y) == 0xFFFFFF; }
};

void Setup(TArtFontEx& R, TCanvas& Canvas, const TSetup& S) {
    Canvas.Font.SetName("Arial");
    Canvas.Font.SetSize(S.Size);
    Canvas.Font.SetColor(FillColor);
    TFontStyles Styles = 0;
    if (S.Bold) Styles |= fsBold;
    if (S.Underline) Styles |= fsUnderline;
    Canvas.Font.SetStyle(Styles);
    TArtEffect& E = R.Effect();
    E.SetAngle(S.Angle);
    E.SetHorzMirror(S.HorzMirror);
    E.SetVertMirror(S.VertMirror);
    E.Extra().SetStrokeColor(StrokeColor);
}

// Renders S with a stroke of Width at Position; Tweak changes the effect
// further before the render.
template <typename F>
TShot Render(const TSetup& S, int32_t Width, TStrokePosition Position, F Tweak) {
    TShot Shot;
    TBitmap& Target = *Shot.Image;
    TArtFontEx R(&Target.Canvas());
    Setup(R, Target.Canvas(), S);
    R.Effect().Extra().SetStrokeWidth(Width);
    R.Effect().Extra().SetStrokePosition(Position);
    Tweak(R.Effect());
    TSize Extent;
    R.TextExtent(S.Text, Extent);
    Target.SetSize(Extent.cx + 2 * Pad, Extent.cy + 2 * Pad);
    Target.Canvas().Brush = {clWhite, TBrushStyle::bsSolid};
    Target.Canvas().FillRect(Rect(0, 0, Target.Width(), Target.Height()));
    R.RenderText(Pad, Pad, S.Text);
    const TArtMask& M = R.Mask();
    Shot.Width = M.Width(), Shot.Height = M.Height();
    for (int32_t y = 0; y < M.Height(); ++y)
        Shot.Text.insert(Shot.Text.end(), M.ScanLine(y), M.ScanLine(y) + M.Width());
    Shot.At = {Pad + R.EffectMargin(), Pad + R.EffectMargin()};
    return Shot;
}

TShot Render(const TSetup& S, int32_t Width, TStrokePosition Position = spOutside) {
    return Render(S, Width, Position, [](TArtEffect&) {});
}

struct TBox {
    int32_t Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1;
};

// The box of every pixel that is not white.
TBox InkBox(const TBitmap& B) {
    TBox Box;
    for (int32_t y = 0; y < B.Height(); ++y)
        for (int32_t x = 0; x < B.Width(); ++x)
            if (B.Pixel(x, y) != 0xFFFFFF) {
                Box.Left = std::min(Box.Left, x), Box.Right = std::max(Box.Right, x);
                Box.Top = std::min(Box.Top, y), Box.Bottom = std::max(Box.Bottom, y);
            }
    return Box;
}

// How far, in whole pixels, (X, Y) lies from the nearest pixel the text
// covers at least half, looked for up to Limit away; Limit + 1 when farther.
int32_t TextDistance(const TShot& Shot, int32_t X, int32_t Y, int32_t Limit) {
    double Best = Limit + 1;
    for (int32_t dy = -Limit; dy <= Limit; ++dy)
        for (int32_t dx = -Limit; dx <= Limit; ++dx)
            if (Shot.TextAt(X + dx, Y + dy) >= 128) Best = std::min(Best, std::sqrt(double(dx * dx + dy * dy)));
    return int32_t(std::ceil(Best - 1e-9));
}

// Whether two 0x00BBGGRR colours differ by at most Tolerance in each channel.
bool Near(uint32_t A, uint32_t B, int Tolerance) {
    for (int Shift = 0; Shift < 24; Shift += 8)
        if (std::abs(int((A >> Shift) & 0xFF) - int((B >> Shift) & 0xFF)) > Tolerance) return false;
    return true;
}

void SavePng(const TShot& Shot, const std::string& Name) {
    if (const char* Dir = std::getenv("KALVERO_STROKE_PNG"))
        SaveAsPng(*Shot.Image, std::string(Dir) + "/" + Name + ".png");
}

// The outside stroke, checked pixel by pixel against the text mask: no ink
// farther than Width + 2 from the centre of a pixel the text covers half or
// more (the stroke's faint edge lies up to a pixel past Width); every pixel
// within Width - 1 of it inked; where the text is full, the fill colour
// (within the 1/255 that coverage 254 lets through of the stroke beneath).
void ExpectHugs(const TShot& Shot, int32_t Width, const char* Name) {
    int32_t Far = 0, Bare = 0, NotFill = 0;
    for (int32_t y = 0; y < Shot.Image->Height(); ++y)
        for (int32_t x = 0; x < Shot.Image->Width(); ++x) {
            if (Shot.TextAt(x, y) >= 254) {
                NotFill += !Near(Shot.Image->Pixel(x, y), ColorToRGB(FillColor), 2);
                continue;
            }
            const int32_t D = TextDistance(Shot, x, y, Width + 2);
            if (Shot.White(x, y))
                Bare += D <= Width - 1;
            else
                Far += D > Width + 2;
        }
    EXPECT_EQ(Far, 0) << Name << ": ink beyond the stroke";
    EXPECT_EQ(Bare, 0) << Name << ": gaps in the stroke";
    EXPECT_EQ(NotFill, 0) << Name << ": the fill is not whole";
}

const TSetup Word{"word", u"Kalvero"};

TEST(Stroke, OutsideWidensTheInkByItsWidthAndKeepsTheFillWhole) {
    const TShot Plain = Render(Word, 0), Stroked = Render(Word, 4);
    SavePng(Stroked, "outside");
    const TBox P = InkBox(*Plain.Image), S = InkBox(*Stroked.Image);
    // The stroked block is 4 larger on every side and the text keeps its
    // place within it, so the box compares at the text's origin.
    const int32_t Shift = Stroked.At.X - Plain.At.X;
    EXPECT_EQ(Shift, 4);
    EXPECT_NEAR(S.Left - Shift, P.Left - 4, 1);
    EXPECT_NEAR(S.Top - Shift, P.Top - 4, 1);
    EXPECT_NEAR(S.Right - Shift, P.Right + 4, 1);
    EXPECT_NEAR(S.Bottom - Shift, P.Bottom + 4, 1);
    ExpectHugs(Stroked, 4, "outside");
    // The ring is the stroke's colour, fully so (as far as coverage 254 goes)
    // in many places.
    int32_t Full = 0;
    for (int32_t y = 0; y < Stroked.Image->Height(); ++y)
        for (int32_t x = 0; x < Stroked.Image->Width(); ++x)
            Full += Stroked.TextAt(x, y) == 0 && Near(Stroked.Image->Pixel(x, y), ColorToRGB(StrokeColor), 2);
    EXPECT_GT(Full, 500);
}

// Turned and mirrored text: the stroke is as wide on screen in every
// direction and lies where the text lies; underlines are stroked too; a glyph
// too large for the glyph cache is stroked in parts.
TEST(Stroke, HugsTheTextTurnedMirroredUnderlinedAndLarge) {
    const TSetup Cases[] = {
        {"angle 90", u"Kalvero", 40, 90},
        {"angle 30", u"Kalvero", 40, 30},
        {"angle 200", u"Ky", 40, 200},
        {"mirrored across", u"L7", 40, 0, true, false},
        {"mirrored upside down, turned", u"L7", 40, 45, false, true},
        {"bold underlined", u"Ky", 40, 0, false, false, true, true},
        {"700 pt, too large for the glyph cache", u"W", 700},
    };
    for (const TSetup& C : Cases) {
        const TShot Shot = Render(C, 4);
        SavePng(Shot, C.Name);
        ExpectHugs(Shot, 4, C.Name);
    }
}

TEST(Stroke, TurnedByNinetyDegreesTheGrowthTurnsWithIt) {
    // A stroke only across its own width: the ink grows by 4 on each side,
    // so a text turned by 90 degrees grows by 4 on each side of the turned box.
    TSetup Turned = Word;
    Turned.Angle = 90;
    const TShot Plain = Render(Turned, 0), Stroked = Render(Turned, 4);
    const TBox P = InkBox(*Plain.Image), S = InkBox(*Stroked.Image);
    EXPECT_GT(P.Bottom - P.Top, P.Right - P.Left);  // turned: taller than wide
    EXPECT_NEAR((S.Right - S.Left) - (P.Right - P.Left), 8, 2);
    EXPECT_NEAR((S.Bottom - S.Top) - (P.Bottom - P.Top), 8, 2);
}

TEST(Stroke, CentreAndInsideStayWithinTheirBounds) {
    const TSetup Heavy{"heavy", u"HO", 60, 0, false, false, true};
    const TShot Plain = Render(Heavy, 0);
    const TBox P = InkBox(*Plain.Image);
    struct {
        TStrokePosition Position;
        int32_t Reach;  // past the text
    } Cases[] = {{spCenter, 2}, {spInside, 0}};
    for (const auto& C : Cases) {
        const TShot Shot = Render(Heavy, 4, C.Position);
        SavePng(Shot, C.Position == spCenter ? "centre" : "inside");
        const TBox S = InkBox(*Shot.Image);
        const int32_t Shift = Shot.At.X - Plain.At.X;
        EXPECT_EQ(Shift, C.Reach);
        EXPECT_NEAR(S.Left - Shift, P.Left - C.Reach, 1);
        EXPECT_NEAR(S.Top - Shift, P.Top - C.Reach, 1);
        EXPECT_NEAR(S.Right - Shift, P.Right + C.Reach, 1);
        EXPECT_NEAR(S.Bottom - Shift, P.Bottom + C.Reach, 1);
        int32_t Beyond = 0, Stroke = 0, Fill = 0;
        for (int32_t y = 0; y < Shot.Image->Height(); ++y)
            for (int32_t x = 0; x < Shot.Image->Width(); ++x) {
                const uint32_t Pixel = Shot.Image->Pixel(x, y);
                if (Shot.TextAt(x, y) == 0 && Pixel != 0xFFFFFF)
                    Beyond += TextDistance(Shot, x, y, C.Reach + 2) > C.Reach + 2;
                Stroke += Near(Pixel, ColorToRGB(StrokeColor), 2);
                Fill += Near(Pixel, ColorToRGB(FillColor), 2);
            }
        EXPECT_EQ(Beyond, 0) << int(C.Position);
        // Over the fill: the stroke is seen, and the middle of the stems
        // keeps the fill.
        EXPECT_GT(Stroke, 300) << int(C.Position);
        EXPECT_GT(Fill, 200) << int(C.Position);
    }
}

TEST(Stroke, KeepsItsColourUnderGradientAndTextureFills) {
    TBitmap Picture(8, 8);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) Picture.SetPixel(x, y, (x + y) % 2 ? clLime : clYellow);
    const struct {
        const char* Name;
        void (*Tweak)(TArtEffect&, const TBitmap&);
    } Fills[] = {
        {"gradient",
         [](TArtEffect& E, const TBitmap&) {
             E.Gradual().SetEnabled(true);
             E.Gradual().SetStartColor(clLime);
             E.Gradual().SetEndColor(clYellow);
         }},
        {"texture",
         [](TArtEffect& E, const TBitmap& P) {
             E.Texture().SetEnabled(true);
             E.Texture().Picture().SetGraphic(&P);
         }},
    };
    for (const auto& F : Fills) {
        const TShot Shot = Render(Word, 4, spOutside, [&](TArtEffect& E) { F.Tweak(E, Picture); });
        SavePng(Shot, F.Name);
        // Off the text the image holds only the stroke's blue over white:
        // (v, v, 255) in R, G, B; on it no blue is left where the text is full.
        int32_t Foreign = 0, Blue = 0, Full = 0;
        for (int32_t y = 0; y < Shot.Image->Height(); ++y)
            for (int32_t x = 0; x < Shot.Image->Width(); ++x) {
                const uint32_t Rgb = Shot.Image->Pixel(x, y);  // 0x00BBGGRR
                const uint8_t R = Rgb & 0xFF, G = (Rgb >> 8) & 0xFF, B = Rgb >> 16;
                if (Shot.TextAt(x, y) == 0) {
                    Foreign += R != G || B != 255;
                    Blue += Near(Rgb, ColorToRGB(StrokeColor), 2);
                } else if (Shot.TextAt(x, y) >= 254) {
                    Full += B <= 2;
                }
            }
        EXPECT_EQ(Foreign, 0) << F.Name;
        EXPECT_GT(Blue, 500) << F.Name;
        EXPECT_GT(Full, 500) << F.Name;
    }
}

TEST(Stroke, WidthZeroGivesThePlainBytes) {
    const TSetup Cases[] = {Word, {"turned, underlined", u"Ky", 40, 30, false, false, false, true}};
    for (const TSetup& C : Cases) {
        const TShot Before = Render(C, 0, spOutside, [](TArtEffect&) {});
        // Any stroke colour and position, at width 0, and again after a
        // stroked render has filled the glyph cache with stroked glyphs.
        const TShot Zero = Render(C, 0, spInside, [](TArtEffect& E) { E.Extra().SetStrokeColor(clLime); });
        Render(C, 6, spCenter);
        const TShot After = Render(C, 0);
        for (const TShot* S : {&Zero, &After}) {
            ASSERT_EQ(S->Image->Width(), Before.Image->Width()) << C.Name;
            ASSERT_EQ(S->Image->Height(), Before.Image->Height()) << C.Name;
            bool Same = true;
            for (int32_t y = 0; y < S->Image->Height() && Same; ++y)
                Same = std::equal(S->Image->ScanLine(y), S->Image->ScanLine(y) + 3 * S->Image->Width(),
                                  Before.Image->ScanLine(y));
            EXPECT_TRUE(Same) << C.Name;
        }
    }
}

}  // namespace
