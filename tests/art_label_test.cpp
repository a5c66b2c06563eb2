/*
 * Tests the label control around the art renderer: when it renders again, where it places the
 * text, how it sizes itself, and how it paints opaque, transparent or with alpha. Changes to the
 * caption, font, colours or effects lead to a render, counted by RenderCount(), and an opaque
 * label keeps the result in Buffer(), which later paints copy. A transparent label keeps no buffer
 * and draws over the prepared parent background. A host first calls PrepareSurface and then
 * PaintTo, as Repaint does. Expected images are drawn by a separate renderer on a plain bitmap and
 * compared pixel by pixel.
 */
#include "render/ArtLabel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/base/Exceptions.h"
#include "platform/codecs/ImageWriters.h"
#include "platform/codecs/Picture.h"

namespace kalvero {
namespace {

const std::u16string kText = u"Kalvero";

// Before the first repaint these setters render nothing; on a label already shown, each real
// change would add to RenderCount(). SetColor also gives the label a colour of its own, detached
// from the parent's.
void Configure(TArtLabel& L) {
    L.Font().SetName("Arial");
    L.Font().SetSize(20);
    L.Font().SetColor(clBlack);
    L.SetColor(clWhite);
    L.SetCaption(kText);
}

// The size the label's renderer reports for Text in Font, measured apart.
TSize ArtExtent(const TFont& Font, const std::u16string& Text) {
    TCanvas Canvas;
    Canvas.Font.Assign(&Font);
    TArtFontEx R(&Canvas);
    return {R.TextWidth(Text), R.TextHeight(Text)};
}

// What RenderText draws at (X, Y) over a W x H field of Back, with Picture
// drawn at the corner first when given.
std::unique_ptr<TBitmap> Reference(const TFont& Font, const std::u16string& Text, int32_t W, int32_t H, TColor Back,
                                   int32_t X, int32_t Y, const TGraphic* Picture = nullptr) {
    auto B = std::make_unique<TBitmap>(W, H);
    TCanvas& C = B->Canvas();
    C.Brush.Color = Back;
    C.FillRect(Rect(0, 0, W, H));
    C.Draw(0, 0, Picture);
    // Cleared after the field is filled, so that the text is blended over the field and picture
    // without a background of its own.
    C.Brush.Style = TBrushStyle::bsClear;
    C.Font.Assign(&Font);
    TArtFontEx R(&C);
    R.RenderText(X, Y, Text);
    return B;
}

::testing::AssertionResult SameImage(const TBitmap& A, const TBitmap& B) {
    // Sizes are compared first, so the loop below cannot read outside B.
    if (A.Width() != B.Width() || A.Height() != B.Height())
        return ::testing::AssertionFailure()
               << "size " << A.Width() << "x" << A.Height() << " vs " << B.Width() << "x" << B.Height();
    for (int32_t y = 0; y < A.Height(); ++y)
        for (int32_t x = 0; x < A.Width(); ++x)
            if (A.Pixel(x, y) != B.Pixel(x, y))
                return ::testing::AssertionFailure() << "first difference at (" << x << ", " << y << "): " << std::hex
                                                     << A.Pixel(x, y) << " vs " << B.Pixel(x, y);
    return ::testing::AssertionSuccess();
}

// Also true for a bitmap without pixels, so a check with it means something only when the size is
// known.
bool AllPixels(const TBitmap& B, uint32_t Color) {
    for (int32_t y = 0; y < B.Height(); ++y)
        for (int32_t x = 0; x < B.Width(); ++x)
            if (B.Pixel(x, y) != Color) return false;
    return true;
}

// PrepareSurface comes first: it sizes the surface and lays down the parent's background, which
// stays visible wherever the label paints nothing.
std::unique_ptr<TBitmap> Repaint(TArtLabel& L) {
    auto Surface = std::make_unique<TBitmap>();
    L.PrepareSurface(*Surface);
    L.PaintTo(*Surface);
    return Surface;
}

TEST(ArtLabel, ConfiguredBeforeFirstRepaintRendersOnceThere) {
    TArtLabel L(nullptr);
    EXPECT_EQ(L.Width(), 46);
    EXPECT_EQ(L.Height(), 12);
    int Repaints = 0;
    L.OnInvalidate = [&] { ++Repaints; };

    Configure(L);
    L.SetBounds(3, 4, 120, 40);
    L.SetBorder(2);
    L.Effect().SetAlignment(taCenter);
    L.Effect().SetLayout(tlCenter);
    L.Renderer().Effect().SetBlur(10);
    L.Renderer().Effect().Shadow().SetEnabled(true);
    // Nothing has been shown yet, so all the setters above are left to the first paint, which
    // renders once for the lot and fires OnInvalidate once.
    EXPECT_EQ(L.RenderCount(), 0);
    EXPECT_EQ(Repaints, 0);

    const auto Shown = Repaint(L);
    EXPECT_EQ(L.RenderCount(), 1);
    EXPECT_EQ(Repaints, 1);
    EXPECT_TRUE(SameImage(*Shown, L.Buffer()));
    EXPECT_FALSE(AllPixels(*Shown, clWhite));

    Repaint(L);
    EXPECT_EQ(L.RenderCount(), 1);
}

TEST(ArtLabel, LoadingBlocksPaintAndLoadedRendersOnce) {
    TArtLabel L(nullptr);
    L.BeginLoading();
    Configure(L);
    L.SetBounds(0, 0, 80, 30);
    // Painted without PrepareSurface on purpose: the bitmap starts with zero pixels, so anything
    // the loading label drew would show.
    TBitmap Surface(80, 30);
    L.PaintTo(Surface);
    EXPECT_TRUE(AllPixels(Surface, 0));
    EXPECT_EQ(L.RenderCount(), 0);

    // Ending the load renders at once, without waiting for a paint; the repaint after it only uses
    // that result.
    L.EndLoading();
    EXPECT_EQ(L.RenderCount(), 1);
    Repaint(L);
    EXPECT_EQ(L.RenderCount(), 1);
}

TEST(ArtLabel, UpdateLockCountsAndEndUpdateNeverRenders) {
    TArtLabel L(nullptr);
    Configure(L);
    Repaint(L);
    ASSERT_EQ(L.RenderCount(), 1);

    L.BeginUpdate();
    L.BeginUpdate();
    L.SetCaption(u"other");
    L.Renderer().Effect().SetAngle(30);
    // One of two locks is left, so even an explicit ArtChanged is ignored. Releasing the last lock
    // does not catch up on the changes either: a caller who wants them rendered has to call
    // ArtChanged after the final EndUpdate.
    L.EndUpdate();
    L.ArtChanged();
    EXPECT_EQ(L.RenderCount(), 1);
    L.EndUpdate();
    EXPECT_EQ(L.RenderCount(), 1);
    L.ArtChanged();
    EXPECT_EQ(L.RenderCount(), 2);

    // Unbalanced: below zero blocks until the calls balance again.
    L.EndUpdate();
    L.ArtChanged();
    EXPECT_EQ(L.RenderCount(), 2);
    L.BeginUpdate();
    L.ArtChanged();
    EXPECT_EQ(L.RenderCount(), 3);
}

TEST(ArtLabel, EveryChangeRouteRendersOnceAndNoOpsRenderNothing) {
    // Renders is the number of renders the change adds to a label that has already been shown
    // once. Each case gets a fresh label, so state flags and values set by one case cannot reach
    // the next.
    struct Case {
        const char* Name;
        std::function<void(TArtLabel&)> Change;
        int Renders;
    };
    const Case kCases[] = {
        {"same caption", [](TArtLabel& L) { L.SetCaption(kText); }, 0},
        {"new caption", [](TArtLabel& L) { L.SetCaption(u"x"); }, 1},
        {"font size", [](TArtLabel& L) { L.Font().SetSize(21); }, 1},
        {"font copied from another",
         [](TArtLabel& L) {
             // The font differs from the label's only in colour, and taking over the whole font
             // must still count as one change.
             TFont F;
             F.Assign(&L.Font());
             F.SetColor(clRed);
             L.SetFont(&F);
         },
         1},
        {"new colour", [](TArtLabel& L) { L.SetColor(clRed); }, 1},
        {"same colour", [](TArtLabel& L) { L.SetColor(clWhite); }, 0},
        {"BackColor", [](TArtLabel& L) { L.Effect().SetBackColor(clYellow); }, 1},
        {"label parameter", [](TArtLabel& L) { L.Effect().SetAlignment(taRightJustify); }, 1},
        {"renderer effect", [](TArtLabel& L) { L.Renderer().Effect().SetBlur(5); }, 1},
        {"disabled shadow part", [](TArtLabel& L) { L.Renderer().Effect().Shadow().SetColor(clRed); }, 0},
        {"same border", [](TArtLabel& L) { L.SetBorder(0); }, 0},
        {"new border, then same",
         [](TArtLabel& L) {
             // The first call renders; the second writes the value already there and adds nothing.
             L.SetBorder(3);
             L.SetBorder(3);
         },
         1},
        {"move only", [](TArtLabel& L) { L.SetBounds(10, 20, L.Width(), L.Height()); }, 0},
        {"resize", [](TArtLabel& L) { L.SetWidth(L.Width() + 1); }, 1},
        {"AutoSize switched on", [](TArtLabel& L) { L.SetAutoSize(true); }, 0},
        {"hidden", [](TArtLabel& L) { L.SetVisible(false); }, 0},
        {"while updating",
         [](TArtLabel& L) {
             L.SetComponentState(csUpdating, true);
             L.SetCaption(u"x");
         },
         0},
        {"while destroying",
         [](TArtLabel& L) {
             L.SetComponentState(csDestroying, true);
             L.SetCaption(u"x");
             // Reset before the label goes out of scope, so that its real destruction does not
             // start with the flag already set.
             L.SetComponentState(csDestroying, false);
         },
         0},
        {"in design mode",
         [](TArtLabel& L) {
             L.SetComponentState(csDesigning, true);
             L.SetCaption(u"x");
         },
         1},
    };
    for (const Case& C : kCases) {
        SCOPED_TRACE(C.Name);
        TArtLabel L(nullptr);
        Configure(L);
        Repaint(L);
        const int Before = L.RenderCount();
        C.Change(L);
        EXPECT_EQ(L.RenderCount() - Before, C.Renders);
    }
}

TEST(ArtLabel, ParentColourAndBackColor) {
    TWinControl Parent;
    Parent.SetColor(clGreen);
    TArtLabel L(nullptr);
    L.SetParent(&Parent);
    // No colour has been written yet, so the label follows its parent. BackColor is another way to
    // the same Color property, and it counts as stored only once the label has its own.
    EXPECT_TRUE(L.ParentColor());
    EXPECT_EQ(L.Color(), clGreen);
    EXPECT_FALSE(L.Effect().IsBackColorStored());
    Repaint(L);

    const int Before = L.RenderCount();
    Parent.SetColor(clBlue);
    EXPECT_EQ(L.Effect().BackColor(), clBlue);
    EXPECT_EQ(L.RenderCount(), Before + 1);

    // Writing the same colour still detaches it from the parent.
    L.Effect().SetBackColor(clBlue);
    EXPECT_FALSE(L.ParentColor());
    EXPECT_EQ(L.RenderCount(), Before + 1);
    Parent.SetColor(clRed);
    EXPECT_EQ(L.Color(), clBlue);
}

TEST(ArtLabel, MouseEnterAndLeaveFireWithTheLabelAsSender) {
    TArtLabel L(nullptr);
    std::string Log;
    // A wrong sender leaves a question mark in the log, so the one comparison at the end checks
    // the events, their order and the sender.
    L.OnMouseEnter = [&](TPersistent* S) { Log += S == &L ? "enter " : "? "; };
    L.OnMouseLeave = [&](TPersistent* S) { Log += S == &L ? "leave" : "?"; };
    L.Perform(CM_MOUSEENTER);
    L.Perform(CM_MOUSELEAVE);
    EXPECT_EQ(Log, "enter leave");
}

// Where the art block lands for each alignment and layout, compared with the
// renderer drawing the same text at the expected corner.
TEST(ArtLabel, PlacesTheTextByAlignmentLayoutAndBorder) {
    // ExtraWidth and ExtraHeight are the room left over by the text. Left and top start at the
    // border. Right and bottom start at the extra room minus the border: 10 - 2 = 8. Centred text
    // starts at half the room, cut towards zero: 5 gives 2, 7 gives 3 and -3 gives -1.
    struct Case {
        const char* Name;
        TAlignment Alignment;
        TTextLayout Layout;
        TBorderWidth Border;
        int32_t ExtraWidth, ExtraHeight;  // client size minus text extent
        int32_t X, Y;
    };
    const Case kCases[] = {
        {"left top", taLeftJustify, tlTop, 3, 10, 10, 3, 3},
        {"right bottom", taRightJustify, tlBottom, 2, 10, 10, 8, 8},
        // Centring ignores the border; (-3) div 2 is -1, not -2.
        {"centre, text wider and taller", taCenter, tlCenter, 4, -3, -3, -1, -1},
        {"centre, room left over", taCenter, tlCenter, 4, 5, 7, 2, 3},
    };
    for (const Case& C : kCases) {
        SCOPED_TRACE(C.Name);
        TArtLabel L(nullptr);
        Configure(L);
        const TSize E = ArtExtent(L.Font(), kText);
        L.SetBounds(0, 0, E.cx + C.ExtraWidth, E.cy + C.ExtraHeight);
        L.SetBorder(C.Border);
        L.Effect().SetAlignment(C.Alignment);
        L.Effect().SetLayout(C.Layout);
        Repaint(L);
        EXPECT_TRUE(SameImage(L.Buffer(), *Reference(L.Font(), kText, L.Width(), L.Height(), clWhite, C.X, C.Y)));
    }
}

TEST(ArtLabel, AutoSizeFollowsTheTextOnlyWhereAlignLetsIt) {
    // Alignment fixes the sides that touch the parent. With alTop the parent sets the width and
    // the text only the height, with alLeft it is the other way round, and with alClient AutoSize
    // changes nothing. A side taken from the text is its extent plus the border of 4 on both ends,
    // hence the 8 below.
    struct Case {
        const char* Name;
        TAlign Align;
        bool WidthFromText, HeightFromText;
    };
    const Case kCases[] = {
        {"alNone", alNone, true, true},
        {"alTop", alTop, false, true},
        {"alLeft", alLeft, true, false},
        {"alClient", alClient, false, false},
    };
    constexpr int32_t PW = 300, PH = 90;
    // The size comes either from an aligning parent or straight from the host.
    for (const bool WithParent : {true, false}) {
        for (const Case& C : kCases) {
            SCOPED_TRACE(std::string(C.Name) + (WithParent ? " on a parent" : " sized by the host"));
            TWinControl Parent;
            Parent.SetClientRect(Rect(0, 0, PW, PH));
            TArtLabel L(nullptr);
            Configure(L);
            if (WithParent)
                L.SetParent(&Parent);
            else
                L.SetBounds(0, 0, PW, PH);
            L.SetAlign(C.Align);
            L.SetAutoSize(true);
            L.SetBorder(4);
            // The border was set after AutoSize, so by this paint the size must have followed it,
            // and the buffer must have the new size too.
            Repaint(L);
            const TSize E = ArtExtent(L.Font(), kText);
            EXPECT_EQ(L.ClientWidth(), C.WidthFromText ? E.cx + 8 : PW);
            EXPECT_EQ(L.ClientHeight(), C.HeightFromText ? E.cy + 8 : PH);
            EXPECT_EQ(L.Buffer().Width(), L.ClientWidth());
            EXPECT_EQ(L.Buffer().Height(), L.ClientHeight());
        }
    }
}

TEST(ArtLabel, TransparentDrawsEachRepaintOverTheParentWithoutABuffer) {
    TWinControl Parent;
    Parent.SetColor(clGreen);
    TArtLabel L(nullptr);
    L.SetParent(&Parent);
    Configure(L);  // its own colour, white, must never show
    L.Effect().SetTransparent(true);
    L.SetBounds(0, 0, 120, 40);

    Repaint(L);
    L.SetCaption(u"Kalvero!");
    L.Font().SetColor(clNavy);
    // One render for the first paint and one each for the caption and the font colour. The
    // repaints further down draw the text again over the parent but do not raise the count.
    EXPECT_EQ(L.RenderCount(), 3);
    EXPECT_EQ(L.Buffer().Width(), 0);
    EXPECT_EQ(L.Buffer().Height(), 0);

    const auto Expected = Reference(L.Font(), L.Caption(), 120, 40, clGreen, 0, 0);
    // Guards the comparison: if the reference were blank, a label that draws nothing would pass.
    ASSERT_FALSE(AllPixels(*Expected, clGreen));
    for (int Pass = 0; Pass < 2; ++Pass) {
        SCOPED_TRACE(Pass);
        EXPECT_TRUE(SameImage(*Repaint(L), *Expected));
    }
    EXPECT_EQ(L.RenderCount(), 3);
}

TEST(ArtLabel, PaintWithAlphaIsTheTransparentArtOverNothing) {
    // Blue bold text over its blurred red shadow: the text's edge lies on the
    // shadow's, where two partial blends meet.
    TWinControl Parent;
    TArtLabel L(nullptr);
    L.SetParent(&Parent);
    Configure(L);
    L.SetBounds(0, 0, 130, 44);
    L.Effect().SetTransparent(true);
    L.Font().SetColor(clBlue);
    L.Font().SetStyle(fsBold);
    TArtEffect& E = L.Renderer().Effect();
    E.Shadow().SetEnabled(true);
    E.Shadow().SetColor(clRed);
    E.Shadow().SetBlur(40);
    E.Shadow().SetOffsetX(2);
    E.Shadow().SetOffsetY(3);

    // Paints the same art over a parent of the given colour; comparing black with white tells the
    // art's own colour from the background showing through.
    auto Over = [&](TColor Back) {
        Parent.SetColor(Back);
        return Repaint(L);
    };
    const auto OverBlack = Over(clBlack), OverWhite = Over(clWhite);
    // In white over black the 24-bit path shows the coverage itself.
    L.Font().SetColor(clWhite);
    E.Shadow().SetColor(clWhite);
    const auto Coverage = Over(clBlack);
    // The colours go back before PaintWithAlpha, which has to be compared with the two coloured
    // renders above.
    L.Font().SetColor(clBlue);
    E.Shadow().SetColor(clRed);

    TRgbaImage Image;
    L.PaintWithAlpha(Image);
    ASSERT_EQ(Image.Width, 130);
    ASSERT_EQ(Image.Height, 44);
    EXPECT_EQ(L.Surface(), nullptr);
    int Covered = 0, Overlap = 0;
    for (int32_t y = 0; y < 44; ++y)
        for (int32_t x = 0; x < 130; ++x) {
            // The image holds four bytes a pixel, red, green, blue and alpha, with no padding
            // between rows.
            const uint8_t* P = Image.Pixels.data() + (size_t(y) * 130 + size_t(x)) * 4;
            ASSERT_EQ(P[3], GetRValue(Coverage->Pixel(x, y))) << x << ", " << y;
            const uint32_t B = OverBlack->Pixel(x, y), W = OverWhite->Pixel(x, y);
            const int Black[3] = {GetRValue(B), GetGValue(B), GetBValue(B)};
            const int White[3] = {GetRValue(W), GetGValue(W), GetBValue(W)};
            for (int C = 0; C < 3; ++C) {
                // At full alpha the background has no part in the result, so the colour must match
                // both renders exactly, without a tolerance.
                if (P[3] == 255) {
                    ASSERT_EQ(P[C], Black[C]) << x << ", " << y;
                    ASSERT_EQ(P[C], White[C]) << x << ", " << y;
                    continue;
                }
                // Shown over black and white against the 24-bit renders: there
                // each of the two blends rounds down (under 1 each), here the
                // alpha twice and the colour once (under 2.5, see ArtBlendAlpha).
                const double Shown = P[C] * P[3] / 255.0;
                EXPECT_LT(std::abs(Shown - Black[C]), 4.5) << x << ", " << y << " over black";
                EXPECT_LT(std::abs(Shown + 255 - P[3] - White[C]), 4.5) << x << ", " << y << " over white";
            }
            // These counts keep the test from passing on an almost empty picture. Overlap counts
            // partly covered pixels that hold both red and blue, where text and shadow have mixed.
            Covered += P[3] >= 253;
            Overlap += P[3] > 0 && P[3] < 255 && P[0] > 20 && P[2] > 20;
        }
    EXPECT_GT(Covered, 50);
    EXPECT_GT(Overlap, 100);
    EXPECT_EQ(Image.Pixels[3], 0) << "the corner shows nothing";

    // An opaque label gives its buffer, every pixel opaque.
    L.Effect().SetTransparent(false);
    Repaint(L);
    L.PaintWithAlpha(Image);
    ASSERT_EQ(Image.Pixels.size(), size_t(130) * 44 * 4);
    for (int32_t y = 0; y < 44; y += 7)
        for (int32_t x = 0; x < 130; x += 3) {
            const uint8_t* P = Image.Pixels.data() + (size_t(y) * 130 + size_t(x)) * 4;
            EXPECT_EQ(RGB(P[0], P[1], P[2]), L.Buffer().Pixel(x, y));
            EXPECT_EQ(P[3], 255);
        }
}

// A picture whose pixel (x, y) tells where it came from.
std::unique_ptr<TBitmap> Gradient(int32_t W, int32_t H) {
    // The casts wrap from 26 on, where 260 becomes 4, but no value repeats before 128. In the
    // pictures used here, each position therefore has its own colour.
    auto B = std::make_unique<TBitmap>(W, H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) B->SetPixel(x, y, RGB(uint8_t(x * 10), uint8_t(y * 10), 77));
    return B;
}

TEST(ArtLabel, BackgroundPictureModesWithAnEmptyCaption) {
    constexpr int32_t W = 10, H = 6;
    struct Case {
        const char* Name;
        TBackGroundMode Mode;
        int32_t PicW, PicH;
        std::function<TPoint(int32_t, int32_t)> Source;  // picture pixel shown at (x, y)
    };
    const Case kCases[] = {
        // Centred and larger than the control: cut on all four sides.
        {"centre", bmCenter, 20, 20,
         [](int32_t x, int32_t y) {
             // The picture starts at (10 - 20) / 2 = -5 and (6 - 20) / 2 = -7, so the control's
             // corner shows picture pixel (5, 7).
             return TPoint{x + 5, y + 7};
         }},
        // At the corner: only the right and bottom are cut.
        {"normal", bmNormal, 20, 20,
         [](int32_t x, int32_t y) {
             return TPoint{x, y};
         }},
        {"tiled", bmTiled, 4, 3,
         [](int32_t x, int32_t y) {
             return TPoint{x % 4, y % 3};
         }},
    };
    for (const Case& C : kCases) {
        SCOPED_TRACE(C.Name);
        TArtLabel L(nullptr);
        Configure(L);
        L.SetCaption(u"");
        L.SetBounds(0, 0, W, H);
        const auto Pic = Gradient(C.PicW, C.PicH);
        L.Effect().BackGround().SetGraphic(Pic.get());
        L.Effect().SetBackGroundMode(C.Mode);
        Repaint(L);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                const TPoint S = C.Source(x, y);
                ASSERT_EQ(L.Buffer().Pixel(x, y), Pic->Pixel(S.X, S.Y)) << x << ", " << y;
            }
    }

    // Stretched: a two-pixel picture, red then blue, spread over the width.
    TArtLabel L(nullptr);
    Configure(L);
    L.SetCaption(u"");
    L.SetBounds(0, 0, W, H);
    TBitmap Pic(2, 1);
    Pic.SetPixel(0, 0, clRed);
    Pic.SetPixel(1, 0, clBlue);
    L.Effect().BackGround().SetGraphic(&Pic);
    L.Effect().SetBackGroundMode(bmStretched);
    Repaint(L);
    // Scaling may mix the two colours near the middle, so only the outermost columns are checked,
    // and against a limit instead of the exact colour.
    EXPECT_GT(GetRValue(L.Buffer().Pixel(0, 3)), 200);
    EXPECT_GT(GetBValue(L.Buffer().Pixel(W - 1, 3)), 200);

    // No picture: the colour alone.
    L.Effect().BackGround().SetGraphic(nullptr);
    EXPECT_TRUE(AllPixels(L.Buffer(), clWhite));
}

TEST(ArtLabel, TextIsBlendedOverTheBackgroundPicture) {
    TArtLabel L(nullptr);
    Configure(L);
    L.SetBounds(0, 0, 90, 30);
    const auto Pic = Gradient(90, 30);
    L.Effect().BackGround().SetGraphic(Pic.get());
    L.Effect().SetBackGroundMode(bmNormal);
    Repaint(L);
    EXPECT_TRUE(SameImage(L.Buffer(), *Reference(L.Font(), kText, 90, 30, clWhite, 0, 0, Pic.get())));
}

TEST(ArtLabel, InvisibleDrawsNothingExceptInDesignMode) {
    TWinControl Parent;
    Parent.SetColor(clGreen);
    TArtLabel L(nullptr);
    L.SetParent(&Parent);
    Configure(L);
    L.SetBounds(0, 0, 100, 30);
    L.SetVisible(false);
    // All green means that only the parent's background is there; the label's own white would show
    // if it had painted.
    EXPECT_TRUE(AllPixels(*Repaint(L), clGreen));

    L.SetComponentState(csDesigning, true);
    EXPECT_TRUE(SameImage(*Repaint(L), L.Buffer()));
}

// A graphic whose drawing fails while Armed.
class TFailingGraphic : public TGraphic {
public:
    // Static, so it also governs clones: the test can switch the failure off without reaching into
    // the picture held by the texture.
    static inline bool Armed = true;
    int32_t Width() const override { return 4; }
    int32_t Height() const override { return 4; }
    void Draw(TCanvas&, int32_t, int32_t) const override {
        if (Armed) throw EInvalidGraphic("cannot draw");
    }
    void StretchDraw(TCanvas&, const TRect&) const override {
        if (Armed) throw EInvalidGraphic("cannot draw");
    }
    std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TFailingGraphic>(); }
};

TEST(ArtLabel, AFailedPaintLetsTheNextOneDraw) {
    TWinControl Parent;
    Parent.SetColor(clGreen);
    TArtLabel L(nullptr);
    L.SetParent(&Parent);
    Configure(L);
    L.SetBounds(0, 0, 100, 30);
    // A transparent label renders straight onto the surface during PaintTo, so the exception
    // strikes while the label is holding that surface.
    L.Effect().SetTransparent(true);
    TArtTexture& Texture = L.Renderer().Effect().Texture();
    Texture.SetEnabled(true);
    const TFailingGraphic G;
    Texture.Picture().SetGraphic(&G);

    TFailingGraphic::Armed = true;
    TBitmap Surface;
    L.PrepareSurface(Surface);
    EXPECT_THROW(L.PaintTo(Surface), EInvalidGraphic);
    // The surface pointer has to be dropped when the exception passes through, not just after a
    // successful paint.
    EXPECT_EQ(L.Surface(), nullptr);
    {
        // A failed paint over nothing leaves no alpha target behind.
        TRgbaImage Image;
        EXPECT_THROW(L.PaintWithAlpha(Image), EInvalidGraphic);
    }
    // Image is gone by now, so an alpha target still set would point to a destroyed object.
    EXPECT_EQ(L.Renderer().Blend().AlphaTarget(), nullptr);

    TFailingGraphic::Armed = false;
    // Prepared again, so the check below starts from a clean green background and not from what
    // the failed paint left behind.
    L.PrepareSurface(Surface);
    L.PaintTo(Surface);
    EXPECT_FALSE(AllPixels(Surface, clGreen));
}

}  // namespace
}  // namespace kalvero
