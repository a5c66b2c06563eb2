// The table of settings: each row reaches its own value, and every face built
// from the rows (documents, options, help, label) carries that value through.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "TestSupport.h"
#include "core/ArtSettings.h"
#include "core/RenderJob.h"
#include "core/SettingsTable.h"
#include "platform/controls/Controls.h"
#include "render/ArtLabel.h"

using namespace kalvero;

namespace {

const std::vector<std::string> kFonts = {"Arial", "DejaVu Sans"};

// A value of the row other than its start-up one that its control can hold,
// and how the command line spells it.
std::pair<TSettingValue, std::string> OtherValue(const TSettingRow& Row) {
    const TSettingValue Start = Row.Field.Get(TArtSettings{});
    switch (Row.Kind) {
        case TSettingKind::skText: return {std::string("Other text"), "Other text"};
        case TSettingKind::skFont: return {std::string("DejaVu Sans"), "DejaVu Sans"};
        case TSettingKind::skFile: return {std::string("/pictures/wood.png"), "/pictures/wood.png"};
        case TSettingKind::skFlag:
        case TSettingKind::skSwitch: return {!FlagOf(Start), ""};
        case TSettingKind::skNumber: {
            const int32_t V = NumberOf(Start) == Row.Limits.Max ? Row.Limits.Min : Row.Limits.Max;
            // A number in hundredths, say, is spelled as the value it stands for.
            const std::string Fraction = std::to_string(V % Row.Scale + Row.Scale).substr(1);
            return {V, Row.Scale == 1 ? std::to_string(V) : std::to_string(V / Row.Scale) + "." + Fraction};
        }
        case TSettingKind::skColor: return {RGB(0x12, 0x34, 0x56), "#123456"};
        case TSettingKind::skString: return {std::string(Row.Example), Row.Example};
        case TSettingKind::skChoice: {
            const size_t I = (size_t(NumberOf(Start)) + 1) % Row.Choices->Slugs.size();
            return {int32_t(I), Row.Choices->Slugs[I]};
        }
    }
    return {};
}

TArtSettings ApplyOptions(std::vector<std::string> Args) {
    Args.insert(Args.begin(), "kalvero-render");
    Args.insert(Args.end(), {"-o", "x.png"});
    std::vector<char*> Argv;
    for (std::string& A : Args) Argv.push_back(A.data());
    const std::optional<TJob> Job = ParseRenderArgs(int(Argv.size()), Argv.data());
    TArtSettings S;
    for (const TEdit& E : Job->Edits)
        if (E.Switch) E.Apply(S);
    for (const TEdit& E : Job->Edits)
        if (!E.Switch) E.Apply(S);
    return S;
}

class SettingsTableTest : public TTempDirTest {};

}  // namespace

TEST_F(SettingsTableTest, EachRowHasItsOwnNameEntryAndValue) {
    std::set<std::string> Names, Entries, Objects;
    const TArtSettings Start;
    for (const TSettingRow& Row : SettingRows()) {
        SCOPED_TRACE(Row.Name);
        EXPECT_TRUE(Names.insert(Row.Name).second);
        EXPECT_TRUE(Entries.insert(std::string(Row.Section) + "/" + Row.Key).second);
        EXPECT_TRUE(Objects.insert(Row.ObjectName).second);
        EXPECT_EQ(FindSetting(Row.Name), &Row);
        // Setting the row changes its value and no other row's.
        TArtSettings S = Start;
        const TSettingValue Other = OtherValue(Row).first;
        Row.Field.Set(S, Other);
        EXPECT_EQ(Row.Field.Get(S), Other);
        for (const TSettingRow& Else : SettingRows())
            if (&Else != &Row) {
                EXPECT_EQ(Else.Field.Get(S), Else.Field.Get(Start)) << Else.Name;
            }
        // A switch's option that takes another row's value names a row
        // without an option of its own.
        if (Row.ValueOf) {
            ASSERT_TRUE(FindSetting(Row.ValueOf) && !FindSetting(Row.ValueOf)->Option);
        }
    }
    EXPECT_EQ(FindSetting("no-such-setting"), nullptr);
}

TEST_F(SettingsTableTest, EveryValueComesBackThroughADocument) {
    for (const TSettingRow& Row : SettingRows()) {
        SCOPED_TRACE(Row.Name);
        TArtSettings S;
        const TSettingValue Other = OtherValue(Row).first;
        Row.Field.Set(S, Other);
        SaveArtDocument(PathOf("a.art"), S);
        EXPECT_NE(ReadBytes("a.art").find("\r\n" + std::string(Row.Key) + "="), std::string::npos);
        const TArtSettings Loaded = ApplyDocument(TArtSettings{}, ReadArtDocument(PathOf("a.art")), kFonts);
        EXPECT_EQ(Row.Field.Get(Loaded), Other);
    }
}

TEST_F(SettingsTableTest, EveryOptionSetsItsRowAndIsInTheHelp) {
    const std::string& Help = RenderUsage();
    for (const TSettingRow& Row : SettingRows()) {
        if (!Row.Option) continue;
        SCOPED_TRACE(Row.Name);
        EXPECT_TRUE(IsImageOption(Row.Name));
        EXPECT_NE(Help.find("--" + std::string(Row.Name)), std::string::npos);
        const std::string Option = "--" + std::string(Row.Name);
        if (Row.Kind == TSettingKind::skFlag || (Row.Kind == TSettingKind::skSwitch && !Row.ValueOf)) {
            EXPECT_EQ(Row.Field.Get(ApplyOptions({Option})), TSettingValue(true));
            EXPECT_EQ(Row.Field.Get(ApplyOptions({Option, "--no-" + std::string(Row.Name)})), TSettingValue(false));
            continue;
        }
        // The row whose value the option takes: its own, or the one its
        // switch carries, which the option turns on.
        const TSettingRow& Valued = Row.ValueOf ? *FindSetting(Row.ValueOf) : Row;
        const auto [Value, Spelled] = OtherValue(Valued);
        const TArtSettings S = ApplyOptions({Option, Spelled});
        EXPECT_EQ(Valued.Field.Get(S), Value);
        if (Row.ValueOf) {
            EXPECT_EQ(Row.Field.Get(S), TSettingValue(true));
            EXPECT_EQ(Row.Field.Get(ApplyOptions({Option, Spelled, "--no-" + std::string(Row.Name)})),
                      TSettingValue(false));
        }
        if (Row.Negatable) {
            EXPECT_EQ(Row.Field.Get(ApplyOptions({Option, Spelled, "--no-" + std::string(Row.Name)})),
                      TSettingValue(int32_t(0)));
        }
    }
}

// What the label takes from each row comes back from it where the window
// reads the label (LoadControlsFromArt); a swatch of a group that is off
// keeps it as the colour it remembers.
TEST_F(SettingsTableTest, ValuesReadBackFromTheLabelAreTheOnesGivenToIt) {
    TWinControl Panel;
    Panel.SetClientRect(Rect(0, 0, DefaultPreviewWidth, DefaultPreviewHeight));
    TArtLabel Label(nullptr);
    Label.SetParent(&Panel);
    SetupPreviewLabel(Label);
    int Checked = 0;
    for (const TSettingRow& Row : SettingRows()) {
        if (!Row.FromLabel) continue;
        SCOPED_TRACE(Row.Name);
        ASSERT_TRUE(Row.ToLabel);
        TArtSettings S;
        const TSettingValue Other = OtherValue(Row).first;
        Row.Field.Set(S, Other);
        ApplySettingsToLabel(S, Label);
        const TArtSettings Back = SettingsFromLabel(Label, TArtSettings{});
        EXPECT_EQ((Row.Memory ? Row.Memory : Row.Field).Get(Back), Other);
        ++Checked;
    }
    EXPECT_GT(Checked, 20);
}

TEST_F(SettingsTableTest, TheWindowsLimitsAreWhatLoadsAndOptionsKeepTo) {
    TArtSettings S;
    EXPECT_TRUE(WithinControls(S));
    S.Size = 1000;
    EXPECT_FALSE(WithinControls(S));
    EXPECT_TRUE(WithinControls(S, true));
    S.Size = 33;
    S.GradualLayout = -1;  // no selection
    EXPECT_TRUE(WithinControls(S));
    S.Extra.StrokePosition = -1;  // the stroke is always somewhere
    EXPECT_FALSE(WithinControls(S));
    S.Extra.StrokePosition = 0;
    S.Extra.GlowAlpha = 101;
    EXPECT_FALSE(WithinControls(S, true));
}
