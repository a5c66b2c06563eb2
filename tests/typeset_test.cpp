// Text as people set it: wrapped to a width, fitted to a box, its lines
// spaced and justified, with OpenType features and variable axes (Inter, a
// variable face of fonts-inter-variable), bent along an arc. Assertions are about which
// characters stand on which line and how wide the lines measure, so they hold
// for any build of the fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/ArtSettings.h"
#include "core/HeadlessArt.h"
#include "core/Render.h"
#include "core/RenderJob.h"
#include "platform/raster/Font.h"
#include "platform/raster/Graphics.h"
#include "platform/text/FontFaces.h"
#include "platform/text/TextLayout.h"
#include "render/ArtLabel.h"

namespace kalvero {
namespace {

TLogFont FontOf(const std::string& Family, int32_t Em) {
    TLogFont Font;
    Font.lfFaceName = Family;
    Font.lfHeight = -Em;
    return Font;
}

// The lines a wrap leaves of a one-paragraph text, each as the characters it
// holds in logical order, and each line's order left to right.
struct TWrapped {
    std::vector<std::u16string> Lines;
    std::vector<std::u16string> Visual;
};

TWrapped Wrapped(const TLogFont& Font, const std::u16string& Text, int32_t Wrap, int32_t Spacing = 0) {
    text::TResolved& Resolved = text::TFontLookup::Instance().Resolve(Font.lfFaceName, false, false);
    text::TShapeOptions Options;
    Options.WrapEm = double(Wrap) / -Font.lfHeight;
    Options.SpacingEm = double(Spacing) / -Font.lfHeight;
    const text::TShaped& Shaped = text::TShapeCache::Instance().Shape(Resolved, Font.lfFaceName, Text, Options);
    // Every cluster's start, to cut the text at.
    std::vector<uint32_t> Starts;
    for (const text::TPlacedGlyph& G : Shaped.Glyphs) Starts.push_back(G.Cluster);
    std::sort(Starts.begin(), Starts.end());
    Starts.erase(std::unique(Starts.begin(), Starts.end()), Starts.end());
    auto ClusterAt = [&](uint32_t Start) {
        const auto Next = std::upper_bound(Starts.begin(), Starts.end(), Start);
        uint32_t End = Next == Starts.end() ? uint32_t(Text.size()) : *Next;
        while (End > Start + 1 && Text[End - 1] == u' ') --End;  // a blank at a break belongs to no line
        return Text.substr(Start, End - Start);
    };
    TWrapped Out;
    for (const text::TShapedLine& L : Shaped.Lines) {
        uint32_t From = UINT32_MAX, To = 0;
        std::u16string Visual;
        uint32_t Previous = UINT32_MAX;
        for (size_t g = L.First; g < L.First + L.Count; ++g) {
            const uint32_t C = Shaped.Glyphs[g].Cluster;
            From = std::min(From, C), To = std::max(To, C);
            if (C != Previous) Visual += ClusterAt(C);
            Previous = C;
        }
        std::u16string Logical;
        for (uint32_t S : Starts)
            if (S >= From && S <= To) Logical += ClusterAt(S);
        Out.Lines.push_back(L.Count ? Logical : std::u16string());
        Out.Visual.push_back(Visual);
    }
    return Out;
}

std::u16string Joined(const std::vector<std::u16string>& Lines, const std::u16string& Between) {
    std::u16string Out;
    for (size_t i = 0; i < Lines.size(); ++i) Out += (i ? Between : u"") + Lines[i];
    return Out;
}

// Lines break between words, as late as the width allows: each line fits,
// the next line's first word would not, and nothing is lost but the blanks
// at the breaks. Letter spacing counts.
TEST(Wrap, BreaksBetweenWordsAsLateAsTheWidthAllows) {
    const std::u16string Text = u"The quick brown fox jumps over the lazy dog and keeps on running far away";
    const struct {
        const char* Family;
        int32_t Em, Wrap, Spacing;
    } Cases[] = {{"Liberation Sans", 40, 300, 0},
                 {"Liberation Sans", 40, 520, 0},
                 {"DejaVu Serif", 25, 180, 0},
                 {"Liberation Sans", 40, 300, 6},
                 {"Liberation Sans", 40, 300, -4}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.Family) + " wrap " + std::to_string(C.Wrap) + " spacing " +
                     std::to_string(C.Spacing));
        const TLogFont Font = FontOf(C.Family, C.Em);
        const TWrapped W = Wrapped(Font, Text, C.Wrap, C.Spacing);
        ASSERT_GT(W.Lines.size(), 1u);
        EXPECT_EQ(Joined(W.Lines, u" "), Text);
        for (size_t i = 0; i < W.Lines.size(); ++i) {
            const std::u16string& Line = W.Lines[i];
            EXPECT_LE(MeasureText(Font, Line, C.Spacing).cx, C.Wrap) << i;
            if (i + 1 == W.Lines.size()) continue;
            const std::u16string& Next = W.Lines[i + 1];
            const std::u16string Longer = Line + u" " + Next.substr(0, Next.find(u' '));
            EXPECT_GT(MeasureText(Font, Longer, C.Spacing).cx, C.Wrap) << i;
        }
        // Measured and drawn alike: as wide as the widest line, a line
        // height for each further one.
        TTextSetting Setting;
        Setting.Wrap = C.Wrap;
        const TSize Block = MeasureText(Font, Text, C.Spacing, Setting);
        const TSize Stacked = MeasureText(Font, Joined(W.Lines, u"\n"), C.Spacing);
        EXPECT_EQ(Block, Stacked);
    }
    // Wider spacing, more lines.
    const TLogFont Font = FontOf("Liberation Sans", 40);
    EXPECT_GT(Wrapped(Font, Text, 300, 10).Lines.size(), Wrapped(Font, Text, 300).Lines.size());
}

// A word wider than the line breaks between grapheme clusters, never inside
// one (a letter with its mark, a flag), and a line holds one cluster at least.
TEST(Wrap, LongWordsBreakBetweenClusters) {
    const TLogFont Font = FontOf("DejaVu Sans", 40);
    const std::u16string Marked = u"e\u0301a\u0308o\u0302u\u0300e\u0301a\u0308o\u0302u\u0300e\u0301a\u0308";
    for (const int32_t Wrap : {1, 50, 90}) {
        SCOPED_TRACE(Wrap);
        const TWrapped W = Wrapped(Font, Marked, Wrap);
        EXPECT_EQ(Joined(W.Lines, u""), Marked);
        for (const std::u16string& Line : W.Lines) {
            ASSERT_FALSE(Line.empty());
            EXPECT_GE(Line[0], u'a');
            EXPECT_LE(Line[0], u'z');
            EXPECT_EQ(Line.size() % 2, 0u);
            EXPECT_TRUE(Wrap != 1 || Line.size() == 2u);
            EXPECT_TRUE(Line.size() <= 2 || MeasureText(Font, Line).cx <= Wrap);
        }
    }
    // A word after a space goes to the next line whole when it fits there.
    const TWrapped Words = Wrapped(Font, u"ab Supercalifragilistic", 330);
    ASSERT_GE(Words.Lines.size(), 2u);
    EXPECT_EQ(Words.Lines[0], u"ab");
}

// Each line is ordered on its own, in its paragraph's direction: a line of
// a right-to-left paragraph that starts with a Latin word still reads from
// the right.
TEST(Wrap, EachLineIsOrderedOnItsOwnInItsParagraphsDirection) {
    const TLogFont Font = FontOf("DejaVu Sans", 30);
    const std::u16string Text = u"שלום עולם abc אבג";
    const TWrapped W = Wrapped(Font, Text, MeasureText(Font, u"שלום עולם").cx + 2);
    ASSERT_EQ(W.Lines.size(), 2u);
    EXPECT_EQ(W.Lines[1], u"abc אבג");
    EXPECT_EQ(W.Visual[0], u"םלוע םולש");
    EXPECT_EQ(W.Visual[1], u"גבא abc");
}

TEST(Wrap, AWidthNarrowerThanAClusterIsTold) {
    const TLogFont Font = FontOf("Liberation Sans", 40);
    TTextSetting Setting;
    Setting.Wrap = 20;
    const std::vector<std::string> Warned = TextSettingWarnings(Font, u"Wide Wall", Setting);
    ASSERT_EQ(Warned.size(), 1u);
    EXPECT_EQ(Warned[0].find("the wrap width of 20 pixels is narrower than \"W\" ("), 0u) << Warned[0];
    Setting.Wrap = 400;
    EXPECT_TRUE(TextSettingWarnings(Font, u"Wide Wall", Setting).empty());
    EXPECT_TRUE(TextSettingWarnings(Font, u"Wide Wall", {}).empty());
}

// Rendered, a wrapped name stands in lines no wider than the wrap, the image
// fitted to them.
TEST(WrapRender, AFittedImageHoldsTheWrappedLines) {
    TArtSettings S;
    S.Text = "Alexandra Konstantinopoulou of the Northern Territories";
    S.Size = 30;
    TRenderOptions Options;
    const TRenderResult Straight = RenderArt(S, Options);
    S.Typeset.Wrap = 300;
    const TRenderResult Wrapped = RenderArt(S, Options);
    EXPECT_TRUE(Wrapped.Warnings.empty());
    EXPECT_LE(Wrapped.Width(), 300 + 2 * DefaultCanvasPadding);
    EXPECT_GT(Wrapped.Height(), 2 * Straight.Height() - 2 * DefaultCanvasPadding);
}

// Fitted to a fixed image, a text takes the largest size, up to its own, at
// which it fits inside the padding with its effects; one that fits at its
// own size draws as without fitting, and below the floor it is cut as ever.
TEST(Fit, TheLargestSizeThatFitsInsideThePadding) {
    auto Badge = [](const std::string& Name, bool Fit) {
        TArtSettings S;
        S.Text = Name;
        S.Size = 80;
        S.Typeset.Fit = Fit;
        S.Typeset.Wrap = 560;
        SetShadowChecked(S, true);
        S.Extra.GlowRadius = 6;
        return S;
    };
    const TCanvasSize Canvas{600, 200, 10};
    const struct {
        const char* Name;
        bool Shrinks;
    } Names[] = {{"Ann", false},
                 {"Alexandra Konstantinopoulou-Vasilakopoulou", true},
                 {"Alexandra Konstantinopoulou-Vasilakopoulou of the Northern Territories", true}};
    for (const auto& N : Names) {
        SCOPED_TRACE(N.Name);
        THeadlessArt Art(Canvas);
        Art.Apply(Badge(N.Name, true));
        EXPECT_TRUE(Art.Warnings().empty()) << Art.Warnings().front();
        const int32_t Size = Art.Label().FittedSize();
        EXPECT_EQ(Size < 80, N.Shrinks) << Size;
        const TSize Fitted = Art.TextSize();
        EXPECT_LE(Fitted.cx, 580);
        EXPECT_LE(Fitted.cy, 180);
        // One point more would not fit.
        if (N.Shrinks) {
            THeadlessArt Larger(Canvas);
            TArtSettings S = Badge(N.Name, false);
            S.Size = Size + 1;
            Larger.Apply(S);
            const TSize Extent = Larger.TextSize();
            EXPECT_TRUE(Extent.cx > 580 || Extent.cy > 180) << Extent.cx << " x " << Extent.cy;
        } else {
            TRenderOptions Options;
            Options.Canvas = Canvas;
            const TRenderResult Plain = RenderArt(Badge(N.Name, false), Options);
            const TRenderResult Fit = RenderArt(Badge(N.Name, true), Options);
            for (int32_t y = 0; y < Plain.Height(); ++y)
                ASSERT_EQ(std::memcmp(Plain.Bitmap->ScanLine(y), Fit.Bitmap->ScanLine(y), 3 * size_t(Plain.Width())),
                          0);
        }
    }

    // Below the floor the text is cut, and the warning says at what size.
    TArtSettings S = Badge("Alexandra Konstantinopoulou-Vasilakopoulou of the Northern Territories and beyond", true);
    S.Typeset.Wrap = 0;
    S.Typeset.MinSize = 30;
    TRenderOptions Options;
    Options.Canvas = Canvas;
    const TRenderResult Cut = RenderArt(S, Options);
    EXPECT_NE(Cut.Cut.find(" at its smallest size, 30 pt, but the image is 600 x 200; it is cut"), std::string::npos)
        << Cut.Cut;

    // With only a width, the width is fitted and the height follows the text.
    THeadlessArt Wide(TCanvasSize{300, std::nullopt, 10});
    S.Typeset.MinSize = 4;
    Wide.Apply(S);
    EXPECT_LE(Wide.TextSize().cx, 280);
    EXPECT_EQ(Wide.Label().Height(), Wide.TextSize().cy + 20);
    EXPECT_TRUE(Wide.Warnings().empty()) << Wide.Warnings().front();

    // An image sized by its text has nothing to fit into: the text keeps its
    // size, and the warning says why.
    THeadlessArt Free(TCanvasSize{std::nullopt, std::nullopt, 10});
    Free.Apply(S);
    EXPECT_EQ(Free.Label().FittedSize(), 0);
    EXPECT_EQ(Free.Warnings(), std::vector<std::string>{"fitting needs a width or a height to fit the text into; "
                                                        "without either it keeps its size"});
}

// The columns of Bitmap's rows [Top, Bottom) that hold ink, as runs
// [start, end) left to right.
std::vector<std::pair<int32_t, int32_t>> InkRuns(const TBitmap& Bitmap, int32_t Top, int32_t Bottom) {
    std::vector<std::pair<int32_t, int32_t>> Runs;
    for (int32_t x = 0; x < Bitmap.Width(); ++x) {
        bool Ink = false;
        for (int32_t y = std::max(Top, 0); y < std::min(Bottom, Bitmap.Height()) && !Ink; ++y)
            Ink = Bitmap.ScanLine(y)[x] > 64;
        if (!Ink) continue;
        if (!Runs.empty() && Runs.back().second == x)
            Runs.back().second = x + 1;
        else
            Runs.push_back({x, x + 1});
    }
    return Runs;
}

std::unique_ptr<TBitmap> Drawn(const TLogFont& Font, const std::u16string& Text, TAlignment Align,
                               const TTextSetting& Setting = {}) {
    const TSize Size = MeasureText(Font, Text, 0, Setting);
    auto Bitmap = std::make_unique<TBitmap>(Size.cx + 40, Size.cy + 40, TPixelFormat::pf8bit);
    Bitmap->Palette() = GreyRamp();
    DrawText(*Bitmap, 20, 20, Font, Text, clWhite, Align, {}, 0, Setting);
    return Bitmap;
}

// Line spacing moves each further line by its part of the line height, in
// the measure as in the drawing.
TEST(LineSpacing, EachLineMovesByItsPartOfTheLineHeight) {
    const TLogFont Font = FontOf("Liberation Sans", 40);
    const std::u16string Text = u"lll\nlll\nlll";
    const TSize Cell = MeasureText(Font, u"l");
    const int32_t LineHeight = (MeasureText(Font, u"l\nl").cy - Cell.cy);
    for (const int32_t Percent : {50, 100, 150, 300}) {
        SCOPED_TRACE(Percent);
        TTextSetting Setting;
        Setting.LineSpacing = Percent;
        const int32_t Step = int32_t(std::lround(LineHeight * Percent / 100.0));
        EXPECT_EQ(MeasureText(Font, Text, 0, Setting).cy, Cell.cy + 2 * Step);
        const auto Bitmap = Drawn(Font, Text, taLeftJustify, Setting);
        // Each line's stems start one step below the last's: the rows where
        // ink starts in the first stem's columns.
        const auto Stem = InkRuns(*Bitmap, 0, Bitmap->Height()).front();
        std::vector<int32_t> Tops;
        bool Before = false;
        for (int32_t y = 0; y < Bitmap->Height(); ++y) {
            bool Ink = false;
            for (int32_t x = Stem.first; x < Stem.second; ++x) Ink = Ink || Bitmap->ScanLine(y)[x] > 64;
            if (Ink && !Before) Tops.push_back(y);
            Before = Ink;
        }
        // Half a line height apart the stems run into each other.
        if (Percent == 50) continue;
        ASSERT_EQ(Tops.size(), 3u);
        EXPECT_NEAR(Tops[1] - Tops[0], Step, 1);
        EXPECT_NEAR(Tops[2] - Tops[1], Step, 1);
    }
}

// Justified, every line but the last reaches both edges of the block, the
// space going between words only: the letters of a word keep their places,
// and joined letters stay joined. The last line keeps to its paragraph's side.
TEST(Justify, LinesSpreadBetweenWordsToTheBlocksWidth) {
    const TLogFont Font = FontOf("DejaVu Sans", 30);
    const std::u16string Text = u"ll ll ll\nllllllllllllllllllllll\nll ll";
    const auto Left = Drawn(Font, Text, taLeftJustify), Justified = Drawn(Font, Text, taJustify);
    const int32_t Step = MeasureText(Font, u"l\nl").cy - MeasureText(Font, u"l").cy;
    const int32_t Block = MeasureText(Font, Text).cx;
    auto Band = [&](const TBitmap& B, int Line) { return InkRuns(B, 20 + Line * Step, 20 + (Line + 1) * Step); };
    const auto Plain = Band(*Left, 0), Spread = Band(*Justified, 0), Widest = Band(*Justified, 1);
    ASSERT_EQ(Plain.size(), 6u);
    ASSERT_EQ(Spread.size(), 6u);
    EXPECT_NEAR(Spread.front().first, Widest.front().first, 1);
    EXPECT_NEAR(Spread.back().second, Widest.back().second, 1);
    EXPECT_GT(Widest.back().second - Widest.front().first, Block - 10);
    for (size_t i = 0; i < 6; i += 2) {
        // Within a word, the stems keep their distance.
        EXPECT_NEAR(Spread[i + 1].first - Spread[i].first, Plain[i + 1].first - Plain[i].first, 1) << i;
    }
    EXPECT_GT(Spread[2].first - Spread[1].second, 2 * (Plain[2].first - Plain[1].second));
    // The last line as on the left.
    EXPECT_EQ(Band(*Justified, 2), Band(*Left, 2));

    // Arabic: the blanks widen, the joined letters stay joined, and the last
    // line keeps to the right.
    const std::u16string Arabic = u"سلام عليكم يا\nسلام عليكم سلام عليكم\nسلام";
    const auto ArabicLeft = Drawn(Font, Arabic, taLeftJustify), ArabicJustified = Drawn(Font, Arabic, taJustify);
    const auto Loose = Band(*ArabicLeft, 0), Tight = Band(*ArabicJustified, 0), Full = Band(*ArabicJustified, 1);
    EXPECT_EQ(Loose.size(), Tight.size());
    EXPECT_NEAR(Tight.back().second, Full.back().second, 1);
    EXPECT_NEAR(Tight.front().first, Full.front().first, 1);
    const auto Last = Band(*ArabicJustified, 2);
    EXPECT_NEAR(Last.back().second, Full.back().second, 2);
}

// The command line takes the spacing as a factor, stored in hundredths; one
// out of range or no number is refused.
TEST(LineSpacing, TheOptionTakesAFactor) {
    auto Parse = [](std::vector<std::string> Args) {
        Args.insert(Args.begin(), "kalvero-render");
        Args.insert(Args.end(), {"-o", "x.png"});
        std::vector<char*> Argv;
        for (std::string& A : Args) Argv.push_back(A.data());
        return JobSettings(*ParseRenderArgs(int(Argv.size()), Argv.data()));
    };
    EXPECT_EQ(Parse({"--line-spacing", "1.5"}).Typeset.LineSpacing, 150);
    EXPECT_EQ(Parse({"--line-spacing=0.5"}).Typeset.LineSpacing, 50);
    EXPECT_EQ(Parse({"--line-spacing", "1.257"}).Typeset.LineSpacing, 126);
    EXPECT_EQ(Parse({"--line-spacing", "3"}).Typeset.LineSpacing, 300);
    EXPECT_EQ(Parse({"--align", "justify"}).Typeset.LineSpacing, 100);
    for (const char* Bad : {"3.1", "0.4", "abc", "", "1e0", "nan"}) {
        SCOPED_TRACE(Bad);
        try {
            Parse({"--line-spacing", Bad});
            ADD_FAILURE() << "taken";
        } catch (const EUsage& E) {
            EXPECT_EQ(std::string(E.what()),
                      "--line-spacing: expected a number from 0.5 to 3, got \"" + std::string(Bad) + "\"");
        }
    }
}

// The glyphs and advances of a one-line text with Features.
struct TGlyphRun {
    std::vector<uint32_t> Glyphs;
    std::vector<double> Advances;
};

TGlyphRun GlyphsOf(const std::string& Family, const std::u16string& Text, const std::string& Features) {
    text::TResolved& Resolved = text::TFontLookup::Instance().Resolve(Family, false, false);
    text::TShapeOptions Options;
    Options.Features = Features;
    const text::TShaped& Shaped = text::TShapeCache::Instance().Shape(Resolved, Family, Text, Options);
    TGlyphRun Run;
    for (const text::TPlacedGlyph& G : Shaped.Glyphs) Run.Glyphs.push_back(G.Glyph), Run.Advances.push_back(G.Advance);
    return Run;
}

#define REQUIRE_INTER()                                                                 \
    if (text::TFontLookup::Instance().Resolve("Inter", false, false).Family != "Inter") \
    GTEST_SKIP() << "Inter is not installed (fonts-inter-variable)"

// Features reach the shaping: a slashed zero, tabular figures, a stylistic
// set, fractions, no ligatures; a feature the face lacks is told and changes
// nothing.
TEST(Features, ShapeTheTextAsTheyAsk) {
    REQUIRE_INTER();
    const std::u16string Digits = u"0123456789";
    const TGlyphRun Plain = GlyphsOf("Inter", Digits, "");
    EXPECT_NE(GlyphsOf("Inter", Digits, "zero").Glyphs[0], Plain.Glyphs[0]);
    EXPECT_EQ(GlyphsOf("Inter", Digits, "zero").Glyphs[1], Plain.Glyphs[1]);
    EXPECT_NE(GlyphsOf("Inter", Digits, "ss01").Glyphs, Plain.Glyphs);
    // Proportional figures differ in width, tabular ones do not.
    const TGlyphRun Tabular = GlyphsOf("Inter", Digits, "tnum");
    EXPECT_NE(*std::min_element(Plain.Advances.begin(), Plain.Advances.end()),
              *std::max_element(Plain.Advances.begin(), Plain.Advances.end()));
    EXPECT_EQ(*std::min_element(Tabular.Advances.begin(), Tabular.Advances.end()),
              *std::max_element(Tabular.Advances.begin(), Tabular.Advances.end()));
    EXPECT_NE(GlyphsOf("Inter", u"1/2", "frac").Glyphs, GlyphsOf("Inter", u"1/2", "").Glyphs);
    EXPECT_LT(GlyphsOf("DejaVu Sans", u"office", "").Glyphs.size(),
              GlyphsOf("DejaVu Sans", u"office", "-liga").Glyphs.size());
    // Several at once, and a setting's value.
    EXPECT_EQ(GlyphsOf("Inter", Digits, " zero , tnum ").Glyphs, GlyphsOf("Inter", Digits, "tnum,zero").Glyphs);
    EXPECT_EQ(GlyphsOf("Inter", Digits, "zero=0").Glyphs, Plain.Glyphs);

    TTextSetting Setting;
    Setting.Features = "zero,smcp";
    EXPECT_EQ(TextSettingWarnings(FontOf("Inter", 30), Digits, Setting),
              std::vector<std::string>{"Inter has no OpenType feature \"smcp\"; it is left out"});
    Setting.Features = "zero,tnum,ss01,frac";
    EXPECT_TRUE(TextSettingWarnings(FontOf("Inter", 30), Digits, Setting).empty());
}

TEST(Features, TheOptionRefusesWhatIsNoFeature) {
    const struct {
        const char* List;
        const char* Why;  // empty: taken
    } Cases[] = {
        {"smcp", ""},
        {"-liga, +kern, ss20, cv99, frac[1:3], aalt=2", ""},
        {"", ""},
        {"abcd", "\"abcd\" is no registered OpenType feature (such as liga, smcp, tnum or ss01)"},
        {"ss21", "\"ss21\" is no registered OpenType feature (such as liga, smcp, tnum or ss01)"},
        {"smcp,smcpx", "\"smcpx\" is no OpenType feature setting (such as smcp, -liga, ss01, zero or frac[1:3])"},
        {"liga=", "\"liga=\" is no OpenType feature setting (such as smcp, -liga, ss01, zero or frac[1:3])"},
    };
    for (const auto& C : Cases) EXPECT_EQ(FeatureListError(C.List), C.Why) << C.List;
    EXPECT_EQ(VariationListError("wght=700, wdth=85.5"), "");
    EXPECT_EQ(VariationListError("wght"), "\"wght\" is no axis setting TAG=VALUE (such as wght=700 or wdth=85)");
    EXPECT_EQ(VariationListError("wght=1e9"),
              "\"wght=1e9\" is no axis setting TAG=VALUE (such as wght=700 or wdth=85)");
}

// Axes set the face's outlines and HarfBuzz's advances alike; a value past
// the face's range is held at its end, an axis the face lacks is left out,
// each with a warning; bold on a variable face moves its weight axis.
TEST(Variations, SetOutlinesAndAdvancesAlike) {
    REQUIRE_INTER();
    const TLogFont Font = FontOf("Inter", 48);
    const std::u16string Text = u"Kalvero";
    auto Draw = [&](const std::string& Variations, const TLogFont& With) {
        TTextSetting Setting;
        Setting.Variations = Variations;
        auto Bitmap = std::make_unique<TBitmap>(500, 100, TPixelFormat::pf8bit);
        Bitmap->Palette() = GreyRamp();
        DrawText(*Bitmap, 10, 10, With, Text, clWhite, taLeftJustify, {}, 0, Setting);
        return Bitmap;
    };
    auto Ink = [](const TBitmap& B) {
        int64_t Sum = 0;
        for (int32_t y = 0; y < B.Height(); ++y)
            for (int32_t x = 0; x < B.Width(); ++x) Sum += B.ScanLine(y)[x];
        return Sum;
    };
    auto Same = [](const TBitmap& A, const TBitmap& B) {
        for (int32_t y = 0; y < A.Height(); ++y)
            if (!std::equal(A.ScanLine(y), A.ScanLine(y) + A.Width(), B.ScanLine(y))) return false;
        return true;
    };
    int64_t Last = 0;
    for (const char* Weight : {"wght=100", "", "wght=900"}) {
        SCOPED_TRACE(Weight);
        const auto Bitmap = Draw(Weight, Font);
        EXPECT_GT(Ink(*Bitmap), Last * 11 / 10);
        Last = Ink(*Bitmap);
        // The advance HarfBuzz gives ends where the outlines end.
        TTextSetting Setting;
        Setting.Variations = Weight;
        const int32_t Width = MeasureText(Font, Text, 0, Setting).cx;
        const auto Runs = InkRuns(*Bitmap, 0, Bitmap->Height());
        EXPECT_NEAR(Runs.back().second - 10, Width, Width / 25 + 2);
    }
    EXPECT_TRUE(Same(*Draw("wght=1000", Font), *Draw("wght=900", Font)));
    EXPECT_TRUE(Same(*Draw("wght=400,wdth=80", Font), *Draw("", Font)));
    TTextSetting Setting;
    Setting.Variations = "wght=1000,wdth=80";
    EXPECT_EQ(TextSettingWarnings(Font, Text, Setting),
              (std::vector<std::string>{"the axis \"wght\" of Inter goes from 100 to 900; 1000 is taken as 900",
                                        "Inter has no axis \"wdth\" (its axes: wght); it is left out"}));
    // A face without axes draws as it is.
    const TLogFont Fixed = FontOf("DejaVu Sans", 48);
    EXPECT_TRUE(Same(*Draw("wght=900", Fixed), *Draw("", Fixed)));
    Setting.Variations = "wght=900";
    EXPECT_EQ(TextSettingWarnings(Fixed, Text, Setting),
              std::vector<std::string>{"DejaVu Sans has no variable axes; wght=900 is left out"});

    // The variable file named itself, drawn bold: its weight axis at 700, not
    // its outlines grown.
    const std::string File = "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf";
    TLogFont Bold = FontOf(File, 48);
    Bold.lfWeight = FW_BOLD;
    EXPECT_TRUE(Same(*Draw("", Bold), *Draw("wght=700", FontOf(File, 48))));
    EXPECT_FALSE(Same(*Draw("", Bold), *Draw("", FontOf(File, 48))));
}

// The box around the lit pixels of an 8-bit bitmap, Right and Bottom
// exclusive; Left > Right when there are none.
TRect InkBox(const TBitmap& B) {
    TRect Box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t y = 0; y < B.Height(); ++y)
        for (int32_t x = 0; x < B.Width(); ++x)
            if (B.ScanLine(y)[x] > 32) {
                Box.Left = std::min(Box.Left, x), Box.Top = std::min(Box.Top, y);
                Box.Right = std::max(Box.Right, x + 1), Box.Bottom = std::max(Box.Bottom, y + 1);
            }
    return Box;
}

// On an arc the measure is the box of the bent lines, and the drawing lies
// in it: upward, the middle of the line at its top, downward at its bottom;
// the width subtends the angle asked for.
TEST(Arc, TheBentLinesLieInTheirMeasuredBox) {
    const TLogFont Font = FontOf("Liberation Sans", 40);
    const struct {
        std::u16string Text;
        int32_t Arc;
        TAlignment Align;
        int32_t Escapement;
    } Cases[] = {
        {u"KALVERO BADGES", 90, taLeftJustify, 0},  {u"KALVERO BADGES", -90, taLeftJustify, 0},
        {u"KALVERO BADGES", 180, taLeftJustify, 0}, {u"SEAL OF QUALITY * SEAL OF QUALITY *", 360, taLeftJustify, 0},
        {u"Grand\nOpening Day", 120, taCenter, 0},  {u"Grand\nOpening Day", -120, taRightJustify, 0},
        {u"KALVERO BADGES", 90, taLeftJustify, 900}};
    for (const auto& C : Cases) {
        SCOPED_TRACE("arc " + std::to_string(C.Arc) + " escapement " + std::to_string(C.Escapement));
        TTextSetting Setting;
        Setting.Arc = C.Arc;
        TLogFont Turned = Font;
        Turned.lfEscapement = C.Escapement;
        const TSize Size = MeasureText(Font, C.Text, 0, Setting, C.Align);
        const int32_t X = 30, Y = C.Escapement ? 30 + Size.cx : 30;
        TBitmap Bitmap(Size.cx + Size.cy + 60, Size.cx + Size.cy + 60, TPixelFormat::pf8bit);
        Bitmap.Palette() = GreyRamp();
        DrawText(Bitmap, X, Y, Turned, C.Text, clWhite, C.Align, {}, 0, Setting);
        const TRect Ink = InkBox(Bitmap);
        ASSERT_LT(Ink.Left, Ink.Right);
        // Turned by a right angle, the box turns with the text about (X, Y).
        const TRect Allowed =
            C.Escapement ? TRect{X, Y - Size.cx, X + Size.cy, Y} : TRect{X, Y, X + Size.cx, Y + Size.cy};
        EXPECT_GE(Ink.Left, Allowed.Left - 1);
        EXPECT_GE(Ink.Top, Allowed.Top - 1);
        EXPECT_LE(Ink.Right, Allowed.Right + 1);
        EXPECT_LE(Ink.Bottom, Allowed.Bottom + 1);
        // And fills it but for the cells' own room above and below the letters.
        EXPECT_GT(Ink.Width() * Ink.Height(), Size.cx * Size.cy * 3 / 4);
        if (C.Escapement || C.Align != taLeftJustify) continue;

        // One circle: the line's width W subtends the angle, so its radius
        // is W / angle and the box is that of the arc band.
        const double W = MeasureText(Font, C.Text).cx, Theta = std::abs(C.Arc) * 3.14159265358979 / 180;
        const double R = W / Theta, Outer = R + 37, Inner = R - 9;  // Liberation Sans' cell at 40 px: 36 up, 9 down
        const double Half = std::min(Theta / 2, 3.14159265358979 / 2);
        const double Across = C.Arc == 360 ? 2 * Outer : 2 * Outer * std::sin(Half);
        EXPECT_NEAR(Size.cx, Across, 40 + 0.05 * Across);
        if (C.Arc != 360) {
            EXPECT_NEAR(Size.cy, Outer - Inner * std::cos(Theta / 2), 20);
        }
        // The middle column's ink: at the top of an upward bend, the bottom of
        // a downward one.
        int32_t First = INT32_MAX, Last = INT32_MIN;
        for (int32_t y = 0; y < Bitmap.Height(); ++y)
            for (int32_t x = X + Size.cx / 2 - 10; x < X + Size.cx / 2 + 10; ++x)
                if (Bitmap.ScanLine(y)[x] > 32) First = std::min(First, y), Last = std::max(Last, y);
        if (C.Arc == 360) continue;
        if (C.Arc > 0) {
            EXPECT_LT(First - Y, Size.cy / 5);
        } else {
            EXPECT_LT(Y + Size.cy - Last, Size.cy / 5);
        }
    }
}

// A render on an arc measures the arc's extent: the fitted image holds every
// effect inside its padding; an arc too tight for its text is told.
TEST(Arc, AFittedRenderHoldsTheBentTextAndATightArcIsTold) {
    TArtSettings S;
    S.Text = "KALVERO BADGES";
    S.Size = 36;
    S.Typeset.Arc = 140;
    S.Extra.StrokeWidth = 3;
    S.Extra.GlowRadius = 5;
    SetShadowChecked(S, true);
    S.Angle = 15;
    const TRenderResult Image = RenderArt(S);
    EXPECT_TRUE(Image.Warnings.empty());
    // The padding is still the background's: the border pixels are white.
    int Marked = 0;
    for (int32_t y = 0; y < Image.Height(); ++y)
        for (int32_t x = 0; x < Image.Width(); ++x) {
            if (x >= 4 && y >= 4 && x < Image.Width() - 4 && y < Image.Height() - 4) continue;
            const uint8_t* P = Image.Bitmap->ScanLine(y) + 3 * x;
            Marked += P[0] != 255 || P[1] != 255 || P[2] != 255;
        }
    EXPECT_EQ(Marked, 0);
    // Unturned, the bent text is narrower and taller than the straight one.
    S.Angle = 0;
    const TRenderResult Bent = RenderArt(S);
    S.Typeset.Arc = 0;
    const TRenderResult Straight = RenderArt(S);
    EXPECT_LT(Bent.Width(), Straight.Width());
    EXPECT_GT(Bent.Height(), Straight.Height());

    const TLogFont Font = FontOf("Liberation Sans", 40);
    TTextSetting Setting;
    Setting.Arc = 360;
    EXPECT_EQ(TextSettingWarnings(Font, u"Hi", Setting),
              std::vector<std::string>{"the arc of 360 degrees is too tight for this text: its letters reach past the "
                                       "circle's centre and overlap"});
    EXPECT_EQ(TextSettingWarnings(Font, u"SEAL OF QUALITY\nSEAL OF QUALITY", Setting),
              std::vector<std::string>{"the arc of 360 degrees is too tight for this text: a line runs round the "
                                       "circle past its start and overlaps"});
    EXPECT_TRUE(TextSettingWarnings(Font, u"SEAL OF QUALITY * SEAL OF QUALITY *", Setting).empty());
    Setting.Arc = -360;
    EXPECT_TRUE(TextSettingWarnings(Font, u"SEAL OF QUALITY\nSEAL OF QUALITY", Setting).empty());
}

}  // namespace
}  // namespace kalvero
