// The text engine: face lookup, measuring, drawing (placement, turning,
// underline and strike-out, fallback faces, clipping) and the UTF conversions.
// Assertions hold for any build of the fonts: ink must stay inside the measured
// cell, metrics are read from the font file itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/raster/Font.h"
#include "platform/raster/Graphics.h"

namespace kalvero {
namespace {

// Nothing here may need a display.
const bool NoDisplay = [] {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    return true;
}();

TLogFont Arial(int32_t Height = -44) {
    TLogFont Font;
    Font.lfFaceName = "Arial";
    Font.lfHeight = Height;
    return Font;
}

// The vertical metrics an SFNT file declares: units per em and the Windows
// ascent and descent from its OS/2 table.
struct TSfntMetrics {
    int UnitsPerEm = 0;
    int WinAscent = 0;
    int WinDescent = 0;
};

TSfntMetrics ReadSfntMetrics(const std::string& File) {
    std::ifstream In(File, std::ios::binary);
    const std::vector<unsigned char> D((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    auto U16 = [&](size_t At) { return At + 2 <= D.size() ? (D[At] << 8) | D[At + 1] : 0; };
    auto U32 = [&](size_t At) { return (size_t(U16(At)) << 16) | size_t(U16(At + 2)); };
    TSfntMetrics M;
    for (size_t i = 0, Tables = U16(4); i < Tables; ++i) {
        const size_t Record = 12 + 16 * i;
        const std::string Tag(D.begin() + long(Record), D.begin() + long(Record) + 4);
        const size_t Offset = U32(Record + 8);
        if (Tag == "head") M.UnitsPerEm = U16(Offset + 18);
        if (Tag == "OS/2") M.WinAscent = U16(Offset + 74), M.WinDescent = U16(Offset + 76);
    }
    return M;
}

std::unique_ptr<TBitmap> BlackBitmap(int32_t Width, int32_t Height) {
    auto Bitmap = std::make_unique<TBitmap>(Width, Height, TPixelFormat::pf8bit);
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x) Bitmap->ScanLine(y)[x] = 0;
    return Bitmap;
}

// The smallest box around all non-zero pixels of an 8-bit bitmap (Right and
// Bottom exclusive), and how many there are.
struct TInk {
    TRect Box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    int Count = 0;
    int Max = 0;
};

TInk InkOf(const TBitmap& Bitmap) {
    TInk Ink;
    for (int32_t y = 0; y < Bitmap.Height(); ++y)
        for (int32_t x = 0; x < Bitmap.Width(); ++x)
            if (const int V = Bitmap.ScanLine(y)[x]) {
                ++Ink.Count;
                Ink.Max = std::max(Ink.Max, V);
                Ink.Box.Left = std::min(Ink.Box.Left, x);
                Ink.Box.Top = std::min(Ink.Box.Top, y);
                Ink.Box.Right = std::max(Ink.Box.Right, x + 1);
                Ink.Box.Bottom = std::max(Ink.Box.Bottom, y + 1);
            }
    return Ink;
}

bool SamePixels(const TBitmap& A, const TBitmap& B) {
    for (int32_t y = 0; y < A.Height(); ++y)
        if (!std::equal(A.ScanLine(y), A.ScanLine(y) + A.Width(), B.ScanLine(y))) return false;
    return true;
}

TEST(FontLookup, ArialResolvesToLiberationSansAndUnknownNamesFallBack) {
    const std::string Regular = ResolvedFontFile("Arial");
    EXPECT_NE(Regular.find("LiberationSans-Regular"), std::string::npos) << Regular;
    EXPECT_TRUE(std::filesystem::exists(Regular));
    const std::string Bold = ResolvedFontFile("Arial", true, false);
    EXPECT_NE(Bold.find("LiberationSans-Bold"), std::string::npos) << Bold;

    const std::string Unknown = ResolvedFontFile("No Such Face Anywhere");
    EXPECT_TRUE(std::filesystem::exists(Unknown)) << Unknown;
    TLogFont Font = Arial();
    Font.lfFaceName = "No Such Face Anywhere";
    const TSize Size = MeasureText(Font, u"Kalvero");
    EXPECT_GT(Size.cx, 0);
    EXPECT_GT(Size.cy, 0);
}

TEST(FontLookup, AStandInOfSymbolsForAMissingFamilyGivesWayToTheDefault) {
    // fontconfig files Impact under "fantasy", which the URW set answers with
    // its dingbats (D050000L): the text would draw as symbols. A symbol face
    // named itself, or by a name fontconfig binds to it, draws as asked.
    const std::vector<std::string> Installed = ScreenFontFamilies();
    ASSERT_NE(std::find(Installed.begin(), Installed.end(), "D050000L"), Installed.end())
        << "fonts-urw-base35 is not installed (scripts/install-deps test installs it)";
    const std::string Dingbats = ResolvedFontFile("D050000L");
    const struct {
        std::string Name;
        bool Bold;
        const char* File;     // a part of the resolved file's name
        const char* Warning;  // none: nullptr
    } Cases[] = {
        {"Impact", false, "LiberationSans-Regular.ttf", "font \"Impact\" is not installed; using Liberation Sans"},
        {"impact", true, "LiberationSans-Bold.ttf", "font \"impact\" is not installed; using Liberation Sans"},
        {"D050000L", false, "D050000L.otf", nullptr},
        {"standardsymbolsps", false, "StandardSymbolsPS.otf",
         "font \"standardsymbolsps\" is not installed; using Standard Symbols PS"},
        {"Zapf Dingbats", false, "D050000L.otf", "font \"Zapf Dingbats\" is not installed; using D050000L"},
        {"Symbol", false, "StandardSymbolsPS.otf", "font \"Symbol\" is not installed; using Standard Symbols PS"},
        {Dingbats, false, "D050000L.otf", nullptr},
        // A guess with letters stays fontconfig's.
        {"No Such Face Anywhere", false, "DejaVuSans.ttf",
         "font \"No Such Face Anywhere\" is not installed; using DejaVu Sans"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name + (C.Bold ? " bold" : ""));
        const std::string File = ResolvedFontFile(C.Name, C.Bold, false);
        EXPECT_NE(File.find(C.File), std::string::npos) << File;
        TLogFont Font = Arial();
        Font.lfFaceName = C.Name;
        Font.lfWeight = C.Bold ? FW_BOLD : FW_NORMAL;
        EXPECT_EQ(TextWarnings(Font, u"Hello World"),
                  C.Warning ? std::vector<std::string>{C.Warning} : std::vector<std::string>{});
    }

    // Impact draws the letters of the default family, pixel for pixel.
    auto Draw = [](const char* Face) {
        TLogFont Font = Arial();
        Font.lfFaceName = Face;
        auto Bitmap = BlackBitmap(400, 80);
        DrawText(*Bitmap, 10, 10, Font, u"Hello World", clWhite);
        return Bitmap;
    };
    EXPECT_TRUE(SamePixels(*Draw("Impact"), *Draw("Arial")));
    EXPECT_FALSE(SamePixels(*Draw("D050000L"), *Draw("Arial")));

    // What the window's font list asks before it writes a family's name in it.
    for (const char* Name : {"D050000L", "Standard Symbols PS", "Zapf Dingbats"})
        EXPECT_TRUE(IsSymbolFont(Name)) << Name;
    for (const char* Name : {"Arial", "Impact", "DejaVu Math TeX Gyre", "Z003", "URW Gothic"})
        EXPECT_FALSE(IsSymbolFont(Name)) << Name;
}

TEST(FontLookup, FamilyListIsSortedUniqueAndResolvable) {
    const std::vector<std::string> Families = ScreenFontFamilies();
    ASSERT_FALSE(Families.empty());
    EXPECT_NE(std::find(Families.begin(), Families.end(), "Liberation Sans"), Families.end());
    // Arial is mapped onto Liberation Sans, so the list offers it by its own name.
    EXPECT_NE(std::find(Families.begin(), Families.end(), "Arial"), Families.end());
    for (size_t i = 1; i < Families.size(); ++i) EXPECT_NE(Families[i - 1], Families[i]);
    auto Lower = [](std::string S) {
        for (char& C : S) C = char(std::tolower(static_cast<unsigned char>(C)));
        return S;
    };
    for (size_t i = 1; i < Families.size(); ++i) EXPECT_LE(Lower(Families[i - 1]), Lower(Families[i]));
    for (const std::string& Family : Families) EXPECT_TRUE(std::filesystem::exists(ResolvedFontFile(Family))) << Family;
}

TEST(FontMeasure, CellHeightComesFromTheWindowsMetrics) {
    const TSfntMetrics M = ReadSfntMetrics(ResolvedFontFile("Arial"));
    ASSERT_GT(M.UnitsPerEm, 0);
    const double Cell44 = double(M.WinAscent + M.WinDescent) * 44 / M.UnitsPerEm;

    const TSize Size = MeasureText(Arial(-44), u"Kalvero");
    EXPECT_NEAR(Size.cy, Cell44, 1.0);
    EXPECT_GT(Size.cx, 44 * 3);  // about 3.4 em in Arial's widths
    EXPECT_LT(Size.cx, 44 * 4);
    EXPECT_EQ(MeasureText(Arial(-44), u""), (TSize{0, Size.cy}));

    // Three times the size measures three times as wide, up to the rounding up.
    const TSize Large = MeasureText(Arial(-132), u"Kalvero");
    EXPECT_NEAR(Large.cx, 3 * Size.cx, 3);
    EXPECT_NEAR(Large.cy, 3 * Size.cy, 3);

    // A positive height is the cell height; 0 is a 16 px em.
    const TSize ByCell = MeasureText(Arial(Size.cy), u"Kalvero");
    EXPECT_EQ(ByCell.cy, Size.cy);
    EXPECT_NEAR(ByCell.cx, Size.cx, 1);
    EXPECT_EQ(MeasureText(Arial(0), u"x"), MeasureText(Arial(-16), u"x"));

    // Shaping kerns: "AV" is narrower than its letters apart.
    const TLogFont Big = Arial(-440);
    EXPECT_LT(MeasureText(Big, u"AV").cx, MeasureText(Big, u"A").cx + MeasureText(Big, u"V").cx - 20);

    TLogFont Bold = Arial(-44);
    Bold.lfWeight = FW_BOLD;
    EXPECT_GT(MeasureText(Bold, u"Kalvero").cx, Size.cx);

    TLogFont Wide = Arial(-44);
    Wide.lfWidth = 44;  // about twice the face's average character width
    EXPECT_GT(MeasureText(Wide, u"Kalvero").cx, Size.cx * 3 / 2);
    EXPECT_EQ(MeasureText(Wide, u"Kalvero").cy, Size.cy);
}

TEST(FontDraw, StylesAFamilyLacksAreSynthesised) {
    // A family with Latin letters whose bold and italic requests both land on
    // its one regular file.
    std::string Family;
    const std::vector<std::string> Installed = ScreenFontFamilies();
    for (const char* Name : {"DejaVu Sans Light", "Noto Mono", "Droid Sans Fallback", "DejaVu Math TeX Gyre"}) {
        if (std::find(Installed.begin(), Installed.end(), Name) == Installed.end()) continue;
        const std::string Regular = ResolvedFontFile(Name);
        if (ResolvedFontFile(Name, true, false) == Regular && ResolvedFontFile(Name, false, true) == Regular) {
            Family = Name;
            break;
        }
    }
    if (Family.empty()) GTEST_SKIP() << "no single-face family with Latin letters installed";
    SCOPED_TRACE(Family);

    auto Draw = [&](int32_t Weight, bool Italic, TSize& Size) {
        TLogFont Font = Arial();
        Font.lfFaceName = Family;
        Font.lfWeight = Weight;
        Font.lfItalic = Italic;
        Size = MeasureText(Font, u"Kalvero");
        auto Bitmap = BlackBitmap(400, 120);
        DrawText(*Bitmap, 20, 20, Font, u"Kalvero", clWhite);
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
    TSize Regular, Bold, Italic;
    const auto RegularInk = Draw(FW_NORMAL, false, Regular);
    const auto BoldInk = Draw(FW_BOLD, false, Bold);
    const auto ItalicInk = Draw(FW_NORMAL, true, Italic);
    EXPECT_GT(Bold.cx, Regular.cx);
    EXPECT_GT(InkOf(*BoldInk).Count, InkOf(*RegularInk).Count * 6 / 5);
    EXPECT_EQ(Italic.cx, Regular.cx);  // the shear leaves the advance alone
    EXPECT_GE(TopLeft(*ItalicInk), TopLeft(*RegularInk) + 3);
}

// Ink of white text drawn on black lies in the measured cell, turned with the
// escapement about the reference point.
TEST(FontDraw, InkStaysInTheTurnedCell) {
    const TLogFont Font = Arial(-44);
    const TSize Size = MeasureText(Font, u"Kalvero");
    const int32_t X = 200, Y = 200;
    const struct {
        const char* Name;
        int32_t Escapement;
        TRect Cell;
    } Cases[] = {
        {"0", 0, Rect(X, Y, X + Size.cx, Y + Size.cy)},
        {"90 runs upward", 900, Rect(X, Y - Size.cx, X + Size.cy, Y)},
        {"180 upside down", 1800, Rect(X - Size.cx, Y - Size.cy, X, Y)},
        {"270 runs downward", 2700, Rect(X - Size.cy, Y, X, Y + Size.cx)},
        {"-90 as 270", -900, Rect(X - Size.cy, Y, X, Y + Size.cx)},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TLogFont Turned = Font;
        Turned.lfEscapement = Case.Escapement;
        EXPECT_EQ(MeasureText(Turned, u"Kalvero"), Size);  // measured unturned
        auto Bitmap = BlackBitmap(400, 400);
        DrawText(*Bitmap, X, Y, Turned, u"Kalvero", clWhite);
        const TInk Ink = InkOf(*Bitmap);
        EXPECT_EQ(Ink.Max, 255);  // full coverage is white, not near-white
        EXPECT_GT(Ink.Count, Size.cx * Size.cy / 8);
        EXPECT_GE(Ink.Box.Left, Case.Cell.Left);
        EXPECT_GE(Ink.Box.Top, Case.Cell.Top);
        EXPECT_LE(Ink.Box.Right, Case.Cell.Right);
        EXPECT_LE(Ink.Box.Bottom, Case.Cell.Bottom);
        // And it fills most of the cell's length, not a corner of it.
        EXPECT_GT(std::max(Ink.Box.Width(), Ink.Box.Height()), Size.cx * 9 / 10);
    }
}

TEST(FontDraw, ColourOnTwentyFourBitsBlendsOverThePixelsBeneath) {
    TBitmap Bitmap(200, 80, TPixelFormat::pf24bit);
    for (int32_t y = 0; y < 80; ++y)
        for (int32_t x = 0; x < 200 * 3; ++x) Bitmap.ScanLine(y)[x] = 255;
    DrawText(Bitmap, 10, 10, Arial(), u"Kalvero", clRed);
    int Red = 0, Mixed = 0;
    for (int32_t y = 0; y < 80; ++y)
        for (int32_t x = 0; x < 200; ++x) {
            const uint8_t* P = Bitmap.ScanLine(y) + 3 * x;  // blue, green, red
            ASSERT_EQ(P[2], 255);                           // red never drops
            ASSERT_EQ(P[0], P[1]);                          // white moves toward red only
            Red += P[0] == 0;
            Mixed += P[0] > 0 && P[0] < 255;
        }
    EXPECT_GT(Red, 300);
    EXPECT_GT(Mixed, 100);  // antialiased edges
}

// The longest run of lit pixels in row Y between columns X0 and X1.
int LongestRun(const TBitmap& Bitmap, int32_t Y, int32_t X0, int32_t X1) {
    int Best = 0, Run = 0;
    for (int32_t x = X0; x < X1; ++x) {
        Run = Bitmap.ScanLine(Y)[x] > 127 ? Run + 1 : 0;
        Best = std::max(Best, Run);
    }
    return Best;
}

TEST(FontDraw, UnderlineAndStrikeOutRunTheWholeAdvance) {
    const TSfntMetrics M = ReadSfntMetrics(ResolvedFontFile("Arial"));
    const int32_t X = 20, Y = 20;
    const int32_t Baseline = Y + int32_t(std::lround(M.WinAscent * 44.0 / M.UnitsPerEm));
    const TSize Size = MeasureText(Arial(), u"Kalvero");
    // Rows of the cell with a line across at least 95 % of the advance.
    auto FullRows = [&](bool Underline, bool StrikeOut) {
        TLogFont Font = Arial();
        Font.lfUnderline = Underline;
        Font.lfStrikeOut = StrikeOut;
        auto Bitmap = BlackBitmap(300, 100);
        DrawText(*Bitmap, X, Y, Font, u"Kalvero", clWhite);
        std::vector<int32_t> Rows;
        for (int32_t y = Y; y < Y + Size.cy; ++y)
            if (LongestRun(*Bitmap, y, X, X + Size.cx) >= Size.cx * 95 / 100) Rows.push_back(y);
        return Rows;
    };
    EXPECT_TRUE(FullRows(false, false).empty());
    const std::vector<int32_t> Under = FullRows(true, false);
    ASSERT_FALSE(Under.empty());
    EXPECT_GE(Under.front(), Baseline);
    const std::vector<int32_t> Strike = FullRows(false, true);
    ASSERT_FALSE(Strike.empty());
    EXPECT_LT(Strike.back(), Baseline);
    EXPECT_GT(Strike.front(), Y + Size.cy / 4);

    // Turned with the text: at 90 degrees the underline is a column right of
    // the baseline, running up from the reference point.
    TLogFont Up = Arial();
    Up.lfUnderline = true;
    Up.lfEscapement = 900;
    auto Bitmap = BlackBitmap(100, 300);
    DrawText(*Bitmap, 20, 250, Up, u"Kalvero", clWhite);
    int Column = -1;
    for (int32_t x = 20 + (Baseline - Y); x < 20 + Size.cy && Column < 0; ++x) {
        int Lit = 0;
        for (int32_t y = 250 - Size.cx; y < 250; ++y) Lit += Bitmap->ScanLine(y)[x] > 127;
        if (Lit >= Size.cx * 95 / 100) Column = x;
    }
    EXPECT_GE(Column, 0);
}

TEST(FontDraw, CharactersTheFaceLacksComeFromAnotherFace) {
    // U+2603 is in DejaVu Sans, not in Liberation Sans; U+10FFFD is in no face
    // and draws the missing-glyph box of the requested face.
    auto Draw = [](const std::u16string& Text) {
        auto Bitmap = BlackBitmap(120, 80);
        DrawText(*Bitmap, 10, 10, Arial(), Text, clWhite);
        return Bitmap;
    };
    const auto Snowman = Draw(u"\u2603");
    const auto Missing = Draw(u"\U0010FFFD");
    EXPECT_GT(InkOf(*Snowman).Count, 100);
    EXPECT_FALSE(SamePixels(*Snowman, *Missing));

    // A Han character, where a face with Han characters is installed.
    const std::vector<std::string> Families = ScreenFontFamilies();
    const bool HasHan = std::any_of(Families.begin(), Families.end(), [](const std::string& Name) {
        return Name == "Droid Sans Fallback" || Name.find("CJK") != std::string::npos;
    });
    if (HasHan) {
        const auto Han = Draw(u"\u6F22");
        EXPECT_GT(InkOf(*Han).Count, 100);
        EXPECT_FALSE(SamePixels(*Han, *Missing));
    }
}

TEST(FontDraw, AnyPlacementAndSizeIsClippedSafely) {
    const int32_t Far[] = {INT_MIN, INT_MIN / 2, -100000, 100000, INT_MAX / 2, INT_MAX};
    TLogFont Font = Arial();
    Font.lfUnderline = true;
    Font.lfStrikeOut = true;
    for (int32_t Escapement : {0, 450, 900, 1800, -2700, INT_MIN})
        for (int32_t X : Far)
            for (int32_t Y : {INT_MIN, -1000, 10, INT_MAX}) {
                Font.lfEscapement = Escapement;
                auto Bitmap = BlackBitmap(32, 32);
                DrawText(*Bitmap, X, Y, Font, u"Kalvero", clWhite);
                ASSERT_EQ(InkOf(*Bitmap).Count, 0) << Escapement << " " << X << " " << Y;
            }

    // A full block far larger than the bitmap, its cell centred on the
    // bitmap, covers all of it.
    for (int32_t Escapement : {0, 300, 900}) {
        TLogFont Huge = Arial(-30000);
        Huge.lfEscapement = Escapement;
        const TSize Cell = MeasureText(Huge, u"\u2588");
        const double A = Escapement * 3.14159265358979 / 1800, C = std::cos(A), S = std::sin(A);
        const int32_t X = int32_t(std::lround(32 - (Cell.cx / 2.0 * C + Cell.cy / 2.0 * S)));
        const int32_t Y = int32_t(std::lround(32 - (-Cell.cx / 2.0 * S + Cell.cy / 2.0 * C)));
        auto Bitmap = BlackBitmap(64, 64);
        DrawText(*Bitmap, X, Y, Huge, u"\u2588", clWhite);
        const TInk Ink = InkOf(*Bitmap);
        EXPECT_EQ(Ink.Count, 64 * 64) << Escapement;
        EXPECT_EQ(Ink.Max, 255) << Escapement;
    }

    // Absurd size fields measure without overflow.
    for (int32_t Height : {INT_MIN, INT_MAX}) {
        TLogFont Font2 = Arial(Height);
        Font2.lfWidth = INT_MIN;
        const TSize Size = MeasureText(Font2, u"Kalvero");
        EXPECT_GE(Size.cx, 0);
        EXPECT_GT(Size.cy, 0);
    }
}

TEST(Utf, InvalidInputBecomesReplacementCharacters) {
    const struct {
        const char* Name;
        std::string Utf8;
        std::u16string Utf16;
    } Cases[] = {
        {"ascii", "Kalvero", u"Kalvero"},
        {"two to four bytes", "\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80", u"\u00E9\u6F22\U0001F600"},
        {"lone continuation",
         "a\x80"
         "b",
         u"a\uFFFDb"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"truncated in the middle",
         "a\xE6\xBC"
         "b",
         u"a\uFFFDb"},
        {"truncated at the end", "a\xF0\x9F\x98", u"a\uFFFD"},
        {"invalid lead", "\xFF\xFE", u"\uFFFD\uFFFD"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(Utf8ToUtf16(Case.Utf8), Case.Utf16);
    }
    EXPECT_EQ(Utf16ToUtf8(u"\u00E9\u6F22\U0001F600"), "\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80");

    const std::u16string LoneHigh = {u'a', char16_t(0xD83D), u'b'};
    const std::u16string LoneLow = {char16_t(0xDE00)};
    const std::u16string Swapped = {char16_t(0xDE00), char16_t(0xD83D)};
    EXPECT_EQ(Utf16ToUtf8(LoneHigh),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(Utf16ToUtf8(LoneLow), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToUtf8(Swapped), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kalvero
