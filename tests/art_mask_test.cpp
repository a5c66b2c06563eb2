/*
 * Checks how text becomes a coverage mask: the reduction of 3 x 3 work blocks to single bytes, the
 * box of turned text, measuring, rasterising, padding and copying. The early tests call the static
 * and free functions with hand-made numbers; the later ones go through a TArtFont, whose mask
 * takes font and size from the canvas the renderer points at. Changing that canvas's font
 * therefore changes what the next measure or rasterise call gives. Each rasterise call replaces
 * the mask's content, so tests save what they want to compare first.
 */
#include "render/ArtMask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/base/Exceptions.h"
#include "render/ArtFont.h"

using namespace kalvero;

namespace {

// One 3 x 3 block of work bytes (rows top first) reduced to one mask byte.
uint8_t ReduceBlock(const uint8_t (&Block)[3][3]) {
    // Four bytes per row for three columns, so the stride handed to Reduce differs from the drawn
    // width.
    uint8_t Work[3][4] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) Work[r][c] = Block[r][c];
    uint8_t Out[4] = {};
    TArtMask::Reduce(&Work[0][0], 4, 1, 1, Out, 4);
    return Out[0];
}

// Top right and bottom left count half, the other seven cells full. A full cell alone gives 255 /
// 8 = 31. Two halves give 127 + 127 = 254, and 254 / 8 = 31. All white gives 7 * 255 + 254 = 2039,
// and 2039 / 8 = 254; halving the two corners together would make it 2040 and so 255.
TEST(ArtMaskReduce, WeightsSumToEightWithHalfCorners) {
    const struct {
        const char* Name;
        uint8_t Block[3][3];
        uint8_t Expected;
    } Cases[] = {
        {"all white is 254, never 255", {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}}, 254},
        {"only the two half-weight corners", {{0, 0, 255}, {0, 0, 0}, {255, 0, 0}}, 31},
        {"a full-weight corner", {{255, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 31},
        {"the other full-weight corner", {{0, 0, 0}, {0, 0, 0}, {0, 0, 255}}, 31},
        {"halves round down on their own", {{0, 0, 1}, {0, 0, 0}, {1, 0, 0}}, 0},
        {"black stays black", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 0},
        {"the centre row", {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}}, 95},
    };
    for (const auto& C : Cases) EXPECT_EQ(ReduceBlock(C.Block), C.Expected) << C.Name;
}

TEST(ArtMaskReduce, RowsLandBottomUpAndStridesAreRespected) {
    // A 2 x 2 mask from a 6 x 6 drawing with a work stride of 8: only the
    // top-left block is white, so only mask pixel (0, 0) is covered; it sits in
    // the last mask row in memory.
    std::vector<uint8_t> Work(8 * 6, 0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) Work[r * 8 + c] = 255;
    Work[7] = 255;  // padding beyond the drawing is never read
    // The filler makes bytes that Reduce leaves alone visible afterwards.
    std::vector<uint8_t> Bits(4 * 2, 0xAA);
    // The destination pointer names the top mask row, which is the last one in memory; the next
    // row down is written one stride lower, at Bits[0].
    TArtMask::Reduce(Work.data(), 8, 2, 2, Bits.data() + 4, 4);
    EXPECT_EQ(Bits[4], 254);
    EXPECT_EQ(Bits[5], 0);
    EXPECT_EQ(Bits[0], 0);
    EXPECT_EQ(Bits[1], 0);
    EXPECT_EQ(Bits[2], 0xAA) << "alignment bytes are not written";
}

// Extent is the box around the turned text and Offset the place of the text's origin in it. At 900
// tenths of a degree the text runs upward, so its origin lies at the bottom left, (0, 100); at
// -900 it runs downward from the top right, (20, 0).
TEST(RotatedExtent, QuarterHalfAndEighthTurns) {
    const struct {
        int Escapement;
        TSize Extent;
        TPoint Offset;
    } Cases[] = {
        {900, {20, 100}, {0, 100}},
        {-900, {20, 100}, {20, 0}},
        {1800, {100, 20}, {100, 20}},
        {450, {84, 84}, {0, 70}},
    };
    for (const auto& C : Cases) {
        TSize Extent;
        TPoint Offset;
        // Escapement counts tenths of a degree, so 1800 of them make pi radians.
        RotatedExtent({100, 20}, C.Escapement * std::numbers::pi / 1800.0, Extent, Offset);
        EXPECT_EQ(Extent, C.Extent) << C.Escapement;
        EXPECT_EQ(Offset.X, C.Offset.X) << C.Escapement;
        EXPECT_EQ(Offset.Y, C.Offset.Y) << C.Escapement;
    }
}

class ArtMaskText : public ::testing::Test {
protected:
    ArtMaskText() : Renderer(&Target.Canvas()) {
        Target.Canvas().Font.SetName("Arial");
        Target.Canvas().Font.SetSize(33);
    }
    // Repeats the measurement independently of the mask, with the canvas font enlarged three
    // times. It reads the font at the time of the call, so a style set earlier is included.
    TSize Measure3x(const std::u16string& Text) {
        TLogFont F = Target.Canvas().Font.LogFont();
        F.lfHeight *= 3;
        F.lfWidth *= 3;
        return MeasureText(F, Text);
    }
    TBitmap Target{10, 10};
    TArtFont Renderer;
};

TEST_F(ArtMaskText, ExtentIsTheTripleMeasureRoundedUp) {
    const TSize M = Measure3x(u"Kalvero");
    TSize Extent;
    Renderer.Mask().GetExtent(u"Kalvero", Extent);
    // Adding 2 before the division rounds up: 99 gives 33, 100 gives 34.
    EXPECT_EQ(Extent.cx, (M.cx + 2) / 3);
    EXPECT_EQ(Extent.cy, (M.cy + 2) / 3);
    EXPECT_GT(Extent.cx, 50);
}

TEST_F(ArtMaskText, ItalicWidensByThreeTenthsOfTheMeanAdvance) {
    const std::u16string Text = u"Kalvero kv";
    TSize Upright;
    Renderer.Mask().GetExtent(Text, Upright);
    Target.Canvas().Font.SetStyle(fsItalic);
    TSize Italic;
    Renderer.Mask().GetExtent(Text, Italic);
    // Measured after the style change, so this is the italic font's own width, to which the extra
    // is added.
    const TSize M = Measure3x(Text);
    const int32_t cx = (M.cx + 2) / 3;
    // The text has ten characters, so cx / 10.0 is the mean advance. A width of 200 would gain 20
    // * 0.3 = 6 pixels.
    EXPECT_EQ(Italic.cx, cx + int32_t(std::nearbyint(cx / 10.0 * 0.3)));
    EXPECT_GE(Italic.cx, Upright.cx);

    // The canvas is still italic here, so the empty text meets the case where a mean advance would
    // divide by zero characters.
    TSize Empty;
    Renderer.Mask().GetExtent(u"", Empty);  // no characters, no division
    EXPECT_EQ(Empty.cx, 0);
}

TEST_F(ArtMaskText, RasterizedGlyphsStayInsideTheExtent) {
    TArtMask& Mask = Renderer.Mask();
    Mask.Rasterize(u"Kalvero");
    ASSERT_GT(Mask.Width(), 0);
    // Rows are padded to a multiple of four bytes: a width of 5 takes 8.
    EXPECT_EQ(Mask.Stride(), (Mask.Width() + 3) / 4 * 4);
    // Rows are stored bottom up, so row 0 is the last one in the buffer; rows outside the mask
    // give null instead of a pointer.
    EXPECT_EQ(Mask.ScanLine(0), Mask.Bits() + (Mask.Height() - 1) * Mask.Stride());
    EXPECT_EQ(Mask.ScanLine(Mask.Height()), nullptr);
    EXPECT_EQ(Mask.ScanLine(-1), nullptr);
    EXPECT_EQ(Mask.WorkBitmap(), nullptr) << "the work bitmap lives only while rasterising";
    int Full = 0, Max = 0;
    for (int y = 0; y < Mask.Height(); ++y)
        for (int x = 0; x < Mask.Width(); ++x) {
            Max = std::max<int>(Max, Mask.ScanLine(y)[x]);
            Full += Mask.ScanLine(y)[x] == 254;
        }
    // 254 is what a wholly white block reduces to, so reaching it shows that some blocks lie
    // entirely inside the letters.
    EXPECT_EQ(Max, 254);
    EXPECT_GT(Full, 100);
}

// The centre of the ink, in mask pixels.
struct TCentroid {
    double X = 0, Y = 0;
};
// Mean of the pixel centres weighted by coverage, hence the added 0.5. The mask must hold some
// ink, or both results are 0 / 0.
TCentroid InkCentre(const TArtMask& Mask) {
    double Sum = 0, SX = 0, SY = 0;
    for (int y = 0; y < Mask.Height(); ++y)
        for (int x = 0; x < Mask.Width(); ++x) {
            const double v = Mask.ScanLine(y)[x];
            Sum += v;
            SX += v * (x + 0.5);
            SY += v * (y + 0.5);
        }
    return {SX / Sum, SY / Sum};
}

TEST_F(ArtMaskText, RotatedTextTurnsCounterClockwiseInsideItsBox) {
    TArtMask& Mask = Renderer.Mask();
    Mask.Rasterize(u"Kalvero");
    // Size and centre are saved now because the second Rasterize replaces the mask.
    const TSize Flat{Mask.Width(), Mask.Height()};
    const TCentroid C0 = InkCentre(Mask);
    TLogFont F = Target.Canvas().Font.LogFont();
    F.lfEscapement = 900;
    Target.Canvas().Font.SetLogFont(F);
    Mask.Rasterize(u"Kalvero");
    // A quarter turn swaps the sides (an odd side may gain one pixel, since
    // the turned corners round half to even) ...
    EXPECT_NEAR(Mask.Width(), Flat.cy, 1);
    EXPECT_NEAR(Mask.Height(), Flat.cx, 1);
    // ... and, counter-clockwise on screen, takes (x, y) to (y, W - x): the
    // text runs upward from the bottom of the box.
    const TCentroid C1 = InkCentre(Mask);
    EXPECT_NEAR(C1.X, C0.Y, 1.5);
    EXPECT_NEAR(C1.Y, Flat.cx - C0.X, 1.5);
}

TEST_F(ArtMaskText, ZeroEscapementDrawsAtOriginAndLeavesOffset) {
    // Arbitrary start values: without an escapement CalcExtent has to leave them as they are.
    TPoint Offset{7, 9};
    TSize Extent;
    Renderer.Mask().CalcExtent(u"Kalvero", Offset, Extent);
    EXPECT_EQ(Offset.X, 7);
    EXPECT_EQ(Offset.Y, 9);
    // Drawn at origin (2, 0) the ink moves two columns right.
    TArtMask& Mask = Renderer.Mask();
    Mask.RasterizeText(u"l", {10, Extent.cy}, {0, 0});
    std::vector<int> Col0(10), Col2(10);
    for (int y = 0; y < Mask.Height(); ++y)
        for (int x = 0; x < 10; ++x) Col0[x] += Mask.ScanLine(y)[x];
    // Two mask pixels are six work pixels, which is two whole blocks, so each column must come out
    // with the same sum as before and not merely a similar one.
    Mask.RasterizeText(u"l", {10, Extent.cy}, {2, 0});
    for (int y = 0; y < Mask.Height(); ++y)
        for (int x = 0; x < 10; ++x) Col2[x] += Mask.ScanLine(y)[x];
    // Stops at 8 because x + 2 must stay within the ten columns.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(Col0[x], Col2[x + 2]) << x;
}

TEST(ArtMask, WithoutCanvasNothingIsMeasuredOrDrawn) {
    TArtFont Renderer(nullptr);
    // Starts away from zero so that the reset by GetExtent can be seen.
    TSize Extent{5, 5};
    Renderer.Mask().GetExtent(u"Kalvero", Extent);
    EXPECT_EQ(Extent, (TSize{0, 0}));
    Renderer.Mask().Rasterize(u"Kalvero");
    EXPECT_EQ(Renderer.Mask().Bits(), nullptr);
    EXPECT_EQ(Renderer.Mask().Scale(), 3);
    EXPECT_EQ(Renderer.TextWidth(u"Kalvero"), 0);
}

TEST(ArtMask, StrideAndSizeZero) {
    TBitmap Target(4, 4);
    TArtFont Renderer(&Target.Canvas());
    // A width of 0 leaves no storage even though three rows are asked for.
    const struct { int Width, Stride; } Cases[] = {{5, 8}, {8, 8}, {1, 4}, {0, 0}};
    for (const auto& C : Cases) {
        Renderer.Mask().RasterizeText(u"x", {C.Width, 3}, {0, 0});
        EXPECT_EQ(Renderer.Mask().Stride(), C.Stride) << C.Width;
        EXPECT_EQ(Renderer.Mask().Bits() == nullptr, C.Width == 0) << C.Width;
    }
}

TEST(ArtMask, PaddingAMaskWithoutColumnsGivesTheMarginAlone) {
    // A text that measures no width still has rows; its padded copy is
    // empty margin, nothing read from the source's absent storage.
    TArtMask Empty(nullptr), Padded(nullptr);
    // No columns but three rows: a margin of 2 on every side makes 0 + 4 by 3 + 4.
    Empty.Clear({0, 3});
    Padded.AssignPadded(Empty, 2);
    ASSERT_EQ(Padded.Width(), 4);
    ASSERT_EQ(Padded.Height(), 7);
    for (int y = 0; y < Padded.Height(); ++y)
        for (int x = 0; x < Padded.Width(); ++x) EXPECT_EQ(Padded.ScanLine(y)[x], 0) << x << ", " << y;
}

TEST(ArtMask, AssignCopiesBytesButKeepsOwnerAndScale) {
    TBitmap Target(4, 4);
    Target.Canvas().Font.SetSize(20);
    TArtFont A(&Target.Canvas()), B(&Target.Canvas());
    A.Mask().Rasterize(u"Hi");
    B.Mask().Assign(&A.Mask());
    EXPECT_EQ(B.Mask().Owner(), &B);
    EXPECT_EQ(B.Mask().Scale(), 3);
    EXPECT_EQ(B.Mask().Width(), A.Mask().Width());
    EXPECT_EQ(B.Mask().Height(), A.Mask().Height());
    EXPECT_EQ(B.Mask().WorkStride(), A.Mask().WorkStride());
    // The copy must have its own storage; the comparison below runs over whole strides, alignment
    // bytes included.
    ASSERT_NE(B.Mask().Bits(), A.Mask().Bits());
    EXPECT_EQ(0, std::memcmp(B.Mask().Bits(), A.Mask().Bits(), size_t(A.Mask().Stride()) * A.Mask().Height()));

    try {
        B.Mask().Assign(nullptr);
        FAIL() << "nil must be refused";
    } catch (const EConvertError& E) {
        EXPECT_STREQ(E.what(), "Cannot assign a nil to a TArtMask");
    }
    // A source of another class is refused with the same exception type as nil.
    EXPECT_THROW(B.Mask().Assign(&A.Blend()), EConvertError);
}

TEST(ArtFont, MeasuresThroughTheCurrentCanvas) {
    TArtFont Renderer(nullptr);
    TBitmap Small(1, 1), Large(1, 1);
    Small.Canvas().Font.SetSize(10);
    Large.Canvas().Font.SetSize(40);
    Renderer.SetCanvas(&Small.Canvas());
    TSize S;
    Renderer.TextExtent(u"Kalvero", S);
    EXPECT_EQ(Renderer.TextWidth(u"Kalvero"), S.cx);
    EXPECT_EQ(Renderer.TextHeight(u"Kalvero"), S.cy);
    Renderer.SetCanvas(&Large.Canvas());
    // Four times the font size gives about four times the width; the bound of three leaves room
    // for rounding. It fails if the renderer keeps measuring with the earlier canvas.
    EXPECT_GT(Renderer.TextWidth(u"Kalvero"), 3 * S.cx);
}

}  // namespace

namespace {

TEST(ArtMask, TextTooLargeIsRefusedAndTheMaskKept) {
    TBitmap Target(1, 1);
    Target.Canvas().Font.SetSize(20);
    TArtFont Renderer(&Target.Canvas());
    Renderer.Mask().Rasterize(u"small");
    // Saved before the failing call, to show that the exception leaves the old mask in place.
    const int32_t W = Renderer.Mask().Width();
    Target.Canvas().Font.SetSize(200);
    const std::u16string Long(10000, u'W');
    try {
        Renderer.Mask().Rasterize(Long);
        FAIL() << "a work bitmap past the limit must be refused";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "Text too large to render");
    }
    EXPECT_EQ(Renderer.Mask().Width(), W);
    // The font is still at size 200, so this text comes out wider than the first one and proves
    // that the renderer works on after the refusal.
    Renderer.Mask().Rasterize(u"smaller text renders again");
    EXPECT_GT(Renderer.Mask().Width(), W);
}

}  // namespace
