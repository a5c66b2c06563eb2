// Bad input from outside: damaged or hostile pictures, documents that are
// garbage or huge, text and settings at the ends of their ranges, and saves
// that the disk refuses. Each gives a message naming what failed, keeps what
// was there before, and leaves the program able to go on.
//
// The picture files come from data/bad/make_fixtures.py; large inputs are made
// at test time. Memory is measured on kalvero-render runs, as their peak
// resident size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/ArtSettings.h"
#include "core/HeadlessArt.h"
#include "platform/base/Exceptions.h"
#include "platform/codecs/Picture.h"
#include "render/ArtLabel.h"
#include "render/ArtParams.h"

namespace kalvero {
namespace {

namespace fs = std::filesystem;

const std::string BadDir = std::string(KALVERO_TEST_DATA) + "/bad/";
const std::string PictureDir = std::string(KALVERO_TEST_DATA) + "/pictures/";

class BadInputTest : public TTempDirTest {
protected:
    // Names in Folder, sorted: shows a temporary file left behind.
    static std::vector<std::string> Listing(const fs::path& Folder) {
        std::vector<std::string> Names;
        for (const auto& Entry : fs::directory_iterator(Folder)) Names.push_back(Entry.path().filename().string());
        std::sort(Names.begin(), Names.end());
        return Names;
    }
};

// Bytes from a fixed seed, every value 0..255 (NUL, CR, LF, '[' and '=' too).
std::string Garbage(size_t Size, uint32_t Seed) {
    std::string Out(Size, '\0');
    for (char& C : Out) C = char((Seed = Seed * 1103515245u + 12345u) >> 23);
    return Out;
}

// --- Pictures ----------------------------------------------------------------

// Each bad picture is refused with a message naming the file, and a texture
// that held a picture keeps it and reports no change.
TEST(BadPicture, RefusedWithTheFileNamedAndTheTextureKept) {
    const struct {
        const char* File;
        const char* Reason;
    } Cases[] = {
        {"truncated.ico", "the icon file is cut short"},
        // Bytes of another format behind the extension.
        {"png_bytes.bmp", "not a BMP file"},
        {"png_bytes.jpg", "Not a JPEG file"},
        {"png_bytes.gif", "not in GIF format"},
        {"png_bytes.ico", "not an icon file"},
        {"bmp_bytes.png", "Not a PNG file"},
        {"jpg_bytes.gif", "not in GIF format"},
        // No pixels, or a negative number of them.
        {"zero_width.png", "the image has no pixels"},
        {"zero_height.bmp", "the image has no pixels"},
        {"negative_width.bmp", "the image has no pixels"},
        {"zero_frame.gif", "the image has no pixels"},
        {"zero_height.jpg", "Empty JPEG image"},
        {"negative_height.ico", "the image has no pixels"},
        // 60000 x 60000 declared in a few bytes: refused before the pixels
        // would be allocated, so the message is the size check's.
        {"huge.jpg", "60000 x 60000 pixels is too large a picture"},
        {"huge_frame.gif", "60000 x 60000 pixels is too large a picture"},
        {"huge_dib.ico", "60000 x 60000 pixels is too large a picture"},
        {"huge_png.ico", "60000 x 60000 pixels is too large a picture"},
    };
    int Changes = 0;
    TArtTexture Texture([&](TPersistent*) { ++Changes; });
    Texture.SetEnabled(true);
    Changes = 0;
    Texture.Picture().LoadFromFile(PictureDir + "rgb.bmp");
    ASSERT_EQ(Changes, 1);
    const TGraphic* Held = Texture.Picture().Graphic();
    Changes = 0;

    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        const std::string Name = BadDir + C.File;
        try {
            Texture.Picture().LoadFromFile(Name);
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidGraphic& E) {
            EXPECT_TRUE(std::string(E.what()).starts_with("Cannot load the picture \"" + Name + "\": ")) << E.what();
            EXPECT_NE(std::string(E.what()).find(C.Reason), std::string::npos) << E.what();
        }
        EXPECT_EQ(Texture.Picture().Graphic(), Held);
        EXPECT_EQ(Texture.Picture().Width(), 3);
    }
    EXPECT_EQ(Changes, 0);
}

TEST(BadPicture, IconOfSeveralSizesGivesTheLargestWithTheMostColours) {
    // 8 x 8 blue, 24 x 24 red in 16 colours, 24 x 24 green in 32 bits,
    // a 32 x 32 entry past the end of the file, and 16 x 16 white.
    const auto G = LoadGraphicFromFile(BadDir + "sizes.ico");
    ASSERT_EQ(G->Width(), 24);
    ASSERT_EQ(G->Height(), 24);
    const auto& Image = dynamic_cast<const TRasterImage&>(*G);
    const uint8_t* P = Image.ScanLine(12) + 12 * 4;
    EXPECT_EQ(P[0], 0);
    EXPECT_EQ(P[1], 255);
    EXPECT_EQ(P[2], 0);
    EXPECT_EQ(P[3], 255);
}

// One run of kalvero-render: its exit status, what it wrote to standard
// error, and its peak resident memory.
struct TRenderRun {
    int Exit = -1;
    long PeakKiB = 0;
    std::string Err;
};

TRenderRun RunRender(const std::vector<std::string>& Args, const fs::path& Folder) {
    std::string Exe = KALVERO_RENDER_EXE;
    std::vector<char*> Argv{Exe.data()};
    for (const std::string& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    const std::string ErrFile = (Folder / "stderr.txt").string();
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 2, ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t Pid = 0;
    const int Spawned = ::posix_spawn(&Pid, Exe.c_str(), &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    TRenderRun R;
    if (Spawned != 0) return R;
    int Status = 0;
    rusage Usage{};
    if (::wait4(Pid, &Status, 0, &Usage) != Pid) return R;
    R.Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    R.PeakKiB = Usage.ru_maxrss;  // KiB on Linux
    std::ifstream In(ErrFile, std::ios::binary);
    R.Err.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    return R;
}

// Pictures of a few bytes that claim gigabytes of text, 8000 x 8000 pixels
// they do not hold, or hundreds of passes over their coefficients: each is
// refused, at a peak memory within 64 MiB of a render with a sound texture.
TEST_F(BadInputTest, PictureBombsAreRefusedCheaply) {
    const struct {
        const char* File;
        const char* Reason;
    } Cases[] = {
        {"text_chunk_2gib.png", "unexpected end of file"},
        {"cut_8000.png", "unexpected end of file"},
        {"cut_8000.gif", "Failed to read"},
        {"cut_8000.jpg", "Corrupt JPEG data: premature end of data segment"},
        {"many_scans.jpg", "more than 256 scans"},
    };
    auto Render = [&](const std::string& Texture) {
        return RunRender({"--text", "W", "--texture", Texture, "-o", PathOf("out.bmp")}, Dir);
    };
    const TRenderRun Sound = Render(PictureDir + "rgba.png");
    ASSERT_EQ(Sound.Exit, 0) << Sound.Err;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        const TRenderRun R = Render(BadDir + C.File);
        EXPECT_EQ(R.Exit, 1);
        EXPECT_NE(R.Err.find(std::string(C.File) + "\": " + C.Reason), std::string::npos) << R.Err;
        EXPECT_LT(R.PeakKiB - Sound.PeakKiB, 64 * 1024) << R.PeakKiB << " KiB against " << Sound.PeakKiB;
    }
}

// --- Documents ---------------------------------------------------------------

TEST_F(BadInputTest, DocumentsLoadWhatCanBeRead) {
    const std::string Big(10 << 20, 'x');
    const std::string Noise = Garbage(64 << 10, 7);
    const struct {
        const char* Name;
        std::string Bytes;
        std::function<void(TArtDocument&)> Expect;  // applied to the defaults
    } Cases[] = {
        {"garbage around one good entry", Noise + "\r\n[font]\r\nSize=50\r\n" + Noise,
         [](TArtDocument& D) { D.Size = 50; }},
        {"10 MB value and a 10 MB line of junk",
         "[text]\r\nText=" + Big + "\r\n[font]\r\nSize=40\r\n[shadow]\r\n" + Big + "\r\nOffsetX=-7\r\n",
         [&](TArtDocument& D) {
             D.Text = Big;
             D.Size = 40;
             D.OffsetX = -7;
         }},
        {"missing sections", "[shadow]\r\nShadow=1\r\nOffsetY=5\r\n",
         [](TArtDocument& D) {
             D.Shadow = true;
             D.OffsetY = 5;
         }},
        {"doubled section: merged, the first value counts",
         "[font]\nSize=40\n[text]\nText=a\n[font]\nSize=50\nBold=1\n",
         [](TArtDocument& D) {
             D.Size = 40;
             D.Text = "a";
             D.Bold = true;
         }},
        {"sections and keys in another case", "[FONT]\r\nsize=41\r\nBOLD=1\r\n[Effect]\r\nbLuR=9\r\n",
         [](TArtDocument& D) {
             D.Size = 41;
             D.Bold = true;
             D.Blur = 9;
         }},
        {"quotes and blanks", "[text]\r\nText=  \"  two  words \"  \r\n[font]\r\nFont= 'arial' \r\nSize= \"44\" \r\n",
         [](TArtDocument& D) {
             D.Text = "  two  words ";
             D.Font = "arial";
             D.Size = 44;
         }},
        {"numbers beyond 32 bits",
         "[font]\r\nSize=4294967336\r\n[color]\r\nTextColor=0x1000000FF\r\n[shadow]\r\nOffsetX=-2147483649\r\n"
         "[effect]\r\nBlur=99999999999\r\nAngle=$FFFFFFFF\r\n",
         [](TArtDocument& D) { D.Angle = -1; }},
    };
    // The window before the load: the effect values away from their defaults,
    // so a document without them visibly keeps them.
    TArtSettings Current;
    Current.Blur = 7;
    Current.Spray = 3;
    const std::vector<std::string> Fonts = {"Arial", "DejaVu Sans"};

    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        WriteBytes("doc.art", C.Bytes);
        const TArtDocument Doc = ReadArtDocument(PathOf("doc.art"));
        TArtDocument Expected;
        C.Expect(Expected);
        EXPECT_TRUE(Doc == Expected);
        EXPECT_EQ(Doc.Text.size(), Expected.Text.size());
        EXPECT_EQ(Doc.Size, Expected.Size);

        const TArtSettings S = ApplyDocument(Current, Doc, Fonts);
        EXPECT_EQ(S.Text.size(), Expected.Text.size());
        EXPECT_EQ(S.FontName, "Arial");  // "arial" finds the list's entry
        EXPECT_EQ(S.Blur, Expected.Blur.value_or(7));
        EXPECT_EQ(S.Spray, 3);
    }
    // Garbage without one section of a document is not read as one.
    WriteBytes("doc.art", Noise);
    EXPECT_THROW(ReadArtDocument(PathOf("doc.art")), EFileError);
}

// --- Long names in messages ---------------------------------------------------

TEST(LongNames, AreShortenedToTheirStartAndEnd) {
    EXPECT_EQ(ShortName("logo.art"), "logo.art");
    const std::string Limit(MaxShownNameBytes, 'x');
    EXPECT_EQ(ShortName(Limit), Limit);
    const std::string Long = "start/" + std::string(1000, 'x') + "/the-end.png";
    const std::string Short = ShortName(Long);
    EXPECT_LE(Short.size(), MaxShownNameBytes);
    EXPECT_TRUE(Short.starts_with("start/xx"));
    EXPECT_TRUE(Short.ends_with("xx/the-end.png"));
    EXPECT_NE(Short.find("xx\u2026xx"), std::string::npos);
    // A character of several bytes is kept whole on either side of the cut.
    const std::string Snowmen = [] {
        std::string S;
        for (int I = 0; I < 400; ++I) S += "\u2603";
        return S;
    }();
    const std::string Cut = ShortName(Snowmen);
    EXPECT_EQ(Cut.size() % 3, 0u);
    for (size_t I = 0; I < Cut.size(); I += 3)
        EXPECT_TRUE(Cut.compare(I, 3, "\u2603") == 0 || Cut.compare(I, 3, "\u2026") == 0) << I;
}

// A document that names a picture of 10 MB: the message gives its start and
// end, not the whole name.
TEST_F(BadInputTest, ANameOfMegabytesIsShortInTheMessage) {
    const std::string Image = std::string(10 << 20, 'x') + ".png";
    WriteBytes("doc.art", "[texture]\r\nTexture=1\r\nImage=" + Image + "\r\n");
    const TCliRun R = RunCli("doc.art -o out.png");
    EXPECT_EQ(R.Exit, 1);
    EXPECT_EQ(R.Err, "kalvero-render: Cannot load texture " + ShortName(Image) + ": File name too long\n");
    // A file that is no document, under a long path.
    std::string Folder = "deep";
    while (Folder.size() < 1000) Folder += "/" + std::string(200, 'd');
    fs::create_directories(PathOf(Folder));
    const std::string Picture = PathOf(Folder + "/picture.art");
    WriteBytes(Folder + "/picture.art", "\x89PNG");
    try {
        ReadArtDocument(Picture);
        ADD_FAILURE() << "read as a document";
    } catch (const EFileError& E) {
        EXPECT_EQ(E.what(), ShortName(Picture) + ": not a Kalvero document");
        EXPECT_LT(std::string(E.what()).size(), MaxShownNameBytes + 40);
    }
    // An output under that path that cannot be written, and a font file that
    // is none: the save's and the font's messages shorten it too.
    const TCliRun Save = RunCli("--text Hi -o '" + Folder + "/missing/out.png'");
    EXPECT_EQ(Save.Exit, 1);
    EXPECT_NE(Save.Err.find(ShortName(Folder + "/missing/out.png")), std::string::npos) << Save.Err.size();
    EXPECT_LT(Save.Err.size(), MaxShownNameBytes + 120);
    const TCliRun Font = RunCli("--text Hi --font '" + Picture + ".ttf' -o out.png");
    EXPECT_NE(Font.Exit, 0);
    EXPECT_LT(Font.Err.size(), MaxShownNameBytes + 120) << Font.Err.substr(0, 200);
}

// --- Text and settings at their limits ---------------------------------------

// Every spin box at its far end, shadow offsets both ways.
TArtSettings Extremes() {
    TArtSettings S;
    S.Size = SizeLimits.Max;
    S.Angle = 45;
    S.Blur = BlurLimits.Max;
    S.Spray = SprayLimits.Max;
    S.Noise = NoiseLimits.Max;
    SetShadowChecked(S, true);
    S.ShadowBlur = ShadowBlurLimits.Max;
    S.OffsetX = OffsetLimits.Max;
    S.OffsetY = OffsetLimits.Min;
    return S;
}

// A render whose work bitmap would pass its bound is refused with one message;
// the label then renders the next, smaller text at once, in both background
// modes (a transparent label renders while it paints).
TEST(BadText, PastTheMemoryBoundIsRefusedAndTheLabelGoesOn) {
    for (const bool Transparent : {false, true}) {
        SCOPED_TRACE(Transparent ? "transparent" : "opaque");
        THeadlessArt Art(DefaultPreviewWidth, DefaultPreviewHeight);
        TArtLabel& Label = Art.Label();
        TArtSettings S = Extremes();
        SetTransparentChecked(S, Transparent);
        TBitmap Surface;
        auto Show = [&] {
            Art.Apply(S);
            Label.PrepareSurface(Surface);
            Label.PaintTo(Surface);
        };

        S.Text = std::string(10000, 'W');
        try {
            Show();
            ADD_FAILURE() << "rendered";
        } catch (const Exception& E) {
            EXPECT_STREQ(E.what(), "Text too large to render");
        }

        S.Text = "Kalvero";
        const int Renders = Label.RenderCount();
        Show();
        EXPECT_EQ(Label.RenderCount(), Renders + 1) << "the update lock was left taken";
        bool Drawn = false;
        for (int32_t y = 0; y < Surface.Height() && !Drawn; ++y)
            for (int32_t x = 0; x < Surface.Width() && !Drawn; ++x) Drawn = Surface.Pixel(x, y) != Surface.Pixel(0, 0);
        EXPECT_TRUE(Drawn) << "nothing was painted";
    }
}

// A caption of 10,000 characters at a size whose work bitmap fits renders
// with every other effect at its end (turned, it would be a square far past
// the bound).
TEST(BadText, LongCaptionWithinTheBoundRenders) {
    THeadlessArt Art(DefaultPreviewWidth, DefaultPreviewHeight);
    TArtSettings S = Extremes();
    S.Size = 8;
    S.Angle = 0;
    S.Text = std::string(10000, 'W');
    const int Renders = Art.Label().RenderCount();
    Art.Apply(S);
    EXPECT_EQ(Art.Label().RenderCount(), Renders + 1);
}

// --- Saves the disk refuses --------------------------------------------------

// A folder nothing can be written into. As root, permission bits do not stop
// a write: the folder is then mounted read-only onto itself in a mount
// namespace of this process's own, which vanishes with the process. Other
// users get a folder without write permission.
class TReadOnlyFolder {
public:
    explicit TReadOnlyFolder(const fs::path& Folder) : FFolder(Folder) {
        if (::geteuid() != 0) {
            fs::permissions(Folder, fs::perms(0555));
            FChmod = true;
        } else if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   ::mount(Folder.c_str(), Folder.c_str(), nullptr, MS_BIND, nullptr) == 0) {
            FMounted = true;
            ::mount(nullptr, Folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr);
        }
        // Whatever stands in, it must refuse a new file.
        const std::string Probe = (Folder / "probe").string();
        const int Fd = ::open(Probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (Fd >= 0) {
            ::close(Fd);
            ::unlink(Probe.c_str());
        } else {
            FError = errno;
        }
    }
    ~TReadOnlyFolder() {
        if (FMounted) ::umount2(FFolder.c_str(), MNT_DETACH);
        if (FChmod) fs::permissions(FFolder, fs::perms(0755));
    }
    TReadOnlyFolder(const TReadOnlyFolder&) = delete;
    TReadOnlyFolder& operator=(const TReadOnlyFolder&) = delete;

    // The error a new file meets there, or 0 when the folder is writable after all.
    int Error() const { return FError; }

private:
    fs::path FFolder;
    bool FMounted = false;
    bool FChmod = false;
    int FError = 0;
};

// An always-full device. As root, a node of its own in the test folder, so a
// save that replaced it instead of writing into it could not harm /dev/full;
// other users cannot replace /dev/full and use it as it is.
std::string FullDevice(const fs::path& Folder) {
    if (::geteuid() != 0) return "/dev/full";
    const std::string Node = (Folder / "full.img").string();
    if (::mknod(Node.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) return {};
    const int Fd = ::open(Node.c_str(), O_WRONLY);  // a folder mounted without devices refuses it
    if (Fd < 0) return {};
    ::close(Fd);
    return Node;
}

TEST_F(BadInputTest, RefusedSavesNameThePathAndTheReasonAndKeepTheOldFile) {
    TBitmap Noise(100, 100);
    uint32_t Seed = 3;
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 100 * 3; ++x)
            Noise.ScanLine(y)[x] = uint8_t((Seed = Seed * 1103515245u + 12345u) >> 24);
    const struct {
        const char* Name;
        const char* Extension;
        std::function<void(const std::string&)> Save;
    } Savers[] = {
        {"document", ".art", [](const std::string& F) { SaveArtDocument(F, TArtSettings{}); }},
        {"jpeg", ".jpg", [&](const std::string& F) { ExportImage(Noise, F, TExportFormat::efJpeg, false); }},
        {"gif", ".gif", [&](const std::string& F) { ExportImage(Noise, F, TExportFormat::efGif, true); }},
        {"bmp", ".bmp", [&](const std::string& F) { ExportImage(Noise, F, TExportFormat::efBmp, false); }},
        {"png", ".png", [&](const std::string& F) { ExportImage(Noise, F, TExportFormat::efPng, false); }},
        {"webp", ".webp", [&](const std::string& F) { ExportImage(Noise, F, TExportFormat::efWebp, false); }},
        {"avif", ".avif", [&](const std::string& F) { ExportImage(Noise, F, TExportFormat::efAvif, false); }},
    };

    const fs::path Locked = Dir / "locked";
    fs::create_directories(Locked);
    for (const auto& S : Savers) {
        WriteBytes("locked/old" + std::string(S.Extension), "old contents");
        // A file we may write is written in place even there; as root the
        // read-only mount refuses that as well.
        if (::geteuid() != 0) fs::permissions(Locked / ("old" + std::string(S.Extension)), fs::perms(0444));
    }
    const TReadOnlyFolder ReadOnly(Locked);
    const std::string Full = FullDevice(Dir);
    fs::create_directories(Dir / "folder.art");

    std::string Unavailable;
    for (const auto& S : Savers) {
        SCOPED_TRACE(S.Name);
        const struct {
            const char* Target;
            std::string Path;
            int Error;
        } Targets[] = {
            {"read-only folder", (Locked / (std::string("old") + S.Extension)).string(), ReadOnly.Error()},
            {"full device", Full, ENOSPC},
            {"folder", (Dir / "folder.art").string(), EISDIR},
        };
        for (const auto& T : Targets) {
            SCOPED_TRACE(T.Target);
            if (T.Path.empty() || T.Error == 0) {
                Unavailable = T.Target;
                continue;
            }
            const auto Before = Listing(fs::path(T.Path).parent_path());
            try {
                S.Save(T.Path);
                ADD_FAILURE() << "saved";
            } catch (const EFileError& E) {
                EXPECT_EQ(std::string(E.what()), "Unable to write to " + T.Path + ": " + std::strerror(T.Error));
            }
            EXPECT_EQ(Listing(fs::path(T.Path).parent_path()), Before);
        }
        EXPECT_EQ(ReadBytes("locked/old" + std::string(S.Extension)), "old contents");
    }
    if (!Full.empty()) {
        EXPECT_TRUE(fs::is_character_file(Full));
    }
    EXPECT_TRUE(fs::is_directory(Dir / "folder.art"));
    if (!Unavailable.empty()) GTEST_SKIP() << "nothing stands in for a " << Unavailable << " here";
}

}  // namespace
}  // namespace kalvero
