// Colour emoji fonts (bitmap strikes, no outlines) draw as silhouettes: the
// strike's alpha, scaled and turned like any glyph, in the text's colour. The
// tests need an installed colour font with a character no other font has, so
// that fallback must reach it; they skip where there is none.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/raster/Font.h"
#include "platform/raster/Graphics.h"

namespace kalvero {
namespace {

const bool NoDisplay = [] {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    return true;
}();

struct TColorCharacter {
    std::u16string Text;  // the character alone
    std::string Family;   // the one font that has it, a colour font
};

// An emoji that exactly one installed font has, and that font a colour one.
std::optional<TColorCharacter> ColorOnlyCharacter() {
    FcInit();
    // Party popper, unicorn, cupcake, partying face, ringed planet.
    for (char32_t Code : {U'\U0001F389', U'\U0001F984', U'\U0001F9C1', U'\U0001F973', U'\U0001FA90'}) {
        FcPattern* Pattern = FcPatternCreate();
        FcCharSet* Chars = FcCharSetCreate();
        FcCharSetAddChar(Chars, Code);
        FcPatternAddCharSet(Pattern, FC_CHARSET, Chars);
        FcCharSetDestroy(Chars);
        FcObjectSet* Objects = FcObjectSetBuild(FC_FAMILY, FC_COLOR, nullptr);
        FcFontSet* Fonts = FcFontList(nullptr, Pattern, Objects);
        FcObjectSetDestroy(Objects);
        FcPatternDestroy(Pattern);
        std::optional<TColorCharacter> Found;
        FcBool Color = FcFalse;
        FcChar8* Family = nullptr;
        if (Fonts && Fonts->nfont == 1 && FcPatternGetBool(Fonts->fonts[0], FC_COLOR, 0, &Color) == FcResultMatch &&
            Color && FcPatternGetString(Fonts->fonts[0], FC_FAMILY, 0, &Family) == FcResultMatch) {
            const char16_t Units[2] = {char16_t(0xD800 + ((Code - 0x10000) >> 10)),
                                       char16_t(0xDC00 + ((Code - 0x10000) & 0x3FF))};
            Found = TColorCharacter{std::u16string(Units, 2), reinterpret_cast<const char*>(Family)};
        }
        if (Fonts) FcFontSetDestroy(Fonts);
        if (Found) return Found;
    }
    return std::nullopt;
}

#define REQUIRE_COLOR_FONT(Name)                                                                   \
    const std::optional<TColorCharacter> Name = ColorOnlyCharacter();                              \
    if (!Name) GTEST_SKIP() << "no colour emoji font installed (fonts-noto-color-emoji adds one)"; \
    SCOPED_TRACE(Name->Family)

TLogFont Arial(int32_t Height, int32_t Escapement = 0) {
    TLogFont Font;
    Font.lfFaceName = "Arial";
    Font.lfHeight = Height;
    Font.lfEscapement = Escapement;
    return Font;
}

std::unique_ptr<TBitmap> BlackBitmap(int32_t Width, int32_t Height, TPixelFormat Format = TPixelFormat::pf8bit) {
    auto Bitmap = std::make_unique<TBitmap>(Width, Height, Format);
    for (int32_t y = 0; y < Height; ++y) std::fill_n(Bitmap->ScanLine(y), Width * Bitmap->BytesPerPixel(), 0);
    return Bitmap;
}

// The box around the non-zero pixels of an 8-bit bitmap (Right and Bottom
// exclusive), how many there are and how many are fully covered.
struct TInk {
    TRect Box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    int Count = 0;
    int Full = 0;
};

TInk InkOf(const TBitmap& Bitmap) {
    TInk Ink;
    for (int32_t y = 0; y < Bitmap.Height(); ++y)
        for (int32_t x = 0; x < Bitmap.Width(); ++x)
            if (const int V = Bitmap.ScanLine(y)[x]) {
                ++Ink.Count;
                Ink.Full += V == 255;
                Ink.Box.Left = std::min(Ink.Box.Left, x);
                Ink.Box.Top = std::min(Ink.Box.Top, y);
                Ink.Box.Right = std::max(Ink.Box.Right, x + 1);
                Ink.Box.Bottom = std::max(Ink.Box.Bottom, y + 1);
            }
    return Ink;
}

// The pixels inside an 8-bit bitmap's ink box, row by row.
std::vector<uint8_t> InkPixels(const TBitmap& Bitmap) {
    const TRect Box = InkOf(Bitmap).Box;
    std::vector<uint8_t> Pixels;
    for (int32_t y = Box.Top; y < Box.Bottom; ++y)
        Pixels.insert(Pixels.end(), Bitmap.ScanLine(y) + Box.Left, Bitmap.ScanLine(y) + Box.Right);
    return Pixels;
}

TEST(ColorEmoji, FallbackDrawsTheSilhouetteInsideTheMeasuredCell) {
    REQUIRE_COLOR_FONT(Emoji);
    const struct {
        int32_t Em;
        int32_t Escapement;
    } Cases[] = {{24, 0}, {96, 0}, {24, 900}, {96, 900}};
    TInk Upright[2];
    for (const auto& Case : Cases) {
        SCOPED_TRACE("em " + std::to_string(Case.Em) + ", escapement " + std::to_string(Case.Escapement));
        const TLogFont Font = Arial(-Case.Em, Case.Escapement);
        const TSize Cell = MeasureText(Font, Emoji->Text);
        // Shaping takes the colour font's own advance, scaled to its em.
        EXPECT_GT(Cell.cx, Case.Em * 8 / 10);
        EXPECT_LT(Cell.cx, Case.Em * 3 / 2);

        const int32_t X = 100, Y = Case.Escapement == 0 ? 100 : 300;
        auto Bitmap = BlackBitmap(400, 400);
        DrawText(*Bitmap, X, Y, Font, Emoji->Text, clWhite);
        const TInk Ink = InkOf(*Bitmap);
        ASSERT_GT(Ink.Count, 0);
        // The cell turns counter-clockwise about (X, Y): upward at 900. The
        // colour font's own ascent and descent differ from the primary face's
        // (Noto Color Emoji reaches a little lower than Arial): a 20th of an
        // em of slack across the line.
        const int32_t Slack = Case.Em / 20;
        const TRect Allowed = Case.Escapement == 0 ? Rect(X, Y - Slack, X + Cell.cx, Y + Cell.cy + Slack)
                                                   : Rect(X - Slack, Y - Cell.cx, X + Cell.cy + Slack, Y);
        EXPECT_GE(Ink.Box.Left, Allowed.Left);
        EXPECT_GE(Ink.Box.Top, Allowed.Top);
        EXPECT_LE(Ink.Box.Right, Allowed.Right);
        EXPECT_LE(Ink.Box.Bottom, Allowed.Bottom);
        // About an em each way, and a filled shape rather than a frame.
        const int32_t W = Ink.Box.Width(), H = Ink.Box.Height();
        EXPECT_GT(W * 5, H * 4);
        EXPECT_LT(W * 4, H * 5);
        EXPECT_GT(std::max(W, H), Case.Em * 7 / 10);
        EXPECT_LT(std::max(W, H), Case.Em * 13 / 10);
        EXPECT_GT(Ink.Full * 5, W * H);

        // Turned by a right angle, the ink box turns with it.
        TInk& Unturned = Upright[Case.Em == 24 ? 0 : 1];
        if (Case.Escapement == 0) {
            Unturned = Ink;
        } else {
            EXPECT_NEAR(W, Unturned.Box.Height(), 1);
            EXPECT_NEAR(H, Unturned.Box.Width(), 1);
            EXPECT_NEAR(Ink.Count, Unturned.Count, Unturned.Count / 20);
        }

        // The same pixels as the colour font draws when asked for by name.
        TLogFont Direct = Font;
        Direct.lfFaceName = Emoji->Family;
        auto ByName = BlackBitmap(400, 400);
        DrawText(*ByName, X, Y, Direct, Emoji->Text, clWhite);
        EXPECT_EQ(InkPixels(*ByName), InkPixels(*Bitmap));
    }
}

TEST(ColorEmoji, SilhouetteTakesTheTextColour) {
    REQUIRE_COLOR_FONT(Emoji);
    const TLogFont Font = Arial(-60);
    auto Coverage = BlackBitmap(160, 100);
    DrawText(*Coverage, 10, 10, Font, Emoji->Text, clWhite);
    auto Red = BlackBitmap(160, 100, TPixelFormat::pf24bit);
    DrawText(*Red, 10, 10, Font, Emoji->Text, RGB(255, 0, 0));
    ASSERT_GT(InkOf(*Coverage).Count, 0);
    // Blue and green stay black; red is the coverage itself.
    int Different = 0;
    for (int32_t y = 0; y < Red->Height(); ++y)
        for (int32_t x = 0; x < Red->Width(); ++x) {
            const uint8_t* P = Red->ScanLine(y) + 3 * x;
            Different += P[0] != 0 || P[1] != 0 || P[2] != Coverage->ScanLine(y)[x];
        }
    EXPECT_EQ(Different, 0);
}

// A colour glyph has no outline to stroke: an outside stroke holds its
// silhouette as it is, centre and inside strokes leave it out, while the
// letter beside it is stroked.
TEST(ColorEmoji, StrokesKeepTheSilhouetteOutsideAndLeaveItOutOfTheOthers) {
    REQUIRE_COLOR_FONT(Emoji);
    const TLogFont Font = Arial(-60);
    const std::u16string Text = Emoji->Text + u"I";
    auto Draw = [&](const TTextStroke& Stroke) {
        auto Bitmap = BlackBitmap(200, 100);
        DrawText(*Bitmap, 10, 10, Font, Text, clWhite, taLeftJustify, Stroke);
        return Bitmap;
    };
    // The columns of the emoji and of the letter, split where the plain
    // drawing has an empty column between them.
    const auto Plain = Draw({});
    int32_t Split = -1;
    for (int32_t x = 20; x < Plain->Width() && Split < 0; ++x) {
        bool Empty = true;
        for (int32_t y = 0; y < Plain->Height(); ++y) Empty = Empty && Plain->ScanLine(y)[x] == 0;
        if (Empty) Split = x;
    }
    ASSERT_GT(Split, 0);
    auto Part = [&](const TBitmap& B, bool Left) {
        std::vector<uint8_t> Bytes;
        for (int32_t y = 0; y < B.Height(); ++y)
            for (int32_t x = Left ? 0 : Split + 4; x < (Left ? Split - 4 : B.Width()); ++x)
                Bytes.push_back(B.ScanLine(y)[x]);
        return Bytes;
    };
    const std::vector<uint8_t> Nothing(Part(*Plain, true).size(), 0);
    const struct {
        TStrokeKind Kind;
        bool Silhouette;
    } Cases[] = {{TStrokeKind::Outside, true}, {TStrokeKind::Center, false}, {TStrokeKind::Inside, false}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(int(C.Kind));
        const auto Stroked = Draw({C.Kind, 2 * 64});
        EXPECT_EQ(Part(*Stroked, true), C.Silhouette ? Part(*Plain, true) : Nothing);
        EXPECT_NE(Part(*Stroked, false), Part(*Plain, false));
    }
}

TEST(ColorEmoji, BoldGrowsAndItalicLeans) {
    REQUIRE_COLOR_FONT(Emoji);
    auto Draw = [&](int32_t Weight, bool Italic) {
        TLogFont Font = Arial(-96);
        Font.lfWeight = Weight;
        Font.lfItalic = Italic;
        auto Bitmap = BlackBitmap(300, 200);
        DrawText(*Bitmap, 50, 20, Font, Emoji->Text, clWhite);
        return Bitmap;
    };
    // The leftmost lit column among the rows of the upper third of the ink.
    auto TopLeft = [](const TBitmap& Bitmap) {
        const TInk Ink = InkOf(Bitmap);
        int32_t Left = INT_MAX;
        for (int32_t y = Ink.Box.Top; y < Ink.Box.Top + Ink.Box.Height() / 3; ++y)
            for (int32_t x = 0; x < Bitmap.Width(); ++x)
                if (Bitmap.ScanLine(y)[x] > 127) Left = std::min(Left, x);
        return Left;
    };
    auto Regular = Draw(FW_NORMAL, false);
    auto Bold = Draw(FW_BOLD, false);
    auto Italic = Draw(FW_NORMAL, true);
    const TInk R = InkOf(*Regular), B = InkOf(*Bold), I = InkOf(*Italic);
    // Bold widens by a 24th of an em (4 px), keeping the left edge.
    EXPECT_NEAR(B.Box.Width(), R.Box.Width() + 4, 2);
    EXPECT_NEAR(B.Box.Height(), R.Box.Height() + 4, 2);
    EXPECT_NEAR(B.Box.Left, R.Box.Left, 1);
    EXPECT_GT(B.Count, R.Count + R.Count / 20);
    // Italic shears about the baseline: the top moves right.
    EXPECT_GT(TopLeft(*Italic), TopLeft(*Regular) + 5);
    EXPECT_NEAR(I.Count, R.Count, R.Count / 20);
}

TEST(ColorEmoji, GlyphTooLargeToCacheDrawsThePartInView) {
    REQUIRE_COLOR_FONT(Emoji);
    // A 3000 px em: millions of pixels, of which only the target's are made.
    // Moving the target over the glyph must show the same pixels.
    const TLogFont Font = Arial(-3000);
    auto Small = BlackBitmap(200, 200);
    DrawText(*Small, -1400, -1300, Font, Emoji->Text, clWhite);
    auto Large = BlackBitmap(400, 400);
    DrawText(*Large, -1300, -1200, Font, Emoji->Text, clWhite);
    const TInk Ink = InkOf(*Small);
    EXPECT_GT(Ink.Count, 0);
    int Different = 0;
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 200; ++x) Different += Small->ScanLine(y)[x] != Large->ScanLine(y + 100)[x + 100];
    EXPECT_EQ(Different, 0);
}

}  // namespace
}  // namespace kalvero
