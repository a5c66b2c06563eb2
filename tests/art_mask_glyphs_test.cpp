// The text mask as the renderer makes it, from the glyphs' own block sums
// where it can, against what it stands for: the text drawn white on a black
// work bitmap three times the mask's size and reduced by the plain reference,
// byte for byte. The texts make glyphs touch and overlap (kerning, tight and
// negative spacing, a joining script, stacked marks, italic and bold), turn,
// stroke, stand on several lines, reach past the mask's edges, and together
// put glyphs at every phase against the 3 x 3 blocks.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/raster/Font.h"
#include "render/ArtFont.h"
#include "render/ArtParams.h"
#include "render/kernels/MaskKernels.h"

using namespace kalvero;

namespace {

struct TCase {
    const char* Name;
    std::u16string Text;
    const char* Face = "Liberation Sans";
    int32_t Points = 33;
    TFontStyles Style = 0;
    int32_t Escapement = 0;  // tenths of a degree
    int32_t Spacing = 0;     // mask pixels
    TAlignment Align = taLeftJustify;
    int32_t Stroke = 0;  // an outside stroke this many mask pixels wide
    // The mask's size against the text's own extent, and where the text
    // lies in it: a smaller mask and a negative origin cut the text.
    int32_t Shrink = 0;
    TPoint Origin{0, 0};
};

void PrintTo(const TCase& C, std::ostream* Out) { *Out << C.Name; }

std::u16string ManyLines(int Lines) {
    std::u16string Text;
    for (int i = 0; i < Lines; ++i) Text += i ? u"\nab" : u"ab";
    return Text;
}

const TCase kCases[] = {
    {"plain", u"Kalvero"},
    {"kerning", u"AVAWAY To Ty P. Yo"},
    {"tight spacing", u"Kalvero AVA", "Liberation Sans", 40, 0, 0, -4},
    {"negative spacing", u"mmm WWW", "Liberation Sans", 40, 0, 0, -12},
    {"wide spacing", u"Kalvero", "Liberation Sans", 20, 0, 0, 7},
    {"joining script", u"مرحبا بالعالم", "DejaVu Sans", 36},
    {"stacked marks", u"a\u0301\u0301\u0301 e\u0308\u0323 Z\u0336\u0336", "DejaVu Sans", 36},
    {"italic", u"fff jjj Wolf", "Liberation Serif", 48, fsItalic},
    {"bold italic", u"Kalvero", "Liberation Serif", 48, fsBold | fsItalic},
    {"synthetic bold", u"Kalvero", "DejaVu Sans", 20, fsBold},
    {"small", u"Kalvero 0123456789", "Liberation Sans", 7},
    {"large", u"Wq", "DejaVu Sans", 120},
    {"turned", u"Kalvero", "Liberation Sans", 40, 0, 300},
    {"turned back", u"Kalvero", "Liberation Sans", 40, 0, -1350},
    {"lines centred", u"Grand\nOpening day", "Liberation Sans", 36, 0, 0, 0, taCenter},
    {"lines right", u"Grand\nOpening day", "Liberation Sans", 36, 0, 0, 0, taRightJustify},
    {"stroked", u"Kalvero", "Liberation Sans", 40, 0, 0, 0, taLeftJustify, 4},
    {"cut", u"Kalvero", "Liberation Sans", 40, 0, 0, 0, taLeftJustify, 0, 20, {-7, -5}},
    {"cut and turned", u"Kalvero", "Liberation Sans", 40, 0, 200, 0, taLeftJustify, 0, 9, {-3, 4}},
    // Far more lines than the glyphs are worth comparing pair by pair.
    {"many lines", ManyLines(80), "Liberation Sans", 8},
    // Lines drawn across the glyphs: only the work bitmap draws them.
    {"underlined", u"Kalvero", "Liberation Sans", 33, fsUnderline},
};

// Sets Canvas up for C; returns the work font, three times the size.
TLogFont Prepare(TCanvas& Canvas, const TCase& C) {
    Canvas.Font.SetName(C.Face);
    Canvas.Font.SetSize(C.Points);
    Canvas.Font.SetStyle(C.Style);
    TLogFont F = Canvas.Font.LogFont();
    F.lfEscapement = C.Escapement;
    Canvas.Font.SetLogFont(F);
    Canvas.LetterSpacing = C.Spacing;
    Canvas.TextAlign = C.Align;
    F.lfHeight *= 3;
    F.lfWidth *= 3;
    return F;
}

class ArtMaskGlyphs : public ::testing::TestWithParam<TCase> {
protected:
    ArtMaskGlyphs() : Renderer(&Target.Canvas()) {}
    TBitmap Target{10, 10};
    TArtFont Renderer;
};

TEST_P(ArtMaskGlyphs, EqualTheWorkBitmapReduced) {
    const TCase& C = GetParam();
    const TLogFont Work = Prepare(Target.Canvas(), C);
    TArtMask& Mask = Renderer.Mask();
    TPoint Offset;
    TSize Extent;
    Mask.CalcExtent(C.Text, Offset, Extent);
    Extent.cx -= C.Shrink, Extent.cy -= C.Shrink;
    ASSERT_GT(Extent.cx, 0);
    ASSERT_GT(Extent.cy, 0);
    const TTextStroke Stroke{TStrokeKind::Outside, 3 * C.Stroke * 64};
    if (C.Stroke > 0)
        Mask.RasterizeStroke(C.Text, Extent, C.Origin, C.Stroke, spOutside);
    else
        Mask.RasterizeText(C.Text, Extent, C.Origin);

    // The reference: where RasterizeText puts the text, on the work bitmap.
    int32_t X = 3 * C.Origin.X, Y = 3 * C.Origin.Y;
    if (C.Escapement != 0) X += 3 * Offset.X, Y += 3 * Offset.Y;
    TBitmap Bitmap(3 * Extent.cx, 3 * Extent.cy, TPixelFormat::pf8bit);
    DrawText(Bitmap, X, Y, Work, C.Text, clWhite, C.Align, C.Stroke > 0 ? Stroke : TTextStroke{}, 3 * C.Spacing);
    std::vector<uint8_t> Want(size_t(Extent.cx) * Extent.cy);
    kernels::scalar::Reduce(Bitmap.ScanLine(0), Bitmap.Stride(), Extent.cx, Extent.cy, Want.data(), Extent.cx);

    ASSERT_EQ(Mask.Width(), Extent.cx);
    ASSERT_EQ(Mask.Height(), Extent.cy);
    size_t Ink = 0;
    for (int32_t y = 0; y < Extent.cy; ++y) {
        const std::vector<uint8_t> Got(Mask.ScanLine(y), Mask.ScanLine(y) + Extent.cx);
        const std::vector<uint8_t> Row(Want.begin() + y * Extent.cx, Want.begin() + (y + 1) * Extent.cx);
        ASSERT_EQ(Got, Row) << "row " << y;
        for (const uint8_t b : Row) Ink += b != 0;
    }
    EXPECT_GT(Ink, 0u);

    // Once more, the glyphs' sums now kept from the first time.
    Mask.Clear({1, 1});
    if (C.Stroke > 0)
        Mask.RasterizeStroke(C.Text, Extent, C.Origin, C.Stroke, spOutside);
    else
        Mask.RasterizeText(C.Text, Extent, C.Origin);
    for (int32_t y = 0; y < Extent.cy; ++y)
        ASSERT_EQ(std::vector<uint8_t>(Mask.ScanLine(y), Mask.ScanLine(y) + Extent.cx),
                  std::vector<uint8_t>(Want.begin() + y * Extent.cx, Want.begin() + (y + 1) * Extent.cx))
            << "row " << y << ", drawn again";
}

INSTANTIATE_TEST_SUITE_P(Texts, ArtMaskGlyphs, ::testing::ValuesIn(kCases), [](const auto& Info) {
    std::string Name = Info.param.Name;
    for (char& c : Name)
        if (c == ' ') c = '_';
    return Name;
});

// The cases above are only as strong as the placements they make: together
// they must put glyphs at all nine phases of a block, and make glyphs whose
// ink meets another's.
TEST(ArtMaskGlyphsCases, ReachEveryPhaseAndMeetingInk) {
    std::set<std::pair<int, int>> Phases;
    bool Meet = false;
    for (const TCase& C : kCases) {
        TBitmap Target(10, 10);
        TLogFont F = Prepare(Target.Canvas(), C);
        F.lfUnderline = false;
        std::vector<TGlyphImage> Glyphs;
        ASSERT_TRUE(TextGlyphImages(100000, 100000, 300, 300, F, C.Text, C.Align, {}, 3 * C.Spacing, Glyphs)) << C.Name;
        for (size_t i = 0; i < Glyphs.size(); ++i) {
            const TGlyphImage& A = Glyphs[i];
            Phases.insert({int((A.X % 3 + 3) % 3), int((A.Y % 3 + 3) % 3)});
            for (size_t j = i + 1; j < Glyphs.size() && !Meet; ++j) {
                const TGlyphImage& B = Glyphs[j];
                for (int64_t y = std::max(A.Y, B.Y); y < std::min(A.Y + A.Rows, B.Y + B.Rows) && !Meet; ++y)
                    for (int64_t x = std::max(A.X, B.X); x < std::min(A.X + A.Width, B.X + B.Width); ++x)
                        Meet = Meet || (A.Coverage[(y - A.Y) * A.Width + (x - A.X)] &&
                                        B.Coverage[(y - B.Y) * B.Width + (x - B.X)]);
            }
        }
    }
    EXPECT_EQ(Phases.size(), 9u);
    EXPECT_TRUE(Meet);
}

// What the work bitmap alone can draw is told apart: lines across the text.
TEST(ArtMaskGlyphsCases, UnderlineAndStrikeOutAreNotGlyphImages) {
    TLogFont F;
    F.lfFaceName = "Liberation Sans";
    F.lfHeight = -40;
    std::vector<TGlyphImage> Glyphs;
    EXPECT_TRUE(TextGlyphImages(400, 100, 0, 0, F, u"Kalvero", taLeftJustify, {}, 0, Glyphs));
    EXPECT_EQ(Glyphs.size(), 7u);
    F.lfUnderline = true;
    EXPECT_FALSE(TextGlyphImages(400, 100, 0, 0, F, u"Kalvero", taLeftJustify, {}, 0, Glyphs));
    F.lfUnderline = false;
    F.lfStrikeOut = true;
    EXPECT_FALSE(TextGlyphImages(400, 100, 0, 0, F, u"Kalvero", taLeftJustify, {}, 0, Glyphs));
}

}  // namespace
