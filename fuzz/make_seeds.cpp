// Writes the seed corpora of the fuzz targets: small valid files made by the
// project's own writers, plus the picture fixtures of the tests.
//
//   fuzz_make_seeds OUT_DIR PICTURE_FIXTURES_DIR
//
// OUT_DIR gets one folder per target (tests/fuzz_corpus in the tree).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/ArtSettings.h"
#include "fuzz/FuzzEntries.h"
#include "platform/codecs/ImageWriters.h"
#include "platform/io/FileUtil.h"
#include "platform/io/IniFile.h"
#include "platform/raster/Graphics.h"

using namespace kalvero;
namespace fs = std::filesystem;

namespace {

// Binary mode writes the bytes as they stand, so the lone carriage returns, byte-order mark and
// NULs in the seeds below survive, and a std::string carries its length past a NUL.
void WriteText(const fs::path& Path, const std::string& Bytes) { std::ofstream(Path, std::ios::binary) << Bytes; }

// A few colours in a pattern, so palettes, runs and rows all show.
void Pattern(TBitmap& B, int32_t Width, int32_t Height) {
    B.SetSize(Width, Height);
    // Red grows by 40 a column and wraps as a byte: column 7 would be 280 and is stored as 24.
    // Green grows by 60 a row, and blue flips between 0 and 255 like a chessboard, so neighbouring
    // pixels always differ.
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x)
            B.SetPixel(x, y, RGB(uint8_t(x * 40), uint8_t(y * 60), uint8_t((x + y) % 2 ? 255 : 0)));
}

void PictureSeeds(const fs::path& Out, const fs::path& Fixtures) {
    // These folders have to exist before the fixtures are walked, because the loop below copies a
    // file only where a folder for its extension is found.
    for (const char* Ext : {"bmp", "ico", "gif", "jpg", "png"})
        fs::create_directories(Out / (std::string("picture_") + Ext));
    TBitmap Small, Wide;
    // Neither 5 nor 17 is a multiple of four, so in a BMP of up to 24 bits a pixel the rows end in
    // padding bytes.
    Pattern(Small, 5, 3);
    Pattern(Wide, 17, 2);
    SaveAsBmp(Small, (Out / "picture_bmp" / "pattern.bmp").string());
    SaveAsBmp(Wide, (Out / "picture_bmp" / "wide.bmp").string());
    SaveAsGif(Small, (Out / "picture_gif" / "pattern.gif").string(), false);
    SaveAsGif(Wide, (Out / "picture_gif" / "transparent.gif").string(), true);
    SaveAsJpeg(Small, (Out / "picture_jpg" / "pattern.jpg").string());
    SaveAsPng(Small, (Out / "picture_png" / "pattern.png").string());
    // Six pixels of four bytes each, 24 in all. Their alphas are 255, 128, 0, 4, 255 and 0, so
    // opaque, half clear, nearly clear and clear pixels all occur, one of them clear but still
    // coloured.
    TRgbaImage Alpha{3, 2, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 1, 2, 3, 4, 9, 9, 9, 255, 0, 0, 0, 0}};
    SaveAsPng(Alpha, (Out / "picture_png" / "alpha.png").string());

    // The decoder tests' fixtures, damaged ones included: they reach the error paths.
    for (const auto& Entry : fs::directory_iterator(Fixtures)) {
        std::string Ext = Entry.path().extension().string();
        // The extension keeps its dot, so a size below 2 means there is none, or only a dot. That
        // test comes first, which keeps file_size, able to throw for a folder, away from entries
        // without an extension.
        if (Ext.size() < 2 || fs::file_size(Entry.path()) == 0) continue;  // the fuzzer tries empty input itself
        Ext.erase(0, 1);
        // Both spellings share one folder. The comparison is case-sensitive, so only the
        // lower-case form is renamed.
        if (Ext == "jpeg") Ext = "jpg";
        const fs::path Folder = Out / ("picture_" + Ext);
        // The folder doubles as the filter: a fixture whose extension has no folder in OUT_DIR is
        // passed over without an error.
        if (fs::is_directory(Folder))
            fs::copy_file(Entry.path(), Folder / Entry.path().filename(), fs::copy_options::overwrite_existing);
    }
    // RLE, bit fields and an OS/2 header, from the BMP suite beside the fixtures.
    const fs::path Suite = Fixtures / ".." / "bmpsuite" / "g";
    // These four are named outright, so a missing one makes copy_file throw and ends the whole run
    // through main's handler. Overwriting lets the program run again over an existing corpus.
    for (const char* Name : {"pal4rle.bmp", "pal8rle.bmp", "rgb16-565.bmp", "pal8os2.bmp"})
        fs::copy_file(Suite / Name, Out / "picture_bmp" / Name, fs::copy_options::overwrite_existing);
}

void DocumentSeeds(const fs::path& Out) {
    const fs::path Docs = Out / "art_document", Ini = Out / "ini_file";
    fs::create_directories(Docs);
    fs::create_directories(Ini);

    const TArtSettings Default;
    TArtSettings Busy;
    Busy.Text = "Grüße \"quoted\" 'x'";
    Busy.Size = 200;
    Busy.Bold = Busy.Italic = Busy.Underline = Busy.Outline = true;
    Busy.Angle = -45;
    Busy.Blur = 100;
    Busy.Spray = 255;
    Busy.Noise = 7;
    SetTextureChecked(Busy, true);
    // Only the name goes into the document; no picture is made at this path.
    Busy.TextureFile = "/tmp/texture.png";
    Busy.TextureStyle = 3;
    SetGradualChecked(Busy, true);
    Busy.GradualLayout = 5;
    SetShadowChecked(Busy, true);
    Busy.OffsetX = -20;
    Busy.OffsetY = 20;
    SetTransparentChecked(Busy, true);
    SaveArtDocument((Docs / "default.art").string(), Default);
    SaveArtDocument((Docs / "busy.art").string(), Busy);
    // Each value strains the reader in its own way: a hexadecimal size ($21 is 33), a colour with
    // the 0x prefix, a switch given as -1, and an offset of 99999999999, far beyond the 2147483647
    // a 32-bit integer holds.
    WriteText(Docs / "old_lowercase.art",
              "; older writer, no [effect] section, keys in another case\n"
              "[TEXT]\ntext = Hello\n[font]\nfont=arial\nsize=$21\nbold=1\n[color]\ntextcolor=0xFF\n"
              "[gradual]\nGradual=1\nLayout=9\n[shadow]\nShadow=-1\nOffsetX=99999999999\n");

    // INI seeds: what the writer produces, and what older files hold.
    TIniFile Written("", TIniStart::isReplace);
    Written.WriteString("a", "Text", "  padded  ");
    // The lowest 32-bit integer, spelled as a subtraction because 2147483648 does not fit an int
    // before the minus sign is applied.
    Written.WriteInteger("a", "Number", -2147483647 - 1);
    Written.WriteBool("b", "Flag", true);
    Written.WriteString("b", "Line", "one\ntwo");
    WriteText(Ini / "written.ini", Written.Text());
    WriteText(Ini / "default.art", ArtDocumentText(Default));
    // Mixes CRLF, lone CR and LF line ends, a key before any section, names repeated in another
    // case, an unclosed header and a last line without an end. The numbers sit at 32-bit limits:
    // 4294967296 is one more than $FFFFFFFF. The byte-order mark is a literal of its own because
    // the b and e of "before" are hex digits and would otherwise be read into the last escape.
    WriteText(Ini / "mixed.ini",
              "\xEF\xBB\xBF"
              "before=ignored\r\n[One]\r\nKey = 'quoted value' \r\nkey=second\r; comment\r[ two ]\n"
              "Hex=0x7fffffff\nDollar=$FFFFFFFF\nBig=4294967296\nEmpty=\n=novalue\n[one]\nMore=1\n[unclosed\nx=y");
    // Single-byte accented letters, which are not valid UTF-8. The literal is split before the e
    // for the same reason as above.
    WriteText(Ini / "cp1252.ini",
              "[s]\nName=Gr\xFC\xDF"
              "e \x80\x9F\n");
}

// Argument lists of kalvero-render, NUL between arguments.
void OptionSeeds(const fs::path& Out) {
    const fs::path Dir = Out / "render_options";
    fs::create_directories(Dir);
    auto Write = [&](const char* Name, std::initializer_list<std::string> Args) {
        std::string Bytes;
        for (const std::string& A : Args) Bytes += A + '\0';
        // NUL separates the arguments and does not end the list, so the last one is dropped: "-o"
        // and "a" become four bytes. An empty list would leave nothing to pop, so each call passes
        // at least one argument.
        Bytes.pop_back();
        WriteText(Dir / Name, Bytes);
    };
    Write("plain", {"--text", "Hello", "-o", "out.png"});
    Write("document", {"logo.art", "--size", "200", "--angle", "-45", "--output", "out.JPEG"});
    // Holds both --shadow and --no-shadow, so the parser meets a switch that is turned on and
    // later off again.
    Write("effects", {"--bold", "--no-italic", "--shadow", "--shadow-color", "#336699", "--offset-x", "-20",
                      "--gradient", "middle-to-top-bottom", "--start-color", "ff0000", "--texture", "t.png",
                      "--texture-mode", "3", "--no-shadow", "--transparent", "-o", "a.gif"});
    Write("batch", {"--text-file", "lines.txt", "--quiet", "--width", "16384", "--height", "1", "--font", "Arial", "-o",
                    "{n}-{text}.bmp"});
    Write("help", {"--blur", "100", "--spray", "255", "-h"});
    Write("fitted", {"--padding", "0", "--height", "80", "--font", "faces/Some.TTF", "--italic", "-o", "fit.gif"});
    Write("list", {"--list-fonts", "--padding", "1000"});
}

// Render cases, spelled by the same walk the target reads them with.
void RenderSettingsSeeds(const fs::path& Out) {
    const fs::path Dir = Out / "render_settings";
    fs::create_directories(Dir);
    // The case comes by value, so whatever the walk does to it, the caller's case stays fit to be
    // the start of later ones.
    auto Write = [&](const char* Name, fuzz::TRenderCase C) {
        fuzz::TCaseWriter Writer;
        // The order of the bytes comes from VisitRenderCase alone. After a change to that walk the
        // seeds have to be written again, or the target reads them as other cases.
        fuzz::VisitRenderCase(Writer, C);
        WriteText(Dir / Name, Writer.Bytes);
    };
    // Pieces of fuzz::TextPieces: A W g y i 1 space ! ... (see there).
    fuzz::TRenderCase Plain;
    // Numbers are places in the table of pieces, not characters: 0, 1, 2, 3 stand for A, W, g, y.
    Plain.Text = {0, 1, 2, 3};
    Write("plain", Plain);

    fuzz::TRenderCase Busy = Plain;
    Busy.Text = {1, 4, 8, 9, 10, 7};
    Busy.Font = 1;
    Busy.Size = 60;
    // Sets the seven lowest bits together.
    Busy.Styles = 0x7F;
    Busy.Blur = 20;
    Busy.Angle = -30;
    Busy.Texture = true;
    Busy.TextureStyle = 1;
    Busy.TextureWidth = 7;
    Busy.TextureHeight = 5;
    Busy.TexturePattern = 1;
    Busy.Gradual = true;
    Busy.GradualLayout = 5;
    Busy.Shadow = true;
    Busy.ShadowColor = 0x336699;
    Busy.OffsetX = -20;
    Busy.OffsetY = 20;
    Write("busy", Busy);

    fuzz::TRenderCase Stretched = Plain;
    Stretched.Size = 120;
    Stretched.Texture = true;
    Stretched.TextureStyle = 2;
    Stretched.TextureFormat = 2;  // PNG with alpha
    Stretched.TextureRare = true;
    // A texture 200 times as high as it is wide, for an extreme ratio when it is stretched.
    Stretched.TextureWidth = 3;
    Stretched.TextureHeight = 600;
    Stretched.Padding = 0;
    Write("stretched_texture", Stretched);

    fuzz::TRenderCase Lines = Plain;
    Lines.Text = {13, 14, 6, 15, 16, 5, 24, 0, 2, 25, 17, 18, 19, 26, 20};
    Lines.Font = 2;
    Lines.CanvasMode = 1;
    Lines.Width = 300;
    Lines.Align = taRightJustify;
    Write("several_lines", Lines);

    fuzz::TRenderCase Noisy = Plain;
    Noisy.Noise = 211;
    Noisy.Spray = 90;
    Noisy.Alpha = 60;
    Noisy.TextColor = 0x00A0FF;
    Noisy.BackgroundColor = 0x202020;
    Noisy.CanvasMode = 3;
    Noisy.Width = 320;
    Noisy.Height = 120;
    Write("noise_and_spray", Noisy);

    // Copied from the finished Busy, so it keeps that case's texture, gradient and shadow; a
    // change to Busy changes this seed too.
    fuzz::TRenderCase Transparent = Busy;
    Transparent.Transparent = true;
    Transparent.TextureFormat = 4;  // GIF with a transparent colour
    Transparent.TextureStyle = 3;
    Transparent.CanvasMode = 2;
    Transparent.Height = 90;
    Write("transparent", Transparent);

    // Starts from the defaults instead of Plain, so Plain's four pieces are not in it.
    fuzz::TRenderCase Empty;
    Empty.Padding = 0;
    Write("empty_unpadded", Empty);

    fuzz::TRenderCase Large = Plain;
    // One piece of text on 240000 pixels (2000 by 120), so canvas and shadow blur outweigh the
    // text.
    Large.Text = {0};
    Large.CanvasMode = 3;
    Large.CanvasRare = true;
    Large.Width = 2000;
    Large.Height = 120;
    Large.Shadow = true;
    Large.ShadowBlur = 100;
    Write("large_canvas", Large);

    // The layer effects, walked after the canvas.
    fuzz::TRenderCase Layers = Plain;
    Layers.Size = 48;
    Layers.Shadow = true;
    // The values are matched to the members by position, so reordering the members of that struct
    // would change what this seed says.
    Layers.Later.Extra = {3, RGB(0x20, 0x40, 0xC0), 2, 9, clBtnFace, 40, 5, -3};
    Write("layer_effects", Layers);
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before any file is opened: on POSIX a new file takes the lowest free descriptor, so
    // with stderr closed a seed could get number 2 and receive the messages printed below.
    OpenClosedStandardStreams();
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUT_DIR PICTURE_FIXTURES_DIR\n", argv[0]);
        return 2;
    }
    // The first exception ends the run with code 1, distinct from 2 for wrong usage; seeds written
    // before it stay on disk.
    try {
        PictureSeeds(argv[1], argv[2]);
        DocumentSeeds(argv[1]);
        OptionSeeds(argv[1]);
        RenderSettingsSeeds(argv[1]);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "fuzz_make_seeds: %s\n", E.what());
        return 1;
    }
    return 0;
}
