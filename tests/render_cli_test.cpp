// kalvero-render run as a program: documents and options in, image files and
// exit codes out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "editor/core/ArtSettings.h"
#include "editor/core/HeadlessArt.h"
#include "platform/Picture.h"
#include "render/ArtLabel.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using namespace kalvero;

namespace {

struct TRun {
    int Exit = -1;
    std::string Err;
};

class RenderCliTest : public TTempDirTest {
protected:

    // Runs kalvero-render with Args (already quoted for the shell) in Dir.
    TRun Run(const std::string& Args) const {
        const std::string Err = PathOf("stderr.txt");
        const std::string Command =
            "cd '" + Dir.string() + "' && '" KALVERO_RENDER_EXE "' " + Args + " >/dev/null 2>'" + Err + "'";
        const int Status = std::system(Command.c_str());
        TRun R;
        R.Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
        R.Err = ReadBytes("stderr.txt");
        fs::remove(Err);
        return R;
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
        const TRun R = Run("doc.art -o " + std::string(Name));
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

TEST_F(RenderCliTest, RendersADocumentAsTheWindowShowsIt) {
    // The document loaded into a start-up window, then options on top; the
    // switches act before the values, whatever their order on the line.
    SaveArtDocument(PathOf("doc.art"), Styled());
    ASSERT_EQ(Run("doc.art --no-gradient --text Opts --shadow-alpha 100 --noise 9 -o cli.bmp").Exit, 0);

    TArtSettings S = ApplyDocument(StartupSettings(ScreenFontFamilies()), ReadArtDocument(PathOf("doc.art")),
                                   ScreenFontFamilies());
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
        "--alpha 101",      "--blur -1",        "--angle -361",      "--angle 360.5",  "--noise 256",
        "--spray x",        "--size 0",         "--size 201",        "--shadow-blur 101", "--shadow-alpha -1",
        "--offset-x 21",    "--offset-y -21",   "--color red",       "--background 12345", "--gradient diagonal",
        "--texture-mode wrap", "--width 0",     "--bogus",           "--no-size",      "--alpha",
        "a.art b.art",
    };
    for (const char* Args : kBad) {
        SCOPED_TRACE(Args);
        const TRun R = Run(std::string(Args) + " -o x.png");
        EXPECT_EQ(R.Exit, 2);
        EXPECT_EQ(Lines(R.Err), 1u) << R.Err;
        EXPECT_FALSE(fs::exists(PathOf("x.png")));
    }
    EXPECT_EQ(Run("--text x").Exit, 2);           // no output
    EXPECT_EQ(Run("-o x.tiff").Exit, 2);          // unknown format
    // The limits themselves are accepted.
    EXPECT_EQ(Run("--angle -360 --offset-x -20 --noise 255 --size 200 -o ok.bmp").Exit, 0);
    EXPECT_EQ(Run("--help").Exit, 0);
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
    // Line 4 makes a file name too long for the file system: it fails alone.
    WriteBytes("names.txt", "Ann\r\n../evil\nTab\there\n" + std::string(300, 'x') + "\nBob\nF\nG\nH\nI\nJ\n");
    const TRun R = Run("--text-file names.txt -o 'out/{n}-{text}.gif'");
    EXPECT_EQ(R.Exit, 1);
    std::vector<std::string> Files;
    for (const auto& Entry : fs::directory_iterator(PathOf("out"))) Files.push_back(Entry.path().filename());
    std::sort(Files.begin(), Files.end());
    const std::vector<std::string> Expected = {"01-Ann.gif", "02-_evil.gif", "03-Tabhere.gif", "05-Bob.gif",
                                               "06-F.gif",   "07-G.gif",     "08-H.gif",       "09-I.gif",
                                               "10-J.gif"};
    EXPECT_EQ(Files, Expected);
    EXPECT_NE(R.Err.find("line 4: "), std::string::npos) << R.Err;
    EXPECT_NE(R.Err.find("10 of 10"), std::string::npos) << R.Err;
    EXPECT_EQ(Lines(R.Err), 10u) << R.Err;  // nine progress lines, one failure

    const TRun Quiet = Run("--quiet --text-file names.txt -o 'out/{n}.bmp'");
    EXPECT_EQ(Quiet.Exit, 0);
    EXPECT_EQ(Quiet.Err, "");
    EXPECT_TRUE(fs::exists(PathOf("out/04.bmp")));
    // Several images cannot share one name.
    EXPECT_EQ(Run("--text-file names.txt -o same.png").Exit, 2);
}
