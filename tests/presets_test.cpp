// The preset looks: every one is there, reads as the document the program
// writes, changes the look and keeps the text, font and size, and draws; the
// folder comes from the environment, an install or the source tree.
#include "core/Presets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "TestSupport.h"
#include "core/Render.h"
#include "core/SettingsTable.h"
#include "platform/base/Exceptions.h"

using namespace kalvero;

namespace {

const std::vector<std::string> kFamilies = {"Arial", "DejaVu Sans"};

std::string BytesOf(const std::string& File) {
    std::ifstream In(File, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// The user's own text, font and size, with a look of their own to lose.
TArtSettings Users() {
    TArtSettings S;
    S.Text = "Mine";
    S.FontName = "DejaVu Sans";
    S.Size = 44;
    S.TextColor = 0x123456;
    S.Extra.GlowRadius = 9;
    return S;
}

class PresetsTest : public TTempDirTest {};

}  // namespace

TEST_F(PresetsTest, EachIsADocumentOfTheProgramThatChangesTheLookAndKeepsTheText) {
    ASSERT_EQ(PresetNames().size(), 12u);
    const TRenderOptions Small{{300, 130}};
    const TRenderResult Plain = RenderArt(Users(), Small);
    for (const char* Name : PresetNames()) {
        SCOPED_TRACE(Name);
        EXPECT_TRUE(IsPreset(Name));
        const std::string File = PresetFile(Name);
        const TArtDocument Doc = ReadArtDocument(File);
        // The bytes the program writes for what it reads, so that the window
        // saves a preset it opened unchanged.
        EXPECT_EQ(ArtDocumentText(ApplyDocument(TArtSettings{}, Doc, kFamilies, true)), BytesOf(File));

        const TArtSettings S = ApplyPreset(Users(), Name, kFamilies);
        EXPECT_EQ(S.Text, "Mine");
        EXPECT_EQ(S.FontName, "DejaVu Sans");
        EXPECT_EQ(S.Size, 44);
        EXPECT_TRUE(WithinControls(S));
        EXPECT_NE(S.Extra, Users().Extra) << "a layer style of its own";
        EXPECT_EQ(S, ApplyPreset(S, Name, kFamilies)) << "applied twice, the same";

        const TRenderResult R = RenderArt(S, Small);
        EXPECT_TRUE(R.Warnings.empty()) << R.Warnings[0];
        ASSERT_EQ(R.Width(), 300);
        bool Differs = false;
        for (int32_t y = 0; y < 130 && !Differs; ++y)
            Differs = !std::equal(R.Bitmap->ScanLine(y), R.Bitmap->ScanLine(y) + 900, Plain.Bitmap->ScanLine(y));
        EXPECT_TRUE(Differs) << "the look shows";
    }
}

TEST_F(PresetsTest, OnlyThePresetsAreNamesAndAMissingFileIsTold) {
    EXPECT_FALSE(IsPreset("Neon"));
    EXPECT_FALSE(IsPreset("../neon"));
    EXPECT_THROW(ApplyPreset(Users(), "plain", kFamilies), Exception);
    // The folder the environment names is the one read.
    WriteBytes("neon.art", "[extra]\r\nStrokeWidth=7\r\n");
    ::setenv("KALVERO_PRESETS", Dir.c_str(), 1);
    EXPECT_EQ(PresetFolder(), Dir.string());
    EXPECT_EQ(ApplyPreset(Users(), "neon", kFamilies).Extra.StrokeWidth, 7);
    EXPECT_THROW(ApplyPreset(Users(), "gold", kFamilies), EFileError);
    ::unsetenv("KALVERO_PRESETS");
    EXPECT_NE(PresetFolder(), Dir.string());
}
