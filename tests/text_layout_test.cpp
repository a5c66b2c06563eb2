// Text layout beyond one line of Latin: visual order of bidirectional text,
// runs by script and face, several lines, cleaning of control characters, and
// the warnings the engine gives. Assertions are about clusters (which
// character a glyph draws) and ink, so they hold for any build of the fonts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/Exceptions.h"
#include "platform/raster/Font.h"
#include "platform/raster/Graphics.h"
#include "platform/text/FontFaces.h"
#include "platform/text/TextLayout.h"

namespace kalvero {
namespace {

using text::TFontLookup;
using text::TShapeCache;
using text::TShaped;

const text::TShaped& Layout(const std::string& Family, const std::u16string& Text) {
    text::TResolved& Font = TFontLookup::Instance().Resolve(Family, false, false);
    return TShapeCache::Instance().Shape(Font, Family, Text);
}

// The characters of one line in the order its glyphs stand, left to right; a
// cluster of several glyphs (a letter with its marks) counts once.
std::u16string VisualOrder(const TShaped& Shaped, const std::u16string& Line, size_t Index = 0) {
    const text::TShapedLine& L = Shaped.Lines.at(Index);
    // Cluster starts, so that each cluster is reported with all its code units.
    std::vector<uint32_t> Starts;
    for (size_t g = L.First; g < L.First + L.Count; ++g) Starts.push_back(Shaped.Glyphs[g].Cluster);
    std::vector<uint32_t> Sorted = Starts;
    std::sort(Sorted.begin(), Sorted.end());
    Sorted.erase(std::unique(Sorted.begin(), Sorted.end()), Sorted.end());
    std::u16string Out;
    for (size_t i = 0; i < Starts.size(); ++i) {
        if (i > 0 && Starts[i] == Starts[i - 1]) continue;
        const auto Next = std::upper_bound(Sorted.begin(), Sorted.end(), Starts[i]);
        const uint32_t End = Next == Sorted.end() ? uint32_t(Line.size()) : *Next;
        Out += Line.substr(Starts[i], End - Starts[i]);
    }
    return Out;
}

TEST(TextLayout, BidirectionalTextStandsInVisualOrder) {
    static const struct {
        const char* Name;
        std::u16string Text;
        std::u16string Visual;  // left to right, as a reader sees it
    } Cases[] = {
        {"latin", u"Kalvero", u"Kalvero"},
        {"hebrew after latin", u"Hello שלום", u"Hello םולש"},
        {"arabic and a number", u"Hi مرحبا 123", u"Hi 123 ابحرم"},
        {"hebrew paragraph with latin", u"שלום 123 world", u"world 123 םולש"},
        {"hebrew in brackets", u"abc (אבג) def", u"abc (גבא) def"},
        {"number first, hebrew paragraph", u"123 שלום", u"םולש 123"},
    };
    for (const auto& C : Cases) {
        const TShaped& Shaped = Layout("DejaVu Sans", C.Text);
        ASSERT_EQ(Shaped.Lines.size(), 1u) << C.Name;
        EXPECT_EQ(VisualOrder(Shaped, C.Text), C.Visual) << C.Name;
    }
}

TEST(TextLayout, RightToLeftRunsMirrorBracketsAndJoinArabic) {
    // "(אבג)" in a right-to-left paragraph: the closing bracket stands first
    // and is drawn as an opening one.
    const std::u16string Hebrew = u"(אבג)";
    const TShaped& Shaped = Layout("DejaVu Sans", Hebrew);
    ASSERT_FALSE(Shaped.Glyphs.empty());
    EXPECT_EQ(Shaped.Glyphs.front().Cluster, 4u);
    text::TResolved& Font = TFontLookup::Instance().Resolve("DejaVu Sans", false, false);
    hb_codepoint_t Open = 0;
    ASSERT_TRUE(hb_font_get_nominal_glyph(Font.Primary.File->Font.get(), u'(', &Open));
    EXPECT_EQ(Shaped.Glyphs.front().Glyph, Open);

    // Joined Arabic: letters inside a word take other forms than alone.
    const std::u16string Word = u"بب";  // two beh: final form left, initial form right
    const TShaped& Joined = Layout("DejaVu Sans", Word);
    hb_codepoint_t Alone = 0;
    ASSERT_TRUE(hb_font_get_nominal_glyph(Font.Primary.File->Font.get(), u'ب', &Alone));
    ASSERT_EQ(Joined.Glyphs.size(), 2u);
    EXPECT_NE(Joined.Glyphs[0].Glyph, Alone);
    EXPECT_NE(Joined.Glyphs[1].Glyph, Alone);
    EXPECT_NE(Joined.Glyphs[0].Glyph, Joined.Glyphs[1].Glyph);
    EXPECT_EQ(VisualOrder(Joined, Word), u"بب");
}

TEST(TextLayout, RunsFollowTheFaceThatHasTheCharacter) {
    // Liberation Sans has no snowman: it comes from a fallback face, and the
    // Latin around it stays with the requested face.
    const std::u16string Text = u"ab☃cd";
    const TShaped& Shaped = Layout("Liberation Sans", Text);
    ASSERT_EQ(Shaped.Glyphs.size(), 5u);
    const auto* Primary = TFontLookup::Instance().Resolve("Liberation Sans", false, false).Primary.File;
    for (size_t g = 0; g < 5; ++g) EXPECT_EQ(Shaped.Glyphs[g].Face.File == Primary, g != 2) << g;
    // Pen positions keep growing across the runs.
    for (size_t g = 1; g < 5; ++g) EXPECT_GT(Shaped.Glyphs[g].X, Shaped.Glyphs[g - 1].X) << g;
}

TEST(TextLayout, AFontFileFallsBackAsTheDefaultFamily) {
    // What the file lacks comes from the face that the default family's request
    // ranks first among those that have it; the rest stays with the file.
    const std::string File = ResolvedFontFile("Liberation Sans");
    ASSERT_TRUE(IsFontFileName(File)) << File;
    const TShaped FromFile = Layout(File, u"ab☃cd");
    const TShaped Default = Layout("", u"☃");
    ASSERT_EQ(FromFile.Glyphs.size(), 5u);
    ASSERT_EQ(Default.Glyphs.size(), 1u);
    const auto* Primary = TFontLookup::Instance().Resolve(File, false, false).Primary.File;
    for (size_t g = 0; g < 5; ++g) EXPECT_EQ(FromFile.Glyphs[g].Face.File == Primary, g != 2) << g;
    EXPECT_TRUE(FromFile.Glyphs[2].Face == Default.Glyphs[0].Face);
}

TEST(TextLayout, LinesAndControlCharacters) {
    static const struct {
        std::u16string Text;
        std::vector<std::u16string> Lines;
    } Splits[] = {
        {u"", {u""}},
        {u"one", {u"one"}},
        {u"one\ntwo", {u"one", u"two"}},
        {u"one\r\ntwo\rthree", {u"one", u"two", u"three"}},
        {u"a\u2028b\u2029c\u0085d", {u"a", u"b", u"c", u"d"}},
        {u"end\n", {u"end", u""}},
        {u"\n\n", {u"", u"", u""}},
    };
    for (const auto& S : Splits) {
        EXPECT_EQ(SplitLines(S.Text), S.Lines) << Utf16ToUtf8(S.Text);
        size_t Longest = 0;
        for (const auto& L : S.Lines) Longest = std::max(Longest, L.size());
        EXPECT_EQ(LongestLineUnits(S.Text), Longest) << Utf16ToUtf8(S.Text);
    }

    EXPECT_EQ(TShapeCache::CleanLine(u"a\tb"), u"a    b");
    EXPECT_EQ(TShapeCache::CleanLine(u"a\x01\x1B\x7F\u0090b"), u"ab");
    EXPECT_EQ(TShapeCache::CleanLine(u"a\u200Db"), u"a\u200Db");  // format characters stay for shaping

    TLogFont Font;
    Font.lfFaceName = "Arial";
    Font.lfHeight = -44;
    EXPECT_EQ(MeasureText(Font,
                          u"a\x01\x02"
                          u"b"),
              MeasureText(Font, u"ab"));
    EXPECT_EQ(MeasureText(Font, u"a\tb"), MeasureText(Font, u"a    b"));
}

// The ink's left and right edges in rows [Top, Bottom) of an 8-bit bitmap.
struct TInk {
    int Left = -1, Right = -1;
};
TInk InkBetween(TBitmap& Bitmap, int Top, int Bottom) {
    TInk Ink;
    for (int y = Top; y < Bottom; ++y) {
        const uint8_t* Row = Bitmap.ScanLine(y);
        for (int x = 0; x < Bitmap.Width(); ++x)
            if (Row[x] > 64) {
                if (Ink.Left < 0 || x < Ink.Left) Ink.Left = x;
                Ink.Right = std::max(Ink.Right, x);
            }
    }
    return Ink;
}

TEST(TextLayout, SeveralLinesStackAtTheLineHeightAndAlign) {
    TLogFont Font;
    Font.lfFaceName = "Arial";
    Font.lfHeight = -40;
    const TSize One = MeasureText(Font, u"Wide line");
    const TSize Cell = MeasureText(Font, u"");
    const std::u16string Texts[] = {u"Wide line\nab", u"Wide line\nab\nWide line x"};
    const TAlignment Aligns[] = {taLeftJustify, taCenter, taRightJustify};
    for (const std::u16string& Text : Texts) {
        const std::vector<std::u16string> Lines = SplitLines(Text);
        const TSize Block = MeasureText(Font, Text);
        int32_t Widest = 0;
        for (const auto& L : Lines) Widest = std::max(Widest, MeasureText(Font, L).cx);
        EXPECT_EQ(Block.cx, Widest);
        const int32_t LineHeight = (Block.cy - Cell.cy) / int32_t(Lines.size() - 1);
        EXPECT_EQ(Block.cy, Cell.cy + LineHeight * int32_t(Lines.size() - 1));
        EXPECT_GE(LineHeight, One.cy);
        EXPECT_LE(LineHeight, One.cy * 13 / 10);

        for (TAlignment Align : Aligns) {
            TBitmap Bitmap(Block.cx + 40, Block.cy + 40, TPixelFormat::pf8bit);
            Bitmap.Palette() = GreyRamp();
            DrawText(Bitmap, 20, 20, Font, Text, clWhite, Align);
            // Each line's ink lies in its own band, placed by the alignment
            // within the block; the widest line fills it.
            for (size_t k = 0; k < Lines.size(); ++k) {
                const int Top = 20 + int(k) * LineHeight;
                const TInk Ink = InkBetween(Bitmap, Top, Top + Cell.cy);
                const TSize Size = MeasureText(Font, Lines[k]);
                const double Start = Align == taLeftJustify ? 0
                                     : Align == taCenter    ? (Block.cx - Size.cx) / 2.0
                                                            : Block.cx - Size.cx;
                ASSERT_GE(Ink.Left, 0) << k;
                EXPECT_NEAR(Ink.Left, 20 + Start, Size.cx * 0.1 + 3) << "line " << k << " align " << int(Align);
                EXPECT_NEAR(Ink.Right, 20 + Start + Size.cx, Size.cx * 0.1 + 3)
                    << "line " << k << " align " << int(Align);
            }
            EXPECT_EQ(InkBetween(Bitmap, 0, 20).Left, -1);
            EXPECT_EQ(InkBetween(Bitmap, 20 + Block.cy + 2, Bitmap.Height()).Left, -1);
        }
    }

    // One line draws the same bytes whatever the alignment.
    TBitmap Left(300, 80, TPixelFormat::pf8bit), Right(300, 80, TPixelFormat::pf8bit);
    Left.Palette() = Right.Palette() = GreyRamp();
    DrawText(Left, 10, 10, Font, u"Kalvero", clWhite, taLeftJustify);
    DrawText(Right, 10, 10, Font, u"Kalvero", clWhite, taRightJustify);
    for (int y = 0; y < 80; ++y)
        ASSERT_TRUE(std::equal(Left.ScanLine(y), Left.ScanLine(y) + 300, Right.ScanLine(y))) << y;
}

TEST(TextLayout, WarningsSayWhatCouldNotBeHonoured) {
    auto Warn = [](const std::string& Face, const std::u16string& Text) {
        TLogFont Font;
        Font.lfFaceName = Face;
        Font.lfHeight = -20;
        return TextWarnings(Font, Text);
    };
    using W = std::vector<std::string>;
    EXPECT_EQ(Warn("Arial", u"Kalvero"), W{});
    EXPECT_EQ(Warn("arial", u"Kalvero"), W{});
    EXPECT_EQ(Warn("DejaVu Sans", u"Hello שלום\nمرحبا\t!"), W{});
    EXPECT_EQ(Warn("", u"x"), W{});
    EXPECT_EQ(Warn("NoSuchFont", u"Kalvero"), W{"font \"NoSuchFont\" is not installed; using DejaVu Sans"});
    // U+0378 is unassigned and U+E800 private: no font here has either (Inter
    // has private glyphs from U+E000 on).
    EXPECT_EQ(Warn("Arial", u"a\u0378b\uE800\u0378"), W{"no installed font has U+0378 (\u0378), U+E800 (\uE800)"});
    std::u16string Many;
    for (char16_t C = 0xE800; C < 0xE80A; ++C) Many += C;
    const W Ten = Warn("Arial", Many);
    ASSERT_EQ(Ten.size(), 1u);
    EXPECT_NE(Ten[0].find("U+E807 (\uE807) and 2 more"), std::string::npos) << Ten[0];
    EXPECT_EQ(Warn("/nonexistent/font.ttf", u"x"),
              W{"font file \"/nonexistent/font.ttf\" cannot be opened; using DejaVu Sans"});
    EXPECT_EQ(Warn("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", u"x"), W{});
}

TEST(TextLayout, FontFilesDrawWithTheirOwnFace) {
    const std::string File = ResolvedFontFile("DejaVu Serif");
    ASSERT_TRUE(IsFontFileName(File)) << File;
    TLogFont ByFile, ByName;
    ByFile.lfFaceName = File;
    ByName.lfFaceName = "DejaVu Serif";
    ByFile.lfHeight = ByName.lfHeight = -40;
    EXPECT_EQ(MeasureText(ByFile, u"Kalvero"), MeasureText(ByName, u"Kalvero"));
    EXPECT_NO_THROW(CheckFontFile(File));
    EXPECT_THROW(CheckFontFile("/nonexistent/font.ttf"), EFileError);
    EXPECT_THROW(CheckFontFile(KALVERO_TEST_DATA), EFileError);                       // a folder
    EXPECT_THROW(CheckFontFile(KALVERO_TEST_DATA "/pictures/anim.gif"), EFileError);  // not a font
    // A FIFO named like a font is refused at once, never opened for reading.
    const std::string Fifo = ::testing::TempDir() + "kalvero_fifo_font.ttf";
    ::unlink(Fifo.c_str());
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    EXPECT_THROW(CheckFontFile(Fifo), EFileError);
    TLogFont ByFifo = ByName;
    ByFifo.lfFaceName = Fifo;
    const std::vector<std::string> Warned = TextWarnings(ByFifo, u"x");
    ASSERT_EQ(Warned.size(), 1u);
    EXPECT_NE(Warned[0].find("cannot be opened"), std::string::npos) << Warned[0];
    ::unlink(Fifo.c_str());
    for (const char* Name : {"a.TTF", "b.otf", "/x/c.ttc"}) EXPECT_TRUE(IsFontFileName(Name)) << Name;
    for (const char* Name : {"Arial", "ttf", "a.ttf.bak", ""}) EXPECT_FALSE(IsFontFileName(Name)) << Name;
}

}  // namespace
}  // namespace kalvero
