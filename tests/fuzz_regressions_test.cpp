// Inputs the fuzz targets once failed on, kept in data/fuzz/<target>/ and
// replayed through the same entry the fuzzer calls (fuzz/FuzzEntries.h). A
// crash or a broken invariant fails here; under the sanitized suite so does
// any memory error. Where the old fault showed as an answer rather than a
// crash (a huge allocation, a long run), the answer is checked as well.
#include "fuzz/FuzzEntries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "platform/base/Exceptions.h"
#include "platform/codecs/Picture.h"

namespace kalvero {
namespace {

namespace fs = std::filesystem;

const fs::path FindingsDir = fs::path(KALVERO_TEST_DATA) / "fuzz";

std::vector<uint8_t> ReadBytes(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

using TEntry = std::function<void(const uint8_t*, size_t)>;

TEntry PictureEntry(const std::string& Extension) {
    return [Extension](const uint8_t* Data, size_t Size) { fuzz::FuzzPicture(Extension, Data, Size); };
}

const std::map<std::string, TEntry>& Entries() {
    static const std::map<std::string, TEntry> Map = {
        {"ini_file", fuzz::FuzzIniFile},
        {"art_document", fuzz::FuzzArtDocument},
        {"picture_bmp", PictureEntry("bmp")},
        {"picture_ico", PictureEntry("ico")},
        {"picture_gif", PictureEntry("gif")},
        {"picture_jpg", PictureEntry("jpg")},
        {"picture_png", PictureEntry("png")},
        {"text_layout", fuzz::FuzzTextLayout},
        {"render_settings", fuzz::FuzzRenderSettings},
    };
    return Map;
}

TEST(FuzzRegressions, EveryKeptInputRunsCleanThroughItsTarget) {
    ASSERT_TRUE(fs::is_directory(FindingsDir));
    int Replayed = 0;
    for (const auto& Folder : fs::directory_iterator(FindingsDir)) {
        const std::string Target = Folder.path().filename().string();
        const auto Entry = Entries().find(Target);
        ASSERT_NE(Entry, Entries().end()) << "no fuzz target named " << Target;
        for (const auto& File : fs::directory_iterator(Folder.path())) {
            SCOPED_TRACE(File.path().string());
            const std::vector<uint8_t> Bytes = ReadBytes(File.path());
            EXPECT_NO_THROW(Entry->second(Bytes.data(), Bytes.size()));
            ++Replayed;
        }
    }
    EXPECT_GT(Replayed, 0);
}

// The render target's seeds are written by walking a case with the writer;
// the target reads them with the reader. Every kind of field, the rare
// ranges and a long text must come back as written.
TEST(FuzzRegressions, RenderCasesReadBackAsWritten) {
    fuzz::TRenderCase Rare;
    Rare.Text.assign(39, 19);
    Rare.Text[0] = 27;
    Rare.Font = 5;
    Rare.Size = 200;
    Rare.Styles = 0xA5;
    Rare.Angle = -359;
    Rare.Noise = 255;
    Rare.Texture = true;
    Rare.TextureStyle = -1;
    Rare.TextureRare = true;
    Rare.TextureWidth = 4096;
    Rare.TextureHeight = 65535;
    Rare.TextColor = 0x123456;
    Rare.BackgroundColor = clBtnFace;
    Rare.GradualLayout = -1;
    Rare.OffsetX = -20;
    Rare.CanvasMode = 3;
    Rare.CanvasRare = true;
    Rare.Width = 16384;
    Rare.Height = 300;
    Rare.Padding = 1000;
    Rare.Align = taRightJustify;
    for (const fuzz::TRenderCase& Case : {fuzz::TRenderCase(), Rare}) {
        fuzz::TRenderCase Written = Case;
        fuzz::TCaseWriter Writer;
        fuzz::VisitRenderCase(Writer, Written);
        fuzz::TRenderCase Read;
        fuzz::TCaseReader Reader(reinterpret_cast<const uint8_t*>(Writer.Bytes.data()), Writer.Bytes.size());
        fuzz::VisitRenderCase(Reader, Read);
        EXPECT_TRUE(Read == Case);
    }
}

// After the canvas, the walk takes every setting of the later sections from
// the table, so a new one is fuzzed without a field of its own: each reads
// back as written, and an input made before the setting existed (its bytes
// end sooner) gives the setting's start-up value.
TEST(FuzzRegressions, LaterSettingsComeFromTheTableAndOlderInputsKeepTheirMeaning) {
    fuzz::TRenderCase Case;
    Case.Later.Extra = {50, clBtnFace, 2, 1, RGB(1, 2, 3), 0, 100, -1000};
    fuzz::TRenderCase Written = Case;
    fuzz::TCaseWriter Writer;
    fuzz::VisitRenderCase(Writer, Written);
    fuzz::TRenderCase Read;
    fuzz::TCaseReader Reader(reinterpret_cast<const uint8_t*>(Writer.Bytes.data()), Writer.Bytes.size());
    fuzz::VisitRenderCase(Reader, Read);
    EXPECT_TRUE(Read == Case);
    EXPECT_EQ(fuzz::RenderCaseSettings(Read, "").Extra, Case.Later.Extra);

    const std::vector<uint8_t> Old = ReadBytes(fs::path(KALVERO_TEST_DATA) / "../fuzz_corpus/render_settings/busy");
    ASSERT_FALSE(Old.empty());
    fuzz::TRenderCase Before;
    fuzz::TCaseReader OldReader(Old.data(), Old.size());
    fuzz::VisitRenderCase(OldReader, Before);
    EXPECT_TRUE(Before.Later == TArtSettings{});
    EXPECT_TRUE(Before.Shadow);  // the earlier fields as they always read
    EXPECT_EQ(Before.OffsetX, -20);
}

// Kept inputs whose old fault was an answer: each must now be refused with a
// message naming the file and the reason, before the decoder allocates.
TEST(FuzzRegressions, PicturesOnceDecodedAtGreatCostAreRefused) {
    struct TCase {
        const char* File;
        const char* Reason;
    };
    const TCase Cases[] = {
        // A compression value with the top bit set, which the BMP reader took
        // as none, padding a 16711685 x 3 image out of 102 bytes.
        {"picture_bmp/unknown_compression.bmp", "unsupported bitmap compression"},
        // 407 bytes of OS/2 RLE24 ending early on a 524415 x 64 image: 134 MB
        // of pixels the file never sets, and seconds to stretch them.
        {"picture_bmp/rle_mostly_unset.bmp", "the RLE data leaves too much of the image unset"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.File);
        const std::string Name = "kept." + fs::path(C.File).extension().string().substr(1);
        try {
            LoadGraphicFromBytes(ReadBytes(FindingsDir / C.File), Name);
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidGraphic& E) {
            EXPECT_NE(std::string(E.what()).find(Name), std::string::npos) << E.what();
            EXPECT_NE(std::string(E.what()).find(C.Reason), std::string::npos) << E.what();
        }
    }
}

}  // namespace
}  // namespace kalvero
