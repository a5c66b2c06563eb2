// The outer glow and the soft shadow: the radius filters on small masks, and
// whole renders measured as geometry (how far the softened ink reaches, that
// it falls off and stays centred, that it fits the measured block).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/codecs/ImageWriters.h"
#include "render/ArtBlend.h"
#include "render/ArtFontEx.h"

using namespace kalvero;

namespace {

// ---- The filters ----------------------------------------------------------

// A mask of W x H bytes given row by row (top first).
std::unique_ptr<TArtMask> MaskOf(int W, int H, const std::vector<uint8_t>& Bytes) {
    auto M = std::make_unique<TArtMask>(nullptr);
    M->Clear({W, H});
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) M->ScanLine(y)[x] = Bytes[size_t(y) * size_t(W) + size_t(x)];
    return M;
}

std::vector<uint8_t> BytesOf(const TArtMask& M) {
    std::vector<uint8_t> Out;
    for (int y = 0; y < M.Height(); ++y) Out.insert(Out.end(), M.ScanLine(y), M.ScanLine(y) + M.Width());
    return Out;
}

// The soft blur written plainly: three boxes with half-widths adding up to the
// radius, the larger first, along every row and then down every column; each
// box the mean of its 2r + 1 pixels (0 beyond the mask) rounded to nearest.
std::vector<uint8_t> PlainSoftBlur(std::vector<uint8_t> P, int W, int H, int Radius) {
    const int Q = Radius / 3, Rest = Radius % 3;
    const int Boxes[3] = {Q + (Rest > 0), Q + (Rest > 1), Q};
    const auto Box = [&](bool Rows, int R) {
        std::vector<uint8_t> Out(P.size());
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                int Sum = 0;
                for (int k = -R; k <= R; ++k) {
                    const int xx = Rows ? x + k : x, yy = Rows ? y : y + k;
                    if (xx >= 0 && xx < W && yy >= 0 && yy < H) Sum += P[size_t(yy) * size_t(W) + size_t(xx)];
                }
                Out[size_t(y) * size_t(W) + size_t(x)] = uint8_t((Sum + R) / (2 * R + 1));
            }
        P = Out;
    };
    for (const bool Rows : {true, false})
        for (const int R : Boxes)
            if (R > 0) Box(Rows, R);
    return P;
}

TEST(SoftBlur, MatchesThePlainBoxesOnRandomMasks) {
    // Coverage only inside [X0, X1) x [Y0, Y1); 0 for X1 means all of it.
    const struct {
        int W, H, Radius;
        int X0 = 0, X1 = 0, Y0 = 0, Y1 = 0;
    } Cases[] = {
        {1, 1, 3},
        {5, 3, 1},
        {5, 3, 2},
        {37, 23, 4},
        {37, 23, 7},
        {64, 9, 20},
        {9, 64, 50},
        {3, 40, 100},
        {200, 2, 8},
        {31, 31, 45},
        {1, 50, 13},
        // Ink away from the edges, nearer to one corner, or a single pixel.
        {70, 50, 9, 20, 41, 15, 30},
        {70, 50, 20, 3, 60, 30, 48},
        {90, 60, 7, 88, 90, 0, 2},
        {40, 40, 6, 17, 18, 25, 26},
        // One box and two, with empty rows around the ink.
        {40, 30, 1, 10, 20, 8, 12},
        {40, 30, 2, 10, 20, 8, 12},
    };
    std::mt19937 Random(16);
    const auto Below = [&](uint32_t N) { return uint32_t(Random() % N); };
    for (const auto& C : Cases) {
        std::vector<uint8_t> In(size_t(C.W) * size_t(C.H));
        // Mostly full or empty with edges between, as coverage is, and some noise.
        for (int y = 0; y < C.H; ++y)
            for (int x = 0; x < C.W; ++x) {
                if (C.X1 > 0 && (x < C.X0 || x >= C.X1 || y < C.Y0 || y >= C.Y1)) continue;
                In[size_t(y) * size_t(C.W) + size_t(x)] = Below(3) == 0 ? uint8_t(Below(256)) : (Below(2) ? 254 : 0);
            }
        if (C.X1 - C.X0 == 1) In[size_t(C.Y0) * size_t(C.W) + size_t(C.X0)] = 254;
        const auto M = MaskOf(C.W, C.H, In);
        M->ApplySoftBlur(C.Radius);
        EXPECT_EQ(BytesOf(*M), PlainSoftBlur(In, C.W, C.H, C.Radius)) << C.W << " x " << C.H << ", radius " << C.Radius;
    }
}

// A block of full coverage inside a mask padded by the radius: the softened
// edge ends at the radius, stays centred, falls off monotonically and keeps
// the middle of a wide block full.
TEST(SoftBlur, SoftensABlockByExactlyItsRadiusWithoutMovingIt) {
    for (const int R : {1, 2, 5, 20, 50}) {
        for (const int Block : {2 * R + 7, 2 * R + 8}) {
            SCOPED_TRACE("radius " + std::to_string(R) + ", block " + std::to_string(Block));
            const int Pad = R + 3, N = Block + 2 * Pad;
            std::vector<uint8_t> In(size_t(N) * size_t(N), 0);
            for (int y = Pad; y < Pad + Block; ++y)
                for (int x = Pad; x < Pad + Block; ++x) In[size_t(y) * size_t(N) + size_t(x)] = 254;
            const auto Blurred = MaskOf(N, N, In);
            TArtMask& M = *Blurred;
            M.ApplySoftBlur(R);

            // Nothing past the radius, in any direction.
            for (int y = 0; y < N; ++y)
                for (int x = 0; x < N; ++x) {
                    const int Out = std::max({Pad - x, x - (Pad + Block - 1), Pad - y, y - (Pad + Block - 1)});
                    if (Out > R) {
                        ASSERT_EQ(M.ScanLine(y)[x], 0) << "at " << x << ", " << y;
                    }
                }
            // Symmetric under both mirrors: the ink did not move.
            TArtMask Mirrored(nullptr);
            Mirrored.Assign(&M);
            Mirrored.FlipHorz();
            Mirrored.FlipVert();
            EXPECT_EQ(BytesOf(Mirrored), BytesOf(M));
            // Along the middle row: full inside, then falling, and still
            // there three quarters of the radius out.
            const uint8_t* Row = M.ScanLine(N / 2);
            EXPECT_EQ(Row[N / 2], 254);
            for (int x = Pad + Block; x < N; ++x) EXPECT_LE(Row[x], Row[x - 1]) << "at " << x;
            EXPECT_GT(Row[Pad + Block - 1 + R * 3 / 4], 0);
        }
    }
}

TEST(SoftBlur, RadiusZeroAndEmptyMasksChangeNothing) {
    const std::vector<uint8_t> In = {0, 254, 7, 99, 255, 0};
    const auto M = MaskOf(3, 2, In);
    M->ApplySoftBlur(0);
    M->ApplySoftBlur(-4);
    M->Spread(-1);
    EXPECT_EQ(BytesOf(*M), In);
    TArtMask Empty(nullptr);
    Empty.ApplySoftBlur(10);
    Empty.Spread(10);
    EXPECT_EQ(Empty.Width(), 0);
}

// Picture masks: '#' 254, '+' 100, '.' 0.
std::unique_ptr<TArtMask> Picture(const std::vector<std::string>& Rows) {
    std::vector<uint8_t> Bytes;
    for (const std::string& R : Rows)
        for (const char C : R) Bytes.push_back(C == '#' ? 254 : C == '+' ? 100 : 0);
    return MaskOf(int(Rows[0].size()), int(Rows.size()), Bytes);
}

TEST(Spread, GrowsCoverageByARoundDiscAndKeepsTheEdgeGrey) {
    const struct {
        const char* Name;
        int Amount;
        std::vector<std::string> In, Out;
    } Cases[] = {
        {"a dot becomes a disc of radius 3",
         3,
         {".........", ".........", ".........", ".........", "....#....", ".........", ".........", ".........",
          "........."},
         {".........", "...###...", "..#####..", ".#######.", ".#######.", ".#######.", "..#####..", "...###...",
          "........."}},
        {"an antialiased edge moves out whole",
         2,
         {"........", "...+##..", "........"},
         {".+######", ".+######", ".+######"}},
        {"a disc wider than the mask fills it with the largest byte",
         1000,
         {"+....", ".....", "....#"},
         {"#####", "#####", "#####"}},
        {"amount 0 changes nothing", 0, {".+#.", "#..+"}, {".+#.", "#..+"}},
    };
    for (const auto& C : Cases) {
        const auto M = Picture(C.In);
        M->Spread(C.Amount);
        EXPECT_EQ(BytesOf(*M), BytesOf(*Picture(C.Out))) << C.Name;
    }
}

// Each pixel the largest byte within the disc dx^2 + dy^2 <= A^2 + A.
std::vector<uint8_t> PlainSpread(const std::vector<uint8_t>& P, int W, int H, int A) {
    std::vector<uint8_t> Out(P.size(), 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int dy = -A; dy <= A; ++dy)
                for (int dx = -A; dx <= A; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if (dx * dx + dy * dy > A * A + A || xx < 0 || xx >= W || yy < 0 || yy >= H) continue;
                    uint8_t& O = Out[size_t(y) * size_t(W) + size_t(x)];
                    O = std::max(O, P[size_t(yy) * size_t(W) + size_t(xx)]);
                }
    return Out;
}

TEST(Spread, MatchesThePlainDiscOnRandomMasks) {
    // Coverage only inside [X0, X1) x [Y0, Y1); 0 for X1 means all of it.
    const struct {
        int W, H, Amount;
        int X0 = 0, X1 = 0, Y0 = 0, Y1 = 0;
    } Cases[] = {
        {1, 1, 2},
        {5, 3, 1},
        {37, 23, 4},
        {23, 37, 9},
        {64, 9, 20},
        {9, 64, 6},
        {40, 30, 70},
        // Ink away from the edges, at a corner, with blank rows, or one pixel.
        {70, 50, 6, 20, 41, 15, 30},
        {70, 50, 11, 3, 60, 30, 48},
        {90, 60, 7, 88, 90, 0, 2},
        {40, 40, 5, 17, 18, 25, 26},
        {60, 80, 3, 10, 50, 10, 70},
    };
    std::mt19937 Random(25);
    const auto Below = [&](uint32_t N) { return uint32_t(Random() % N); };
    for (const auto& C : Cases) {
        std::vector<uint8_t> In(size_t(C.W) * size_t(C.H));
        for (int y = 0; y < C.H; ++y)
            for (int x = 0; x < C.W; ++x) {
                if (C.X1 > 0 && (x < C.X0 || x >= C.X1 || y < C.Y0 || y >= C.Y1)) continue;
                // Sparse ink, so that the disc's shape shows, with rows left blank.
                if (y % 7 == 3) continue;
                In[size_t(y) * size_t(C.W) + size_t(x)] = Below(9) == 0 ? uint8_t(1 + Below(255)) : 0;
            }
        if (C.X1 - C.X0 == 1) In[size_t(C.Y0) * size_t(C.W) + size_t(C.X0)] = 254;
        const auto M = MaskOf(C.W, C.H, In);
        M->Spread(C.Amount);
        EXPECT_EQ(BytesOf(*M), PlainSpread(In, C.W, C.H, std::min(C.Amount, C.W + C.H)))
            << C.W << " x " << C.H << ", amount " << C.Amount;
    }
}

// ---- Whole renders --------------------------------------------------------

constexpr TColor Background = clWhite;

// Text drawn black on white with an effect; the art block's corner and the
// measured extent are kept beside the picture.
struct TRender {
    std::unique_ptr<TBitmap> Bitmap;
    TPoint At;
    TSize Extent;
    TColor Pixel(int x, int y) const { return Bitmap->Pixel(x, y); }
    bool Ink(int x, int y) const { return Pixel(x, y) != Background; }
};

TRender Render(const std::function<void(TArtEffect&)>& Setup, const std::u16string& Text = u"l", int Points = 48,
               TSize Size = {400, 260}) {
    TRender Out;
    Out.Bitmap = std::make_unique<TBitmap>(Size.cx, Size.cy);
    TCanvas& C = Out.Bitmap->Canvas();
    C.Font.SetName("Arial");
    C.Font.SetSize(Points);
    C.Font.SetColor(clBlack);
    C.Brush = {Background, TBrushStyle::bsSolid};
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

struct TBox {
    int Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1;
};
TBox InkBox(const TRender& R) {
    TBox B;
    for (int y = 0; y < R.Bitmap->Height(); ++y)
        for (int x = 0; x < R.Bitmap->Width(); ++x)
            if (R.Ink(x, y)) {
                B.Left = std::min(B.Left, x), B.Right = std::max(B.Right, x);
                B.Top = std::min(B.Top, y), B.Bottom = std::max(B.Bottom, y);
            }
    return B;
}

// Every pixel a render changed lies inside the block it measured.
void ExpectInsideTheBlock(const TRender& R) {
    const TBox B = InkBox(R);
    ASSERT_GE(B.Right, 0) << "nothing drawn";
    EXPECT_GE(B.Left, R.At.X);
    EXPECT_GE(B.Top, R.At.Y);
    EXPECT_LT(B.Right, R.At.X + R.Extent.cx);
    EXPECT_LT(B.Bottom, R.At.Y + R.Extent.cy);
}

TEST(GlowRender, ReachesItsRadiusFallsOffAndStaysCentred) {
    for (const int Radius : {4, 12, 20, 40}) {
        SCOPED_TRACE("glow radius " + std::to_string(Radius));
        const TRender Plain = Render(nullptr);
        const TRender Glow = Render([&](TArtEffect& E) {
            E.Extra().SetGlowRadius(Radius);
            E.Extra().SetGlowColor(clRed);
            E.Extra().SetGlowAlpha(100);
        });
        ExpectInsideTheBlock(Glow);
        // The glow's block is the plain block grown by the radius, so the
        // text itself sits Radius further right and down.
        const TBox Text = InkBox(Plain);
        const int dx = Glow.At.X + Radius - Plain.At.X, dy = Glow.At.Y + Radius - Plain.At.Y;

        // Across the middle of the stem: the glow ends about Radius from the
        // text on both sides, and its red weakens (green rises) outward.
        const int y = (Text.Top + Text.Bottom) / 2;
        int Left = Text.Right, Right = Text.Left;
        for (int x = Text.Left; x <= Text.Right; ++x)
            if (Plain.Ink(x, y)) Left = std::min(Left, x), Right = std::max(Right, x);
        int ReachRight = 0, ReachLeft = 0;
        for (int x = Right + 1 + dx; x < Glow.Bitmap->Width() && Glow.Ink(x, y + dy); ++x) {
            ReachRight = x - (Right + dx);
            EXPECT_GE(GetGValue(Glow.Pixel(x, y + dy)), GetGValue(Glow.Pixel(x - 1, y + dy))) << "at " << x;
        }
        for (int x = Left - 1 + dx; x >= 0 && Glow.Ink(x, y + dy); --x) {
            ReachLeft = (Left + dx) - x;
            EXPECT_GE(GetGValue(Glow.Pixel(x, y + dy)), GetGValue(Glow.Pixel(x + 1, y + dy))) << "at " << x;
        }
        EXPECT_GE(ReachRight, Radius * 3 / 4);
        EXPECT_LE(ReachRight, Radius + 2);
        EXPECT_LE(std::abs(ReachRight - ReachLeft), 1);
        // Nowhere farther than Radius + 2 from the text's box.
        const TBox All = InkBox(Glow);
        EXPECT_GE(All.Left, Text.Left + dx - Radius - 2);
        EXPECT_LE(All.Right, Text.Right + dx + Radius + 2);
        EXPECT_GE(All.Top, Text.Top + dy - Radius - 2);
        EXPECT_LE(All.Bottom, Text.Bottom + dy + Radius + 2);
        // And the text is drawn over it: where the text is full, the glow
        // shows through no more than a full mask byte lets the black through.
        for (int x = Left; x <= Right; ++x)
            if (Plain.Pixel(x, y) == RGB(1, 1, 1)) {
                const TColor P = Glow.Pixel(x + dx, y + dy);
                EXPECT_LE(std::max({GetRValue(P), GetGValue(P), GetBValue(P)}), 2) << "at " << x;
            }
    }
}

TEST(SoftShadowRender, ARadiusOf20SpreadsTheShadowAbout20PixelsAndKeepsItCentred) {
    // Under the text, no offset: the softened shadow shows past the text by
    // its spread on all four sides. A long edge shows more of the soft tail
    // than the end of a thin stem, so "Kalvero"'s top (the tops of K and l)
    // spreads a little less than its sides; the stem of an l is symmetric.
    for (const std::u16string Text : {u"Kalvero", u"l"}) {
        SCOPED_TRACE(Text == u"l" ? "l" : "Kalvero");
        const TRender Plain = Render(nullptr, Text, 36, {520, 200});
        const TRender Soft = Render(
            [](TArtEffect& E) {
                E.Shadow().SetEnabled(true);
                E.Shadow().SetOffsetX(0);
                E.Shadow().SetOffsetY(0);
                E.Shadow().SetAlpha(100);
                E.Shadow().SetColor(clBlack);
                E.Extra().SetShadowRadius(20);
            },
            Text, 36, {520, 200});
        ExpectInsideTheBlock(Soft);
        const TBox Ink = InkBox(Plain), Shadow = InkBox(Soft);
        const int dx = Soft.At.X + 20 - Plain.At.X, dy = Soft.At.Y + 20 - Plain.At.Y;
        const int Left = Ink.Left + dx - Shadow.Left, Right = Shadow.Right - (Ink.Right + dx);
        const int Top = Ink.Top + dy - Shadow.Top, Bottom = Shadow.Bottom - (Ink.Bottom + dy);
        for (const int S : {Left, Right, Top, Bottom}) {
            EXPECT_GE(S, Text == u"l" ? 12 : 14);
            EXPECT_LE(S, 21);
        }
        EXPECT_LE(std::abs(Left - Right), 1);
        if (Text == u"l") {
            EXPECT_LE(std::abs(Top - Bottom), 1);
        }
    }
}

TEST(LayerStyleRender, OffOrUnusedLeavesTodaysBytes) {
    const auto ClassicShadow = [](TArtEffect& E) {
        E.Shadow().SetEnabled(true);
        E.Shadow().SetBlur(80);
        E.Shadow().SetOffsetX(3);
        E.Shadow().SetOffsetY(-4);
    };
    const struct {
        const char* Name;
        std::function<void(TArtEffect&)> Classic, WithExtra;
    } Cases[] = {
        {"radius 0 with a blurred shadow", ClassicShadow,
         [&](TArtEffect& E) {
             ClassicShadow(E);
             E.Extra().SetGlowColor(clBlue);
             E.Extra().SetGlowAlpha(30);
         }},
        {"a shadow radius while the shadow is off", nullptr, [](TArtEffect& E) { E.Extra().SetShadowRadius(30); }},
    };
    for (const auto& C : Cases) {
        const TRender A = Render(C.Classic, u"Kalvero", 30), B = Render(C.WithExtra, u"Kalvero", 30);
        EXPECT_EQ(A.Extent, B.Extent) << C.Name;
        EXPECT_TRUE(SameBytes(*A.Bitmap, *B.Bitmap)) << C.Name;
    }
}

TEST(SoftShadowRender, TheRadiusReplacesTheShadowBlur) {
    const auto Setup = [](int Blur) {
        return [Blur](TArtEffect& E) {
            E.Shadow().SetEnabled(true);
            E.Shadow().SetBlur(Blur);
            E.Extra().SetShadowRadius(12);
        };
    };
    EXPECT_TRUE(SameBytes(*Render(Setup(0)).Bitmap, *Render(Setup(100)).Bitmap));
}

TEST(LayerStyleRender, EverythingFitsTheBlockTurnedMirroredAndOffset) {
    const std::function<void(TArtEffect&)> Cases[] = {
        [](TArtEffect& E) {
            E.Shadow().SetEnabled(true);
            E.Shadow().SetOffsetX(-30);
            E.Shadow().SetOffsetY(25);
            E.Extra().SetShadowRadius(35);
            E.Extra().SetGlowRadius(6);
        },
        [](TArtEffect& E) {
            E.SetAngle(30);
            E.SetHorzMirror(true);
            E.Shadow().SetEnabled(true);
            E.Extra().SetShadowRadius(5);
            E.Extra().SetGlowRadius(25);
        },
        [](TArtEffect& E) {
            E.SetAngle(-90);
            E.SetVertMirror(true);
            E.Extra().SetGlowRadius(100);
        },
    };
    for (const auto& Setup : Cases) ExpectInsideTheBlock(Render(Setup, u"Kalvero", 30, {700, 500}));
}

TEST(GlowRender, OverNothingTheGlowIsItsColourAtPartialAlpha) {
    TBitmap Canvas(1, 1);
    TCanvas& C = Canvas.Canvas();
    C.Font.SetName("Arial");
    C.Font.SetSize(48);
    C.Font.SetColor(clBlack);
    C.Brush.Style = TBrushStyle::bsClear;
    const TColor Before = Canvas.Pixel(0, 0);
    TArtFontEx R(&C);
    R.Effect().Extra().SetGlowRadius(16);
    R.Effect().Extra().SetGlowColor(RGB(250, 120, 10));
    R.Effect().Extra().SetGlowAlpha(80);
    TSize Extent;
    R.TextExtent(u"l", Extent);
    TRgbaImage Image;
    Image.Width = Extent.cx;
    Image.Height = Extent.cy;
    Image.Pixels.assign(size_t(Extent.cx) * size_t(Extent.cy) * 4, 0);
    R.Blend().SetAlphaTarget(&Image);
    R.RenderText(0, 0, u"l");
    R.Blend().SetAlphaTarget(nullptr);

    const auto At = [&](int x, int y) {
        return Image.Pixels.data() + (size_t(y) * size_t(Image.Width) + size_t(x)) * 4;
    };
    const auto IsGlow = [](const uint8_t* P) { return P[0] == 250 && P[1] == 120 && P[2] == 10; };
    // The middle row: the text, then the glow alone fading out on its right,
    // dense next to the text and never opaque.
    const int y = Extent.cy / 2;
    int Right = -1;
    for (int x = 0; x < Extent.cx; ++x)
        if (At(x, y)[3] > 0 && !IsGlow(At(x, y))) Right = x;
    ASSERT_GE(Right, 0) << "no text on the middle row";
    EXPECT_LT(At(Right - 1, y)[0], 30) << "the text is black";
    EXPECT_GE(At(Right + 1, y)[3], 128);
    int Faded = 0;
    for (int x = Right + 1; x < Extent.cx && At(x, y)[3] > 0; ++x) {
        EXPECT_LE(At(x, y)[3], 255 * 80 / 100) << "at " << x;
        if (x > Right + 1) {
            EXPECT_LE(At(x, y)[3], At(x - 1, y)[3]) << "at " << x;
        }
        Faded = x - Right;
    }
    EXPECT_GE(Faded, 12);
    EXPECT_LE(Faded, 18);
    // The canvas only lent its brush.
    EXPECT_EQ(Canvas.Pixel(0, 0), Before);
}

}  // namespace
