/*
 * Saves small synthetic bitmaps through each image writer, reads the files back and compares them
 * with the source. JPEG, GIF and PNG go through their usual libraries, WebP and AVIF through
 * shared test helpers, and BMP is checked byte by byte. Put and Get are the bridge between the
 * colours a test names and the bitmap's own byte order, so the pictures and the expectations built
 * on them use the same layout. The decoders report a file they cannot open through empty or
 * default results, which the tests then catch by their size or count checks. The last tests run a
 * table of writers through failures and check the error text and what remains on disk.
 */
#include "TestSupport.h"
#include "platform/codecs/ImageWriters.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Exceptions.h"
#include "tests/Sanitizers.h"
#include "tests/WebpAvifDecode.h"

#if KALVERO_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace kalvero {
namespace {

namespace fs = std::filesystem;

// Channels are in R, G, B order here, unlike the bytes of a bitmap row. The defaulted comparison
// lets a test compare a whole pixel in one EXPECT_EQ.
struct TRgb {
    uint8_t R, G, B;
    friend bool operator==(const TRgb&, const TRgb&) = default;
};

// A row holds three bytes per pixel with blue first, so X = 2 writes bytes 6, 7 and 8 as B, G, R.
// Nothing checks the range: X and Y must lie inside the bitmap.
void Put(TBitmap& Bitmap, int32_t X, int32_t Y, TRgb C) {
    uint8_t* p = Bitmap.ScanLine(Y) + 3 * X;
    p[0] = C.B;
    p[1] = C.G;
    p[2] = C.R;
}

// The inverse of Put: it must use the same offset and byte order, or every pixel comparison built
// on it would fail or compare the wrong channels.
TRgb Get(const TBitmap& Bitmap, int32_t X, int32_t Y) {
    const uint8_t* p = Bitmap.ScanLine(Y) + 3 * X;
    return {p[2], p[1], p[0]};
}

// 7 x 5 (odd width, so Windows bitmap rows need padding) in four colours; the
// bottom-left pixel has a colour of its own.
std::unique_ptr<TBitmap> FourColours() {
    auto Result = std::make_unique<TBitmap>(7, 5);
    TBitmap& Bitmap = *Result;
    // These three fill the pattern; the fourth colour is the single pixel set after the loop.
    // Horizontal neighbours always differ, because the index moves on by one with each x.
    const TRgb Colours[3] = {{255, 255, 255}, {200, 10, 30}, {0, 90, 250}};
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 7; ++x) Put(Bitmap, x, y, Colours[(x + 2 * y) % 3]);
    // The pattern alone would give this pixel Colours[2], since (0 + 2 * 4) % 3 = 2, and it would
    // share a palette entry with many others.
    Put(Bitmap, 0, 4, {1, 2, 3});
    return Result;
}

// 64 x 48 with thousands of colours: smooth ramps the quantiser has to reduce.
std::unique_ptr<TBitmap> ManyColours() {
    auto Result = std::make_unique<TBitmap>(64, 48);
    TBitmap& Bitmap = *Result;
    // Red alone tells the column and green the row, so all 64 * 48 = 3072 pixels differ. The
    // largest values are 63 * 4 = 252, 47 * 5 = 235 and 63 + 47 = 110, so no cast wraps.
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x)
            Put(Bitmap, x, y, {static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 5), static_cast<uint8_t>(x + y)});
    return Result;
}

using ImageWritersTest = TTempDirTest;

// --- JPEG ---

struct TJpegDecoded {
    // AllQuantOne and NoSubsampling start true and are only ever lowered while decoding. For a
    // file that did not open they therefore still read true, and it is the zero Width and
    // Components that show the failure.
    int Width = 0, Height = 0, Components = 0;
    bool Jfif = false, Progressive = false, YCbCr = false, AllQuantOne = true, NoSubsampling = true;
    std::vector<uint8_t> Rgb;
};

TJpegDecoded DecodeJpeg(const std::string& Path) {
    TJpegDecoded Out;
    // The deleter closes the file on each return. It has to outlive the decompressor, which reads
    // from it through the stdio source but does not close it.
    std::unique_ptr<std::FILE, decltype(&std::fclose)> File(std::fopen(Path.c_str(), "rb"), &std::fclose);
    if (!File) return Out;
    jpeg_decompress_struct Info{};
    jpeg_error_mgr Errors{};
    Info.err = jpeg_std_error(&Errors);  // a damaged file ends the test run, which is fine here
    jpeg_create_decompress(&Info);
    jpeg_stdio_src(&Info, File.get());
    jpeg_read_header(&Info, TRUE);
    // The header fields are taken before decompression starts, and jpeg_color_space is the colour
    // space stored in the file, not the one asked for below.
    Out.Jfif = Info.saw_JFIF_marker;
    Out.Progressive = Info.progressive_mode;
    Out.YCbCr = Info.jpeg_color_space == JCS_YCbCr;
    Out.Components = Info.num_components;
    // Sampling factors of 1 x 1 in every component mean that chroma is stored at full resolution;
    // one component with a 2 is enough to turn the flag false.
    for (int c = 0; c < Info.num_components; ++c)
        Out.NoSubsampling =
            Out.NoSubsampling && Info.comp_info[c].h_samp_factor == 1 && Info.comp_info[c].v_samp_factor == 1;
    // The array has a fixed number of slots, and those for which the file defines no table are
    // null.
    for (const JQUANT_TBL* Table : Info.quant_tbl_ptrs)
        if (Table)
            for (const UINT16 Entry : Table->quantval) Out.AllQuantOne = Out.AllQuantOne && Entry == 1;
    // This must stand between jpeg_read_header, which sets a default output space, and
    // jpeg_start_decompress, which fixes it. With RGB the rows arrive as R, G, B bytes, ready to
    // compare.
    Info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&Info);
    // The output size is valid only once decompression has started.
    Out.Width = static_cast<int>(Info.output_width);
    Out.Height = static_cast<int>(Info.output_height);
    Out.Rgb.resize(static_cast<size_t>(Out.Width) * Out.Height * 3);
    // jpeg_read_scanlines advances output_scanline, which both ends the loop and gives the place
    // of the next row. All rows must be read before jpeg_finish_decompress.
    while (Info.output_scanline < Info.output_height) {
        JSAMPROW Row = Out.Rgb.data() + static_cast<size_t>(Info.output_scanline) * Out.Width * 3;
        jpeg_read_scanlines(&Info, &Row, 1);
    }
    jpeg_finish_decompress(&Info);
    jpeg_destroy_decompress(&Info);
    return Out;
}

TEST_F(ImageWritersTest, JpegIsBaselineJfifColourWithUnitQuantisation) {
    const auto Owned = ManyColours();
    const TBitmap& Bitmap = *Owned;
    SaveAsJpeg(Bitmap, PathOf("a.jpg"));
    const TJpegDecoded Jpeg = DecodeJpeg(PathOf("a.jpg"));
    EXPECT_EQ(Jpeg.Width, 64);
    EXPECT_EQ(Jpeg.Height, 48);
    EXPECT_EQ(Jpeg.Components, 3);
    EXPECT_TRUE(Jpeg.YCbCr);
    EXPECT_TRUE(Jpeg.Jfif);
    EXPECT_FALSE(Jpeg.Progressive);
    EXPECT_TRUE(Jpeg.AllQuantOne);
    EXPECT_TRUE(Jpeg.NoSubsampling);
    // Start of frame 0 is the baseline marker.
    EXPECT_NE(ReadBytes(PathOf("a.jpg")).find("\xFF\xC0"), std::string::npos);
    // Colour channels in the right order, and near-lossless at this quality.
    int MaxDiff = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const TRgb Want = Get(Bitmap, x, y);
            const uint8_t* Got = Jpeg.Rgb.data() + (static_cast<size_t>(y) * 64 + x) * 3;
            MaxDiff =
                std::max({MaxDiff, std::abs(Got[0] - Want.R), std::abs(Got[1] - Want.G), std::abs(Got[2] - Want.B)});
        }
    // Even with every quantiser step at 1, rounding in the colour conversion and the transform can
    // shift a channel slightly, so exact equality would be too strict. A swapped pair of channels
    // would differ by far more than 3.
    EXPECT_LE(MaxDiff, 3);
}

// --- GIF ---

struct TGifDecoded {
    // ImageCount stays 0 when the file cannot be opened or read, so tests assert on it before they
    // touch the indices. A TransparentIndex of -1 means that no graphic control block was found,
    // as real indices start at 0.
    int Width = 0, Height = 0, ImageCount = 0, ExtensionCount = 0, PaletteSize = 0, TransparentIndex = -1;
    std::vector<uint8_t> Indices;
    std::vector<TRgb> Palette;
    // Looks the pixel up through the palette, with Width as the row length; x and y must be inside
    // a successfully decoded image.
    TRgb Colour(int x, int y) const { return Palette[Indices[static_cast<size_t>(y) * Width + x]]; }
};

TGifDecoded DecodeGif(const std::string& Path) {
    TGifDecoded Out;
    int Error = 0;
    GifFileType* Gif = DGifOpenFileName(Path.c_str(), &Error);
    if (!Gif) return Out;
    // DGifSlurp reads the whole file into memory. If it fails, or finds no image, Out keeps its
    // defaults and only the close below still runs.
    if (DGifSlurp(Gif) == GIF_OK && Gif->ImageCount >= 1) {
        Out.Width = Gif->SWidth;
        Out.Height = Gif->SHeight;
        Out.ImageCount = Gif->ImageCount;
        const SavedImage& Image = Gif->SavedImages[0];
        Out.ExtensionCount = Image.ExtensionBlockCount;
        // A colour map of the image's own takes precedence over the global one, as the format
        // prescribes.
        const ColorMapObject* Map = Image.ImageDesc.ColorMap ? Image.ImageDesc.ColorMap : Gif->SColorMap;
        Out.PaletteSize = Map->ColorCount;
        for (int i = 0; i < Map->ColorCount; ++i)
            Out.Palette.push_back({Map->Colors[i].Red, Map->Colors[i].Green, Map->Colors[i].Blue});
        // One byte per pixel, counted by the logical screen's size, so the copy relies on the
        // first image covering the whole screen.
        Out.Indices.assign(Image.RasterBits, Image.RasterBits + static_cast<size_t>(Out.Width) * Out.Height);
        GraphicsControlBlock Control{};
        // The call succeeds only if the first image has a graphic control extension; otherwise the
        // index remains -1.
        if (DGifSavedExtensionToGCB(Gif, 0, &Control) == GIF_OK) Out.TransparentIndex = Control.TransparentColor;
    }
    // Closing frees the colour maps and the raster, so everything needed has been copied into Out
    // before this.
    DGifCloseFile(Gif, &Error);
    return Out;
}

TEST_F(ImageWritersTest, GifOfUpTo256ColoursKeepsThemExactly) {
    // 16 x 16 in exactly 256 distinct colours: the most that still fit unchanged.
    auto Full = std::make_unique<TBitmap>(16, 16);
    // Red and green together name the pixel, as x * 17 and y * 17 run from 0 to 255 in 16 steps
    // each. That makes 16 * 16 = 256 different colours, whatever blue holds.
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
            Put(*Full, x, y, {static_cast<uint8_t>(x * 17), static_cast<uint8_t>(y * 17), static_cast<uint8_t>(x ^ y)});
    const struct {
        const char* Name;
        std::unique_ptr<TBitmap> Bitmap;
    } kCases[] = {{"four colours", FourColours()}, {"256 colours", std::move(Full)}};
    for (const auto& Case : kCases) {
        SCOPED_TRACE(Case.Name);
        const TBitmap& Bitmap = *Case.Bitmap;
        SaveAsGif(Bitmap, PathOf("a.gif"), false);
        const TGifDecoded Gif = DecodeGif(PathOf("a.gif"));
        ASSERT_EQ(Gif.ImageCount, 1);
        EXPECT_EQ(Gif.Width, Bitmap.Width());
        EXPECT_EQ(Gif.Height, Bitmap.Height());
        EXPECT_LE(Gif.PaletteSize, 256);
        for (int y = 0; y < Bitmap.Height(); ++y)
            for (int x = 0; x < Bitmap.Width(); ++x) EXPECT_EQ(Gif.Colour(x, y), Get(Bitmap, x, y)) << x << "," << y;
        // Without a transparent colour: no graphic control extension at all.
        EXPECT_EQ(Gif.ExtensionCount, 0);
        EXPECT_EQ(Gif.TransparentIndex, -1);
        // The older signature belongs with the missing extension: graphic control blocks came only
        // with GIF89a, which the transparent case expects.
        EXPECT_EQ(ReadBytes(PathOf("a.gif")).substr(0, 6), "GIF87a");
        EXPECT_EQ(ReadBytes(PathOf("a.gif")).find("\x21\xF9"), std::string::npos);
    }
}

TEST_F(ImageWritersTest, TransparentGifMarksTheBottomLeftPixelsIndex) {
    const struct {
        const char* Name;
        std::unique_ptr<TBitmap> Bitmap;
    } kCases[] = {{"exact palette", FourColours()}, {"quantised", ManyColours()}};
    // By reference, because the cases own their bitmaps through unique_ptr and cannot be copied.
    for (const auto& Case : kCases) {
        SCOPED_TRACE(Case.Name);
        const int32_t W = Case.Bitmap->Width(), H = Case.Bitmap->Height();
        SaveAsGif(*Case.Bitmap, PathOf("t.gif"), true);
        const TGifDecoded Gif = DecodeGif(PathOf("t.gif"));
        ASSERT_EQ(Gif.ImageCount, 1);
        EXPECT_EQ(Gif.Width, W);
        EXPECT_EQ(Gif.Height, H);
        EXPECT_LE(Gif.PaletteSize, 256);
        EXPECT_EQ(ReadBytes(PathOf("t.gif")).substr(0, 6), "GIF89a");
        // Rows are stored top down, so the bottom row starts at W * (H - 1): index 28 for the 7 x
        // 5 image. The index is read from the decoded file because the palette's order is the
        // writer's choice.
        const uint8_t Index = Gif.Indices[static_cast<size_t>(W) * (H - 1)];
        EXPECT_EQ(Gif.TransparentIndex, Index);
        // The extension's exact bytes, right before the image descriptor.
        const std::string Expected =
            std::string("\x21\xF9\x04\x01\x00\x00", 6) + static_cast<char>(Index) + std::string("\x00\x2C", 2);
        // The expected pieces are built with explicit lengths because they contain zero bytes, at
        // which a plain literal would end. In order they are the extension's introducer and label,
        // block size 4, the transparency flag, two delay bytes, the index, the terminator and the
        // 0x2C that opens the image descriptor.
        EXPECT_NE(ReadBytes(PathOf("t.gif")).find(Expected), std::string::npos);
    }
}

TEST_F(ImageWritersTest, GifOfManyColoursStaysCloseToTheImage) {
    const auto Owned = ManyColours();
    const TBitmap& Bitmap = *Owned;
    SaveAsGif(Bitmap, PathOf("m.gif"), false);
    const TGifDecoded Gif = DecodeGif(PathOf("m.gif"));
    ASSERT_EQ(Gif.ImageCount, 1);
    EXPECT_LE(Gif.PaletteSize, 256);
    long Total = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const TRgb A = Gif.Colour(x, y), B = Get(Bitmap, x, y);
            Total += std::abs(A.R - B.R) + std::abs(A.G - B.G) + std::abs(A.B - B.B);
        }
    // The division is by the 9216 channel values and drops the remainder, so the check holds as
    // long as Total is below 6 * 9216 = 55296.
    EXPECT_LT(Total / (64 * 48 * 3), 6) << "mean error per channel";
}

// Above 4 M pixels the quantiser works row by row (its low-memory mode), a
// path that once lost a row buffer per thread and pass. Under the leak checker
// the check runs right after the export, so a loss is laid at this test's door.
TEST_F(ImageWritersTest, GifOfManyColoursAboveFourMegapixelsKeepsNoMemory) {
    // 2100 * 2000 = 4,200,000 pixels, just over the threshold; a smaller bitmap would no longer
    // reach the row-by-row path.
    constexpr int32_t W = 2100, H = 2000;
    TBitmap Bitmap(W, H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            // C runs from 0 to 299. Red takes C % 256 and green tells the two ranges apart: C = 4
            // gives {4, 0, 80} and C = 260 gives {4, 200, 80}, so all 300 colours stay distinct.
            const int32_t C = (x * 7 + y * 13) % 300;  // more colours than a GIF holds, few enough to be quick
            Put(Bitmap, x, y, {static_cast<uint8_t>(C % 256), static_cast<uint8_t>(C / 256 * 200), 80});
        }
    SaveAsGif(Bitmap, PathOf("big.gif"), true);
#if KALVERO_ADDRESS_SANITIZER
    // The recoverable check returns nonzero on a leak without ending the process. Bitmap is still
    // alive here but reachable, so it does not count as lost.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the export left blocks behind (see the report above)";
#endif
    const TGifDecoded Gif = DecodeGif(PathOf("big.gif"));
    ASSERT_EQ(Gif.ImageCount, 1);
    EXPECT_EQ(Gif.Width, W);
    EXPECT_EQ(Gif.Height, H);
    EXPECT_EQ(Gif.PaletteSize, 256);
}

// --- BMP ---

uint32_t LE(const std::string& Bytes, size_t At, int Count) {
    // Goes from the highest byte down, so the first byte of the field ends up lowest: AE 00 00 00
    // gives 174. The cast stops a byte above 0x7F from being sign-extended over the rest. Count
    // must be at most 4, and At + Count must lie within Bytes.
    uint32_t Value = 0;
    for (int i = Count - 1; i >= 0; --i) Value = Value << 8 | static_cast<uint8_t>(Bytes[At + i]);
    return Value;
}

TEST_F(ImageWritersTest, BmpIs24BitBottomUpWithPaddedRows) {
    const auto Owned = FourColours();
    const TBitmap& Bitmap = *Owned;
    SaveAsBmp(Bitmap, PathOf("a.bmp"));
    const std::string Bytes = ReadBytes(PathOf("a.bmp"));
    constexpr uint32_t RowBytes = 24;  // 7 * 3 = 21, padded to 24
    // Fatal on purpose, since the reads below index into Bytes. The size is 14 + 40 header bytes
    // plus 5 rows of 24, or 174.
    ASSERT_EQ(Bytes.size(), 54u + RowBytes * 5);
    EXPECT_EQ(Bytes.substr(0, 2), "BM");
    const struct {
        const char* Field;
        size_t At;
        int Size;
        uint32_t Expected;
    } kFields[] = {
        {"bfSize", 2, 4, 54 + RowBytes * 5},
        {"bfReserved", 6, 4, 0},
        {"bfOffBits", 10, 4, 54},
        {"biSize", 14, 4, 40},
        {"biWidth", 18, 4, 7},
        {"biHeight", 22, 4, 5},
        {"biPlanes", 26, 2, 1},
        {"biBitCount", 28, 2, 24},
        {"biCompression", 30, 4, 0},
        {"biSizeImage", 34, 4, RowBytes * 5},
        {"biClrUsed", 46, 4, 0},
    };
    for (const auto& Field : kFields) EXPECT_EQ(LE(Bytes, Field.At, Field.Size), Field.Expected) << Field.Field;
    for (int Row = 0; Row < 5; ++Row) {
        // Row counts in file order, so the last one starts at 54 + 4 * 24 = 150 and holds the
        // bitmap's top row, y = 0.
        const size_t Start = 54 + static_cast<size_t>(Row) * RowBytes;
        const int y = 4 - Row;  // the file starts with the bottom row
        for (int x = 0; x < 7; ++x) {
            const TRgb C = Get(Bitmap, x, y);
            EXPECT_EQ(Bytes.substr(Start + 3 * x, 3), std::string({char(C.B), char(C.G), char(C.R)})) << x << "," << y;
        }
        // Bytes 21 to 23 of each row are the padding, which must be zero rather than leftover
        // memory.
        EXPECT_EQ(Bytes.substr(Start + 21, 3), std::string(3, '\0'));
    }
}

// --- PNG ---

std::vector<uint8_t> DecodePng(const std::string& Path, int& Width, int& Height) {
    // On failure the result is empty and Width and Height keep the caller's values, so a caller
    // has to start them at something other than the size it expects.
    png_image Image{};
    Image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&Image, Path.c_str())) return {};
    // Asks for 8-bit straight RGBA whatever the file holds; a file without alpha comes back with
    // 255 there. PNG_IMAGE_SIZE depends on this format, so it has to be set first.
    Image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> Pixels(PNG_IMAGE_SIZE(Image));
    if (!png_image_finish_read(&Image, nullptr, Pixels.data(), 0, nullptr)) return {};
    Width = static_cast<int>(Image.width);
    Height = static_cast<int>(Image.height);
    return Pixels;
}

TEST_F(ImageWritersTest, PngRoundTripsRgbAndStraightRgba) {
    const auto Owned = FourColours();
    const TBitmap& Bitmap = *Owned;
    SaveAsPng(Bitmap, PathOf("a.png"));
    int W = 0, H = 0;
    std::vector<uint8_t> Pixels = DecodePng(PathOf("a.png"), W, H);
    // These stop the test if decoding failed, before the loop indexes an empty vector.
    ASSERT_EQ(W, 7);
    ASSERT_EQ(H, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const uint8_t* p = Pixels.data() + (y * 7 + x) * 4;
            EXPECT_EQ((TRgb{p[0], p[1], p[2]}), Get(Bitmap, x, y));
            EXPECT_EQ(p[3], 255);
        }

    // Straight alpha: a half-covered red pixel stays pure red at half alpha.
    TRgbaImage Rgba{3, 2, {255, 0, 0, 128, 0,   0,   0,   0,   10, 20,  30, 255,  //
                           1,   2, 3, 4,   255, 255, 255, 255, 0,  128, 0,  253}};
    SaveAsPng(Rgba, PathOf("b.png"));
    Pixels = DecodePng(PathOf("b.png"), W, H);
    EXPECT_EQ(W, 3);
    EXPECT_EQ(H, 2);
    // The exact comparison covers colour under low alpha too. A writer that premultiplied would
    // turn {1, 2, 3, 4} into zeros, as 3 * 4 / 255 is below 1, and the values could not be
    // recovered.
    EXPECT_EQ(Pixels, Rgba.Pixels);
}

// --- WebP and AVIF ---

// The pixels of a bitmap as R, G, B, A bytes, every pixel opaque.
std::vector<uint8_t> RgbaOf(const TBitmap& Bitmap) {
    std::vector<uint8_t> Out;
    for (int32_t y = 0; y < Bitmap.Height(); ++y)
        for (int32_t x = 0; x < Bitmap.Width(); ++x) {
            const TRgb C = Get(Bitmap, x, y);
            Out.insert(Out.end(), {C.R, C.G, C.B, 255});
        }
    return Out;
}

// 64 x 48: the ramps of ManyColours under an alpha that rises from clear at
// the left to opaque at the right, with colour under the clear pixels too.
TRgbaImage Translucent() {
    const auto Ramps = ManyColours();
    TRgbaImage Image{64, 48, RgbaOf(*Ramps)};
    for (size_t I = 0; I < Image.Pixels.size(); I += 4) {
        // I / 4 is the pixel's number and the remainder by 64 its column, so the alpha depends on
        // x alone.
        const int32_t x = int32_t(I / 4 % 64);
        // Columns 0 to 8 are fully clear, as x = 8 also gives 0. From there alpha rises by 5 a
        // column and reaches 255 at x = 59; min keeps later columns from wrapping.
        Image.Pixels[I + 3] = x < 8 ? 0 : uint8_t(std::min(255, (x - 8) * 5));
    }
    return Image;
}

// Takes its image by value, so the caller's translucent original stays as it was and both can be
// used as cases.
TRgbaImage Opaque(TRgbaImage Image) {
    for (size_t I = 3; I < Image.Pixels.size(); I += 4) Image.Pixels[I] = 255;
    return Image;
}

TEST_F(ImageWritersTest, WebpAndAvifKeepThePixelsAndTheAlpha) {
    const auto Four = FourColours();
    const auto Ramps = ManyColours();
    const TRgbaImage Clear = Translucent();
    const TRgbaImage Solid = Opaque(Clear);
    // The defaults differ between the formats: the cases expect WebP without options to be
    // lossless and AVIF without options to be lossy. Each of these two options selects the
    // opposite mode.
    TImageWriteOptions LossyWebp;
    LossyWebp.WebpQuality = 90;
    TImageWriteOptions LosslessAvif;
    LosslessAvif.AvifQuality = 100;
    const struct {
        const char* Name;
        bool Avif;
        // Exactly one of Bitmap and Image is set in each case; the loop tests Bitmap first and
        // dereferences Image when it is null.
        const TBitmap* Bitmap;  // or:
        const TRgbaImage* Image;
        TImageWriteOptions Options;
        int Tolerance;  // in any channel where alpha is at least 32 (alpha: everywhere)
        bool Lossless;
        // Whether the file should carry alpha, not whether the input had a channel for it: fully
        // opaque RGBA is expected to be written without one.
        bool Alpha;
    } kCases[] = {
        {"lossless webp of four colours", false, Four.get(), nullptr, {}, 0, true, false},
        {"lossless webp of ramps", false, Ramps.get(), nullptr, {}, 0, true, false},
        {"lossless webp with alpha", false, nullptr, &Clear, {}, 0, true, true},
        {"lossless webp of opaque rgba", false, nullptr, &Solid, {}, 0, true, false},
        {"lossy webp of ramps", false, Ramps.get(), nullptr, LossyWebp, 10, false, false},
        {"lossy webp with alpha", false, nullptr, &Clear, LossyWebp, 10, false, true},
        // 4:4:4: the colours of one-pixel stripes stay apart.
        {"avif of four colours", true, Four.get(), nullptr, {}, 8, false, false},
        {"avif of ramps", true, Ramps.get(), nullptr, {}, 8, false, false},
        {"avif with alpha", true, nullptr, &Clear, {}, 8, false, true},
        {"avif of opaque rgba", true, nullptr, &Solid, {}, 8, false, false},
        {"lossless avif of four colours", true, Four.get(), nullptr, LosslessAvif, 0, true, false},
        {"lossless avif with alpha", true, nullptr, &Clear, LosslessAvif, 0, true, true},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Name);
        const std::string File = PathOf(C.Avif ? "x.avif" : "x.webp");
        if (C.Bitmap)
            C.Avif ? SaveAsAvif(*C.Bitmap, File, C.Options) : SaveAsWebp(*C.Bitmap, File, C.Options);
        else
            C.Avif ? SaveAsAvif(*C.Image, File, C.Options) : SaveAsWebp(*C.Image, File, C.Options);
        const std::string Bytes = ReadBytes(File);
        const TDecodedImage D = C.Avif ? DecodeAvif(Bytes) : DecodeWebp(Bytes);
        ASSERT_TRUE(D.Ok);
        const std::vector<uint8_t> Want = C.Bitmap ? RgbaOf(*C.Bitmap) : C.Image->Pixels;
        EXPECT_EQ(D.Width, C.Bitmap ? C.Bitmap->Width() : C.Image->Width);
        EXPECT_EQ(D.Height, C.Bitmap ? C.Bitmap->Height() : C.Image->Height);
        EXPECT_EQ(D.Lossless, C.Lossless);
        EXPECT_EQ(D.Alpha, C.Alpha);
        if (C.Avif) {
            EXPECT_EQ(D.Depth, 8);
            EXPECT_EQ(D.Yuv, AVIF_PIXEL_FORMAT_YUV444);
        }
        // Lossless keeps even the colour under clear pixels.
        EXPECT_LE(LargestDifference(D.Rgba, Want, C.Lossless ? 0 : 32), C.Tolerance);
        // Cases of one format share a file name, so each starts without the previous case's
        // output.
        fs::remove(File);
    }
}

TEST_F(ImageWritersTest, TheQualityOfLossyWebpAndAvifTradesBytes) {
    const auto Ramps = ManyColours();
    auto Size = [&](bool Avif, int32_t Quality) {
        // The conditional below yields a reference to one of the two members, so only the quality
        // of the encoder under test is changed. The picture is the same in each call, which leaves
        // quality as the only cause of a size difference.
        TImageWriteOptions Options;
        (Avif ? Options.AvifQuality : Options.WebpQuality) = Quality;
        const std::string File = PathOf("q.img");
        Avif ? SaveAsAvif(*Ramps, File, Options) : SaveAsWebp(*Ramps, File, Options);
        return ReadBytes("q.img").size();
    };
    EXPECT_LT(Size(false, 20), Size(false, 90));
    EXPECT_LT(Size(true, 20), Size(true, DefaultAvifQuality));
    EXPECT_LT(Size(true, DefaultAvifQuality), Size(true, 100));
}

TEST_F(ImageWritersTest, EncoderRefusalsNameTheEncoderAndLeaveNoFile) {
    // One pixel wider than the limit, and a single row high to keep it small.
    const TBitmap Wide(16384, 1);
    const auto Small = FourColours();
    TImageWriteOptions WebpTooHigh;
    // 101 and, for AVIF, 0 lie one step outside either end of the accepted range 1 to 100.
    WebpTooHigh.WebpQuality = 101;
    TImageWriteOptions AvifTooLow;
    AvifTooLow.AvifQuality = 0;
    const struct {
        const char* Name;
        std::function<void(const std::string&)> Save;
        std::string Reason;
    } kCases[] = {
        {"webp too wide", [&](const std::string& F) { SaveAsWebp(Wide, F); },
         "WebP encoder: the image is 16384 x 1 pixels; a WebP image is at most 16383 x 16383"},
        {"webp quality", [&](const std::string& F) { SaveAsWebp(*Small, F, WebpTooHigh); },
         "WebP encoder: the quality 101 is not in 1..100"},
        {"avif quality", [&](const std::string& F) { SaveAsAvif(*Small, F, AvifTooLow); },
         "AVIF encoder: the quality 0 is not in 1..100"},
    };
    WriteBytes("old.img", "old contents");
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Name);
        // The first name has no file yet and must not gain one; the second exists and must keep
        // its contents. Both are checked once the two attempts are over.
        for (const char* Name : {"new.img", "old.img"}) {
            try {
                C.Save(PathOf(Name));
                // Reached only if Save returned without throwing, so a refusal that goes missing
                // is reported rather than passed over.
                ADD_FAILURE() << "no error";
            } catch (const EFileError& Error) {
                EXPECT_EQ(std::string(Error.what()), "Unable to write to " + PathOf(Name) + ": " + C.Reason);
            }
        }
        EXPECT_EQ(ReadBytes("old.img"), "old contents");
        EXPECT_EQ(FileCount(), 1u);
    }
}

// --- Failures, for every writer ---

const struct {
    // The lambdas bring writers with different parameters to one signature, and the tests below
    // loop over the table. A writer for bitmaps added here gets all the failure checks.
    const char* Name;
    std::function<void(const TBitmap&, const std::string&)> Save;
} kWriters[] = {
    {"jpeg", [](const TBitmap& B, const std::string& F) { SaveAsJpeg(B, F); }},
    {"gif", [](const TBitmap& B, const std::string& F) { SaveAsGif(B, F, false); }},
    {"transparent gif", [](const TBitmap& B, const std::string& F) { SaveAsGif(B, F, true); }},
    {"bmp", [](const TBitmap& B, const std::string& F) { SaveAsBmp(B, F); }},
    {"png", [](const TBitmap& B, const std::string& F) { SaveAsPng(B, F); }},
    {"webp", [](const TBitmap& B, const std::string& F) { SaveAsWebp(B, F); }},
    {"avif", [](const TBitmap& B, const std::string& F) { SaveAsAvif(B, F); }},
};

TEST_F(ImageWritersTest, UnwritablePathsRaiseAndKeepTheOldFile) {
    const std::string Missing = PathOf("no/such/dir/x.img");
    const std::string Old = PathOf("old.img");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // any writer runs.
    std::ofstream(Old, std::ios::binary) << "old contents";
    fs::create_directory(PathOf("folder.img"));
    // Grey noise: incompressible enough that no format fits under the file size
    // limit below, and few enough colours that the GIF needs no quantiser.
    TBitmap Noise(100, 100);
    // A fixed seed gives the same noise on each run. The unsigned product wraps by design, and the
    // grey is taken from bits 16 to 23 of the state.
    uint32_t Seed = 1;
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 100; ++x) {
            const auto Grey = static_cast<uint8_t>((Seed = Seed * 1103515245 + 12345) >> 16);
            Put(Noise, x, y, {Grey, Grey, Grey});
        }

    for (const auto& Writer : kWriters) {
        SCOPED_TRACE(Writer.Name);
        try {
            Writer.Save(Noise, Missing);
            ADD_FAILURE() << "no error";
        } catch (const EFileError& Error) {
            // Only the start is compared, because the reason after it may differ between writers
            // and systems.
            EXPECT_TRUE(std::string(Error.what()).starts_with("Unable to write to " + Missing + ": ")) << Error.what();
        }
        // A directory stands where the file should go, so the write has to fail and leave the
        // directory in place.
        EXPECT_THROW(Writer.Save(Noise, PathOf("folder.img")), EFileError);
        EXPECT_TRUE(fs::is_directory(PathOf("folder.img")));

        // The disk refuses more bytes half-way, as a full disk would.
        rlimit Saved{};
        getrlimit(RLIMIT_FSIZE, &Saved);
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with an error that the writer can turn into an exception.
        auto* OldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit Small = Saved;
        // Only the soft limit is lowered; with the hard limit untouched, the process may raise it
        // again afterwards.
        Small.rlim_cur = 2048;
        setrlimit(RLIMIT_FSIZE, &Small);
        EXPECT_THROW(Writer.Save(Noise, Old), EFileError);
        // The limit and the signal handler apply to the whole process, so they are restored at
        // once. EXPECT_THROW does not leave the function on a failure, so these lines run in that
        // case too.
        setrlimit(RLIMIT_FSIZE, &Saved);
        signal(SIGXFSZ, OldHandler);
        EXPECT_EQ(ReadBytes(Old), "old contents");
        // The two entries are old.img and folder.img; the missing directories must not have been
        // created either.
        EXPECT_EQ(FileCount(), 2u) << "a temporary file was left behind";
    }
}

TEST_F(ImageWritersTest, EmptyImagesAreRefusedBeforeTouchingTheDisk) {
    const TBitmap Empty;
    // Has a width but no height, so a check of the width alone would let it through.
    const TBitmap NoHeight(5, 0);
    for (const auto& Writer : kWriters) {
        SCOPED_TRACE(Writer.Name);
        for (const TBitmap* Bitmap : {&Empty, &NoHeight}) {
            try {
                Writer.Save(*Bitmap, PathOf("e.img"));
                ADD_FAILURE() << "no error";
            } catch (const EFileError& Error) {
                EXPECT_STREQ(
                    Error.what(),
                    ("Cannot save an empty image to " + PathOf("e.img") + ": it has no width or height").c_str());
            }
        }
    }
    // The RGBA overloads are not in kWriters, which takes bitmaps only, so they are tried
    // separately.
    EXPECT_THROW(SaveAsPng(TRgbaImage{}, PathOf("e.png")), EFileError);
    EXPECT_THROW(SaveAsWebp(TRgbaImage{}, PathOf("e.webp")), EFileError);
    EXPECT_THROW(SaveAsAvif(TRgbaImage{}, PathOf("e.avif")), EFileError);
    EXPECT_EQ(FileCount(), 0u);
}

}  // namespace
}  // namespace kalvero
