// BMP reading against the public BMP test suite (data/bmpsuite, see its
// README), file by file: each reads with the pixels of its reference PNG,
// reads with the colours of a reference that shows alpha (bitmaps draw
// opaque), reads, or is refused with a reason naming the file. Then a few
// hand-made files for the edges the suite leaves out: how an RLE stream may
// end and a last row without its padding.
#include "platform/codecs/Bmp.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>

#include "platform/base/Exceptions.h"

namespace kalvero {
namespace {

namespace fs = std::filesystem;

const fs::path SuiteDir = fs::path(KALVERO_TEST_DATA) / "bmpsuite";

enum class TWant {
    Pixels,   // every pixel as in the reference, alpha 255
    Colours,  // the colour of every pixel the reference shows opaque, alpha 255
    Reads,    // reads; the reference needs what the reader leaves out
    Refused,  // EInvalidGraphic naming the file and the reason
};

struct TSuiteCase {
    const char* File;
    TWant Want;
    const char* Detail;  // the reference PNG, or the reason refused
    int Tolerance = 0;   // in each colour
};

// clang-format off
const TSuiteCase SuiteCases[] = {
    // Good: every one reads as its reference shows.
    {"g/pal1.bmp",          TWant::Pixels, "pal1.png"},
    {"g/pal1wb.bmp",        TWant::Pixels, "pal1.png"},
    {"g/pal1bg.bmp",        TWant::Pixels, "pal1bg.png"},
    {"g/pal4.bmp",          TWant::Pixels, "pal4.png"},
    {"g/pal4gs.bmp",        TWant::Pixels, "pal4gs.png"},
    {"g/pal4rle.bmp",       TWant::Pixels, "pal4.png"},
    {"g/pal8.bmp",          TWant::Pixels, "pal8.png"},
    {"g/pal8-0.bmp",        TWant::Pixels, "pal8.png"},
    {"g/pal8gs.bmp",        TWant::Pixels, "pal8gs.png"},
    {"g/pal8rle.bmp",       TWant::Pixels, "pal8.png"},
    {"g/pal8w126.bmp",      TWant::Pixels, "pal8w126.png"},
    {"g/pal8w125.bmp",      TWant::Pixels, "pal8w125.png"},
    {"g/pal8w124.bmp",      TWant::Pixels, "pal8w124.png"},
    {"g/pal8topdown.bmp",   TWant::Pixels, "pal8.png"},
    {"g/pal8nonsquare.bmp", TWant::Pixels, "pal8nonsquare-e.png"},  // pixels as stored, not stretched
    {"g/pal8os2.bmp",       TWant::Pixels, "pal8.png"},
    {"g/pal8v4.bmp",        TWant::Pixels, "pal8.png"},
    {"g/pal8v5.bmp",        TWant::Pixels, "pal8.png"},
    {"g/rgb16.bmp",         TWant::Pixels, "rgb16.png"},
    {"g/rgb16bfdef.bmp",    TWant::Pixels, "rgb16.png"},
    {"g/rgb16-565.bmp",     TWant::Pixels, "rgb16-565.png"},
    {"g/rgb16-565pal.bmp",  TWant::Pixels, "rgb16-565.png"},
    {"g/rgb24.bmp",         TWant::Pixels, "rgb24.png"},
    {"g/rgb24pal.bmp",      TWant::Pixels, "rgb24.png"},
    {"g/rgb32.bmp",         TWant::Pixels, "rgb24.png"},
    {"g/rgb32bfdef.bmp",    TWant::Pixels, "rgb24.png"},
    {"g/rgb32bf.bmp",       TWant::Pixels, "rgb24.png"},

    // Questionable: read where a reading is clear, otherwise refused.
    {"q/pal1p1.bmp",         TWant::Pixels, "pal1p1.png"},
    {"q/pal2.bmp",           TWant::Pixels, "pal2.png"},
    {"q/pal2color.bmp",      TWant::Pixels, "pal2color.png"},
    {"q/pal4rletrns.bmp",    TWant::Pixels, "pal4rletrns-0.png"},  // skipped pixels take colour 0
    {"q/pal4rlecut.bmp",     TWant::Pixels, "pal4rlecut-0.png"},
    {"q/pal8rletrns.bmp",    TWant::Pixels, "pal8rletrns-0.png"},
    {"q/pal8rlecut.bmp",     TWant::Pixels, "pal8rlecut-0.png"},
    {"q/pal8offs.bmp",       TWant::Pixels, "pal8.png"},
    {"q/pal8oversizepal.bmp", TWant::Pixels, "pal8.png"},
    {"q/pal8os2-sz.bmp",     TWant::Pixels, "pal8.png"},
    {"q/pal8os2-hs.bmp",     TWant::Pixels, "pal8.png"},
    {"q/pal8os2sp.bmp",      TWant::Pixels, "pal8.png"},
    {"q/pal8os2v2.bmp",      TWant::Pixels, "pal8.png"},
    {"q/pal8os2v2-16.bmp",   TWant::Pixels, "pal8.png"},
    {"q/pal8os2v2-sz.bmp",   TWant::Pixels, "pal8.png"},
    {"q/pal8os2v2-40sz.bmp", TWant::Pixels, "pal8.png"},
    {"q/rgb24rle24.bmp",     TWant::Pixels, "pal8.png"},
    {"q/pal1huffmsb.bmp",    TWant::Refused, "unsupported bitmap compression (Huffman)"},
    {"q/rgb16faketrns.bmp",  TWant::Pixels, "rgb16.png"},  // the unused bit is no alpha
    {"q/rgb16-231.bmp",      TWant::Pixels, "rgb16-231.png"},
    {"q/rgb16-3103.bmp",     TWant::Pixels, "rgb16-3103.png"},
    {"q/rgba16-4444.bmp",    TWant::Colours, "rgba16-4444.png"},
    {"q/rgba16-5551.bmp",    TWant::Colours, "rgba16-5551.png"},
    {"q/rgba16-1924.bmp",    TWant::Colours, "rgba16-1924.png"},
    {"q/rgb24largepal.bmp",  TWant::Pixels, "rgb24.png"},
    {"q/rgb24prof.bmp",      TWant::Pixels, "rgb24.png"},
    // Red and green swapped in the pixels, and a profile that swaps them
    // back; profiles are not applied.
    {"q/rgb24prof2.bmp",     TWant::Reads, ""},
    {"q/rgb24lprof.bmp",     TWant::Pixels, "rgb24.png"},
    {"q/rgb24jpeg.bmp",      TWant::Refused, "unsupported bitmap compression (JPEG)"},
    {"q/rgb24png.bmp",       TWant::Refused, "unsupported bitmap compression (PNG)"},
    {"q/rgb32h52.bmp",       TWant::Pixels, "rgb24.png"},
    {"q/rgb32-xbgr.bmp",     TWant::Pixels, "rgb24.png"},
    {"q/rgb32fakealpha.bmp", TWant::Pixels, "rgb24.png"},  // the unused byte is no alpha
    // Rounded to 8 bits, some 11-bit reds land one above the 8-bit original
    // they were made from (1690 / 2047 is 210.53; the original says 210).
    {"q/rgb32-111110.bmp",   TWant::Pixels, "rgb24.png", 1},
    {"q/rgb32-7187.bmp",     TWant::Pixels, "rgb32-7187.png"},
    {"q/rgba32-1.bmp",       TWant::Colours, "rgba32.png"},
    {"q/rgba32-2.bmp",       TWant::Colours, "rgba32.png"},
    {"q/rgba32-1010102.bmp", TWant::Colours, "rgba32-1010102.png"},
    {"q/rgba32-81284.bmp",   TWant::Colours, "rgba32-81284.png"},
    {"q/rgba32-61754.bmp",   TWant::Colours, "rgba32-61754.png"},
    {"q/rgba32abf.bmp",      TWant::Colours, "rgba32.png"},
    {"q/rgba32h56.bmp",      TWant::Colours, "rgba32.png"},
    {"q/rgba64.bmp",         TWant::Refused, "unsupported colour depth (64 bits per pixel)"},

    // Bad: refused, or read where only an ignored field is wrong.
    {"b/badbitcount.bmp",    TWant::Refused, "unsupported colour depth (30000 bits per pixel)"},
    {"b/badbitssize.bmp",    TWant::Pixels, "pal1.png"},  // the image size field is not needed
    {"b/baddens1.bmp",       TWant::Pixels, "pal1.png"},  // nor the density
    {"b/baddens2.bmp",       TWant::Pixels, "pal1.png"},
    {"b/badfilesize.bmp",    TWant::Pixels, "pal1.png"},  // nor the file size
    {"b/badheadersize.bmp",  TWant::Refused, "unknown bitmap header size (66 bytes)"},
    {"b/badpalettesize.bmp", TWant::Refused, "bad colour table size (305402420)"},
    {"b/badplanes.bmp",      TWant::Refused, "bad number of planes (30000)"},
    {"b/badrle.bmp",         TWant::Refused, "the RLE data runs outside the image"},
    {"b/badrlebis.bmp",      TWant::Refused, "the RLE data runs outside the image"},
    {"b/badrleter.bmp",      TWant::Refused, "the RLE data runs outside the image"},
    {"b/badrle4.bmp",        TWant::Refused, "the RLE data runs outside the image"},
    {"b/badrle4bis.bmp",     TWant::Refused, "the RLE data runs outside the image"},
    {"b/badrle4ter.bmp",     TWant::Refused, "the RLE data runs outside the image"},
    {"b/badwidth.bmp",       TWant::Refused, "the image has no pixels"},
    {"b/pal8badindex.bmp",   TWant::Refused, "a pixel uses a colour the colour table does not have"},
    {"b/reallybig.bmp",      TWant::Refused, "3000000 x 2000000 pixels is too large a picture"},
    {"b/rgb16-880.bmp",      TWant::Pixels, "rgb16-880.png"},  // a field of no bits is 0
    {"b/rletopdown.bmp",     TWant::Refused, "a compressed bitmap cannot be stored top-down"},
    {"b/shortfile.bmp",      TWant::Refused, "the file is cut short"},
};
// clang-format on

const TRasterImage& AsRaster(const std::unique_ptr<TGraphic>& G) {
    const auto* R = dynamic_cast<const TRasterImage*>(G.get());
    if (!R) throw std::runtime_error("not a raster image");
    return *R;
}

// Compares colours, each within Tolerance, and alpha, unless OpaqueOnly, with
// Ref; OpaqueOnly skips the pixels Ref does not show fully opaque.
testing::AssertionResult SamePixels(const TRasterImage& Got, const TRasterImage& Ref, bool OpaqueOnly, int Tolerance) {
    if (Got.Width() != Ref.Width() || Got.Height() != Ref.Height())
        return testing::AssertionFailure()
               << Got.Width() << " x " << Got.Height() << ", the reference " << Ref.Width() << " x " << Ref.Height();
    int64_t Wrong = 0, Compared = 0;
    std::ostringstream First;
    for (int32_t y = 0; y < Ref.Height(); ++y)
        for (int32_t x = 0; x < Ref.Width(); ++x) {
            const uint8_t* G = Got.ScanLine(y) + size_t(x) * 4;
            const uint8_t* R = Ref.ScanLine(y) + size_t(x) * 4;
            if (OpaqueOnly && R[3] != 255) continue;
            ++Compared;
            auto Near = [Tolerance](int A, int B) { return std::abs(A - B) <= Tolerance; };
            if (Near(G[0], R[0]) && Near(G[1], R[1]) && Near(G[2], R[2]) && (OpaqueOnly || G[3] == R[3])) continue;
            if (Wrong++ == 0)
                First << "(" << x << ", " << y << ") is B, G, R, A " << int(G[0]) << ", " << int(G[1]) << ", "
                      << int(G[2]) << ", " << int(G[3]) << ", the reference " << int(R[0]) << ", " << int(R[1]) << ", "
                      << int(R[2]) << ", " << int(R[3]);
        }
    if (Compared == 0) return testing::AssertionFailure() << "the reference has no opaque pixel";
    if (Wrong) return testing::AssertionFailure() << Wrong << " of " << Compared << " pixels differ; " << First.str();
    return testing::AssertionSuccess();
}

class BmpSuite : public testing::TestWithParam<TSuiteCase> {};

TEST_P(BmpSuite, ReadsAsTheSuiteSaysOrRefusesWithAReason) {
    const TSuiteCase& C = GetParam();
    const std::string Name = (SuiteDir / C.File).string();
    if (C.Want == TWant::Refused) {
        try {
            LoadGraphicFromFile(Name);
            ADD_FAILURE() << "read";
        } catch (const EInvalidGraphic& E) {
            EXPECT_EQ(std::string(E.what()), "Cannot load the picture \"" + Name + "\": " + C.Detail);
        }
        return;
    }
    std::unique_ptr<TGraphic> G;
    try {
        G = LoadGraphicFromFile(Name);
    } catch (const Exception& E) {
        FAIL() << E.what();
    }
    const TRasterImage& Got = AsRaster(G);
    EXPECT_FALSE(Got.IsIcon());
    EXPECT_FALSE(Got.HasAlpha()) << "bitmaps draw opaque";
    if (C.Want == TWant::Reads) {
        EXPECT_EQ(Got.Width(), 127);
        EXPECT_EQ(Got.Height(), 64);
        return;
    }
    const auto Ref = LoadGraphicFromFile((SuiteDir / "reference" / C.Detail).string());
    EXPECT_TRUE(SamePixels(Got, AsRaster(Ref), C.Want == TWant::Colours, C.Tolerance));
}

std::string CaseName(const testing::TestParamInfo<TSuiteCase>& Info) {
    std::string Name = Info.param.File;
    for (char& Ch : Name)
        if (!std::isalnum(static_cast<unsigned char>(Ch))) Ch = '_';
    return Name.substr(0, Name.size() - 4);  // without "_bmp"
}

INSTANTIATE_TEST_SUITE_P(Files, BmpSuite, testing::ValuesIn(SuiteCases), CaseName);

// A file added to the suite needs its line above; every good file reads as
// its reference.
TEST(BmpSuiteTable, NamesEveryFileAndReadsEveryGoodOne) {
    std::set<std::string> Listed;
    for (const TSuiteCase& C : SuiteCases) {
        EXPECT_TRUE(Listed.insert(C.File).second) << C.File << " twice";
        if (std::string(C.File).rfind("g/", 0) == 0) {
            EXPECT_EQ(C.Want, TWant::Pixels) << C.File;
        }
    }
    int Files = 0;
    for (const char* Folder : {"g", "q", "b"})
        for (const auto& Entry : fs::directory_iterator(SuiteDir / Folder)) {
            const std::string File = std::string(Folder) + "/" + Entry.path().filename().string();
            EXPECT_TRUE(Listed.count(File)) << File << " is not in the table";
            ++Files;
        }
    EXPECT_EQ(Files, int(std::size(SuiteCases)));
}

// --- Hand-made files ---------------------------------------------------------

void Put16(std::vector<uint8_t>& B, uint32_t V) {
    B.push_back(uint8_t(V));
    B.push_back(uint8_t(V >> 8));
}
void Put32(std::vector<uint8_t>& B, uint32_t V) {
    Put16(B, V & 0xFFFF);
    Put16(B, V >> 16);
}

// A Windows 3.x bitmap: the headers, Palette (B, G, R each) and Pixels as given.
std::vector<uint8_t> MakeBmp(int32_t Width, int32_t Height, uint16_t Bits, uint32_t Compression,
                             const std::vector<uint32_t>& Palette, const std::vector<uint8_t>& Pixels) {
    std::vector<uint8_t> B = {'B', 'M'};
    const uint32_t Offset = 14 + 40 + uint32_t(Palette.size()) * 4;
    Put32(B, Offset + uint32_t(Pixels.size()));
    Put32(B, 0);
    Put32(B, Offset);
    Put32(B, 40);
    Put32(B, uint32_t(Width));
    Put32(B, uint32_t(Height));
    Put16(B, 1);
    Put16(B, Bits);
    Put32(B, Compression);
    Put32(B, uint32_t(Pixels.size()));
    Put32(B, 2835);
    Put32(B, 2835);
    Put32(B, uint32_t(Palette.size()));
    Put32(B, 0);
    for (uint32_t C : Palette) Put32(B, C);
    B.insert(B.end(), Pixels.begin(), Pixels.end());
    return B;
}

struct TEdgeCase {
    const char* Name;
    std::vector<uint8_t> File;
    const char* Reason;            // nullptr: reads
    std::vector<uint32_t> Pixels;  // when it reads: 0xRRGGBB, rows top first
};

TEST(BmpEdges, HowAStreamEndsAndALastRowWithoutPadding) {
    const std::vector<uint32_t> Palette = {0x000000, 0xFF0000, 0x00FF00};
    constexpr uint32_t Rle8 = 1;
    const TEdgeCase Cases[] = {
        // Two rows of two, bottom first.
        {"RLE ending at its end-of-bitmap mark",
         MakeBmp(2, 2, 8, Rle8, Palette, {2, 1, 0, 0, 2, 2, 0, 1}),
         nullptr,
         {0x00FF00, 0x00FF00, 0xFF0000, 0xFF0000}},
        {"RLE ending with the last pixel, no mark",
         MakeBmp(2, 2, 8, Rle8, Palette, {2, 1, 0, 0, 1, 2, 1, 1}),
         nullptr,
         {0x00FF00, 0xFF0000, 0xFF0000, 0xFF0000}},
        // Skipped pixels keep colour 0.
        {"RLE ended early by its mark",
         MakeBmp(2, 2, 8, Rle8, Palette, {1, 1, 0, 1}),
         nullptr,
         {0x000000, 0x000000, 0xFF0000, 0x000000}},
        {"RLE stopping before its last row",
         MakeBmp(2, 2, 8, Rle8, Palette, {2, 1, 0, 0}),
         "the file is cut short",
         {}},
        {"RLE absolute run cut short", MakeBmp(2, 2, 8, Rle8, Palette, {0, 3, 1}), "the file is cut short", {}},
        {"RLE moving past the top",
         MakeBmp(2, 2, 8, Rle8, Palette, {0, 2, 0, 3, 0, 1}),
         "the RLE data runs outside the image",
         {}},
        {"RLE naming a colour past the table",
         MakeBmp(2, 2, 8, Rle8, Palette, {2, 3, 0, 1}),
         "a pixel uses a colour the colour table does not have",
         {}},
        // 24-bit, one pixel a row: each row is padded from 3 bytes to 4.
        {"last row without its padding",
         MakeBmp(1, 2, 24, 0, {}, {0, 0, 255, 0, 0, 255, 0}),
         nullptr,
         {0x00FF00, 0xFF0000}},
        {"last row a byte short", MakeBmp(1, 2, 24, 0, {}, {0, 0, 255, 0, 0, 255}), "the file is cut short", {}},
        {"pixels before the colour table ends",
         [&] {
             std::vector<uint8_t> F = MakeBmp(2, 1, 8, 0, Palette, {1, 2, 0, 0});
             F[10] = 14 + 40 + 4;  // the offset of the pixels, inside the three-colour table
             return F;
         }(),
         "bad colour table size (3)",
         {}},
    };
    for (const TEdgeCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        try {
            const auto G = LoadGraphicFromBytes(C.File, "edge.bmp");
            ASSERT_EQ(C.Reason, nullptr) << "read";
            const TRasterImage& Got = AsRaster(G);
            ASSERT_EQ(size_t(Got.Width()) * size_t(Got.Height()), C.Pixels.size());
            for (int32_t y = 0; y < Got.Height(); ++y)
                for (int32_t x = 0; x < Got.Width(); ++x) {
                    const uint8_t* P = Got.ScanLine(y) + size_t(x) * 4;
                    const uint32_t Want = C.Pixels[size_t(y) * size_t(Got.Width()) + size_t(x)];
                    EXPECT_EQ(uint32_t(P[2]) << 16 | uint32_t(P[1]) << 8 | P[0], Want) << x << "," << y;
                    EXPECT_EQ(P[3], 255);
                }
        } catch (const EInvalidGraphic& E) {
            ASSERT_NE(C.Reason, nullptr) << E.what();
            EXPECT_EQ(std::string(E.what()), std::string("Cannot load the picture \"edge.bmp\": ") + C.Reason);
        }
    }
}

// A stream of a few bytes can skip any area; 16 M unset pixels (64 MiB of
// image) are the most it may leave.
TEST(BmpEdges, RleLeavesAtMostSixteenMegapixelsUnset) {
    const std::vector<uint8_t> EndAtOnce = {0, 1};
    const auto G = LoadGraphicFromBytes(MakeBmp(4096, 4096, 8, 1, {0x123456}, EndAtOnce), "edge.bmp");
    const uint8_t* P = AsRaster(G).ScanLine(4095) + 4095 * 4;
    EXPECT_EQ(uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24, 0xFF123456u);
    try {
        LoadGraphicFromBytes(MakeBmp(4097, 4096, 8, 1, {0x123456}, EndAtOnce), "edge.bmp");
        ADD_FAILURE() << "read";
    } catch (const EInvalidGraphic& E) {
        EXPECT_EQ(std::string(E.what()),
                  "Cannot load the picture \"edge.bmp\": the RLE data leaves too much of the "
                  "image unset (16781312 of 16781312 pixels)");
    }
}

}  // namespace
}  // namespace kalvero
