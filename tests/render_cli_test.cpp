// kalvero-render run as a program: documents and options in, image files and
// exit codes out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Sanitizers.h"
#include "TestSupport.h"
#include "WebpAvifDecode.h"
#include "core/ArtSettings.h"
#include "core/HeadlessArt.h"
#include "platform/codecs/Picture.h"
#include "platform/raster/Font.h"
#include "render/ArtLabel.h"

namespace fs = std::filesystem;
using namespace kalvero;

namespace {

class RenderCliTest : public TTempDirTest {
protected:
    using TRun = TCliRun;
    TRun Run(const std::string& Args, const std::string& Before = "") const { return RunCli(Args, Before); }

    // The text's extent for Args, as the cut warning of a 1 x 1 image tells it.
    TSize TextExtentOf(const std::string& Args) const {
        const TRun R = Run(Args + " --width 1 --height 1 -o extent.bmp");
        TSize Extent{-1, -1};
        EXPECT_EQ(
            std::sscanf(R.Err.c_str(), "kalvero-render: warning: the text is %d x %d but", &Extent.cx, &Extent.cy), 2)
            << R.Err;
        return Extent;
    }
};

std::unique_ptr<TRasterImage> Decode(const std::string& FileName) {
    std::unique_ptr<TGraphic> G = LoadGraphicFromFile(FileName);
    auto* Raster = dynamic_cast<TRasterImage*>(G.get());
    if (!Raster) return nullptr;
    G.release();
    return std::unique_ptr<TRasterImage>(Raster);
}

size_t Lines(const std::string& S) { return size_t(std::count(S.begin(), S.end(), '\n')); }

// Where an image differs from its background: the box around every pixel
// that does not equal the first one (a transparent image: every pixel that
// is not fully transparent). Empty when nothing differs.
TRect InkBox(const TRasterImage& Image, bool Transparent) {
    TRect Box = Rect(Image.Width(), Image.Height(), 0, 0);
    const uint8_t* Background = Image.ScanLine(0);
    for (int32_t Y = 0; Y < Image.Height(); ++Y)
        for (int32_t X = 0; X < Image.Width(); ++X) {
            const uint8_t* P = Image.ScanLine(Y) + X * 4;
            const bool Ink = Transparent ? P[3] != 0 : std::memcmp(P, Background, 3) != 0;
            if (!Ink) continue;
            Box.Left = std::min(Box.Left, X);
            Box.Top = std::min(Box.Top, Y);
            Box.Right = std::max(Box.Right, X + 1);
            Box.Bottom = std::max(Box.Bottom, Y + 1);
        }
    return Box;
}

// A document with every group on.
TArtSettings Styled() {
    TArtSettings S;
    S.Text = "Docs";
    S.Size = 40;
    S.Bold = true;
    S.Angle = 12;
    S.Blur = 3;
    SetShadowChecked(S, true);
    S.ShadowColor = 0x808000;
    S.OffsetX = -4;
    SetGradualChecked(S, true);
    S.GradualLayout = 4;
    return S;
}

}  // namespace

TEST_F(RenderCliTest, WritesEveryFormatFromADocument) {
    SaveArtDocument(PathOf("doc.art"), Styled());
    for (const char* Name : {"out.jpg", "out.JPEG", "out.gif", "out.bmp", "out.png"}) {
        SCOPED_TRACE(Name);
        const TRun R = Run("doc.art --width 592 --height 163 -o " + std::string(Name));
        ASSERT_EQ(R.Exit, 0) << R.Err;
        EXPECT_EQ(R.Err, "");
        const auto Image = Decode(PathOf(Name));
        ASSERT_TRUE(Image);
        EXPECT_EQ(Image->Width(), DefaultPreviewWidth);
        EXPECT_EQ(Image->Height(), DefaultPreviewHeight);
    }
    ASSERT_EQ(Run("--width 200 --height 50 -o small.png").Exit, 0);
    const auto Small = Decode(PathOf("small.png"));
    EXPECT_EQ(Small->Width(), 200);
    EXPECT_EQ(Small->Height(), 50);
}

// The pixels of a file the picture reader reads, as R, G, B, A bytes.
std::vector<uint8_t> RgbaOfFile(const std::string& FileName) {
    const auto Image = Decode(FileName);
    std::vector<uint8_t> Out;
    if (!Image) return Out;
    for (int32_t Y = 0; Y < Image->Height(); ++Y)
        for (int32_t X = 0; X < Image->Width(); ++X) {
            const uint8_t* P = Image->ScanLine(Y) + X * 4;  // B, G, R, A
            Out.insert(Out.end(), {P[2], P[1], P[0], P[3]});
        }
    return Out;
}

TEST_F(RenderCliTest, WebpAndAvifHoldThePngsPixels) {
    // Lossless WebP is the PNG of the same render pixel for pixel; AVIF comes
    // close to it; both keep the alpha of a transparent render.
    SaveArtDocument(PathOf("doc.art"), Styled());
    for (const std::string Look : {"doc.art", "doc.art --transparent --color ff0000"}) {
        SCOPED_TRACE(Look);
        for (const char* Output :
             {"-o r.png", "-o r.webp", "-o r.avif", "--format webp -o r.img", "--quality 80 -o lossy.webp"}) {
            const TRun R = Run(Look + " " + Output);
            ASSERT_EQ(R.Exit, 0) << Output << ": " << R.Err;
            EXPECT_EQ(R.Err, "");
        }
        const bool Transparent = Look.find("transparent") != std::string::npos;
        const std::vector<uint8_t> Png = RgbaOfFile(PathOf("r.png"));
        ASSERT_FALSE(Png.empty());
        const TDecodedImage Webp = DecodeWebp(ReadBytes("r.webp"));
        ASSERT_TRUE(Webp.Ok);
        EXPECT_TRUE(Webp.Lossless);
        EXPECT_EQ(Webp.Alpha, Transparent);
        EXPECT_TRUE(Webp.Rgba == Png);
        EXPECT_TRUE(ReadBytes("r.img") == ReadBytes("r.webp"));

        const TDecodedImage Lossy = DecodeWebp(ReadBytes("lossy.webp"));
        ASSERT_TRUE(Lossy.Ok);
        EXPECT_FALSE(Lossy.Lossless);
        // Its alpha stays lossless; its colour is 4:2:0, which blurs the edges.
        EXPECT_EQ(LargestDifference(Lossy.Rgba, Png, 256), 0);
        EXPECT_LE(LargestDifference(Lossy.Rgba, Png, 32), 80);

        const TDecodedImage Avif = DecodeAvif(ReadBytes("r.avif"));
        ASSERT_TRUE(Avif.Ok);
        EXPECT_EQ(Avif.Alpha, Transparent);
        EXPECT_EQ(Avif.Yuv, AVIF_PIXEL_FORMAT_YUV444);
        EXPECT_LE(LargestDifference(Avif.Rgba, Png, 32), 24);
    }
    // Standard output takes the same bytes as a file.
    const TRun Out = Run("doc.art --format avif -o -");
    ASSERT_EQ(Out.Exit, 0) << Out.Err;
    ASSERT_EQ(Run("doc.art -o same.avif").Exit, 0);
    EXPECT_TRUE(Out.Out == ReadBytes("same.avif"));
}

TEST_F(RenderCliTest, RendersADocumentAsTheWindowShowsIt) {
    // The document loaded into a start-up window, then options on top; the
    // switches act before the values, whatever their order on the line.
    SaveArtDocument(PathOf("doc.art"), Styled());
    ASSERT_EQ(
        Run("doc.art --no-gradient --text Opts --shadow-alpha 100 --noise 9 --width 592 --height 163 -o cli.bmp").Exit,
        0);

    TArtSettings S =
        ApplyDocument(StartupSettings(ScreenFontFamilies()), ReadArtDocument(PathOf("doc.art")), ScreenFontFamilies());
    SetGradualChecked(S, false);
    S.Text = "Opts";
    S.ShadowAlpha = 100;
    S.Noise = 9;
    THeadlessArt Window(DefaultPreviewWidth, DefaultPreviewHeight);
    Window.Apply(S);
    Window.Export(PathOf("window.bmp"), TExportFormat::efBmp);
    EXPECT_TRUE(ReadBytes("cli.bmp") == ReadBytes("window.bmp"));
    // Not an empty picture: the dark text is there.
    const auto Image = Decode(PathOf("cli.bmp"));
    int Black = 0;
    for (int32_t Y = 0; Y < Image->Height(); ++Y)
        for (int32_t X = 0; X < Image->Width(); ++X) {
            const uint8_t* P = Image->ScanLine(Y) + X * 4;
            Black += std::max({P[0], P[1], P[2]}) < 40;
        }
    EXPECT_GT(Black, 50);
}

TEST_F(RenderCliTest, OptionsOutsideTheControlsRangesAreRefused) {
    const char* kBad[] = {
        "--alpha 101",         "--blur -1",      "--angle -361",    "--angle 360.5",      "--noise 256",
        "--spray x",           "--size 0",       "--size 1001",     "--shadow-blur 101",  "--shadow-alpha -1",
        "--offset-x 21",       "--offset-y -21", "--color reddish", "--background 12345", "--gradient diagonal",
        "--texture-mode wrap", "--width 0",      "--bogus",         "--no-size",          "--alpha",
        "a.art b.art",         "--padding -1",   "--padding 1001",  "--padding 2.5",      "--font ''",
    };
    for (const char* Args : kBad) {
        SCOPED_TRACE(Args);
        const TRun R = Run(std::string(Args) + " -o x.png");
        EXPECT_EQ(R.Exit, 2);
        EXPECT_EQ(Lines(R.Err), 1u) << R.Err;
        EXPECT_FALSE(fs::exists(PathOf("x.png")));
    }
    for (const char* Args : {"--quality 0 -o x.webp", "--quality 101 -o x.avif", "--quality 9x --format webp -o -"}) {
        SCOPED_TRACE(Args);
        const TRun R = Run(Args);
        EXPECT_EQ(R.Exit, 2);
        EXPECT_TRUE(R.Err.starts_with("kalvero-render: --quality: expected a whole number from 1 to 100")) << R.Err;
        EXPECT_EQ(R.Out, "");
        EXPECT_FALSE(fs::exists(PathOf("x.webp")) || fs::exists(PathOf("x.avif")));
    }
    EXPECT_EQ(Run("--text x").Exit, 2);   // no output
    EXPECT_EQ(Run("-o x.tiff").Exit, 2);  // unknown format
    // The limits themselves are accepted.
    EXPECT_EQ(Run("--angle -360 --offset-x -20 --noise 255 --size 1000 --padding 1000 -o ok.bmp").Exit, 0);
    EXPECT_EQ(Run("--help").Exit, 0);
}

// --size reaches past the window's 200 pt to 1000 pt; a text whose work
// bitmap would pass its bound is refused at 1000 pt as at 200 pt: one line,
// exit 2 (no retry draws it), no file.
TEST_F(RenderCliTest, LargeSizesRenderUntilTheTextIsTooLarge) {
    ASSERT_EQ(Run("--size 1000 --text W -o big.png").Exit, 0);
    EXPECT_GT(Decode(PathOf("big.png"))->Height(), 1333);  // the em alone: 1000 pt at 96 dpi
    for (const auto& [Size, Letters] : {std::pair{"200", 400}, std::pair{"1000", 20}}) {
        SCOPED_TRACE(Size);
        const TRun R =
            Run(std::string("--size ") + Size + " --text " + std::string(size_t(Letters), 'W') + " -o x.png");
        EXPECT_EQ(R.Exit, 2);
        EXPECT_EQ(R.Err, "kalvero-render: Text too large to render\n");
        EXPECT_FALSE(fs::exists(PathOf("x.png")));
    }
    // A document saved at a large size renders at that size again.
    ASSERT_EQ(Run("--size 500 --text W --save-art big.art -o direct.png").Exit, 0);
    ASSERT_EQ(Run("big.art -o again.png").Exit, 0);
    EXPECT_TRUE(ReadBytes("direct.png") == ReadBytes("again.png"));
}

// A scale that would pass the image's limits is bad usage: one line that
// says how large, exit 2 and no file.
TEST_F(RenderCliTest, AScaleTooLargeForTheImageIsRefused) {
    const struct {
        const char* Args;
        const char* Start;
        const char* End;
    } kCases[] = {
        {"--size 90 --text 'A line that is far too wide at eight times' --scale 8",
         "kalvero-render: at a scale of 8 the image would be ",
         " pixels, more than 16384 on a side; nothing written\n"},
        {"--size 300 --text Wonderful --scale 8", "kalvero-render: at a scale of 8 the text would be ",
         " pixels, more than can be drawn (about 29 million pixels); nothing written\n"},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Args);
        const TRun R = Run(std::string(C.Args) + " -o x.png");
        EXPECT_EQ(R.Exit, 2);
        EXPECT_TRUE(R.Err.starts_with(C.Start)) << R.Err;
        EXPECT_TRUE(R.Err.ends_with(C.End)) << R.Err;
        EXPECT_FALSE(fs::exists(PathOf("x.png")));
    }
    const TRun Fixed = Run("--width 4000 --scale 4.5 -o x.png");
    EXPECT_EQ(Fixed.Exit, 2);
    EXPECT_EQ(Fixed.Err, "kalvero-render: --scale 4.5: the image would be 18000 pixels wide, more than 16384\n");
    ASSERT_EQ(Run("--text Hi --scale 2 --width 100 --height 40 -o two.png").Exit, 0);
    EXPECT_EQ(Decode(PathOf("two.png"))->Width(), 200);
}

// "transparent" as the background is --transparent in every format.
TEST_F(RenderCliTest, ATransparentBackgroundIsNoBackground) {
    for (const char* Format : {"png", "gif", "webp", "jpg"}) {
        SCOPED_TRACE(Format);
        const std::string A = std::string("a.") + Format, B = std::string("b.") + Format;
        ASSERT_EQ(Run("--text Hi --shadow --background transparent -o " + A).Exit, 0);
        ASSERT_EQ(Run("--text Hi --shadow --transparent -o " + B).Exit, 0);
        EXPECT_TRUE(ReadBytes(A) == ReadBytes(B));
    }
}

TEST_F(RenderCliTest, FailuresOfFilesExitWithOne) {
    WriteBytes("broken.png", "\x89PNG\r\n\x1a\n not really");
    SaveArtDocument(PathOf("doc.art"), TArtSettings{});
    const char* kBad[] = {
        "missing.art -o x.png",
        "--texture missing.png -o x.png",
        "--texture broken.png -o x.png",
        "doc.art -o no/such/dir/x.png",
    };
    for (const char* Args : kBad) {
        SCOPED_TRACE(Args);
        const TRun R = Run(Args);
        EXPECT_EQ(R.Exit, 1);
        EXPECT_EQ(Lines(R.Err), 1u) << R.Err;
    }
    EXPECT_FALSE(fs::exists(PathOf("x.png")));
}

TEST_F(RenderCliTest, ARenderNeverReplacesWhatItReadsOrWhatItMayNot) {
    ASSERT_EQ(Run("--text T -o t.png").Exit, 0);
    const std::string Texture = ReadBytes("t.png");
    SaveArtDocument(PathOf("doc.art"), TArtSettings{});
    const std::string Document = ReadBytes("doc.art");
    const struct {
        const char* Args;
        const char* Told;
    } kRefused[] = {
        {"--texture t.png -o t.png", "-o t.png would overwrite the texture t.png"},
        {"--texture t.png -o ./t.png", "-o ./t.png would overwrite the texture t.png"},
        {"doc.art --format png -o doc.art", "-o doc.art would overwrite the document doc.art"},
        {"--texture t.png --save-art t.png", "--save-art t.png would overwrite the texture t.png"},
        {"--save-art x.png -o x.png", "-o x.png and --save-art x.png name one file"},
    };
    for (const auto& C : kRefused) {
        SCOPED_TRACE(C.Args);
        const TRun R = Run(C.Args);
        EXPECT_EQ(R.Exit, 2);
        EXPECT_EQ(R.Err, std::string("kalvero-render: ") + C.Told + "; nothing written\n");
        EXPECT_EQ(ReadBytes("t.png"), Texture);
        EXPECT_EQ(ReadBytes("doc.art"), Document);
        EXPECT_FALSE(fs::exists(PathOf("x.png")));
    }
    // A document may take the options it was run with.
    EXPECT_EQ(Run("doc.art --bold --save-art doc.art -o bold.png").Exit, 0);

    // A file its owner may not write is not replaced.
    fs::permissions(PathOf("t.png"), fs::perms(0444));
    const TRun ReadOnly = Run("--text Other -o t.png");
    EXPECT_EQ(ReadOnly.Exit, 1);
    EXPECT_EQ(ReadOnly.Err, "kalvero-render: Unable to write to t.png: the file is read-only; it is not replaced\n");
    EXPECT_EQ(ReadBytes("t.png"), Texture);

    // Standard output by its name adds to what a shell appended to.
    WriteBytes("log.bin", "before\n");
    const std::string Exe = "'" KALVERO_RENDER_EXE "'";
    for (const char* Name : {"/dev/stdout", "/dev/fd/1"}) {
        SCOPED_TRACE(Name);
        const std::string Command = "cd '" + Dir.string() + "' && " + Exe + " --text T --format png -o " + Name +
                                    " >>log.bin && echo after >>log.bin";
        ASSERT_EQ(std::system(Command.c_str()), 0);
        EXPECT_EQ(ReadBytes("log.bin"), "before\n" + Texture + "after\n");
        WriteBytes("log.bin", "before\n");
    }
}

TEST_F(RenderCliTest, TransparentOutputs) {
    ASSERT_EQ(Run("--transparent -o t.gif").Exit, 0);
    ASSERT_EQ(Run("-o o.gif").Exit, 0);
    const std::string Extension("\x21\xF9\x04\x01\x00\x00", 6);
    EXPECT_NE(ReadBytes("t.gif").find(Extension), std::string::npos);
    EXPECT_EQ(ReadBytes("o.gif").find(Extension), std::string::npos);

    // JPEG and BMP show the panel colour behind the text.
    ASSERT_EQ(Run("--transparent --background 00ff00 -o t.bmp").Exit, 0);
    EXPECT_EQ(Decode(PathOf("t.bmp"))->ScanLine(0)[0], 0xF0);  // clBtnFace's blue

    // A PNG carries the coverage as alpha and the text colour without fringe.
    ASSERT_EQ(Run("--transparent --color ff0000 --size 60 -o t.png").Exit, 0);
    const auto Png = Decode(PathOf("t.png"));
    ASSERT_TRUE(Png);
    int Opaque = 0, Partial = 0, WorstPartial = 0;
    for (int32_t Y = 0; Y < Png->Height(); ++Y)
        for (int32_t X = 0; X < Png->Width(); ++X) {
            const uint8_t* P = Png->ScanLine(Y) + X * 4;  // B, G, R, A
            if (P[3] >= 253) ++Opaque;
            if (P[3] < 32) continue;
            ++Partial;
            const int Off = std::max({std::abs(P[2] - 255), int(P[1]), int(P[0])});
            WorstPartial = std::max(WorstPartial, Off);
        }
    EXPECT_GT(Opaque, 100);
    EXPECT_GT(Partial, Opaque);
    EXPECT_LE(WorstPartial, 2);
    EXPECT_EQ(Png->ScanLine(0)[3], 0);
    EXPECT_EQ(Png->ScanLine(Png->Height() - 1)[3], 0);
}

TEST_F(RenderCliTest, BatchRendersOneImagePerLine) {
    fs::create_directory(PathOf("out"));
    // Line 4 would make a file name too long for a folder: it is shortened.
    WriteBytes("names.txt", "Ann\r\n../evil\nTab\there\n" + std::string(300, 'x') + "\nBob\nF\nG\nH\nI\nJ\n");
    const TRun R = Run("--text-file names.txt -o 'out/{n}-{text}.gif'");
    EXPECT_EQ(R.Exit, 0);
    std::vector<std::string> Files;
    for (const auto& Entry : fs::directory_iterator(PathOf("out"))) Files.push_back(Entry.path().filename());
    std::sort(Files.begin(), Files.end());
    ASSERT_EQ(Files.size(), 10u);
    const std::string Long = Files[3];
    Files.erase(Files.begin() + 3);
    const std::vector<std::string> Expected = {"01-Ann.gif", "02-_evil.gif", "03-Tabhere.gif", "05-Bob.gif", "06-F.gif",
                                               "07-G.gif",   "08-H.gif",     "09-I.gif",       "10-J.gif"};
    EXPECT_EQ(Files, Expected);
    EXPECT_EQ(Long.size(), 255u);
    EXPECT_EQ(Long.rfind("04-" + std::string(239, 'x') + "~", 0), 0u) << Long;
    EXPECT_NE(R.Err.find("10 of 10"), std::string::npos) << R.Err;
    EXPECT_EQ(Lines(R.Err), 11u) << R.Err;  // ten progress lines, the summary
    EXPECT_TRUE(R.Err.ends_with("kalvero-render: 10 of 10 lines written, 0 cut, 0 skipped\n")) << R.Err;

    const TRun Quiet = Run("--quiet --text-file names.txt -o 'out/{n}.bmp'");
    EXPECT_EQ(Quiet.Exit, 0);
    EXPECT_EQ(Quiet.Err, "");
    EXPECT_TRUE(fs::exists(PathOf("out/04.bmp")));
    // Several images cannot share one name.
    EXPECT_EQ(Run("--text-file names.txt -o same.png").Exit, 2);
}

TEST_F(RenderCliTest, ABatchWhoseLinesShareAFileWritesNothing) {
    // Every name is worked out first: separators, dots and empty lines made
    // safe, "..", doubled slashes and links resolved as the file system does.
    for (const char* Folder : {"d1", "d2", "out", "x", "sub"}) fs::create_directories(PathOf(Folder));
    auto Entries = [&] {
        return std::distance(fs::recursive_directory_iterator(Dir), fs::recursive_directory_iterator());
    };
    WriteBytes("out/3.png", "old");
    fs::create_symlink("3.png", PathOf("out/latest.png"));
    WriteBytes("tex.bmp", "old");
    std::string Twelve, Dup;
    std::vector<std::string> TwelveTold;
    for (int I = 0; I < 12; ++I) {
        Twelve += std::to_string(I) + "\n" + std::to_string(I) + "\n";
        if (I < 10)
            TwelveTold.push_back("lines " + std::to_string(2 * I + 1) + " and " + std::to_string(2 * I + 2) +
                                 " both write " + std::to_string(I) + ".gif");
    }
    TwelveTold.push_back("and 2 more like these");
    for (int I = 0; I < 40; ++I) Dup += "dup\n";
    const struct {
        const char* Name;
        std::string Text;
        std::string Args;
        std::vector<std::string> Told;
    } kCases[] = {
        {"separators", "a/b\na\\b\na_b\nc\n", "-o '{text}.png'", {"lines 1, 2 and 3 all write a_b.png"}},
        {"dots; an empty line writes nothing",
         "..\n.\n\nok\n",
         "-o 'x/{text}.png'",
         {"lines 1 and 2 both write x/_.png"}},
        {"twice the same line", "x\ny\nx\n", "-o 'sub/{text}.png'", {"lines 1 and 3 both write sub/x.png"}},
        {"many lines", Dup, "-o '{text}.png'", {"lines 1, 2, 3, 4, 5 and 35 more all write dup.png"}},
        {"dot dot in the pattern",
         "a\na\n",
         "-o 'd{n}/../{text}.png'",
         {"lines 1 and 2 both write a.png (named d1/../a.png and d2/../a.png)"}},
        {"a link",
         "latest\n3\n",
         "-o 'out/{text}.png'",
         {"lines 1 and 2 both write out/3.png (named out/latest.png and out/3.png)"}},
        {"an input",
         "tex\nother\n",
         "--texture tex.bmp -o '{text}.bmp'",
         {"line 1 would overwrite the texture tex.bmp"}},
        {"the first ten told", Twelve, "-o '{text}.gif'", TwelveTold},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Name);
        WriteBytes("lines.txt", C.Text);
        const auto Before = Entries();
        const TRun R = Run("--text-file lines.txt " + C.Args);
        EXPECT_EQ(R.Exit, 2);
        std::string Err;
        for (const std::string& Line : C.Told) Err += "kalvero-render: " + Line + "\n";
        Err += "kalvero-render: no image written";
        if (C.Args.find("{n}") == std::string::npos) Err += "; add {n} to the pattern";
        EXPECT_EQ(R.Err, Err + "\n");
        EXPECT_EQ(Entries(), Before);
        EXPECT_EQ(ReadBytes("out/3.png"), "old");
    }

    // Devices take one image after another: two lines may both write one.
    WriteBytes("lines.txt", "a\nb\n");
    fs::create_symlink("/dev/null", PathOf("out/a.png"));
    fs::create_symlink("/dev/null", PathOf("out/b.png"));
    EXPECT_EQ(Run("--quiet --text-file lines.txt -o 'out/{text}.png'").Exit, 0);
}

TEST_F(RenderCliTest, ABatchStopsAtAFullDisk) {
    // A link to /dev/full makes one line's file meet a full device; the images
    // are small (flushed at the close) or large (refused inside the encoder).
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    WriteBytes("lines.txt", "one\ntwo\nthree\nfour\nfive\n");
    const std::string Large = " --width 300 --height 300 --noise 200";
    const struct {
        const char* Ext;
        std::string Options;
        int FullLine;
    } kCases[] = {
        {".png", "", 3},  {".png", Large, 3},  {".gif", Large, 3},  {".jpg", Large, 3}, {".bmp", Large, 3},
        {".webp", "", 3}, {".webp", Large, 3}, {".avif", Large, 3}, {".png", "", 5},  // the last line: nothing left to
                                                                                      // stop
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Ext + C.Options + " line " + std::to_string(C.FullLine));
        fs::remove_all(PathOf("out"));
        fs::create_directories(PathOf("out"));
        const std::string Full = std::to_string(C.FullLine) + C.Ext;
        fs::create_symlink("/dev/full", PathOf("out/" + Full));
        const TRun R = Run("--text-file lines.txt" + C.Options + " -o 'out/{n}" + C.Ext + "'");
        EXPECT_EQ(R.Exit, 1);
        std::string Err;
        for (int I = 1; I < C.FullLine; ++I)
            Err += "kalvero-render: " + std::to_string(I) + " of 5: out/" + std::to_string(I) + C.Ext + "\n";
        Err += "kalvero-render: line " + std::to_string(C.FullLine) + ": Unable to write to out/" + Full +
               ": No space left on device\n";
        if (C.FullLine < 5) Err += "kalvero-render: stopped at line 3 of 5; 3 lines not written\n";
        Err +=
            "kalvero-render: " + std::to_string(C.FullLine - 1) + " of 5 lines written, 0 cut, 0 skipped, 1 failed\n";
        EXPECT_EQ(R.Err, Err);
        for (int I = 1; I <= 5; ++I) {
            if (I != C.FullLine) {
                EXPECT_EQ(fs::exists(PathOf("out/" + std::to_string(I) + C.Ext)), I < C.FullLine) << I;
            }
        }
    }
}

TEST_F(RenderCliTest, TheImageFitsTheTextWithPaddingOnEverySide) {
    // The image is the text's extent plus the padding twice; the padding is
    // background only, and the ink reaches close to it, whatever the effects
    // add to the extent.
    const struct {
        const char* Name;
        std::string Args;
        int32_t Padding;
        const char* Output;
    } kCases[] = {
        {"default padding", "", 8, "fit.bmp"},
        {"no padding", "--padding 0", 0, "fit.bmp"},
        {"wide padding", "--padding 40 --size 12", 40, "fit.bmp"},
        {"shadow up and left", "--shadow --offset-x -20 --offset-y -15 --shadow-blur 0", 8, "fit.bmp"},
        {"blurred shadow down", "--shadow --offset-y 20 --padding 3", 3, "fit.bmp"},
        {"rotated", "--angle 30 --padding 5", 5, "fit.bmp"},
        {"rotated back", "--angle -150", 8, "fit.bmp"},
        {"italic", "--italic --text fff --size 60", 8, "fit.bmp"},
        {"transparent", "--transparent --shadow --offset-x -6 --angle 10", 8, "fit.png"},
        {"on a colour", "--background 00ff00 --color ff0000 --outline", 8, "fit.jpg"},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Name);
        const TSize Text = TextExtentOf(C.Args);
        const TRun R = Run(C.Args + " -o " + C.Output);
        ASSERT_EQ(R.Exit, 0) << R.Err;
        EXPECT_EQ(R.Err, "");
        const auto Image = Decode(PathOf(C.Output));
        ASSERT_TRUE(Image);
        EXPECT_EQ(Image->Width(), Text.cx + 2 * C.Padding);
        EXPECT_EQ(Image->Height(), Text.cy + 2 * C.Padding);
        if (std::string(C.Output).ends_with(".jpg")) continue;  // the size is all a lossy file shows
        const TRect Ink = InkBox(*Image, C.Args.starts_with("--transparent"));
        ASSERT_GT(Ink.Width(), 0);
        EXPECT_GE(Ink.Left, C.Padding);
        EXPECT_GE(Ink.Top, C.Padding);
        EXPECT_LE(Ink.Right, Image->Width() - C.Padding);
        EXPECT_LE(Ink.Bottom, Image->Height() - C.Padding);
        // The extent holds the font's whole cell (ascent and descent) around
        // the ink, so a little room inside is expected, never a second border.
        const int32_t Slack = Text.cy / 3;
        EXPECT_LE(Ink.Left - C.Padding, Slack);
        EXPECT_LE(Ink.Top - C.Padding, Slack);
        EXPECT_LE(Image->Width() - C.Padding - Ink.Right, Slack);
        EXPECT_LE(Image->Height() - C.Padding - Ink.Bottom, Slack);
    }
}

TEST_F(RenderCliTest, AnEmptyTextFileSaysSo) {
    std::ofstream(PathOf("empty.txt")).close();
    const TRun R = Run("--text-file empty.txt -o '{n}.png'");
    EXPECT_EQ(R.Exit, 0);
    EXPECT_EQ(R.Err, "kalvero-render: warning: empty.txt has no lines; no image written\n");
}

TEST_F(RenderCliTest, SeveralLinesStackAndAlign) {
    // "ab" under a wide line: its ink sits left, in the middle or right of the
    // block; the block is two lines high and the padding stays clear.
    const struct {
        const char* Align;
        double Where;  // 0 left, 0.5 centre, 1 right
    } kCases[] = {{"left", 0}, {"center", 0.5}, {"right", 1}};
    const TSize One = TextExtentOf("--text 'Wide line here'");
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Align);
        const TRun R = Run("--text \"$(printf 'Wide line here\\nab')\" --align " + std::string(C.Align) +
                           " --padding 4 -o lines.bmp");
        ASSERT_EQ(R.Exit, 0) << R.Err;
        const auto Image = Decode(PathOf("lines.bmp"));
        ASSERT_TRUE(Image);
        EXPECT_EQ(Image->Width(), One.cx + 8);
        EXPECT_GT(Image->Height(), 2 * One.cy);
        EXPECT_LT(Image->Height(), 2 * One.cy + One.cy / 2 + 8);
        // The second line's band: below the first line's cell.
        int32_t Left = Image->Width(), Right = 0;
        const uint8_t* Background = Image->ScanLine(0);
        for (int32_t Y = 4 + One.cy + 2; Y < Image->Height() - 4; ++Y)
            for (int32_t X = 0; X < Image->Width(); ++X)
                if (std::memcmp(Image->ScanLine(Y) + X * 4, Background, 3) != 0) {
                    Left = std::min(Left, X);
                    Right = std::max(Right, X + 1);
                }
        ASSERT_LT(Left, Right);
        const double Free = One.cx - (Right - Left);
        EXPECT_NEAR(Left - 4, Free * C.Where, 4 + One.cx * 0.02);
    }
}

TEST_F(RenderCliTest, AGivenSizeIsKeptAndACutTextIsReported) {
    const TSize Big = TextExtentOf("--size 80");
    ASSERT_GT(Big.cx, 200);
    const struct {
        const char* Name;
        const char* Args;
        TSize Image;  // -1: fits the text plus the default padding
        bool Cut;
    } kCases[] = {
        {"too small", "--size 80 --width 200 --height 50", {200, 50}, true},
        {"too low", "--size 80 --width 2000 --height 50", {2000, 50}, true},
        {"roomy", "--size 80 --width 2000 --height 500", {2000, 500}, false},
        {"one pixel", "--size 80 --width 1 --height 1", {1, 1}, true},
        {"width only", "--size 80 --width 100", {100, -1}, true},
        {"height only", "--size 80 --height 300", {-1, 300}, false},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Name);
        const TRun R = Run(std::string(C.Args) + " -o given.bmp");
        ASSERT_EQ(R.Exit, 0) << R.Err;
        const auto Image = Decode(PathOf("given.bmp"));
        ASSERT_TRUE(Image);
        const TSize Size{C.Image.cx < 0 ? Big.cx + 16 : C.Image.cx, C.Image.cy < 0 ? Big.cy + 16 : C.Image.cy};
        EXPECT_EQ(Image->Width(), Size.cx);
        EXPECT_EQ(Image->Height(), Size.cy);
        const std::string Warning = "kalvero-render: warning: the text is " + std::to_string(Big.cx) + " x " +
                                    std::to_string(Big.cy) + " but the image is " + std::to_string(Size.cx) + " x " +
                                    std::to_string(Size.cy) + "; it is cut\n";
        EXPECT_EQ(R.Err, C.Cut ? Warning : "");
    }
    // The extent the warning tells is the one a fitted image is made of.
    ASSERT_EQ(Run("--size 80 --padding 0 -o tight.bmp").Exit, 0);
    const auto Tight = Decode(PathOf("tight.bmp"));
    EXPECT_EQ(Tight->Width(), Big.cx);
    EXPECT_EQ(Tight->Height(), Big.cy);
    // With only the width given the text stays centred across it.
    ASSERT_EQ(Run("--width 900 -o centred.bmp").Exit, 0);
    const auto Centred = Decode(PathOf("centred.bmp"));
    const TRect Ink = InkBox(*Centred, false);
    EXPECT_LE(std::abs(Ink.Left - (900 - Ink.Right)), 6);
}

TEST_F(RenderCliTest, ABatchFitsEveryImageToItsLine) {
    // Each image as if its line were rendered alone, growing and shrinking.
    WriteBytes("names.txt", "i\nWWWWWW\ni\n");
    const struct {
        std::string Options;
        std::string Ext;
    } kCases[] = {{"--shadow", ".bmp"}, {"--transparent --angle 20", ".png"}};
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Options);
        const TRun R = Run("--quiet --text-file names.txt " + C.Options + " -o '{n}" + C.Ext + "'");
        ASSERT_EQ(R.Exit, 0) << R.Err;
        const struct {
            const char* Text;
            std::vector<std::string> Images;
        } kLines[] = {{"i", {"1", "3"}}, {"WWWWWW", {"2"}}};
        for (const auto& L : kLines) {
            ASSERT_EQ(Run(std::string("--text ") + L.Text + " " + C.Options + " -o single" + C.Ext).Exit, 0);
            for (const std::string& N : L.Images)
                EXPECT_TRUE(ReadBytes(N + C.Ext) == ReadBytes("single" + C.Ext)) << "line " << N;
        }
        EXPECT_LT(Decode(PathOf("1" + C.Ext))->Width(), Decode(PathOf("2" + C.Ext))->Width());
    }
}

TEST_F(RenderCliTest, ListsTheFontFamilies) {
    const TRun R = Run("--list-fonts");
    EXPECT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(R.Err, "");
    std::vector<std::string> Families;
    std::istringstream In(R.Out);
    for (std::string Line; std::getline(In, Line);) Families.push_back(Line);
    EXPECT_EQ(Families, ScreenFontFamilies());
    for (const char* Family : {"Arial", "DejaVu Sans"})
        EXPECT_NE(std::find(Families.begin(), Families.end(), Family), Families.end()) << Family;
    EXPECT_EQ(FileCount(), 0u);
}

TEST_F(RenderCliTest, PresetsListAndApplyOverTheDocumentUnderTheOptions) {
    const TRun List = Run("--list-presets");
    EXPECT_EQ(List.Exit, 0) << List.Err;
    EXPECT_EQ(List.Out, "neon\nchrome\ngold\nfire\nice\ncomic\nretro\nstamp\nembossed\noutlined\ncandy\nblock\n");
    // The preset's look with the document's text; an option over both.
    TArtSettings Doc;
    Doc.Text = "Docs";
    Doc.Size = 40;
    SaveArtDocument(PathOf("doc.art"), Doc);
    ASSERT_EQ(Run("doc.art --preset gold --stroke 5 --save-art gold.art").Exit, 0);
    const TArtDocument Gold = ReadArtDocument(PathOf("gold.art"));
    EXPECT_EQ(Gold.Text, "Docs");
    EXPECT_EQ(Gold.Size, 40);
    EXPECT_EQ(Gold.Extra.StrokeWidth, 5);
    EXPECT_GT(Gold.Extra.BevelSize, 0);
    const TRun Bad = Run("--preset golden -o x.png");
    EXPECT_EQ(Bad.Exit, 2);
    EXPECT_NE(Bad.Err.find("no preset named \"golden\""), std::string::npos) << Bad.Err;
    EXPECT_NE(Bad.Err.find("neon, chrome"), std::string::npos) << Bad.Err;
}

TEST_F(RenderCliTest, FontFiles) {
    // A font file draws as the family it holds.
    const std::string File = ResolvedFontFile("Liberation Serif");
    ASSERT_TRUE(IsFontFileName(File)) << File;
    const TRun R = Run("--font '" + File + "' --size 40 -o file.bmp");
    ASSERT_EQ(R.Exit, 0);
    EXPECT_EQ(R.Err, "");
    ASSERT_EQ(Run("--font 'Liberation Serif' --size 40 -o family.bmp").Exit, 0);
    EXPECT_TRUE(ReadBytes("file.bmp") == ReadBytes("family.bmp"));

    // One that cannot be read is refused before anything is drawn.
    WriteBytes("broken.OTF", "OTTO not really");
    WriteBytes("lines.txt", "one\ntwo\n");
    const char* kBad[] = {
        "--font missing.ttf -o x.png",
        "--font broken.OTF -o x.png",
        "--font missing.ttc --text-file lines.txt -o '{n}x.png'",
    };
    for (const char* Args : kBad) {
        SCOPED_TRACE(Args);
        const TRun Bad = Run(Args);
        EXPECT_EQ(Bad.Exit, 1);
        EXPECT_EQ(Lines(Bad.Err), 1u) << Bad.Err;
        EXPECT_TRUE(Bad.Err.starts_with("kalvero-render: ")) << Bad.Err;
    }
    EXPECT_FALSE(fs::exists(PathOf("x.png")));
    EXPECT_FALSE(fs::exists(PathOf("1x.png")));
}

TEST_F(RenderCliTest, AFontFileNeedsNoFontConfiguration) {
    // A font file that has every character of the text draws without reading
    // the system's font configuration: an unreadable one changes nothing. A
    // family is looked up through it, and then fontconfig reports the damage.
    const std::string File = ResolvedFontFile("Liberation Serif");
    ASSERT_TRUE(IsFontFileName(File)) << File;
    WriteBytes("broken.conf", "<fontconfig><dir>");
    const std::string Broken = "FONTCONFIG_FILE='" + PathOf("broken.conf") + "' ";
    const TRun R = Run("--font '" + File + "' --text Serif -o without.bmp", Broken);
    ASSERT_EQ(R.Exit, 0);
    EXPECT_EQ(R.Err, "");
    ASSERT_EQ(Run("--font '" + File + "' --text Serif -o with.bmp").Exit, 0);
    EXPECT_TRUE(ReadBytes("without.bmp") == ReadBytes("with.bmp"));
    EXPECT_NE(Run("--font 'Liberation Serif' --text Serif -o family.bmp", Broken).Err, "");
}

TEST_F(RenderCliTest, FontWarningsGoToStandardErrorAndTheImageIsWritten) {
    const std::string Missing = "font \"NoSuchFont\" is not installed; using DejaVu Sans";
    TRun R = Run("--font NoSuchFont -o w.png");
    EXPECT_EQ(R.Exit, 0);
    EXPECT_EQ(R.Err, "kalvero-render: warning: " + Missing + "\n");
    EXPECT_TRUE(fs::exists(PathOf("w.png")));

    R = Run("--font Arial --text 'Arial is at hand' -o a.png");
    EXPECT_EQ(R.Exit, 0);
    EXPECT_EQ(R.Err, "");

    // fontconfig's stand-in for Impact is the URW dingbats: the default family
    // draws the letters instead, and the warning names it.
    R = Run("--font Impact --text 'Hello World' -o impact.bmp");
    EXPECT_EQ(R.Exit, 0);
    EXPECT_EQ(R.Err, "kalvero-render: warning: font \"Impact\" is not installed; using Liberation Sans\n");
    ASSERT_EQ(Run("--font Arial --text 'Hello World' -o arial.bmp").Exit, 0);
    EXPECT_TRUE(ReadBytes("impact.bmp") == ReadBytes("arial.bmp"));

    // A batch tells a warning once, at the first line that gives it; --quiet
    // keeps warnings.
    WriteBytes("lines.txt", "one\ntwo\nthree\n");
    R = Run("--quiet --font NoSuchFont --text-file lines.txt -o '{n}.png'");
    EXPECT_EQ(R.Exit, 0);
    EXPECT_EQ(R.Err, "kalvero-render: line 1: warning: " + Missing + "\n");
    EXPECT_TRUE(fs::exists(PathOf("3.png")));
}

TEST_F(RenderCliTest, AFileThatIsNoDocumentIsRefusedAndAPictureIsFoundBesideItsDocument) {
    WriteBytes("picture.art", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    TRun R = Run("picture.art -o x.png");
    EXPECT_EQ(R.Exit, 1);
    EXPECT_EQ(R.Err, "kalvero-render: picture.art: not a Kalvero document\n");
    EXPECT_FALSE(fs::exists(PathOf("x.png")));

    // The document names its picture relative to its own folder, not to the
    // working directory.
    fs::create_directory(PathOf("docs"));
    fs::copy_file(std::string(KALVERO_TEST_DATA) + "/pictures/rgb.bmp", PathOf("docs/wood.bmp"));
    WriteBytes("docs/tex.art", "[text]\r\nText=Wood\r\n[texture]\r\nTexture=1\r\nImage=wood.bmp\r\nStyle=1\r\n");
    R = Run("docs/tex.art -o beside.png");
    ASSERT_EQ(R.Exit, 0) << R.Err;
    ASSERT_EQ(Run("--text Wood --texture docs/wood.bmp --texture-mode tile -o direct.png").Exit, 0);
    EXPECT_EQ(ReadBytes("beside.png"), ReadBytes("direct.png"));
}

// A render that cannot get its memory says so with the size of the image,
// for one image and for each line of a batch; the program goes on to the
// next line. The address space is capped below one 16384 x 16384 canvas.
TEST_F(RenderCliTest, RunningOutOfMemoryTellsTheImageSize) {
    if (KALVERO_ADDRESS_SANITIZER)
        GTEST_SKIP() << "AddressSanitizer's operator new aborts instead of throwing std::bad_alloc";
    const std::string Capped = "ulimit -v 600000 && ";
    const std::string Oom = "out of memory while rendering 16384 × 16384\n";
    WriteBytes("lines.txt", "one\ntwo\n");
    const struct {
        const char* Args;
        std::string Err;
    } Cases[] = {
        {"--width 16384 --height 16384 -o big.png", "kalvero-render: " + Oom},
        {"--width 16384 --height 16384 --transparent -o big.png", "kalvero-render: " + Oom},
        {"--width 16384 --height 16384 --shadow --blur 20 -o big.gif", "kalvero-render: " + Oom},
        {"--quiet --text-file lines.txt --width 16384 --height 16384 -o '{n}.jpg'",
         "kalvero-render: line 1: " + Oom + "kalvero-render: line 2: " + Oom},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Args);
        const TRun R = Run(C.Args, Capped);
        EXPECT_EQ(R.Exit, 1);
        EXPECT_EQ(R.Err, C.Err);
    }
    EXPECT_EQ(FileCount(), 1u) << "only lines.txt";
}

TEST_F(RenderCliTest, LayerEffectsDrawAndKeepTheirBytesThroughADocument) {
    // Each effect draws on top of what it needs; its --no- form given after
    // it gives back the plain image.
    const struct {
        const char* Base;
        const char* Effect;
        const char* Off;
    } kCases[] = {
        {"", "--stroke 4 --stroke-color red", "--no-stroke"},
        {"", "--glow 6", "--no-glow"},
        {"--shadow", "--shadow-radius 5", "--no-shadow-radius"},
        {"", "--letter-spacing 3", "--letter-spacing 0"},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Effect);
        const std::string Base = std::string("--text Kalvero ") + C.Base;
        ASSERT_EQ(Run(Base + " -o plain.bmp").Exit, 0);
        ASSERT_EQ(Run(Base + " " + C.Effect + " -o effect.bmp").Exit, 0);
        ASSERT_EQ(Run(Base + " " + C.Effect + " " + C.Off + " -o off.bmp").Exit, 0);
        EXPECT_FALSE(ReadBytes("effect.bmp") == ReadBytes("plain.bmp"));
        EXPECT_TRUE(ReadBytes("off.bmp") == ReadBytes("plain.bmp"));
    }

    // Saved with the image and rendered again from the document: the same bytes.
    const TRun Saved =
        Run("--stroke 3 --stroke-position center --glow 5 --glow-color navy --glow-alpha 50 --shadow "
            "--shadow-radius 4 --letter-spacing 2 --save-art fx.art -o direct.png");
    ASSERT_EQ(Saved.Exit, 0) << Saved.Err;
    ASSERT_EQ(Run("fx.art -o again.png").Exit, 0);
    EXPECT_TRUE(ReadBytes("direct.png") == ReadBytes("again.png"));
    EXPECT_NE(ReadBytes("fx.art").find("[extra]"), std::string::npos);

    const TRun Bad = Run("--stroke 51 -o x.png");
    EXPECT_EQ(Bad.Exit, 2);
    EXPECT_EQ(Lines(Bad.Err), 1u) << Bad.Err;
    EXPECT_FALSE(fs::exists(PathOf("x.png")));
}
