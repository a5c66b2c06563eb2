// The layer styles that shade or sweep the letters: the filters on small
// fixture masks, and whole renders looked at as geometry and colour (where
// the effect lands, that it stays where it belongs, that off is off).
#include "render/ArtLayerStyles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "render/ArtFontEx.h"

using namespace kalvero;

namespace {

// ---- Fixtures -------------------------------------------------------------

// Picture masks, one string a row: '#' 254, '+' 127, '.' 0.
std::unique_ptr<TArtMask> Picture(const std::vector<std::string>& Rows) {
    auto P = std::make_unique<TArtMask>(nullptr);
    TArtMask& M = *P;
    M.Clear({int32_t(Rows[0].size()), int32_t(Rows.size())});
    for (size_t y = 0; y < Rows.size(); ++y)
        for (size_t x = 0; x < Rows[y].size(); ++x)
            M.ScanLine(int32_t(y))[x] = Rows[y][x] == '#' ? 254 : Rows[y][x] == '+' ? 127 : 0;
    return P;
}

std::vector<uint8_t> BytesOf(const TArtMask& M) {
    std::vector<uint8_t> Out;
    for (int y = 0; y < M.Height(); ++y) Out.insert(Out.end(), M.ScanLine(y), M.ScanLine(y) + M.Width());
    return Out;
}

// A W x H mask, a block of full coverage at [X0, X1) x [Y0, Y1).
std::unique_ptr<TArtMask> Block(int W, int H, int X0, int X1, int Y0, int Y1) {
    auto M = std::make_unique<TArtMask>(nullptr);
    M->Clear({W, H});
    for (int y = Y0; y < Y1; ++y)
        for (int x = X0; x < X1; ++x) M->ScanLine(y)[x] = 254;
    return M;
}

// ---- Whole renders --------------------------------------------------------

constexpr TColor Paper = clWhite;

struct TRender {
    std::unique_ptr<TBitmap> Bitmap;
    TPoint At;
    TSize Extent;
    TColor Pixel(int x, int y) const { return Bitmap->Pixel(x, y); }
};

using TSetupFn = std::function<void(TArtEffect&)>;

// Text in Colour on white, the art block centred in a canvas of Size.
TRender Render(const TSetupFn& Setup, const std::u16string& Text = u"Ho", int Points = 48, TSize Size = {360, 220},
               TColor Colour = clRed) {
    TRender Out;
    Out.Bitmap = std::make_unique<TBitmap>(Size.cx, Size.cy);
    TCanvas& C = Out.Bitmap->Canvas();
    C.Font.SetName("DejaVu Sans");
    C.Font.SetStyle(fsBold);
    C.Font.SetSize(Points);
    C.Font.SetColor(Colour);
    C.Brush = {Paper, TBrushStyle::bsSolid};
    C.FillRect(Rect(0, 0, Size.cx, Size.cy));
    C.Brush.Style = TBrushStyle::bsClear;
    TArtFontEx R(&C);
    if (Setup) Setup(R.Effect());
    R.TextExtent(Text, Out.Extent);
    Out.At = {(Size.cx - Out.Extent.cx) / 2, (Size.cy - Out.Extent.cy) / 2};
    R.RenderText(Out.At.X, Out.At.Y, Text);
    return Out;
}

bool SameBytes(const TBitmap& A, const TBitmap& B) {
    if (A.Width() != B.Width() || A.Height() != B.Height()) return false;
    for (int y = 0; y < A.Height(); ++y)
        if (!std::equal(A.ScanLine(y), A.ScanLine(y) + A.Width() * 3, B.ScanLine(y))) return false;
    return true;
}

int Red(TColor C) { return int(C & 0xFF); }
int Green(TColor C) { return int((C >> 8) & 0xFF); }
int Blue(TColor C) { return int((C >> 16) & 0xFF); }

// ---- Inner shadow ---------------------------------------------------------

TEST(InnerShadow, WithoutSofteningIsTheLettersLessTheirMovedCopy) {
    const auto TextMask = Picture({
        "..........",
        ".+#####...",
        ".######...",
        ".#+####...",
        "..........",
    });
    const TArtMask& Text = *TextMask;
    TArtMask Out(nullptr);
    MakeInnerShadow(Text, 0, {2, 1}, Out);
    // Where the copy moved right by 2 and down by 1 does not cover the
    // letters they keep their coverage; where it covers half, half remains.
    const std::vector<uint8_t> Want = {
        0, 0,   0,   0,   0,   0,   0,   0, 0, 0,  //
        0, 127, 254, 254, 254, 254, 254, 0, 0, 0,  //
        0, 254, 254, 127, 0,   0,   0,   0, 0, 0,  //
        0, 254, 127, 0,   0,   0,   0,   0, 0, 0,  //
        0, 0,   0,   0,   0,   0,   0,   0, 0, 0,  //
    };
    EXPECT_EQ(BytesOf(Out), Want);
}

TEST(InnerShadow, SoftensInwardFromTheEdgesItMovesAwayFrom) {
    const auto TextMask = Block(60, 40, 10, 50, 8, 32);
    const TArtMask& Text = *TextMask;
    for (const int R : {3, 8}) {
        SCOPED_TRACE(R);
        TArtMask Out(nullptr);
        MakeInnerShadow(Text, R, {4, 0}, Out);
        ASSERT_EQ(Out.Width(), 60);
        ASSERT_EQ(Out.Height(), 40);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x)
                ASSERT_LE(Out.ScanLine(y)[x], Text.ScanLine(y)[x]) << "clipped to the letters at " << x << ", " << y;
        const uint8_t* Middle = Out.ScanLine(20);
        // Dark along the left edge, falling off inward, gone where the moved
        // letters cover a whole radius, and light at the right edge, which
        // they still cover.
        EXPECT_GT(Middle[10], 200);
        for (int x = 11; x <= 14 + R; ++x) EXPECT_LE(Middle[x], Middle[x - 1]) << x;
        EXPECT_EQ(Middle[14 + R], 0);
        EXPECT_EQ(Middle[30], 0);
        EXPECT_LT(Middle[49], Middle[10] / 4);
        // Top and bottom edges, which the move runs along, are shaded alike.
        EXPECT_GT(Out.ScanLine(8)[30], 0);
        EXPECT_EQ(Out.ScanLine(8)[30], Out.ScanLine(31)[30]);
    }
}

TEST(InnerShadow, FarOffsetsAndEmptyMasks) {
    const auto TextMask = Block(20, 10, 2, 18, 2, 8);
    const TArtMask& Text = *TextMask;
    TArtMask Out(nullptr);
    // Moved past the mask: every covered pixel is in shadow.
    MakeInnerShadow(Text, 5, {50, -50}, Out);
    EXPECT_EQ(BytesOf(Out), BytesOf(Text));
    TArtMask Empty(nullptr);
    MakeInnerShadow(Empty, 5, {1, 1}, Out);
    EXPECT_EQ(Out.Width(), 0);
}

TEST(InnerShadowRender, ShadesOnlyTheLettersInItsColourAndOpacity) {
    const TRender Plain = Render(nullptr);
    const TRender Shaded = Render([](TArtEffect& E) {
        E.Extra().SetInnerShadowRadius(6);
        E.Extra().SetInnerShadowColor(clBlue);
        E.Extra().SetInnerShadowAlpha(100);
    });
    ASSERT_EQ(Plain.Extent, Shaded.Extent) << "the block stays the letters'";
    int Changed = 0, Bluest = 0;
    for (int y = 0; y < 220; ++y)
        for (int x = 0; x < 360; ++x) {
            const TColor A = Plain.Pixel(x, y), B = Shaded.Pixel(x, y);
            if (A == B) continue;
            ++Changed;
            ASSERT_NE(A, Paper) << "outside the letters at " << x << ", " << y;
            EXPECT_LE(Red(B), Red(A));
            EXPECT_GE(Blue(B), Blue(A));
            Bluest = std::max(Bluest, Blue(B));
        }
    EXPECT_GT(Changed, 200);
    EXPECT_GT(Bluest, 200) << "full opacity reaches the shadow colour at the edge";
}

// ---- Second stroke --------------------------------------------------------

// The runs of colour along row Y from the left, each pixel taken as the
// nearest of the colours given: {colour, length}.
std::vector<std::pair<TColor, int>> Runs(const TRender& R, int Y, const std::vector<TColor>& Palette) {
    std::vector<std::pair<TColor, int>> Out;
    for (int x = 0; x < R.Bitmap->Width(); ++x) {
        const TColor P = R.Pixel(x, Y);
        TColor Best = Palette[0];
        int BestDistance = 1 << 30;
        for (const TColor C : Palette) {
            const int D = std::abs(Red(P) - Red(C)) + std::abs(Green(P) - Green(C)) + std::abs(Blue(P) - Blue(C));
            if (D < BestDistance) BestDistance = D, Best = C;
        }
        if (!Out.empty() && Out.back().first == Best)
            ++Out.back().second;
        else
            Out.push_back({Best, 1});
    }
    return Out;
}

TEST(SecondStrokeRender, LiesOutsideTheFirstOrTheLettersAtItsWidth) {
    const struct {
        const char* Name;
        int First;
        TStrokePosition Position;
        int Reach;  // of the first stroke past the letter
        int Second;
    } Cases[] = {
        {"outside a stroke outside", 4, spOutside, 4, 6},
        {"outside a centred stroke", 6, spCenter, 3, 3},
        {"outside an inside stroke", 4, spInside, 0, 5},
        {"without a first", 0, spOutside, 0, 7},
    };
    // Where the stem's left edge lies in the letter's own box.
    const TRender Plain = Render(nullptr, u"l", 60);
    const auto PlainRow = Runs(Plain, Plain.At.Y + Plain.Extent.cy / 2, {Paper, clRed});
    const int Edge = PlainRow[0].second - Plain.At.X;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TRender R = Render(
            [&](TArtEffect& E) {
                E.Extra().SetStrokeWidth(C.First);
                E.Extra().SetStrokePosition(C.Position);
                E.Extra().SetStrokeColor(clBlue);
                E.Extra().SetStroke2Width(C.Second);
                E.Extra().SetStroke2Color(clLime);
            },
            u"l", 60);
        // Across the stem from the left: paper, the second stroke, then the
        // first (outside or inside the letter) or the letter.
        const auto Row = Runs(R, R.At.Y + R.Extent.cy / 2, {Paper, clLime, clBlue, clRed});
        ASSERT_GE(Row.size(), 3u);
        ASSERT_EQ(Row[0].first, Paper);
        ASSERT_EQ(Row[1].first, clLime);
        EXPECT_EQ(Row[2].first, C.First > 0 ? clBlue : clRed);
        const int LetterEdge = R.At.X + C.Reach + C.Second + Edge;
        EXPECT_NEAR(Row[0].second + Row[1].second, LetterEdge - C.Reach, 1);
        EXPECT_NEAR(Row[1].second, C.Second, 1);
    }
}

TEST(SecondStrokeRender, WidensTheBlockAsAWiderFirstStrokeWould) {
    const TSize Both = Render([](TArtEffect& E) {
                           E.Extra().SetStrokeWidth(4);
                           E.Extra().SetStroke2Width(5);
                       }).Extent;
    EXPECT_EQ(Both, Render([](TArtEffect& E) { E.Extra().SetStrokeWidth(9); }).Extent);
}

// ---- Gradient strokes -----------------------------------------------------

TEST(FillGradient, LaysTheRampAcrossItsBoxAndTheEndColoursBeyond) {
    TBitmap Fill;
    // Ten columns, the box from 3 to 7: black, then 0, 64, 128, 192 of red,
    // then the last again.
    FillGradient(Fill, {10, 2}, Rect(3, 0, 7, 2), gsLeftToRight, clBlack, RGB(255, 0, 0));
    ASSERT_EQ(Fill.Width(), 10);
    const int Want[10] = {0, 0, 0, 0, 63, 127, 191, 191, 191, 191};
    for (int x = 0; x < 10; ++x) EXPECT_EQ(Red(Fill.Pixel(x, 1)), Want[x]) << x;
    // Centred down the rows: the start colour in the box's middle, the end
    // colour at its ends and beyond.
    FillGradient(Fill, {1, 9}, Rect(0, 2, 1, 7), gsCenterToTB, clBlack, clWhite);
    EXPECT_EQ(Fill.Pixel(0, 0), Fill.Pixel(0, 2));
    EXPECT_EQ(Fill.Pixel(0, 8), Fill.Pixel(0, 6));
    EXPECT_LT(Red(Fill.Pixel(0, 4)), Red(Fill.Pixel(0, 2)));
}

TEST(StrokeGradientRender, RunsAcrossTheStrokeAndLeavesTheFill) {
    const auto Setup = [](bool Gradient) {
        return [Gradient](TArtEffect& E) {
            E.Extra().SetStrokeWidth(6);
            E.Extra().SetStrokeColor(clLime);
            E.Extra().SetStroke2Width(3);
            E.Extra().SetStrokeGradient(Gradient);
            E.Extra().SetStrokeGradientStyle(gsLeftToRight);
            E.Extra().SetStrokeStartColor(RGB(255, 0, 0));
            E.Extra().SetStrokeEndColor(RGB(0, 0, 255));
        };
    };
    const TRender Solid = Render(Setup(false), u"HH", 60, {360, 220}, clBlack);
    const TRender Ramp = Render(Setup(true), u"HH", 60, {360, 220}, clBlack);
    ASSERT_EQ(Solid.Extent, Ramp.Extent);
    // Where the solid stroke is lime, the ramp is red on the left, blue on
    // the right, and a mix of the two along the way; the paper stays paper.
    const auto Lime = [](TColor C) { return Green(C) > 250 && Red(C) < 3 && Blue(C) < 3; };
    int Left = 1 << 30, Right = -1, Reddest = 0, Bluest = 0;
    for (int y = 0; y < 220; ++y)
        for (int x = 0; x < 360; ++x)
            if (Lime(Solid.Pixel(x, y))) Left = std::min(Left, x), Right = std::max(Right, x);
    ASSERT_LT(Left, Right);
    for (int y = 0; y < 220; ++y)
        for (int x = 0; x < 360; ++x) {
            const TColor S = Solid.Pixel(x, y), G = Ramp.Pixel(x, y);
            if (S == Paper) {
                EXPECT_EQ(G, Paper) << "no stroke at " << x << ", " << y;
            } else if (Lime(S)) {
                EXPECT_LT(Green(G), 10);
                EXPECT_NEAR(Red(G) + Blue(G), 255, 4) << x;
                if (x - Left < 4) Reddest = std::max(Reddest, Red(G));
                if (Right - x < 4) Bluest = std::max(Bluest, Blue(G));
            }
        }
    EXPECT_GT(Reddest, 230);
    EXPECT_GT(Bluest, 230);
}

// ---- Extrusion ------------------------------------------------------------

TEST(Sweep, AlongAnAxisOrTheDiagonalCopiesTheInkAtEveryStep) {
    const auto Dot = Picture({"#"});
    const struct {
        int DX, DY;
        int W, H;     // of the block
        TPoint Ink;   // where the dot itself lies in it
        TPoint Step;  // one step of the sweep from there
    } Cases[] = {
        {5, 0, 6, 1, {0, 0}, {1, 0}},   {-4, 0, 5, 1, {4, 0}, {-1, 0}}, {0, 6, 1, 7, {0, 0}, {0, 1}},
        {0, -3, 1, 4, {0, 3}, {0, -1}}, {3, 3, 4, 4, {0, 0}, {1, 1}},   {-3, -3, 4, 4, {3, 3}, {-1, -1}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(::testing::Message() << C.DX << ", " << C.DY);
        TArtMask Block(nullptr), Depth(nullptr);
        SweepMask(*Dot, C.DX, C.DY, Block, &Depth);
        ASSERT_EQ(Block.Width(), C.W);
        ASSERT_EQ(Block.Height(), C.H);
        const int Steps = std::max(std::abs(C.DX), std::abs(C.DY));
        int Covered = 0;
        for (int y = 0; y < C.H; ++y)
            for (int x = 0; x < C.W; ++x) Covered += Block.ScanLine(y)[x] > 0;
        EXPECT_EQ(Covered, Steps + 1) << "one pixel a step, nothing beside";
        for (int k = 0; k <= Steps; ++k) {
            const int x = C.Ink.X + k * C.Step.X, y = C.Ink.Y + k * C.Step.Y;
            EXPECT_EQ(Block.ScanLine(y)[x], 254) << k;
            EXPECT_NEAR(Depth.ScanLine(y)[x], k * 254 / Steps, 1) << "farther back at each step";
        }
    }
}

// Along the axes and the diagonals every step is a whole pixel: the block is
// exactly the largest coverage of the copies moved by each step.
TEST(Sweep, OnAxesAndDiagonalsIsTheLargestOfTheMovedCopies) {
    std::mt19937 Random(9);
    const TPoint Dirs[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    for (int Case = 0; Case < 64; ++Case) {
        const int W = 3 + int(Random() % 40), H = 3 + int(Random() % 40), L = 1 + int(Random() % 45);
        const TPoint Dir = Dirs[Case % 8];
        SCOPED_TRACE(::testing::Message() << W << " x " << H << " by " << L * Dir.X << ", " << L * Dir.Y);
        TArtMask Ink(nullptr);
        Ink.Clear({W, H});
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) Ink.ScanLine(y)[x] = Random() % 4 == 0 ? uint8_t(Random()) : 0;
        TArtMask Swept(nullptr);
        SweepMask(Ink, L * Dir.X, L * Dir.Y, Swept);
        const int OW = W + L * std::abs(Dir.X), OH = H + L * std::abs(Dir.Y);
        ASSERT_EQ(Swept.Width(), OW);
        ASSERT_EQ(Swept.Height(), OH);
        std::vector<uint8_t> Want(size_t(OW) * size_t(OH), 0);
        const TPoint Start{std::max(0, -L * Dir.X), std::max(0, -L * Dir.Y)};
        for (int k = 0; k <= L; ++k)
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    uint8_t& P = Want[size_t(Start.Y + k * Dir.Y + y) * size_t(OW) + size_t(Start.X + k * Dir.X + x)];
                    P = std::max(P, Ink.ScanLine(y)[x]);
                }
        ASSERT_EQ(BytesOf(Swept), Want);
    }
}

TEST(Sweep, AnySlopeMakesASolidBlockOfTheInksLength) {
    const auto Square = Block(10, 10, 0, 10, 0, 10);
    for (const TPoint Move : {TPoint{20, 7}, TPoint{-9, 25}, TPoint{13, -13}, TPoint{-30, -2}}) {
        SCOPED_TRACE(::testing::Message() << Move.X << ", " << Move.Y);
        TArtMask Swept(nullptr), Depth(nullptr);
        SweepMask(*Square, Move.X, Move.Y, Swept, &Depth);
        ASSERT_EQ(Swept.Width(), 10 + std::abs(Move.X));
        ASSERT_EQ(Swept.Height(), 10 + std::abs(Move.Y));
        // The square at the start and at the end of the move, and every
        // point of the line between their centres, are covered.
        const TPoint Start{std::max(0, -Move.X), std::max(0, -Move.Y)};
        const int Steps = std::max(std::abs(Move.X), std::abs(Move.Y));
        for (int k = 0; k <= Steps; ++k) {
            const int x = Start.X + 5 + (Move.X * k) / Steps, y = Start.Y + 5 + (Move.Y * k) / Steps;
            EXPECT_EQ(Swept.ScanLine(y)[x], 254) << k;
            EXPECT_NEAR(Depth.ScanLine(y)[x], 254 * std::max(0, k - 5) / Steps, 254 * 6 / Steps) << k;
        }
        for (const TPoint Corner : {Start, TPoint{Start.X + Move.X, Start.Y + Move.Y}})
            EXPECT_EQ(Swept.ScanLine(Corner.Y + 5)[Corner.X + 5], 254);
        // Nothing more than a pixel off the swept square.
        const auto Inside = [&](int x, int y) {
            for (int k = 0; k <= Steps; ++k) {
                const double cx = Start.X + Move.X * double(k) / Steps, cy = Start.Y + Move.Y * double(k) / Steps;
                if (x >= cx - 1.5 && x < cx + 11.5 && y >= cy - 1.5 && y < cy + 11.5) return true;
            }
            return false;
        };
        for (int y = 0; y < Swept.Height(); ++y)
            for (int x = 0; x < Swept.Width(); ++x)
                if (!Inside(x, y)) {
                    ASSERT_EQ(Swept.ScanLine(y)[x], 0) << x << ", " << y;
                }
    }
}

TEST(ExtrusionRender, SweepsTheLettersBehindThemAndDarkensTowardsTheFarEnd) {
    const auto Setup = [](int Length, int Angle) {
        return [=](TArtEffect& E) {
            E.Extra().SetExtrudeLength(Length);
            E.Extra().SetExtrudeAngle(Angle);
            E.Extra().SetExtrudeColor(clBlue);
            E.Extra().SetExtrudeShade(60);
        };
    };
    const TRender Plain = Render(nullptr, u"l", 60, {360, 220}, clBlack);
    const auto Dark = [](TColor C) { return Red(C) < 60 && Green(C) < 60 && Blue(C) < 60; };
    for (const int Angle : {-45, 135, 90}) {
        SCOPED_TRACE(Angle);
        const TRender R = Render(Setup(30, Angle), u"l", 60, {360, 220}, clBlack);
        const TPoint Move{int(std::lround(30 * std::cos(Angle * 3.14159265 / 180))),
                          int(std::lround(-30 * std::sin(Angle * 3.14159265 / 180)))};
        EXPECT_EQ(R.Extent.cx, Plain.Extent.cx + std::abs(Move.X));
        EXPECT_EQ(R.Extent.cy, Plain.Extent.cy + std::abs(Move.Y));
        // The letter where it was in its block, the block beyond it.
        const TPoint Letter{R.At.X + std::max(0, -Move.X), R.At.Y + std::max(0, -Move.Y)};
        for (int y = 0; y < Plain.Extent.cy; ++y)
            for (int x = 0; x < Plain.Extent.cx; ++x)
                if (Dark(Plain.Pixel(Plain.At.X + x, Plain.At.Y + y))) {
                    ASSERT_TRUE(Dark(R.Pixel(Letter.X + x, Letter.Y + y))) << "the letter covers its block";
                }
        // From the letter's middle along the move, past the letter's edge:
        // blue, darker towards the far end; the other way, paper.
        const double UX = Move.X / 30.0, UY = Move.Y / 30.0;
        const auto At = [&](double t) {
            return R.Pixel(Letter.X + Plain.Extent.cx / 2 + int(std::lround(t * UX)),
                           Letter.Y + Plain.Extent.cy / 2 + int(std::lround(t * UY)));
        };
        const auto Edge = [&](double Sign) {
            double t = 0;
            while (Dark(At(Sign * t))) t += 1;
            return Sign * t;
        };
        const double Out = Edge(1);
        const TColor Near = At(Out + 3), Far = At(Out + 27);
        EXPECT_GT(Blue(Near), 200);
        EXPECT_LT(Red(Near) + Green(Near), 20);
        EXPECT_LT(Blue(Far), Blue(Near) - 40);
        EXPECT_GT(Blue(Far), 60);
        EXPECT_EQ(At(Edge(-1) - 3), Paper) << "nothing the other way";
    }
}

// The alpha of each later colour weighs what it paints: half the extrusion's
// blue and half the bevel's highlight over what lies under them.
TEST(LayerStylesRender, TheAlphasOfTheirColoursWeighTheirPaint) {
    const auto Block = [](int Alpha) {
        return Render([Alpha](TArtEffect& E) {
            E.Extra().SetExtrudeLength(20);
            E.Extra().SetExtrudeColor(clBlue);
            E.Extra().SetExtrudeShade(0);
            E.Extra().SetExtrudeColorAlpha(Alpha);
        });
    };
    const TRender Opaque = Block(255), Half = Block(128);
    int Compared = 0;
    for (int y = 0; y < 220; ++y)
        for (int x = 0; x < 360; ++x)
            if (const TColor P = Opaque.Pixel(x, y); Red(P) < 8 && Green(P) < 8 && Blue(P) > 245) {
                ++Compared;
                EXPECT_NEAR(Red(Half.Pixel(x, y)), 128, 6) << x << ", " << y;
            }
    EXPECT_GT(Compared, 100);
}

// ---- Bevel and emboss -----------------------------------------------------

// The sum of a mask's bytes over [X0, X1) x [Y0, Y1).
int64_t SumOver(const TArtMask& M, int X0, int X1, int Y0, int Y1) {
    int64_t Sum = 0;
    for (int y = Y0; y < Y1; ++y)
        for (int x = X0; x < X1; ++x) Sum += M.ScanLine(y)[x];
    return Sum;
}

TEST(Bevel, LightsTheEdgesFacingTheLightAndShadesTheOthers) {
    // A square 30 pixels wide, its top left at 10, 10 of the text.
    const auto TextMask = Block(50, 50, 10, 40, 10, 40);
    const TArtMask& Text = *TextMask;
    const int Size = 5, P = Size + 1;  // the masks' padding
    const struct {
        int Angle;
        bool LitTopLeft;
    } Lights[] = {{120, true}, {135, true}, {-45, false}, {300, false}};
    for (const bool Emboss : {false, true})
        for (const auto& L : Lights) {
            SCOPED_TRACE(::testing::Message() << (Emboss ? "emboss" : "inner") << ", light from " << L.Angle);
            TArtMask Light(nullptr), Dark(nullptr);
            MakeBevel(Text, Size, 100, L.Angle, 30, Emboss, Light, Dark);
            ASSERT_EQ(Light.Width(), 50 + 2 * P);
            ASSERT_EQ(Dark.Height(), 50 + 2 * P);
            // Bands along the square's top and bottom edges, inside it.
            const int64_t TopLight = SumOver(Light, P + 15, P + 35, P + 10, P + 15);
            const int64_t TopDark = SumOver(Dark, P + 15, P + 35, P + 10, P + 15);
            const int64_t BottomLight = SumOver(Light, P + 15, P + 35, P + 35, P + 40);
            const int64_t BottomDark = SumOver(Dark, P + 15, P + 35, P + 35, P + 40);
            EXPECT_GT(L.LitTopLeft ? TopLight : BottomLight, 20 * 255);
            EXPECT_GT(L.LitTopLeft ? BottomDark : TopDark, 20 * 255);
            EXPECT_EQ(L.LitTopLeft ? TopDark : BottomDark, 0);
            EXPECT_EQ(L.LitTopLeft ? BottomLight : TopLight, 0);
            // The flat middle is neither.
            EXPECT_EQ(SumOver(Light, P + 20, P + 30, P + 20, P + 30) + SumOver(Dark, P + 20, P + 30, P + 20, P + 30),
                      0);
            // Outside the square: nothing of an inner bevel, the lower part of
            // the slope of an emboss.
            int64_t Outside = 0;
            for (const TArtMask* M : {&Light, &Dark})
                Outside += SumOver(*M, P + 15, P + 35, P + 5, P + 10) + SumOver(*M, P + 15, P + 35, P + 40, P + 45);
            if (Emboss) {
                EXPECT_GT(Outside, 20 * 255);
            } else {
                EXPECT_EQ(Outside, 0);
            }
        }
    TArtMask Light(nullptr), Dark(nullptr);
    MakeBevel(Text, 0, 100, 120, 30, false, Light, Dark);
    EXPECT_EQ(Light.Width(), 0);
}

TEST(Bevel, ADeeperBevelAndALowerLightShadeMore) {
    const auto TextMask = Block(40, 40, 8, 32, 8, 32);
    const auto Total = [&](int Depth, int Altitude) {
        TArtMask Light(nullptr), Dark(nullptr);
        MakeBevel(*TextMask, 4, Depth, 120, Altitude, false, Light, Dark);
        return SumOver(Light, 0, Light.Width(), 0, Light.Height()) + SumOver(Dark, 0, Dark.Width(), 0, Dark.Height());
    };
    EXPECT_LT(Total(50, 30), Total(100, 30));
    EXPECT_LT(Total(100, 30), Total(400, 30));
    EXPECT_LT(Total(100, 60), Total(100, 30));
}

TEST(BevelRender, InnerStaysInTheLettersEmbossReachesPastThem) {
    const TRender Plain = Render(nullptr);
    const auto With = [](TBevelStyle Style) {
        return [Style](TArtEffect& E) {
            E.Extra().SetBevelSize(6);
            E.Extra().SetBevelStyle(Style);
            E.Extra().SetBevelHighlightColor(clYellow);
            E.Extra().SetBevelShadowColor(clBlue);
        };
    };
    const TRender Inner = Render(With(bvInner)), Emboss = Render(With(bvEmboss));
    EXPECT_EQ(Inner.Extent, Plain.Extent);
    EXPECT_EQ(Emboss.Extent.cx, Plain.Extent.cx + 12);
    EXPECT_EQ(Emboss.Extent.cy, Plain.Extent.cy + 12);
    int InnerChanged = 0, EmbossOutside = 0;
    for (int y = 0; y < 220; ++y)
        for (int x = 0; x < 360; ++x) {
            if (Inner.Pixel(x, y) != Plain.Pixel(x, y)) {
                ++InnerChanged;
                ASSERT_NE(Plain.Pixel(x, y), Paper) << "an inner bevel outside the letters at " << x << ", " << y;
            }
            // The emboss's art is 6 pixels further from the block's corner.
            const int px = x - Emboss.At.X - 6 + Plain.At.X, py = y - Emboss.At.Y - 6 + Plain.At.Y;
            const bool Letter = px >= 0 && py >= 0 && px < 360 && py < 220 && Plain.Pixel(px, py) != Paper;
            if (!Letter && Emboss.Pixel(x, y) != Paper) ++EmbossOutside;
        }
    EXPECT_GT(InnerChanged, 300);
    EXPECT_GT(EmbossOutside, 300);
}

// With every amount at 0 the other values of the effects change nothing.
TEST(LayerStylesRender, UnusedValuesLeaveTodaysBytes) {
    const TSetupFn Unused = [](TArtEffect& E) {
        TArtExtra& X = E.Extra();
        X.SetInnerShadowColor(clBlue);
        X.SetInnerShadowAlpha(20);
        X.SetInnerShadowOffsetX(-9);
        X.SetInnerShadowOffsetY(12);
        X.SetStroke2Color(clLime);
        X.SetStrokeGradient(true);  // without a stroke to fill
        X.SetStrokeGradientStyle(gsCenterToTB);
        X.SetStrokeStartColor(clRed);
        X.SetExtrudeAngle(100);
        X.SetExtrudeColor(clYellow);
        X.SetExtrudeShade(90);
        X.SetBevelDepth(700);
        X.SetBevelLightAngle(-20);
        X.SetBevelLightAltitude(80);
        X.SetBevelHighlightColor(clRed);
        X.SetBevelShadowColor(clYellow);
        X.SetBevelStyle(bvEmboss);
    };
    for (const bool Shadow : {false, true}) {
        SCOPED_TRACE(Shadow);
        const TSetupFn Base = [Shadow](TArtEffect& E) { E.Shadow().SetEnabled(Shadow); };
        const TRender A = Render(Base), B = Render([&](TArtEffect&E) {
                                            Base(E);
                                            Unused(E);
                                        });
        EXPECT_EQ(A.Extent, B.Extent);
        EXPECT_TRUE(SameBytes(*A.Bitmap, *B.Bitmap));
    }
}

}  // namespace
