// .art documents: the bytes a save writes, what a load leaves in the controls,
// and saves that fail.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestSupport.h"
#include "core/ArtSettings.h"
#include "platform/base/Exceptions.h"
#include "platform/io/IniFile.h"

namespace fs = std::filesystem;
using namespace kalvero;

namespace {

const std::vector<std::string> kFonts = {"Arial", "DejaVu Sans", "Liberation Sans"};

class ArtDocumentTest : public TTempDirTest {
protected:
    // Loads Bytes as a document into a window holding Current.
    TArtSettings Load(const std::string& Bytes, const TArtSettings& Current = {}) const {
        WriteBytes("load.art", Bytes);
        return ApplyDocument(Current, ReadArtDocument(PathOf("load.art")), kFonts);
    }
};

std::string Crlf(const std::string& Lines) {
    std::string Out;
    for (char C : Lines) {
        if (C == '\n') Out += '\r';
        Out += C;
    }
    return Out;
}

const std::string kStartupDocument = Crlf(
    "[text]\nText=Kalvero\n"
    "[font]\nFont=Arial\nSize=33\nBold=0\nItalic=0\nOutline=0\nStrikeOut=0\nUnderline=0\nHorzMirror=0\nVertMirror=0\n"
    "[texture]\nTexture=0\nImage=\nStyle=1\n"
    "[color]\nTextColor=0\nBackgroundColor=16777215\nTransparent=0\n"
    "[gradual]\nGradual=0\nStartColor=-16777201\nEndColor=-16777201\nLayout=0\n"
    "[shadow]\nShadow=0\nShadowColor=-16777201\nShadowBlur=80\nShadowAlpha=70\nOffsetX=2\nOffsetY=2\n"
    "[effect]\nBlur=0\nAlpha=100\nAngle=0\nNoise=0\nSpray=0\n");

// Every value away from its start-up value.
TArtSettings Busy() {
    TArtSettings S;
    S.Text = "Grüße, ☃";
    S.FontName = "DejaVu Sans";
    S.Size = 120;
    S.Bold = S.Italic = S.StrikeOut = S.Underline = S.VertMirror = S.HorzMirror = S.Outline = true;
    S.Blur = 7;
    S.Alpha = 55;
    S.Angle = -360;
    S.Noise = 255;
    S.Spray = 3;
    SetTextureChecked(S, true);
    S.TextureFile = "/tmp/some.folder/tex.png";
    S.TextureStyle = -1;
    S.TextColor = 0x0000FF;
    SetTransparentChecked(S, true);
    SetGradualChecked(S, true);
    S.StartColor = 0x123456;
    S.GradualLayout = 5;
    SetShadowChecked(S, true);
    S.ShadowColor = 0x00FF00;
    S.ShadowBlur = 0;
    S.ShadowAlpha = 100;
    S.OffsetX = -20;
    S.OffsetY = 20;
    return S;
}

}  // namespace

TEST_F(ArtDocumentTest, StartupDocumentIsWrittenByteForByte) {
    EXPECT_EQ(ArtDocumentText(TArtSettings{}), kStartupDocument);
    // Saving onto an existing document replaces it, foreign entries included.
    WriteBytes("doc.art", "[text]\r\nText=old\r\n[other]\r\nKey=1\r\n");
    SaveArtDocument(PathOf("doc.art"), TArtSettings{});
    EXPECT_EQ(ReadBytes("doc.art"), kStartupDocument);
}

TEST_F(ArtDocumentTest, SaveLoadSaveKeepsTheBytes) {
    for (const TArtSettings& S : {TArtSettings{}, Busy()}) {
        SaveArtDocument(PathOf("a.art"), S);
        const TArtSettings Loaded = ApplyDocument(TArtSettings{}, ReadArtDocument(PathOf("a.art")), kFonts);
        SaveArtDocument(PathOf("b.art"), Loaded);
        EXPECT_EQ(ReadBytes("a.art"), ReadBytes("b.art"));
    }
}

TEST_F(ArtDocumentTest, MissingOrEmptyDocumentGivesTheDefaultsAndKeepsTheEffectValues) {
    const TArtSettings Current = Busy();
    WriteBytes("empty.art", "");
    for (const std::string Name : {"empty.art", "missing.art"}) {
        SCOPED_TRACE(Name);
        const TArtSettings S = ApplyDocument(Current, ReadArtDocument(PathOf(Name)), kFonts);
        EXPECT_EQ(S.Text, "Kalvero");
        EXPECT_EQ(S.FontName, "Arial");
        EXPECT_EQ(S.Size, 33);
        EXPECT_FALSE(S.Bold || S.Italic || S.StrikeOut || S.Underline || S.VertMirror || S.HorzMirror || S.Outline);
        EXPECT_FALSE(S.Texture);
        EXPECT_EQ(S.TextureFile, "");
        EXPECT_EQ(S.TextureStyle, 1);
        EXPECT_EQ(S.TextColor, clBlack);
        EXPECT_EQ(S.BackgroundColor, clWhite);
        EXPECT_FALSE(S.Transparent);
        EXPECT_FALSE(S.Gradual);
        EXPECT_EQ(S.StartColor, clWhite);
        EXPECT_EQ(S.EndColor, clBlack);
        EXPECT_EQ(S.GradualLayout, 0);
        EXPECT_FALSE(S.Shadow);
        EXPECT_EQ(S.ShadowColor, clBlack);
        EXPECT_EQ(S.ShadowBlur, 80);
        EXPECT_EQ(S.ShadowAlpha, 70);
        EXPECT_EQ(S.OffsetX, 2);
        EXPECT_EQ(S.OffsetY, 2);
        // Not in the document: kept.
        EXPECT_EQ(S.Blur, Current.Blur);
        EXPECT_EQ(S.Alpha, Current.Alpha);
        EXPECT_EQ(S.Angle, Current.Angle);
        EXPECT_EQ(S.Noise, Current.Noise);
        EXPECT_EQ(S.Spray, Current.Spray);
    }
}

TEST_F(ArtDocumentTest, AFileWithNoDocumentSectionIsRefused) {
    const struct {
        const char* Name;
        std::string Bytes;
    } kRefused[] = {
        {"a picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01", 20)},
        {"random bytes", std::string("\xF3\x07[\x9C\0\x81]\x1B\xFE\xFF\n=\xC0", 14)},
        {"other sections", "[Settings]\nWindow=1\n[text2]\nText=x\n"},
        {"keys outside any section", "Text=Kalvero\nSize=40\n"},
        {"UTF-16 without its mark", std::string("[\0t\0e\0x\0t\0]\0\n\0", 14)},
    };
    for (const auto& C : kRefused) {
        SCOPED_TRACE(C.Name);
        WriteBytes("other.art", C.Bytes);
        try {
            ReadArtDocument(PathOf("other.art"));
            ADD_FAILURE() << "read as a document";
        } catch (const EFileError& Error) {
            EXPECT_EQ(Error.what(), PathOf("other.art") + ": not a Kalvero document");
        }
    }

    // Still documents: nothing but blanks and comments, one known section in
    // any case, and UTF-16 with its mark in either byte order.
    EXPECT_EQ(Load(" \r\n; a comment\n\n").Text, "Kalvero");
    EXPECT_EQ(Load("[Other]\nx=1\n[SHADOW]\nOffsetX=5\n").OffsetX, 5);
    const std::u16string Units = u"[text]\r\nText=Gr\u00FC\u00DFe \u2603\r\n[font]\r\nSize=40\r\n";
    std::string Little = "\xFF\xFE", Big = "\xFE\xFF";
    for (const char16_t U : Units) {
        Little += char(U & 0xFF), Little += char(U >> 8);
        Big += char(U >> 8), Big += char(U & 0xFF);
    }
    for (const std::string& Bytes : {Little, Big}) {
        const TArtSettings S = Load(Bytes);
        EXPECT_EQ(S.Text, "Gr\u00FC\u00DFe \u2603");
        EXPECT_EQ(S.Size, 40);
    }
}

TEST_F(ArtDocumentTest, ARelativePictureIsLookedUpBesideTheDocumentFirst) {
    fs::create_directories(PathOf("docs/folder.bmp"));
    WriteBytes("docs/tex.bmp", "beside");
    WriteBytes("up.bmp", "above");
    const struct {
        const char* Image;
        std::string Read;
    } kCases[] = {
        {"tex.bmp", PathOf("docs/tex.bmp")},
        {"../up.bmp", PathOf("docs/../up.bmp")},
        {"gone.bmp", "gone.bmp"},          // nothing beside: from the working directory, as before
        {"folder.bmp", "folder.bmp"},      // a folder beside is not the picture
        {"/abs/tex.bmp", "/abs/tex.bmp"},  // absolute: as written
        {"", ""},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Image);
        WriteBytes("docs/doc.art", std::string("[texture]\nTexture=1\nImage=") + C.Image + "\n");
        EXPECT_EQ(ReadArtDocument(PathOf("docs/doc.art")).Image, C.Read);
        EXPECT_EQ(ApplyDocument(TArtSettings{}, ReadArtDocument(PathOf("docs/doc.art")), kFonts).TextureFile, C.Read);
    }
}

TEST_F(ArtDocumentTest, ValuesAreBroughtIntoTheControls) {
    const struct {
        const char* Entry;
        int32_t TArtSettings::*Field;
        int32_t Expected;
    } kCases[] = {
        {"[font]\nSize=500", &TArtSettings::Size, 200},
        {"[font]\nSize=0", &TArtSettings::Size, 1},
        {"[font]\nSize=0x20", &TArtSettings::Size, 32},
        {"[font]\nSize=abc", &TArtSettings::Size, 33},
        {"[font]\nSize=4294967296", &TArtSettings::Size, 33},
        {"[shadow]\nOffsetX=25", &TArtSettings::OffsetX, 20},
        {"[shadow]\nOffsetY=-99", &TArtSettings::OffsetY, -20},
        {"[shadow]\nShadowAlpha=101", &TArtSettings::ShadowAlpha, 100},
        {"[gradual]\nLayout=9", &TArtSettings::GradualLayout, -1},
        {"[gradual]\nLayout=5", &TArtSettings::GradualLayout, 5},
        {"[texture]\nStyle=7", &TArtSettings::TextureStyle, -1},
        {"[texture]\nStyle=-1", &TArtSettings::TextureStyle, -1},
        {"[EFFECT]\nangle=-999", &TArtSettings::Angle, -360},
        {"[effect]\nNoise=300\nSpray=$10", &TArtSettings::Noise, 255},
        {"[effect]\nSpray=$10", &TArtSettings::Spray, 16},
        {"[effect]\nBlur=x", &TArtSettings::Blur, 9},  // malformed: kept
    };
    TArtSettings Current;
    Current.Blur = 9;
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Entry);
        EXPECT_EQ(Load(C.Entry, Current).*C.Field, C.Expected);
    }
    EXPECT_TRUE(Load("[font]\nBold=2").Bold);
    EXPECT_FALSE(Load("[font]\nBold=true").Bold);
    // The font list's spelling is selected; a face the list lacks selects nothing.
    EXPECT_EQ(Load("[font]\nFont=dejavu sans").FontName, "DejaVu Sans");
    EXPECT_EQ(Load("[font]\nFont=No Such Face").FontName, "");
    EXPECT_EQ(Load("[text]\nText=\"  quoted  \"").Text, "  quoted  ");
    EXPECT_EQ(Load("[text]\nText=  blanks  ").Text, "blanks");
}

// The start-up document with its [text] entries replaced.
std::string WithTextEntries(const std::string& Entries) {
    std::string Doc = kStartupDocument;
    const std::string Old = "Text=Kalvero\r\n";
    return Doc.replace(Doc.find(Old), Old.size(), Crlf(Entries));
}

TEST_F(ArtDocumentTest, TextsOfSeveralLinesKeepTheFirstLineInTextAndTheWholeInLines) {
    const struct {
        const char* Name;
        std::string Text;
        std::string Entries;  // what [text] holds
        std::string Read;     // what the document reads as
    } kCases[] = {
        {"two lines", "Kalvero\nLogo", "Text=Kalvero\nLines=\"Kalvero\\nLogo\"\n", "Kalvero\nLogo"},
        {"three lines, an empty one and backslashes", "C:\\new\n\n\\\\n",
         "Text=C:\\new\nLines=\"C:\\\\new\\n\\n\\\\\\\\n\"\n", "C:\\new\n\n\\\\n"},
        {"blanks and quotes at the ends", "  \"a\"  \nb ", "Text=  \"a\"  \nLines=\"  \"a\"  \\nb \"\n",
         "  \"a\"  \nb "},
        {"CR LF and CR saved as LF", "a\r\nb\rc", "Text=a\nLines=\"a\\nb\\nc\"\n", "a\nb\nc"},
        {"U+2028 is a break and stays", "a\u2028b", "Text=a\nLines=\"a\u2028b\"\n", "a\u2028b"},
        // One line: "Text" alone, byte for byte as before, whatever it holds.
        {"one line with backslashes", "C:\\n \\\\", "Text=C:\\n \\\\\n", "C:\\n \\\\"},
        {"one line with a tab", "a\tb", "Text=a\tb\n", "a\tb"},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Name);
        TArtSettings S;
        S.Text = C.Text;
        const std::string Bytes = ArtDocumentText(S);
        EXPECT_EQ(Bytes, WithTextEntries(C.Entries));
        EXPECT_EQ(Load(Bytes).Text, C.Read);
        // A reader that knows only "Text" finds the first line there.
        const std::string FirstLine = C.Read.substr(0, std::min(C.Read.find('\n'), C.Read.find("\u2028")));
        EXPECT_EQ(TIniFile::FromBytes("old.art", Bytes).ReadString("text", "Text", ""),
                  TIniFile::UnquoteValue(FirstLine));
        // Saving what was loaded gives the same bytes.
        EXPECT_EQ(ArtDocumentText(Load(Bytes)), Bytes);
    }
}

TEST_F(ArtDocumentTest, LinesCountOnlyWhileTheirFirstLineIsTheText) {
    const struct {
        const char* Entries;
        const char* Read;
    } kCases[] = {
        {"Text=Old\nLines=\"Old\\nSecond\"", "Old\nSecond"},
        {"Text=Changed\nLines=\"Old\\nSecond\"", "Changed"},  // "Lines" left stale
        {"Lines=\"Old\\nSecond\"", "Old\nSecond"},            // no "Text": the whole is the text
        {"Text=x\nLines=\"x\"", "x"},                         // no break
        {"TEXT=x\nlines=x\\ny", "x\ny"},                      // any case, unquoted
        // Escapes it does not know and a backslash at the end stay as they are.
        {"Text=a\nLines=\"a\\nb\\q\\\"", "a\nb\\q\\"},
        {"Text=a\nLines=\"a\\r\\tb\\\\\"", "a\r\tb\\"},
        {"Text=\nLines=\"\\n\\\\\"", "\n\\"},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Entries);
        EXPECT_EQ(Load(std::string("[text]\n") + C.Entries).Text, C.Read);
    }
}

TEST_F(ArtDocumentTest, GroupSwitchesKeepTheirColourMemory) {
    // A document saved with Shadow off holds the window colour; loading it into
    // a window whose shadow is on switches it off, and on again shows the
    // colour the window had before.
    TArtSettings Window;
    SetShadowChecked(Window, true);
    Window.ShadowColor = 0x0000FF;
    const TArtSettings Saved;  // shadow off
    TArtSettings S = Load(ArtDocumentText(Saved), Window);
    EXPECT_FALSE(S.Shadow);
    EXPECT_EQ(S.ShadowColor, clBtnFace);
    SetShadowChecked(S, true);
    EXPECT_EQ(S.ShadowColor, 0x0000FF);

    // A group the document switches on shows the document's colours.
    S = Load("[gradual]\nGradual=1\nStartColor=255\nEndColor=65280");
    EXPECT_TRUE(S.Gradual);
    EXPECT_EQ(S.StartColor, 0x0000FF);
    EXPECT_EQ(S.EndColor, 0x00FF00);
    SetGradualChecked(S, false);
    SetGradualChecked(S, true);
    EXPECT_EQ(S.EndColor, 0x00FF00);

    // Transparency: on stores the document's background and shows the window
    // colour; a load that switches it off keeps the document's background.
    S = Load("[color]\nBackgroundColor=255\nTransparent=1");
    EXPECT_EQ(S.BackgroundColor, clBtnFace);
    SetTransparentChecked(S, false);
    EXPECT_EQ(S.BackgroundColor, 0x0000FF);
    TArtSettings Transparent;
    Transparent.BackgroundColor = 0x00FF00;
    SetTransparentChecked(Transparent, true);
    EXPECT_EQ(Load("[color]\nBackgroundColor=255\nTransparent=0", Transparent).BackgroundColor, 0x0000FF);

    // Texture on with a picture path that no longer exists keeps the path.
    S = Load("[texture]\nTexture=1\nImage=/no/such/picture.png\nStyle=2");
    EXPECT_TRUE(S.Texture);
    EXPECT_EQ(S.TextureFile, "/no/such/picture.png");
    EXPECT_EQ(S.TextureStyle, 2);
}

TEST_F(ArtDocumentTest, FailedSaveRaisesAndKeepsTheOldDocument) {
    const std::string Missing = PathOf("no/such/dir/doc.art");
    try {
        SaveArtDocument(Missing, TArtSettings{});
        FAIL() << "no error";
    } catch (const EFileError& Error) {
        EXPECT_STREQ(Error.what(), ("Unable to write to " + Missing + ": No such file or directory").c_str());
    }

    // The disk refuses more bytes in the middle of the save.
    SaveArtDocument(PathOf("doc.art"), TArtSettings{});
    TArtSettings Big;
    Big.Text = std::string(100000, 'y');
    rlimit Saved{};
    getrlimit(RLIMIT_FSIZE, &Saved);
    auto* OldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit Small = Saved;
    Small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &Small);
    EXPECT_THROW(SaveArtDocument(PathOf("doc.art"), Big), EFileError);
    setrlimit(RLIMIT_FSIZE, &Saved);
    signal(SIGXFSZ, OldHandler);
    EXPECT_EQ(ReadBytes("doc.art"), kStartupDocument);
    EXPECT_EQ(FileCount(), 1u);
}

TEST_F(ArtDocumentTest, LayerEffectsHaveASectionOfTheirOwnOnlyWhenOneIsSet) {
    // Any value away from its start-up value writes [extra], with all eight,
    // after the sections that older readers know.
    TArtSettings S;
    S.Extra = {4, 0x0000FF, 2, 20, 0x00FFFF, 40, 30, -7};
    const std::string Bytes = ArtDocumentText(S);
    EXPECT_EQ(Bytes,
              kStartupDocument + Crlf("[extra]\nStrokeWidth=4\nStrokeColor=255\nStrokePosition=2\nGlowRadius=20\n"
                                      "GlowColor=65535\nGlowAlpha=40\nShadowRadius=30\nLetterSpacing=-7\n"));
    EXPECT_EQ(Load(Bytes), S);
    EXPECT_EQ(ArtDocumentText(Load(Bytes)), Bytes);
    TArtSettings ColourOnly;
    ColourOnly.Extra.GlowColor = clRed;
    EXPECT_EQ(Load(ArtDocumentText(ColourOnly)).Extra.GlowColor, clRed);

    // A document without the section has every layer effect off, whatever
    // the window held; one with nothing else is still a document.
    EXPECT_EQ(Load(kStartupDocument, S).Extra, TArtExtraSettings{});
    EXPECT_EQ(Load("[text]\nText=Old\n", S).Extra, TArtExtraSettings{});
    EXPECT_EQ(Load("[extra]\nStrokeWidth=3\n").Extra.StrokeWidth, 3);
}

TEST_F(ArtDocumentTest, LaterLayerEffectsAreWrittenOnlyWhereTheyAreSet) {
    // The first eight as they always were, and of the later ones only those
    // away from their start-up values, after them.
    TArtSettings S;
    S.Extra.InnerShadowRadius = 9;
    S.Extra.InnerShadowOffsetY = -4;
    const std::string Bytes = ArtDocumentText(S);
    EXPECT_EQ(Bytes, kStartupDocument + Crlf("[extra]\nStrokeWidth=0\nStrokeColor=0\nStrokePosition=0\nGlowRadius=0\n"
                                             "GlowColor=65535\nGlowAlpha=75\nShadowRadius=0\nLetterSpacing=0\n"
                                             "InnerShadowRadius=9\nInnerShadowOffsetY=-4\n"));
    EXPECT_EQ(Load(Bytes), S);
    TArtSettings Stroked;
    Stroked.Extra.StrokeWidth = 2;
    EXPECT_EQ(ArtDocumentText(Stroked).find("InnerShadow"), std::string::npos);
}

// A colour keeps its entry; its alpha is written beside the layer effects
// only when it is not opaque, and so is a size in pixels beside the points.
TEST_F(ArtDocumentTest, AlphasAndASizeInPixelsAreWrittenOnlyWhenSet) {
    TArtSettings S;
    S.TextColor = RGB(0x20, 0x40, 0xC0);
    S.Extra.TextColorAlpha = 128;
    S.Extra.GlowColorAlpha = 0;
    const std::string Bytes = ArtDocumentText(S);
    const std::string Layers =
        "[extra]\nStrokeWidth=0\nStrokeColor=0\nStrokePosition=0\nGlowRadius=0\nGlowColor=65535\n"
        "GlowAlpha=75\nShadowRadius=0\nLetterSpacing=0\n";
    std::string Classic = kStartupDocument;
    Classic.replace(Classic.find("TextColor=0"), 11, "TextColor=12599328");
    EXPECT_EQ(Bytes, Classic + Crlf(Layers + "TextColorAlpha=128\nGlowColorAlpha=0\n"));
    EXPECT_EQ(Load(Bytes), S);
    // Opaque again, the document is what it was before alphas existed.
    S.Extra.TextColorAlpha = S.Extra.GlowColorAlpha = 255;
    EXPECT_EQ(ArtDocumentText(S), Classic);
    S.Extra.SizePx = 50;
    S.Size = 38;
    const std::string Sized = ArtDocumentText(S);
    EXPECT_NE(Sized.find("Size=38\r\n"), std::string::npos);
    EXPECT_EQ(Sized.substr(Sized.find("[extra]")), Crlf(Layers + "SizePx=50\n"));
    EXPECT_EQ(Load(Sized), S);
    // An alpha out of its range is brought into it; what is no number is opaque.
    EXPECT_EQ(Load("[extra]\nBackgroundColorAlpha=300\nStrokeColorAlpha=-5\nShadowColorAlpha=half\n").Extra,
              (TArtExtraSettings{.BackgroundColorAlpha = 255, .StrokeColorAlpha = 0}));
}

TEST_F(ArtDocumentTest, LayerEffectValuesAreBroughtIntoTheControls) {
    using X = TArtExtraSettings;
    const struct {
        const char* Entry;
        int32_t X::*Field;
        int32_t Expected;
    } kCases[] = {
        {"StrokeWidth=51", &X::StrokeWidth, 50},
        {"StrokeWidth=-1", &X::StrokeWidth, 0},
        {"StrokeWidth=abc", &X::StrokeWidth, 0},  // malformed: the start-up value
        {"StrokePosition=1", &X::StrokePosition, 1},
        {"StrokePosition=3", &X::StrokePosition, 0},  // no such position: outside
        {"StrokePosition=-1", &X::StrokePosition, 0},
        {"GlowRadius=101", &X::GlowRadius, 100},
        {"GlowAlpha=-5", &X::GlowAlpha, 0},
        {"GlowAlpha=", &X::GlowAlpha, 75},
        {"ShadowRadius=4294967296", &X::ShadowRadius, 100},  // a number past 32 bits: clamped
        {"ShadowRadius=1000", &X::ShadowRadius, 100},
        {"LetterSpacing=-1001", &X::LetterSpacing, -1000},
        {"letterspacing=$10", &X::LetterSpacing, 16},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Entry);
        EXPECT_EQ(Load(std::string("[EXTRA]\n") + C.Entry).Extra.*C.Field, C.Expected);
    }
    EXPECT_EQ(Load("[extra]\nStrokeColor=-16777201").Extra.StrokeColor, clBtnFace);
}

TEST_F(ArtDocumentTest, LayerEffectNumbersOfAnySizeAreClampedAndOnlyNoNumberIsTheDefault) {
    using X = TArtExtraSettings;
    const struct {
        const char* Entry;
        int32_t X::*Field;
        int32_t Expected;
    } kCases[] = {
        {"StrokeWidth=999999999999", &X::StrokeWidth, 50},
        {"StrokeWidth=+8", &X::StrokeWidth, 8},
        {"StrokeWidth=\"+8\"", &X::StrokeWidth, 8},
        {"GlowRadius=0x1FFFFFFFF", &X::GlowRadius, 100},
        {"GlowAlpha=$FFFFFFFF", &X::GlowAlpha, 0},  // 32 bits: -1
        {"LetterSpacing=-99999999999999999999", &X::LetterSpacing, -1000},
        {"LetterSpacing=+0012", &X::LetterSpacing, 12},
        {"StrokePosition=+2", &X::StrokePosition, 2},
        {"StrokePosition=99999999999", &X::StrokePosition, 0},  // no such position: outside
        {"StrokeColor=+255", &X::StrokeColor, 255},
        // No number: the start-up value.
        {"StrokeWidth=++8", &X::StrokeWidth, 0},
        {"StrokeWidth=+-8", &X::StrokeWidth, 0},
        {"StrokeWidth=+", &X::StrokeWidth, 0},
        {"GlowAlpha=8x", &X::GlowAlpha, 75},
        {"GlowAlpha=-$10", &X::GlowAlpha, 75},
        {"GlowAlpha=0x", &X::GlowAlpha, 75},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Entry);
        EXPECT_EQ(Load(std::string("[extra]\n") + C.Entry).Extra.*C.Field, C.Expected);
    }
    // The classic sections keep their rule: past 32 bits is no number.
    EXPECT_EQ(Load("[font]\nSize=+40").Size, 33);
    EXPECT_EQ(Load("[shadow]\nOffsetX=99999999999").OffsetX, 2);
}

TEST_F(ArtDocumentTest, TheWholeTextIsReadFromLinesAloneAndSavedWithItsFirstLine) {
    TArtDocument Expected;
    Expected.Text = "First\nSecond";
    WriteBytes("lines.art", "[text]\r\nLines=\"First\\nSecond\"\r\n");
    EXPECT_TRUE(ReadArtDocument(PathOf("lines.art")) == Expected);
    const TArtSettings S = Load("[text]\nLines=\"First\\nSecond\"\n");
    EXPECT_TRUE(ArtDocumentText(S).starts_with(Crlf("[text]\nText=First\nLines=\"First\\nSecond\"\n[font]")));
    EXPECT_EQ(Load("[text]\nLines=one line").Text, "one line");
}
