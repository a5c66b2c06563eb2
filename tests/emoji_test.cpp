// Colour emoji fonts (bitmap strikes, no outlines) draw as silhouettes: the
// strike's alpha, scaled and turned like any glyph, in the text's colour; or,
// where the drawing keeps colour glyphs apart, in their own colours, which a
// render lays over its fill. The tests need an installed colour font with a
// character no other font has, so that fallback must reach it; they skip
// where there is none. COLR layers are tested on a face made here: DejaVu
// Sans with a COLR and a CPAL table added.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/ArtSettings.h"
#include "core/Render.h"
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

// Kept apart, the colour glyphs go to the planes in their own colours and
// leave the coverage; the letter beside them stays in the coverage. The
// planes' alpha is the silhouette, at every size, the largest made in parts.
TEST(ColorEmoji, ColourGlyphsGoToThePlanesInTheirColours) {
    REQUIRE_COLOR_FONT(Emoji);
    for (const int32_t Em : {60, 3000}) {
        SCOPED_TRACE(Em);
        const TLogFont Font = Arial(-Em);
        const std::u16string Text = Emoji->Text + u"I";
        const int32_t X = Em == 60 ? 10 : -1400, Y = Em == 60 ? 10 : -1300;
        auto Silhouette = BlackBitmap(200, 100);
        DrawText(*Silhouette, X, Y, Font, Emoji->Text, clWhite);
        auto Letters = BlackBitmap(200, 100);
        TColorGlyphs Planes;
        DrawText(*Letters, X, Y, Font, Text, clWhite, taLeftJustify, {}, 0, {}, &Planes);
        ASSERT_EQ(Planes.Pieces.size(), 1u);
        const TColorGlyphs::TPiece& Piece = Planes.Pieces[0];
        EXPECT_LE(Piece.Left + Piece.Width, 200);
        EXPECT_LE(Piece.Top + Piece.Height, 100);

        int Premultiplied = 0, Colourful = 0, Alpha = 0, Lit = InkOf(*Silhouette).Count, Overlap = 0;
        for (int32_t y = 0; y < Piece.Height; ++y)
            for (int32_t x = 0; x < Piece.Width; ++x) {
                const size_t I = size_t(y) * Piece.Width + x;
                const uint8_t B = Piece.Plane(0)[I], G = Piece.Plane(1)[I], R = Piece.Plane(2)[I];
                const uint8_t A = Piece.Plane(3)[I];
                Premultiplied += B <= A && G <= A && R <= A;
                Colourful += A == 255 && std::max({B, G, R}) - std::min({B, G, R}) > 60;
                Alpha += A != 0;
                Overlap += A != 0 && Letters->ScanLine(Piece.Top + y)[Piece.Left + x] != 0 &&
                           Silhouette->ScanLine(Piece.Top + y)[Piece.Left + x] != 0 && x + Piece.Left < X + Em;
            }
        EXPECT_EQ(Premultiplied, Piece.Width * Piece.Height);
        EXPECT_GT(Colourful, Alpha / 10);
        EXPECT_NEAR(Alpha, Lit, Lit / 20 + 4);
        // No silhouette under the colour: where the emoji is, the coverage
        // holds nothing but what the letter brings.
        if (Em == 60) {
            EXPECT_EQ(Overlap, 0);
            EXPECT_GT(InkOf(*Letters).Count, 0);
        }
        // At a third of the target's size, as a work bitmap's glyphs go to
        // its mask: a ninth of the alpha.
        TColorGlyphs Third;
        Third.Scale = 3;
        auto Work = BlackBitmap(200, 100);
        DrawText(*Work, X, Y, Font, Emoji->Text, clWhite, taLeftJustify, {}, 0, {}, &Third);
        ASSERT_EQ(Third.Pieces.size(), 1u);
        double Full = 0, Small = 0;
        for (size_t I = 0; I < size_t(Piece.Width) * Piece.Height; ++I) Full += Piece.Plane(3)[I];
        for (size_t I = 0; I < size_t(Third.Pieces[0].Width) * Third.Pieces[0].Height; ++I)
            Small += Third.Pieces[0].Plane(3)[I];
        EXPECT_NEAR(Small, Full / 9, Full / 90);
        EXPECT_EQ(InkOf(*Work).Count, 0);
    }
}

// A face with COLR layers, written beside the test: DejaVu Sans, its "H"
// drawn as an "H" in opaque red (palette entry 0) with a "." in the text's
// own colour (0xFFFF) over it.
class ColorLayers : public TTempDirTest {
protected:
    static constexpr const char* Source = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    static void Put16(std::string& B, uint32_t V) { B += char(V >> 8), B += char(V); }
    static void Put32(std::string& B, uint32_t V) { Put16(B, V >> 16), Put16(B, V & 0xFFFF); }
    static uint32_t Get32(const std::string& B, size_t At) {
        return uint32_t(uint8_t(B[At])) << 24 | uint32_t(uint8_t(B[At + 1])) << 16 | uint32_t(uint8_t(B[At + 2])) << 8 |
               uint8_t(B[At + 3]);
    }

    // The font file with the two tables added, or empty when DejaVu Sans is missing.
    std::string MakeFont() {
        std::ifstream In(Source, std::ios::binary);
        const std::string Font{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
        if (Font.size() < 12) return {};
        FT_Library Library;
        FT_Init_FreeType(&Library);
        FT_Face Face;
        if (FT_New_Face(Library, Source, 0, &Face) != 0) return {};
        const uint32_t H = FT_Get_Char_Index(Face, 'H'), Dot = FT_Get_Char_Index(Face, '.');
        FT_Done_Face(Face);
        FT_Done_FreeType(Library);

        std::string Colr;  // version 0: one base glyph, two layers
        Put16(Colr, 0), Put16(Colr, 1), Put32(Colr, 14), Put32(Colr, 20), Put16(Colr, 2);
        Put16(Colr, H), Put16(Colr, 0), Put16(Colr, 2);
        Put16(Colr, H), Put16(Colr, 0), Put16(Colr, Dot), Put16(Colr, 0xFFFF);
        std::string Cpal;  // version 0: one palette of one entry, blue, green, red, alpha
        Put16(Cpal, 0), Put16(Cpal, 1), Put16(Cpal, 1), Put16(Cpal, 1), Put32(Cpal, 14), Put16(Cpal, 0);
        Cpal += std::string("\x00\x00\xFF\xFF", 4);

        struct TTable {
            std::string Tag, Bytes;
        };
        std::vector<TTable> Tables;
        const uint32_t Count = uint8_t(Font[4]) << 8 | uint8_t(Font[5]);
        for (uint32_t i = 0; i < Count; ++i) {
            const size_t Record = 12 + 16 * i;
            Tables.push_back({Font.substr(Record, 4), Font.substr(Get32(Font, Record + 8), Get32(Font, Record + 12))});
        }
        Tables.push_back({"COLR", Colr});
        Tables.push_back({"CPAL", Cpal});
        std::sort(Tables.begin(), Tables.end(), [](const TTable& A, const TTable& B) { return A.Tag < B.Tag; });
        std::string Out = Font.substr(0, 4);
        Put16(Out, uint32_t(Tables.size())), Put16(Out, 0), Put16(Out, 0), Put16(Out, 0);
        uint32_t Offset = uint32_t(12 + 16 * Tables.size());
        for (const TTable& T : Tables) {
            Out += T.Tag;
            Put32(Out, 0), Put32(Out, Offset), Put32(Out, uint32_t(T.Bytes.size()));
            Offset += uint32_t((T.Bytes.size() + 3) / 4 * 4);
        }
        for (const TTable& T : Tables) Out += T.Bytes + std::string((4 - T.Bytes.size() % 4) % 4, '\0');
        WriteBytes("layers.ttf", Out);
        return PathOf("layers.ttf");
    }
};

TEST_F(ColorLayers, LayersTakeThePaletteAndTheTextColourStaysInTheCoverage) {
    const std::string File = MakeFont();
    if (File.empty()) GTEST_SKIP() << "DejaVu Sans is not installed (fonts-dejavu-core)";
    TLogFont Font = Arial(-80);
    Font.lfFaceName = File;
    auto Coverage = BlackBitmap(200, 120);
    TColorGlyphs Planes;
    DrawText(*Coverage, 20, 10, Font, u"H", clWhite, taLeftJustify, {}, 0, {}, &Planes);
    ASSERT_EQ(Planes.Pieces.size(), 1u);
    const TColorGlyphs::TPiece& Piece = Planes.Pieces[0];
    // The red layer: as much red as alpha, no blue or green.
    int Red = 0, Other = 0;
    for (size_t I = 0; I < size_t(Piece.Width) * Piece.Height; ++I) {
        Red += Piece.Plane(3)[I] > 0 && Piece.Plane(2)[I] == Piece.Plane(3)[I];
        Other += Piece.Plane(0)[I] + Piece.Plane(1)[I];
    }
    EXPECT_GT(Red, 500);
    EXPECT_EQ(Other, 0);
    // The layer in the text's colour is the coverage of a "." at the same origin.
    TLogFont Plain = Font;
    Plain.lfFaceName = Source;
    auto Dot = BlackBitmap(200, 120);
    DrawText(*Dot, 20, 10, Plain, u".", clWhite);
    EXPECT_GT(InkOf(*Dot).Count, 0);
    EXPECT_EQ(InkPixels(*Coverage), InkPixels(*Dot));
    EXPECT_EQ(InkOf(*Coverage).Box, InkOf(*Dot).Box);

    // As a silhouette, the glyph is all its layers: the "H" and the ".".
    auto Silhouette = BlackBitmap(200, 120);
    DrawText(*Silhouette, 20, 10, Font, u"H", clWhite);
    auto Letter = BlackBitmap(200, 120);
    DrawText(*Letter, 20, 10, Plain, u"H", clWhite);
    const TRect Box = InkOf(*Silhouette).Box;
    const TRect Both = {std::min(InkOf(*Letter).Box.Left, InkOf(*Dot).Box.Left), InkOf(*Letter).Box.Top,
                        std::max(InkOf(*Letter).Box.Right, InkOf(*Dot).Box.Right),
                        std::max(InkOf(*Letter).Box.Bottom, InkOf(*Dot).Box.Bottom)};
    EXPECT_EQ(Box, Both);
}

// Rendered, emoji lie over the fill in their own colours: the text's colour
// and fill do not reach them, while the shadow, cast by their silhouettes,
// does; as silhouettes they take the text's colour.
TEST(ColorEmojiRender, ColourOverTheFillAndSilhouettesInTheShadow) {
    REQUIRE_COLOR_FONT(Emoji);
    auto Render = [&](TColor Text, bool Shadow, int32_t Emoji) {
        TArtSettings S;
        S.Text = Utf16ToUtf8(Emoji == 2 ? u"" : ColorOnlyCharacter()->Text);
        S.Size = 40;
        S.TextColor = Text;
        S.Typeset.Emoji = Emoji;
        SetShadowChecked(S, Shadow);
        TRenderOptions Options;
        Options.Canvas = {160, 100};
        return RenderArt(S, Options);
    };
    auto Pixels = [](const TRenderResult& R) {
        std::vector<uint8_t> Bytes;
        for (int32_t y = 0; y < R.Bitmap->Height(); ++y)
            Bytes.insert(Bytes.end(), R.Bitmap->ScanLine(y), R.Bitmap->ScanLine(y) + 3 * R.Bitmap->Width());
        return Bytes;
    };
    // Pixels whose green and blue differ: none in red over white.
    auto Tinted = [](const std::vector<uint8_t>& P) {
        int N = 0;
        for (size_t i = 0; i < P.size(); i += 3) N += P[i] != P[i + 1];
        return N;
    };
    const auto Red = Pixels(Render(clRed, false, 0)), Blue = Pixels(Render(clBlue, false, 0));
    EXPECT_EQ(Red, Blue);
    EXPECT_GT(Tinted(Red), 200);
    EXPECT_NE(Pixels(Render(clRed, true, 0)), Red);
    EXPECT_EQ(Pixels(Render(clRed, true, 0)), Pixels(Render(clBlue, true, 0)));
    const auto Silhouette = Pixels(Render(clRed, false, 1));
    EXPECT_NE(Silhouette, Pixels(Render(clBlue, false, 1)));
    EXPECT_EQ(Tinted(Silhouette), 0);
    EXPECT_NE(Silhouette, Pixels(Render(clRed, false, 2)));
}

// Over nothing, emoji keep their colours and alpha: where the image is
// opaque it is the opaque render's pixel, and the edges are partly clear.
// Mirrored, the colours turn with the letters.
TEST(ColorEmojiRender, TransparentKeepsColourAndAlphaAndMirrorsTurnIt) {
    REQUIRE_COLOR_FONT(Emoji);
    TArtSettings S;
    S.Text = "I" + Utf16ToUtf8(Emoji->Text);
    S.Size = 40;
    TRenderOptions Options;
    Options.Canvas.Padding = 0;
    const TRenderResult Opaque = RenderArt(S, Options);
    SetTransparentChecked(S, true);
    Options.Alpha = true;
    const TRenderResult Clear = RenderArt(S, Options);
    ASSERT_TRUE(Clear.Rgba);
    ASSERT_EQ(Clear.Width(), Opaque.Width());
    int Solid = 0, Partial = 0, Different = 0;
    for (int32_t y = 0; y < Clear.Height(); ++y)
        for (int32_t x = 0; x < Clear.Width(); ++x) {
            const uint8_t* P = Clear.Rgba->Pixels.data() + (size_t(y) * Clear.Width() + x) * 4;
            const uint8_t* Q = Opaque.Bitmap->ScanLine(y) + 3 * x;
            if (P[3] == 255) {
                ++Solid;
                Different += P[0] != Q[2] || P[1] != Q[1] || P[2] != Q[0];
            }
            Partial += P[3] > 0 && P[3] < 255;
        }
    EXPECT_GT(Solid, 300);
    EXPECT_GT(Partial, 50);
    EXPECT_EQ(Different, 0);

    SetTransparentChecked(S, false);
    S.HorzMirror = true;
    Options.Alpha = false;
    const TRenderResult Mirrored = RenderArt(S, Options);
    ASSERT_EQ(Mirrored.Width(), Opaque.Width());
    int Unmirrored = 0;
    for (int32_t y = 0; y < Opaque.Height(); ++y)
        for (int32_t x = 0; x < Opaque.Width(); ++x)
            Unmirrored += std::memcmp(Mirrored.Bitmap->ScanLine(y) + 3 * x,
                                      Opaque.Bitmap->ScanLine(y) + 3 * (Opaque.Width() - 1 - x), 3) != 0;
    EXPECT_EQ(Unmirrored, 0);
}

// Where no colour font is installed, the warning of a missing emoji says
// where one comes from; a missing letter of another script does not.
class EmojiWithoutFont : public TTempDirTest {};

TEST_F(EmojiWithoutFont, TheWarningNamesThePackage) {
    WriteBytes("fonts.conf", "<fontconfig><dir>/usr/share/fonts/truetype/liberation2</dir><cachedir>" +
                                 PathOf("cache") + "</cachedir></fontconfig>");
    const std::string Env = "FONTCONFIG_FILE='" + PathOf("fonts.conf") + "' ";
    const TCliRun Emoji = RunCli("--font 'Liberation Sans' --text $'Hi \U0001F389' -o e.png", Env);
    EXPECT_EQ(Emoji.Exit, 0);
    EXPECT_EQ(Emoji.Err,
              "kalvero-render: warning: no installed font has U+1F389 (\U0001F389); no colour emoji font is installed "
              "(Debian's fonts-noto-color-emoji has one)\n");
    const TCliRun Letter = RunCli("--font 'Liberation Sans' --text $'Hi \u0915' -o l.png", Env);
    EXPECT_EQ(Letter.Err, "kalvero-render: warning: no installed font has U+0915 (\u0915)\n");
}

}  // namespace
}  // namespace kalvero
