// Pictures: decoding each kind from tiny fixtures, refusing damaged and
// oversized files, drawing with transparency, stretching, and TPicture's
// assignment and change reports. The fixtures come from
// data/pictures/make_fixtures.py.
#include "platform/codecs/Picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/base/Exceptions.h"

namespace kalvero {
namespace {

// Checks pictures by reading single pixels back from memory rather than comparing whole images.
// LoadGraphicFromFile turns a fixture under Dir into a graphic, whose pixels are read through
// PixelOf, or which is drawn on a TBitmap canvas and read through BitmapPixel. The stretch tests
// begin with small results that can be worked by hand and end with ReferenceStretch, a slow
// formula run over the same image and the same starting surface. The tests share no changing
// state; the two that need files or folders of their own make them under the temporary directory
// and remove them at the end.
const std::string Dir = std::string(KALVERO_TEST_DATA) + "/pictures/";

// The channels are signed ints rather than bytes so that a table can hold -1 for a value not to be
// checked, and so that differences do not wrap.
struct TBgra {
    int B, G, R, A;
};

// Pixels of a raster image are four bytes in the order blue, green, red, alpha. There is no range
// check here, so X and Y must lie inside the image.
TBgra PixelOf(const TRasterImage& Image, int32_t X, int32_t Y) {
    const uint8_t* P = Image.ScanLine(Y) + size_t(X) * 4;
    return {P[0], P[1], P[2], P[3]};
}

// The result refers to the object G owns, so G must outlive every use of it.
const TRasterImage& AsRaster(const std::unique_ptr<TGraphic>& G) {
    const auto* R = dynamic_cast<const TRasterImage*>(G.get());
    EXPECT_NE(R, nullptr);
    return *R;
}

// Colour as B, G, R of a 24-bit bitmap pixel.
TBgra BitmapPixel(const TBitmap& B, int32_t X, int32_t Y) {
    // The step of three bytes holds only for 24-bit bitmaps; the pf8bit test reads its scan lines
    // directly instead. Such a pixel stores no alpha, so 255 is reported.
    const uint8_t* P = B.ScanLine(Y) + size_t(X) * 3;
    return {P[0], P[1], P[2], 255};
}

// Gives a 24-bit bitmap one known colour, so that a pixel a draw left alone can be told from one
// it wrote. Tests that draw several times on one surface call it again in between, or earlier
// results would show through.
void FillBitmap(TBitmap& B, uint8_t Blue, uint8_t Green, uint8_t Red) {
    for (int32_t y = 0; y < B.Height(); ++y)
        for (int32_t x = 0; x < B.Width(); ++x) {
            uint8_t* P = B.ScanLine(y) + size_t(x) * 3;
            P[0] = Blue, P[1] = Green, P[2] = Red;
        }
}

struct TPixelCheck {
    int32_t X, Y;
    TBgra Expected;  // A < 0: colour only; colour < 0: alpha only
};

struct TFormatCase {
    const char* File;
    int32_t Width, Height;
    bool Icon;
    // The largest difference allowed in each colour channel; alpha is compared exactly. It is 0
    // except for the JPEG row, since that format is lossy.
    int Tolerance;
    std::vector<TPixelCheck> Pixels;
};

TEST(PictureLoad, EachFormat) {
    // Several rows check a pixel away from the first row and column, which would expose a wrong
    // row order or stride. Pixels with alpha 0 leave their colour open, as it is never seen when
    // drawn.
    const TFormatCase Cases[] = {
        {"rgb.bmp", 3, 2, false, 0, {{0, 0, {0, 0, 255, 255}}, {1, 0, {0, 255, 0, 255}}, {2, 1, {30, 20, 10, 255}}}},
        {"rgba.png",
         3,
         2,
         false,
         0,
         {{0, 0, {0, 0, 255, 255}}, {1, 0, {0, 255, 0, 128}}, {2, 0, {-1, -1, -1, 0}}, {2, 1, {30, 20, 10, 255}}}},
        {"interlaced.png",
         9,
         6,
         false,
         0,
         {{4, 1, {0, 255, 0, 255}}, {8, 5, {30, 20, 10, 255}}, {0, 3, {255, 255, 255, 255}}}},
        {"red.jpg", 8, 8, false, 3, {{3, 3, {60, 30, 200, 255}}, {7, 7, {60, 30, 200, 255}}}},
        // First frame only, placed at (1, 1) on its 4 x 3 screen; index 3 is transparent.
        {"anim.gif",
         4,
         3,
         false,
         0,
         {{0, 0, {-1, -1, -1, 0}},
          {1, 1, {-1, -1, -1, 0}},
          {2, 1, {0, 0, 255, 255}},
          {3, 1, {0, 255, 0, 255}},
          {1, 2, {255, 0, 0, 255}},
          {3, 2, {0, 0, 255, 255}}}},
        // The larger of two entries; the mask clears the left column and (3, 3).
        {"icon_mask.ico",
         4,
         4,
         true,
         0,
         {{0, 0, {-1, -1, -1, 0}},
          {0, 3, {-1, -1, -1, 0}},
          {1, 0, {0, 255, 0, 255}},
          {3, 2, {0, 0, 255, 255}},
          {3, 3, {-1, -1, -1, 0}}}},
        {"icon_alpha.ico",
         3,
         2,
         true,
         0,
         {{1, 0, {0, 255, 0, 128}}, {2, 0, {-1, -1, -1, 0}}, {0, 1, {255, 255, 255, 255}}}},
        {"icon_png.ico", 3, 2, true, 0, {{1, 0, {0, 255, 0, 128}}, {2, 0, {-1, -1, -1, 0}}, {2, 1, {30, 20, 10, 255}}}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        const auto G = LoadGraphicFromFile(Dir + C.File);
        // The assertion leaves the whole test when nothing was returned, because the lines below
        // dereference G.
        ASSERT_TRUE(G);
        EXPECT_EQ(G->Width(), C.Width);
        EXPECT_EQ(G->Height(), C.Height);
        EXPECT_EQ(G->IsIcon(), C.Icon);
        EXPECT_FALSE(G->Empty());
        const TRasterImage& R = AsRaster(G);
        for (const auto& P : C.Pixels) {
            SCOPED_TRACE(testing::Message() << "pixel " << P.X << "," << P.Y);
            const TBgra Got = PixelOf(R, P.X, P.Y);
            // Blue alone decides whether the colour is checked, so an entry that skips the colour
            // must have a negative B.
            if (P.Expected.B >= 0) {
                EXPECT_NEAR(Got.B, P.Expected.B, C.Tolerance);
                EXPECT_NEAR(Got.G, P.Expected.G, C.Tolerance);
                EXPECT_NEAR(Got.R, P.Expected.R, C.Tolerance);
            }
            if (P.Expected.A >= 0) {
                EXPECT_EQ(Got.A, P.Expected.A);
            }
        }
    }
}

TEST(PictureLoad, ExtensionIgnoresCase) {
    const std::filesystem::path Tmp = std::filesystem::path(testing::TempDir()) / "kalvero_picture_case";
    std::filesystem::create_directories(Tmp);
    // The contents are copied unchanged under a new name, so a failure can only come from how the
    // extension is matched. The JPEG row also covers the four-letter spelling, as its source is
    // named .jpg.
    const std::pair<const char*, const char*> Copies[] = {
        {"rgba.png", "Picture.PnG"}, {"red.jpg", "photo.JPEG"}, {"rgb.bmp", "A.BMP"},
        {"icon_mask.ico", "b.Ico"},  {"anim.gif", "c.GIF"},
    };
    for (const auto& [From, To] : Copies) {
        SCOPED_TRACE(To);
        // Overwriting lets the test run again when an earlier run ended before its clean-up and
        // left the copies behind.
        std::filesystem::copy_file(Dir + From, Tmp / To, std::filesystem::copy_options::overwrite_existing);
        EXPECT_FALSE(LoadGraphicFromFile((Tmp / To).string())->Empty());
    }
    std::filesystem::remove_all(Tmp);
}

// The message must quote the extension in the case it was written. For a missing extension it
// gives the full path instead: a dot in a folder name does not count, as in dir.png/file, and
// neither does a dot with nothing after it.
TEST(PictureLoad, UnknownOrMissingExtensionIsNamed) {
    const std::string NoExtension = " has no extension (bmp, ico, jpg, jpeg, gif or png)";
    const std::pair<std::string, std::string> Cases[] = {
        {"drawing.wmf", "Unknown picture file extension (.wmf)"},
        {"drawing.EMF", "Unknown picture file extension (.EMF)"},
        {"scan.TIFF", "Unknown picture file extension (.TIFF)"},
        {"no_extension", "The picture file \"" + Dir + "no_extension\"" + NoExtension},
        {"dir.png/file", "The picture file \"" + Dir + "dir.png/file\"" + NoExtension},
        {"dot.", "The picture file \"" + Dir + "dot.\"" + NoExtension},
    };
    for (const auto& [Name, Message] : Cases) {
        try {
            LoadGraphicFromFile(Dir + Name);
            // Reached only when the load did not throw; without it a file that was wrongly
            // accepted would pass unnoticed.
            ADD_FAILURE() << Name << " loaded";
        } catch (const EInvalidGraphic& E) {
            EXPECT_EQ(std::string(E.what()), Message);
        }
    }
}

TEST(PictureLoad, FolderIsNamedAsOne) {
    // The folder bears a known picture extension, so that the refusal cannot be the one for an
    // unknown or missing extension.
    const std::filesystem::path Folder = std::filesystem::path(testing::TempDir()) / "kalvero_picture_folder.png";
    std::filesystem::create_directories(Folder);
    try {
        LoadGraphicFromFile(Folder.string());
        ADD_FAILURE() << "loaded";
    } catch (const Exception& E) {
        EXPECT_NE(std::string(E.what()).find(Folder.string()), std::string::npos) << E.what();
        EXPECT_NE(std::string(E.what()).find("folder"), std::string::npos) << E.what();
    }
    std::filesystem::remove_all(Folder);
}

// Every damaged file is refused with the right kind of error, naming the
// file; nothing crashes or allocates what the header claims.
TEST(PictureLoad, DamagedFilesAreRefused) {
    enum TKind { kInvalid, kFile };
    const struct {
        const char* File;
        TKind Kind;
        const char* Fragment;
    } Cases[] = {
        {"bad_truncated.png", kInvalid, ""},
        {"bad_truncated.jpg", kInvalid, ""},
        {"bad_truncated.gif", kInvalid, ""},
        {"bad_truncated.bmp", kInvalid, ""},
        {"bad_garbage.jpg", kInvalid, ""},
        {"bad_empty.png", kInvalid, ""},
        {"bad_huge.bmp", kInvalid, "100000 x 100000 pixels is too large"},
        {"bad_huge.png", kInvalid, "20000 x 20000 pixels is too large"},
        {"bad_huge.gif", kInvalid, "65535 x 65535 pixels is too large"},
        {"bad_offset.ico", kInvalid, "outside the file"},
        {"bad_liar.ico", kInvalid, "cut short"},
        {"missing.png", kFile, "Cannot open file"},
    };
    // Each handler compares the row's Kind with its own, so the right message in the wrong
    // exception type still fails. The full path must appear in both kinds of error.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        const std::string Name = Dir + C.File;
        try {
            LoadGraphicFromFile(Name);
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidGraphic& E) {
            EXPECT_EQ(C.Kind, kInvalid) << E.what();
            EXPECT_NE(std::string(E.what()).find(Name), std::string::npos) << E.what();
            EXPECT_NE(std::string(E.what()).find(C.Fragment), std::string::npos) << E.what();
        } catch (const EFileError& E) {
            EXPECT_EQ(C.Kind, kFile) << E.what();
            EXPECT_NE(std::string(E.what()).find(Name), std::string::npos) << E.what();
            EXPECT_NE(std::string(E.what()).find(C.Fragment), std::string::npos) << E.what();
        }
    }
}

TEST(PictureLoad, SizeLimitIsFourBytesAPixel) {
    const int64_t MaxPixels = MaxPictureBytes / 4;
    // Rounding the width up puts this between 1 and 1000 pixels over the limit: with room for 2500
    // pixels, for example, it would ask for 3 x 1000. The next line asks for twice the limit in
    // just two rows.
    EXPECT_THROW(TRasterImage(int32_t(MaxPixels / 1000 + 1), 1000), EInvalidGraphic);
    EXPECT_THROW(TRasterImage(int32_t(MaxPixels), 2), EInvalidGraphic);
    EXPECT_EQ(TRasterImage(1, 1).Width(), 1);
}

TEST(PictureDraw, IconLeavesTransparentPixelsAndBlendsPartialAlpha) {
    const auto Icon = LoadGraphicFromFile(Dir + "icon_alpha.ico");
    // The icon is 3 x 2, so drawn at (2, 1) its columns 0 and 1 land on x = 2 and 3 and its rows
    // on y = 1 and 2. Column 2 would land on x = 4, outside the surface.
    TBitmap Target(4, 3);
    FillBitmap(Target, 100, 100, 100);
    // At (2, 1) the right column falls off the surface.
    Target.Canvas().Draw(2, 1, Icon.get());
    const struct {
        int32_t X, Y;
        TBgra Expected;
    } Cases[] = {
        {0, 0, {100, 100, 100, 255}},
        {1, 1, {100, 100, 100, 255}},
        {2, 1, {0, 0, 255, 255}},
        // 100 + (255 - 100) * 128 / 255 = 177.8; 100 - 100 * 128 / 255 = 49.8
        {3, 1, {50, 178, 50, 255}},
        {2, 2, {255, 255, 255, 255}},
        {3, 2, {0, 0, 0, 255}},
        {3, 0, {100, 100, 100, 255}},
    };
    for (const auto& C : Cases) {
        const TBgra Got = BitmapPixel(Target, C.X, C.Y);
        EXPECT_EQ(Got.B, C.Expected.B) << C.X << "," << C.Y;
        EXPECT_EQ(Got.G, C.Expected.G) << C.X << "," << C.Y;
        EXPECT_EQ(Got.R, C.Expected.R) << C.X << "," << C.Y;
    }

    // Up and left of the surface: only the icon's lower right part lands.
    FillBitmap(Target, 100, 100, 100);
    // Only icon pixel (2, 1) lands on the surface, at (0, 0), and brings its blue of 30. The
    // neighbours at (1, 0) and (0, 1) would need icon column 3 and row 2, which do not exist, so
    // they keep the fill.
    Target.Canvas().Draw(-2, -1, Icon.get());
    EXPECT_EQ(BitmapPixel(Target, 0, 0).B, 30);
    EXPECT_EQ(BitmapPixel(Target, 1, 0).B, 100);
    EXPECT_EQ(BitmapPixel(Target, 0, 1).B, 100);

    // Transparent GIF pixels leave the surface too.
    const auto Gif = LoadGraphicFromFile(Dir + "anim.gif");
    FillBitmap(Target, 100, 100, 100);
    // The GIF is as large as the surface, so the coordinates below are also those of the picture:
    // (1, 1) is transparent there and (2, 1) is red.
    Target.Canvas().Draw(0, 0, Gif.get());
    EXPECT_EQ(BitmapPixel(Target, 1, 1).R, 100);
    EXPECT_EQ(BitmapPixel(Target, 2, 1).R, 255);
}

TEST(PictureDraw, EightBitSurfaceTakesNearestPaletteIndex) {
    const auto Bmp = LoadGraphicFromFile(Dir + "rgb.bmp");
    // One byte a pixel, holding a palette index. The squared distance from pure red to grey g is
    // (255 - g)^2 + 2 * g^2, which is least at g = 255 / 3 = 85; a conversion by brightness would
    // give about 76 instead.
    TBitmap Target(3, 2, TPixelFormat::pf8bit);
    Target.Canvas().Draw(0, 0, Bmp.get());
    // On the grey ramp pure red is nearest to grey 85; white stays white.
    EXPECT_EQ(Target.ScanLine(0)[0], 85);
    EXPECT_EQ(Target.ScanLine(1)[0], 255);
}

// Builds a fully opaque grey image from values listed row by row, top row first. The iterator
// moves on once a pixel without a check, so Greys must hold at least W * H values.
std::unique_ptr<TRasterImage> Opaque(int32_t W, int32_t H, std::initializer_list<uint8_t> Greys) {
    auto I = std::make_unique<TRasterImage>(W, H);
    auto G = Greys.begin();
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x, ++G) {
            uint8_t* P = I->ScanLine(y) + size_t(x) * 4;
            P[0] = P[1] = P[2] = *G;
            P[3] = 255;
        }
    return I;
}

TEST(PictureStretch, TwoByTwoIntoFourByFourInterpolates) {
    const auto Checker = Opaque(2, 2, {0, 255, 255, 0});
    // The four destination centres fall at -0.25, 0.25, 0.75 and 1.25 in source pixels; those
    // beyond an outer centre take the edge pixel. At (1, 1) the weights are 3/4 and 1/4 on both
    // axes: the two rows give 63.75 and 191.25, which mix to 95.6, stored as 96.
    const uint8_t Expected[4][4] = {{0, 64, 191, 255}, {64, 96, 159, 191}, {191, 159, 96, 64}, {255, 191, 64, 0}};
    TBitmap Target(4, 4);
    Target.Canvas().StretchDraw(Rect(0, 0, 4, 4), Checker.get());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(BitmapPixel(Target, x, y).G, Expected[y][x]) << x << "," << y;

    // Clipped on the left: the visible part is the same as unclipped.
    FillBitmap(Target, 7, 7, 7);
    // The same 4 x 4 stretch moved two pixels left, so surface columns 0 and 1 must show columns 2
    // and 3 of the table. Column 2 of the surface lies right of the rectangle and keeps the 7.
    Target.Canvas().StretchDraw(Rect(-2, 0, 2, 4), Checker.get());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(BitmapPixel(Target, x, y).G, Expected[y][x + 2]) << x << "," << y;
    EXPECT_EQ(BitmapPixel(Target, 2, 0).G, 7);
}

TEST(PictureStretch, ShrinkingAveragesTheArea) {
    // Stripes one pixel wide shrink to their mean, not to one of the stripes.
    const auto Stripes = Opaque(4, 2, {0, 255, 0, 255, 0, 255, 0, 255});
    TBitmap Target(2, 1);
    Target.Canvas().StretchDraw(Rect(0, 0, 2, 1), Stripes.get());
    // Each destination pixel covers two columns and both rows, that is two pixels of 0 and two of
    // 255. Their mean of 127.5 rounds up to 128.
    EXPECT_EQ(BitmapPixel(Target, 0, 0).G, 128);
    EXPECT_EQ(BitmapPixel(Target, 1, 0).G, 128);

    // A flat picture stays exactly flat whatever the factor.
    const auto Flat = Opaque(3, 3, {77, 77, 77, 77, 77, 77, 77, 77, 77});
    TBitmap Big(10, 7);
    Big.Canvas().StretchDraw(Rect(0, 0, 10, 7), Flat.get());
    TBitmap Small(2, 2);
    Small.Canvas().StretchDraw(Rect(0, 0, 2, 2), Flat.get());
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(BitmapPixel(Big, x, y).R, 77);
    EXPECT_EQ(BitmapPixel(Small, 1, 1).R, 77);
}

TEST(PictureStretch, TransparentNeighboursLendNoColour) {
    // Red beside a transparent black pixel, stretched over white: the edge is
    // a lighter red, never a darker one.
    TRasterImage Image(2, 1);
    uint8_t* P = Image.ScanLine(0);
    // Only the left pixel is written. The right one stays as the constructor made it, and the test
    // relies on that being zero in all four channels.
    P[0] = 0, P[1] = 0, P[2] = 255, P[3] = 255;
    TBitmap Target(4, 1);
    FillBitmap(Target, 255, 255, 255);
    Target.Canvas().StretchDraw(Rect(0, 0, 4, 1), &Image);
    const TBgra Edge = BitmapPixel(Target, 1, 0);
    EXPECT_EQ(Edge.R, 255);
    EXPECT_EQ(Edge.G, 64);  // alpha 191: 255 - 255 * 191 / 255
    EXPECT_EQ(Edge.B, 64);
    // This pixel shows nothing but the transparent source pixel, so the white surface must come
    // through untouched.
    EXPECT_EQ(BitmapPixel(Target, 3, 0).G, 255);
}

// The stretch as a formula, one destination pixel at a time: along each
// axis a destination pixel takes weights in 1/4096 from the source pixels
// it shows, interpolating between pixel centres when enlarging and averaging
// the area it covers when shrinking; colour and alpha are filtered
// premultiplied and the result blends over the surface.
std::vector<std::pair<int64_t, int64_t>> AxisWeights(int64_t Src, int64_t Dest, int64_t d) {
    // Returns pairs of source index and weight for destination pixel d, and each path makes the
    // weights add up to exactly 4096. Equal sizes take this branch too and give each pixel its own
    // source at full weight.
    if (Dest >= Src) {
        // Num / Den is the centre of pixel d in source pixels, less the half pixel that makes
        // whole numbers fall on source centres. From 2 to 4 pixels, d = 1 gives 2 / 8, so source 0
        // gets 3072 and source 1 gets 1024.
        const int64_t Num = (2 * d + 1) * Src - Dest, Den = 2 * Dest;
        // Division in C++ rounds toward zero, so a negative position needs its own form to round
        // down. With 2 pixels into 4, d = 0 gives -2 / 8, which must become -1 and not 0, so that
        // the edge case below catches it.
        const int64_t I0 = Num >= 0 ? Num / Den : -((-Num + Den - 1) / Den);
        const int64_t W1 = ((Num - I0 * Den) * 4096 + Den / 2) / Den;
        if (I0 < 0) return {{0, 4096}};
        if (I0 + 1 >= Src || W1 == 0) return {{std::min(I0, Src - 1), 4096}};
        // A fraction just below one can round up to the full weight; the next pixel then stands
        // alone rather than beside one of weight zero.
        if (W1 == 4096) return {{I0 + 1, 4096}};
        return {{I0, 4096 - W1}, {I0 + 1, W1}};
    }
    std::vector<std::pair<int64_t, int64_t>> W;
    int64_t Sum = 0;
    size_t Largest = 0;
    // Lengths are scaled to stay whole: destination pixel d covers d * Src to (d + 1) * Src, and
    // source pixel i covers i * Dest to (i + 1) * Dest. From 3 to 2 pixels, d = 0 covers 0 to 3
    // and overlaps source 0 by 2 and source 1 by 1, giving weights of 2731 and 1365.
    for (int64_t i = d * Src / Dest; i * Dest < (d + 1) * Src && i < Src; ++i) {
        const int64_t Overlap = std::min((d + 1) * Src, (i + 1) * Dest) - std::max(d * Src, i * Dest);
        W.push_back({i, (Overlap * 4096 + Src / 2) / Src});
        Sum += W.back().second;
        if (W.back().second > W[Largest].second) Largest = W.size() - 1;
    }
    // Rounding each weight alone can miss 4096, so the first of the largest weights takes the
    // difference. This can be large: for 5000 pixels into 3, the first destination pixel has 1667
    // sources of weight 2, together 3334, and the remaining 762 go to source 0. Code that is to
    // match byte for byte must place the remainder in the same way.
    W[Largest].second += 4096 - Sum;
    return W;
}

// Clips only the loops, not the geometry: the weights are still taken from the position inside the
// whole of Dest, so a clipped picture shows the same pixels as an unclipped one.
void ReferenceStretch(TBitmap& Surface, const TRect& Dest, const TRasterImage& Image) {
    const int64_t DW = Dest.Right - Dest.Left, DH = Dest.Bottom - Dest.Top;
    for (int32_t y = std::max(Dest.Top, 0); y < std::min(Dest.Bottom, Surface.Height()); ++y)
        for (int32_t x = std::max(Dest.Left, 0); x < std::min(Dest.Right, Surface.Width()); ++x) {
            int64_t S[4] = {0, 0, 0, 0};
            for (const auto& [Row, WR] : AxisWeights(Image.Height(), DH, y - Dest.Top))
                for (const auto& [Col, WC] : AxisWeights(Image.Width(), DW, x - Dest.Left)) {
                    const TBgra P = PixelOf(Image, int32_t(Col), int32_t(Row));
                    // Colour is weighted by its alpha, so a transparent pixel adds nothing
                    // whatever colour it stores. The sums reach about 1.1e12 and are multiplied by
                    // 510 further down, which needs 64 bits.
                    S[0] += WR * WC * P.B * P.A;
                    S[1] += WR * WC * P.G * P.A;
                    S[2] += WR * WC * P.R * P.A;
                    S[3] += WR * WC * P.A * 255;
                }
            // Nothing visible falls on this pixel, so the surface stays as it is; the test also
            // keeps the division by S[3] below from dividing by zero.
            if (S[3] <= 0) continue;
            // The value one unit of alpha has in S[3]: full weight on both axes times the extra
            // 255. With three quarters of the weight on an opaque pixel and the rest on a
            // transparent one, A is 191.25, rounded to 191.
            const int64_t Scale = int64_t(4096) * 4096 * 255;
            const int A = int((S[3] + Scale / 2) / Scale);
            uint8_t* Out = Surface.ScanLine(y) + size_t(x) * 3;
            for (int c = 0; c < 3; ++c) {
                // Dividing by the summed alpha takes the premultiplication out again, and adding
                // S[3] to the doubled numerator rounds to nearest. Red beside a transparent pixel
                // therefore stays 255 and only A drops.
                const int Src = int(std::min<int64_t>((S[c] * 255 * 2 + S[3]) / (S[3] * 2), 255));
                // A full alpha replaces the surface; otherwise the two mix, rounded to nearest.
                // With Out 255, Src 0 and A 191 this gives (65025 - 48705 + 127) / 255 = 64, the
                // value the test above expects.
                Out[c] = uint8_t(A == 255 ? Src : (Out[c] * 255 + (Src - Out[c]) * A + 127) / 255);
            }
        }
}

// Strips thousands of pixels long, shrunk along and stretched across, and
// pictures enlarged, shrunk and clipped, all with uneven alpha over an uneven
// surface: the same bytes as the formula, whichever order of passes runs.
TEST(PictureStretch, MatchesTheFormula) {
    const struct {
        const char* Name;
        int32_t W, H;
        TRect Dest;
        int32_t SurfaceW, SurfaceH;
    } Cases[] = {
        {"1 x 5000 into 7 x 3", 1, 5000, Rect(0, 0, 7, 3), 7, 3},
        {"5000 x 1 into 3 x 7", 5000, 1, Rect(0, 0, 3, 7), 3, 7},
        {"3 x 4000 into 9 x 5, clipped", 3, 4000, Rect(-2, 1, 7, 6), 6, 6},
        {"4000 x 2 into 4 x 11, clipped", 4000, 2, Rect(1, -3, 5, 8), 4, 7},
        {"enlarged both ways", 3, 2, Rect(0, 0, 11, 7), 11, 7},
        {"shrunk both ways", 23, 17, Rect(0, 0, 5, 4), 5, 4},
        {"the same size", 5, 4, Rect(0, 0, 5, 4), 5, 4},
        {"one pixel", 1, 1, Rect(1, 1, 4, 3), 5, 4},
        {"past every edge", 9, 6, Rect(-3, -2, 12, 9), 8, 6},
    };
    uint32_t Seed = 11;
    // A small generator with a fixed start, so each run sees the same bytes. The unsigned product
    // wraps by definition, and the shift drops the low bits, which repeat with short periods in
    // generators of this kind. The state runs on through the table, so adding or moving a case
    // changes the data of those after it.
    auto Next = [&] { return (Seed = Seed * 1103515245u + 12345u) >> 16; };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TRasterImage Image(C.W, C.H);
        for (int32_t y = 0; y < C.H; ++y)
            for (int32_t x = 0; x < C.W; ++x) {
                uint8_t* P = Image.ScanLine(y) + size_t(x) * 4;
                for (int i = 0; i < 3; ++i) P[i] = uint8_t(Next());
                // About a quarter of the pixels are transparent, a quarter opaque and the rest
                // arbitrary. The transparent ones keep random colours, which would show if colour
                // were filtered without its alpha.
                const uint32_t Kind = Next() % 4;  // opaque, transparent or partly
                P[3] = Kind == 0 ? 0 : Kind == 1 ? 255 : uint8_t(Next());
            }
        TBitmap Got(C.SurfaceW, C.SurfaceH), Expected(C.SurfaceW, C.SurfaceH);
        // Both surfaces must start with the same bytes, since partial alpha lets them through into
        // the result.
        for (int32_t y = 0; y < C.SurfaceH; ++y)
            for (int32_t i = 0; i < C.SurfaceW * 3; ++i) Got.ScanLine(y)[i] = Expected.ScanLine(y)[i] = uint8_t(Next());
        Got.Canvas().StretchDraw(C.Dest, &Image);
        ReferenceStretch(Expected, C.Dest, Image);
        for (int32_t y = 0; y < C.SurfaceH; ++y)
            for (int32_t x = 0; x < C.SurfaceW; ++x) {
                const TBgra G = BitmapPixel(Got, x, y), E = BitmapPixel(Expected, x, y);
                // One check for all three channels, so that a mismatch prints both whole pixels on
                // one line.
                EXPECT_TRUE(G.B == E.B && G.G == E.G && G.R == E.R)
                    << x << "," << y << ": " << G.B << " " << G.G << " " << G.R << " against " << E.B << " " << E.G
                    << " " << E.R;
            }
    }
}

// A persistent object that is neither a picture nor a graphic, used to provoke the refusal in
// Assign. Its ClassName has to match the text of the error expected there.
class TOther : public TPersistent {
public:
    std::string ClassName() const override { return "TOther"; }
};

TEST(PictureObject, EveryChangeReportsOnce) {
    TPicture Picture;
    // The count runs on through the whole test, so each expected number includes the changes
    // before it; a step added in the middle shifts all later ones.
    int Changes = 0;
    Picture.OnChange = [&](TPicture* Sender) {
        EXPECT_EQ(Sender, &Picture);
        ++Changes;
    };
    EXPECT_TRUE(Picture.Empty());

    Picture.LoadFromFile(Dir + "icon_mask.ico");
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(Picture.Width(), 4);
    EXPECT_TRUE(Picture.Graphic()->IsIcon());

    // A failed load changes nothing and reports nothing.
    EXPECT_THROW(Picture.LoadFromFile(Dir + "bad_truncated.png"), EInvalidGraphic);
    EXPECT_THROW(Picture.LoadFromFile(Dir + "drawing.wmf"), EInvalidGraphic);
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(Picture.Width(), 4);

    TPicture Other;
    Other.LoadFromFile(Dir + "rgb.bmp");
    Picture.Assign(&Other);
    EXPECT_EQ(Changes, 2);
    EXPECT_EQ(Picture.Width(), 3);
    EXPECT_NE(Picture.Graphic(), Other.Graphic());  // a copy, not shared
    EXPECT_FALSE(Picture.Graphic()->IsIcon());

    // Assigning a picture to itself must keep its contents, which would be lost if the old graphic
    // were dropped before being copied. It still counts as a change.
    Picture.Assign(&Picture);
    EXPECT_EQ(Changes, 3);
    EXPECT_EQ(Picture.Width(), 3);

    const auto Icon = LoadGraphicFromFile(Dir + "icon_alpha.ico");
    Picture.Assign(Icon.get());
    EXPECT_EQ(Changes, 4);
    EXPECT_TRUE(Picture.Graphic()->IsIcon());
    EXPECT_EQ(PixelOf(*dynamic_cast<TRasterImage*>(Picture.Graphic()), 1, 0).A, 128);

    Picture.SetGraphic(nullptr);
    EXPECT_EQ(Changes, 5);
    EXPECT_TRUE(Picture.Empty());
    // Two reports come from these two calls, one for setting the icon and one for clearing it,
    // which takes the count from 5 to 7. For a TPicture, assigning null means empty and is not an
    // error.
    Picture.SetGraphic(Icon.get());
    Picture.Assign(nullptr);
    EXPECT_EQ(Changes, 7);
    EXPECT_TRUE(Picture.Empty());

    TOther Stranger;
    try {
        Picture.Assign(&Stranger);
        ADD_FAILURE() << "assigned";
    } catch (const EConvertError& E) {
        EXPECT_STREQ(E.what(), "Cannot assign a TOther to a TPicture");
    }
    // The refused assignment must not have reported a change.
    EXPECT_EQ(Changes, 7);
}

TEST(PictureObject, RasterImageAssign) {
    const auto Icon = LoadGraphicFromFile(Dir + "icon_alpha.ico");
    TRasterImage Copy;
    // The icon flag and the alpha both travel with the pixels, and Clone keeps the flag too.
    Copy.Assign(Icon.get());
    EXPECT_TRUE(Copy.IsIcon());
    EXPECT_EQ(PixelOf(Copy, 1, 0).A, 128);
    EXPECT_TRUE(Copy.HasAlpha());
    EXPECT_TRUE(Icon->Clone()->IsIcon());

    TBitmap Bitmap(2, 1);
    FillBitmap(Bitmap, 1, 2, 3);
    // A 24-bit bitmap carries neither transparency nor an icon flag, so both left by the earlier
    // icon must be cleared, not just the pixels replaced.
    Copy.Assign(&Bitmap);
    EXPECT_FALSE(Copy.IsIcon());
    EXPECT_EQ(Copy.Width(), 2);
    EXPECT_EQ(PixelOf(Copy, 1, 0).R, 3);
    EXPECT_FALSE(Copy.HasAlpha());

    TPicture Picture;
    EXPECT_THROW(Copy.Assign(&Picture), EConvertError);
    // Unlike TPicture, a raster image refuses null. After both refusals it must still hold the
    // bitmap's two columns.
    EXPECT_THROW(Copy.Assign(nullptr), EConvertError);
    EXPECT_EQ(Copy.Width(), 2);
}

}  // namespace
}  // namespace kalvero
