// Letter spacing: where the text engine puts it (between grapheme clusters,
// not inside a ligature, not between the letters of a joined Arabic word, not
// after a line's last cluster), that measuring and drawing agree on it, and
// that the renderer carries it through its 3x work bitmap, rotated or not.
// Assertions are on measures and ink extents, so they hold for any build of
// the fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/raster/Font.h"
#include "platform/raster/Graphics.h"
#include "platform/text/FontFaces.h"
#include "platform/text/TextLayout.h"
#include "render/ArtFontEx.h"

namespace kalvero {
namespace {

constexpr int32_t Em = 40;  // pixels; half the em is 20

TLogFont FontOf(const std::string& Family, bool Underline = false) {
    TLogFont F;
    F.lfFaceName = Family;
    F.lfHeight = -Em;
    F.lfUnderline = Underline;
    return F;
}

struct TInk {
    int Left = 1 << 30, Right = -1;  // columns, inclusive
    int Width() const { return Right - Left + 1; }
};

// The columns DrawText covers on a white-on-black 8-bit bitmap, and the rows
// of each column span when Rows is given.
TInk InkOf(const TLogFont& Font, const std::u16string& Text, int32_t Spacing, TAlignment Align = taLeftJustify,
           std::vector<TInk>* Rows = nullptr) {
    TBitmap B(1200, 200, TPixelFormat::pf8bit);
    B.Canvas().Font.SetLogFont(Font);
    B.Canvas().Font.SetColor(clWhite);
    B.Canvas().TextAlign = Align;
    B.Canvas().LetterSpacing = Spacing;
    B.Canvas().TextOut(40, 20, Text);
    TInk Ink;
    if (Rows) Rows->assign(size_t(B.Height()), TInk{});
    for (int32_t y = 0; y < B.Height(); ++y) {
        const uint8_t* Row = B.ScanLine(y);
        for (int32_t x = 0; x < B.Width(); ++x) {
            if (Row[x] <= 64) continue;
            Ink.Left = std::min(Ink.Left, int(x)), Ink.Right = std::max(Ink.Right, int(x));
            if (Rows)
                (*Rows)[size_t(y)].Left = std::min((*Rows)[size_t(y)].Left, int(x)),
                (*Rows)[size_t(y)].Right = std::max((*Rows)[size_t(y)].Right, int(x));
        }
    }
    return Ink;
}

// Spacing goes once between neighbouring clusters in visual order: the measure
// widens by exactly gaps x spacing and the ink by as much, since every cluster
// moves by whole pixels.
TEST(LetterSpacing, GoesBetweenClustersOnly) {
    static const struct {
        const char* Name;
        const char* Family;
        std::u16string Text;
        int Gaps;
        bool Underline = false;
    } Cases[] = {
        {"latin, none after the last", "Liberation Sans", u"Kalvero", 6},
        {"underline spans the spaced line", "Liberation Sans", u"Kalvero", 6, true},
        {"a combining mark stays on its letter", "DejaVu Sans", u"ce\u0301", 1},
        {"one letter with its mark", "DejaVu Sans", u"e\u0301", 0},
        {"a joined Arabic word", "DejaVu Sans", u"\u0645\u0631\u062D\u0628\u0627", 0},
        {"two Arabic words: beside the space", "DejaVu Sans", u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645", 2},
        {"Hebrew is not joined", "DejaVu Sans", u"\u05E9\u05DC\u05D5\u05DD", 3},
        {"latin beside Arabic", "DejaVu Sans", u"Hi \u0645\u0631\u062D\u0628\u0627", 3},
        {"the widest of several lines", "Liberation Sans", u"ab\nabcd", 3},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TLogFont F = FontOf(C.Family, C.Underline);
        const TSize Plain = MeasureText(F, C.Text);
        for (const int32_t Spacing : {10, 25, -7}) {
            SCOPED_TRACE(Spacing);
            const TSize Spaced = MeasureText(F, C.Text, Spacing);
            EXPECT_EQ(Spaced.cx - Plain.cx, C.Gaps * Spacing);
            EXPECT_EQ(Spaced.cy, Plain.cy);
            const TInk A = InkOf(F, C.Text, 0), B = InkOf(F, C.Text, Spacing);
            EXPECT_EQ(B.Left, A.Left);
            EXPECT_NEAR(B.Width() - A.Width(), C.Gaps * Spacing, 1);
        }
    }
}

// A ligature is one glyph for two characters; spacing must not split it.
TEST(LetterSpacing, LeavesLigaturesWhole) {
    const std::u16string Text = u"fi";
    std::string Family;
    for (const char* Candidate : {"DejaVu Serif", "DejaVu Sans", "Liberation Serif", "Liberation Sans"}) {
        text::TResolved& R = text::TFontLookup::Instance().Resolve(Candidate, false, false);
        if (text::TShapeCache::Instance().Shape(R, Candidate, Text).Glyphs.size() == 1) {
            Family = Candidate;
            break;
        }
    }
    if (Family.empty()) GTEST_SKIP() << "no installed test font forms an fi ligature";
    const TLogFont F = FontOf(Family);
    EXPECT_EQ(MeasureText(F, Text, 30).cx, MeasureText(F, Text).cx) << Family;
    EXPECT_EQ(InkOf(F, Text, 30).Width(), InkOf(F, Text, 0).Width()) << Family;
    // Beside other letters the ligature is one cluster: "fix" has one gap.
    EXPECT_EQ(MeasureText(F, u"fix", 30).cx - MeasureText(F, u"fix").cx, 30) << Family;
}

// Lines of a block align by their spaced lengths.
TEST(LetterSpacing, SeveralLinesAlignByTheirSpacedLength) {
    const TLogFont F = FontOf("Liberation Sans");
    const std::u16string Text = u"xx\nxxxx";
    for (const TAlignment Align : {taCenter, taRightJustify}) {
        SCOPED_TRACE(int(Align));
        std::vector<TInk> Rows;
        InkOf(F, Text, 20, Align, &Rows);
        // The first and the last inked row belong to the two lines.
        const auto Inked = [](const TInk& I) { return I.Right >= 0; };
        const TInk Top = *std::find_if(Rows.begin(), Rows.end(), Inked);
        const TInk Bottom = *std::find_if(Rows.rbegin(), Rows.rend(), Inked);
        if (Align == taRightJustify)
            EXPECT_NEAR(Top.Right, Bottom.Right, 1);
        else
            EXPECT_NEAR(Top.Left + Top.Right, Bottom.Left + Bottom.Right, 2);
    }
}

// Tightening stops at minus half the em: lower values give the same result.
TEST(LetterSpacing, NegativeSpacingStopsAtHalfTheEm) {
    const TLogFont F = FontOf("Liberation Sans");
    const TSize Plain = MeasureText(F, u"Kalvero");
    EXPECT_EQ(MeasureText(F, u"Kalvero", -Em / 2).cx, Plain.cx - 6 * Em / 2);
    EXPECT_EQ(MeasureText(F, u"Kalvero", -1000).cx, Plain.cx - 6 * Em / 2);
    EXPECT_EQ(InkOf(F, u"Kalvero", -1000).Width(), InkOf(F, u"Kalvero", -Em / 2).Width());
    // Narrow letters pulled together never measure below nothing, and draw.
    EXPECT_EQ(MeasureText(F, u"iiiiiiii", -Em / 2).cx, 0);
    EXPECT_GT(InkOf(F, u"iiiiiiii", -1000).Width(), 0);
}

// --- The renderer ------------------------------------------------------------

struct TBox {
    int Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1;
};

TBox DarkBox(const TBitmap& B) {
    TBox Box;
    for (int y = 0; y < B.Height(); ++y)
        for (int x = 0; x < B.Width(); ++x)
            if (GetRValue(B.Pixel(x, y)) < 128) {
                Box.Left = std::min(Box.Left, x), Box.Top = std::min(Box.Top, y);
                Box.Right = std::max(Box.Right, x), Box.Bottom = std::max(Box.Bottom, y);
            }
    return Box;
}

class SpacedRender : public ::testing::Test {
protected:
    SpacedRender() : Target(400, 400), Renderer(&Target.Canvas()) {
        Target.Canvas().Font.SetName("Arial");
        Target.Canvas().Font.SetSize(30);  // 40 px
        Target.Canvas().Font.SetColor(clBlack);
    }
    // Renders Text at (20, 20) on white and returns the target's bytes.
    std::vector<uint8_t> Render(const std::u16string& Text) {
        Target.Canvas().Brush = {clWhite, TBrushStyle::bsSolid};
        Target.Canvas().FillRect(Rect(0, 0, Target.Width(), Target.Height()));
        Renderer.RenderText(20, 20, Text);
        std::vector<uint8_t> Bytes;
        for (int32_t y = 0; y < Target.Height(); ++y)
            Bytes.insert(Bytes.end(), Target.ScanLine(y), Target.ScanLine(y) + Target.Stride());
        return Bytes;
    }
    TSize Extent(const std::u16string& Text) {
        TSize E;
        Renderer.TextExtent(Text, E);
        return E;
    }
    TBitmap Target;
    TArtFontEx Renderer;
};

// "Kalvero" with 10 widens by 6 x 10 along its baseline, measured and drawn,
// at any right angle; the canvas keeps no spacing afterwards.
TEST_F(SpacedRender, KalveroWidensBySixtyAlongItsBaseline) {
    for (const int Angle : {0, 90, 180}) {
        SCOPED_TRACE(Angle);
        Renderer.Effect().SetAngle(Angle);
        Renderer.Effect().Extra().SetLetterSpacing(0);
        const TSize Plain = Extent(u"Kalvero");
        Render(u"Kalvero");
        const TBox A = DarkBox(Target);
        Renderer.Effect().Extra().SetLetterSpacing(10);
        const TSize Spaced = Extent(u"Kalvero");
        Render(u"Kalvero");
        const TBox B = DarkBox(Target);
        EXPECT_EQ(Target.Canvas().LetterSpacing, 0);
        const bool Upright = Angle == 90;
        EXPECT_EQ(Upright ? Spaced.cy - Plain.cy : Spaced.cx - Plain.cx, 60);
        EXPECT_EQ(Upright ? Spaced.cx - Plain.cx : Spaced.cy - Plain.cy, 0);
        const int Grown = Upright ? (B.Bottom - B.Top) - (A.Bottom - A.Top) : (B.Right - B.Left) - (A.Right - A.Left);
        EXPECT_NEAR(Grown, 60, 2);
    }
}

// Spacing back at 0 draws the bytes of a renderer that never had any, and a
// tighter setting than half the em measures as half the em.
TEST_F(SpacedRender, ZeroIsTheTextsOwnSpacingAndTighteningClamps) {
    const std::vector<uint8_t> Fresh = Render(u"Kalvero");
    const TSize Plain = Extent(u"Kalvero");
    Renderer.Effect().Extra().SetLetterSpacing(-1000);
    EXPECT_EQ(Extent(u"Kalvero").cx, Plain.cx - 6 * 20);
    Renderer.Effect().Extra().SetLetterSpacing(-20);
    EXPECT_EQ(Extent(u"Kalvero").cx, Plain.cx - 6 * 20);
    Renderer.Effect().Extra().SetLetterSpacing(12);
    EXPECT_NE(Render(u"Kalvero"), Fresh);
    Renderer.Effect().Extra().SetLetterSpacing(0);
    EXPECT_EQ(Render(u"Kalvero"), Fresh);
    EXPECT_EQ(Extent(u"Kalvero"), Plain);
}

}  // namespace
}  // namespace kalvero
