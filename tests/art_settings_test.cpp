// The settings value: start-up values, the group switches' colour memory, the
// list mappings, the export file name rule, and the binding to a label.
#include <gtest/gtest.h>

#include "core/ArtSettings.h"
#include "platform/controls/Controls.h"
#include "render/ArtLabel.h"
#include "render/ArtParams.h"

using namespace kalvero;

// Checks the settings first as a plain value and then against a real label. The earlier tests
// build their own TArtSettings, or pass list positions and file names to free conversion
// functions, and compare the results. The last two start from TPreview, whose label has already
// painted once, and go both ways: SettingsFromLabel reads the label into a value, and
// ApplySettingsToLabel writes a value into the label while the render count is watched. Each test
// makes its own objects, so their order does not matter.
TEST(ArtSettingsTest, DefaultsAreTheWindowAfterStartUp) {
    const TArtSettings S;
    EXPECT_EQ(S.Text, "Kalvero");
    EXPECT_EQ(S.FontName, "Arial");
    EXPECT_EQ(S.Size, 33);
    EXPECT_FALSE(S.Bold || S.Italic || S.StrikeOut || S.Underline || S.VertMirror || S.HorzMirror || S.Outline);
    EXPECT_EQ(S.Blur, 0);
    EXPECT_EQ(S.Alpha, 100);
    EXPECT_EQ(S.Angle, 0);
    EXPECT_EQ(S.Noise, 0);
    EXPECT_EQ(S.Spray, 0);
    EXPECT_FALSE(S.Texture);
    EXPECT_EQ(S.TextureFile, "");
    EXPECT_STREQ(TextureStyleNames[S.TextureStyle], "Tile");
    EXPECT_EQ(S.TextColor, clBlack);
    EXPECT_EQ(S.BackgroundColor, clWhite);
    EXPECT_FALSE(S.Transparent);
    EXPECT_FALSE(S.Gradual);
    EXPECT_EQ(S.StartColor, clBtnFace);
    EXPECT_EQ(S.EndColor, clBtnFace);
    // While a group is off, its visible colour is clBtnFace and the colour to use once it is
    // switched on waits in the Tag field.
    EXPECT_EQ(S.StartColorTag, clWhite);
    EXPECT_EQ(S.EndColorTag, clBlack);
    EXPECT_STREQ(GradualLayoutNames[S.GradualLayout], "Left to Right");
    EXPECT_FALSE(S.Shadow);
    EXPECT_EQ(S.ShadowColor, clBtnFace);
    EXPECT_EQ(S.ShadowColorTag, 0x333333);
    EXPECT_EQ(S.ShadowBlur, 80);
    EXPECT_EQ(S.ShadowAlpha, 70);
    EXPECT_EQ(S.OffsetX, 2);
    EXPECT_EQ(S.OffsetY, 2);

    // The font list decides the selection.
    EXPECT_EQ(StartupSettings({"arial", "Tahoma"}).FontName, "arial");
    // With no Arial in the list nothing is selected, and ApplySettingsToLabel takes the empty name
    // as "keep the label's face".
    EXPECT_EQ(StartupSettings({"Liberation Sans"}).FontName, "");
}

TEST(ArtSettingsTest, GroupSwitchesMoveColoursThroughTheirMemory) {
    TArtSettings S;
    SetShadowChecked(S, true);
    EXPECT_EQ(S.ShadowColor, 0x333333);
    S.ShadowColor = 0x0000FF;
    SetShadowChecked(S, false);
    EXPECT_EQ(S.ShadowColor, clBtnFace);
    SetShadowChecked(S, false);  // no change, no switch: the memory stays
    // Had the repeated switch-off stored the visible colour again, clBtnFace would have replaced
    // 0x0000FF in the memory and would come back here.
    SetShadowChecked(S, true);
    EXPECT_EQ(S.ShadowColor, 0x0000FF);

    SetGradualChecked(S, true);
    EXPECT_EQ(S.StartColor, clWhite);
    EXPECT_EQ(S.EndColor, clBlack);

    S.BackgroundColor = 0x00FF00;
    // This group works the other way round: switching it on puts the background colour away, and
    // switching it off brings it back.
    SetTransparentChecked(S, true);
    EXPECT_EQ(S.BackgroundColor, clBtnFace);
    SetTransparentChecked(S, false);
    EXPECT_EQ(S.BackgroundColor, 0x00FF00);
    SetTransparentChecked(S, true);
    S.BackgroundColor = 0xFF0000;
    // With srKeepShown the colour on show wins, so 0xFF0000 stays and the remembered 0x00FF00 is
    // not restored.
    SetTransparentChecked(S, false, TSwatchRestore::srKeepShown);
    EXPECT_EQ(S.BackgroundColor, 0xFF0000);

    // Texture off forgets the picture; on again does not bring it back.
    SetTextureChecked(S, true);
    S.TextureFile = "/pictures/wood.png";
    SetTextureChecked(S, false);
    SetTextureChecked(S, true);
    EXPECT_EQ(S.TextureFile, "");
}

TEST(ArtSettingsTest, ListIndicesMapToEffectValues) {
    const uint8_t Styles[] = {gsLeftToRight, gsRightToLeft, gsTopToBottom, gsBottomToTop, gsCenterToLR, gsCenterToTB};
    for (int32_t I = 0; I < 6; ++I) {
        EXPECT_EQ(GradualStyleFromIndex(I), Styles[I]);
        EXPECT_EQ(IndexFromGradualStyle(Styles[I]), I);
    }
    // An index outside the list, such as -1 for no selection, falls back to the last style.
    EXPECT_EQ(GradualStyleFromIndex(-1), gsCenterToTB);
    EXPECT_EQ(GradualStyleFromIndex(9), gsCenterToTB);
    // The way back has no such fallback: a value outside the list gives -1, not the position of a
    // default entry.
    EXPECT_EQ(IndexFromGradualStyle(6), -1);

    const uint8_t Modes[] = {tmNormal, tmTiled, tmStretched, tmCenter};
    for (int32_t I = 0; I < 4; ++I) {
        EXPECT_EQ(TextureModeFromIndex(I), Modes[I]);
        EXPECT_EQ(IndexFromTextureMode(Modes[I]), I);
    }
    // For textures the fallback is the first entry, unlike the gradual styles.
    EXPECT_EQ(TextureModeFromIndex(-1), tmNormal);
    EXPECT_EQ(TextureModeFromIndex(7), tmNormal);
}

TEST(ArtSettingsTest, ExportNamesGetTheFiltersExtension) {
    // Filters count from 1. An extension that already matches, in whatever case, is left alone, so
    // "logo.JPG" stays; "logo.jpeg" is rewritten because the spelling is compared, not the format.
    // Only the part after the last dot of the file name is replaced: "logo.tar.gz" becomes
    // "logo.tar.bmp", while the dot in "my.pictures" belongs to a folder and does not count.
    const struct {
        int32_t Filter;
        const char* Path;
        const char* Expected;
    } kCases[] = {
        {2, "logo", "logo.gif"},
        {1, "logo.jpeg", "logo.jpg"},
        {1, "logo.JPG", "logo.JPG"},
        {3, "logo.gif", "logo.bmp"},
        {4, "/home/me/logo.Png", "/home/me/logo.Png"},
        {1, "/home/my.pictures/logo", "/home/my.pictures/logo.jpg"},
        {3, "/home/my.pictures/logo.tar.gz", "/home/my.pictures/logo.tar.bmp"},
        {2, "dir/.hidden", "dir/.gif"},
        {1, "logo.", "logo.jpg"},
        {5, "logo.png", "logo.webp"},
        {6, "logo.AVIF", "logo.AVIF"},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Path);
        const auto Format = ExportFormatFromFilter(C.Filter);
        // Must stop the test on failure, because the next line dereferences the optional.
        ASSERT_TRUE(Format);
        EXPECT_EQ(ForceExtension(C.Path, ExportExtension(*Format)), C.Expected);
    }
    EXPECT_FALSE(ExportFormatFromFilter(0));
    EXPECT_FALSE(ExportFormatFromFilter(7));
    EXPECT_EQ(FileNameExtension("a.b/c"), "");
    EXPECT_EQ(ExportFormatFromFileName("x.JPEG"), TExportFormat::efJpeg);
    EXPECT_EQ(ExportFormatFromFileName("x.png"), TExportFormat::efPng);
    EXPECT_EQ(ExportFormatFromFileName("x.Webp"), TExportFormat::efWebp);
    EXPECT_EQ(ExportFormatFromFileName("x.avif"), TExportFormat::efAvif);
    EXPECT_FALSE(ExportFormatFromFileName("x.tiff"));
    // Without a dot the whole name is a base name, even if it spells a known extension.
    EXPECT_FALSE(ExportFormatFromFileName("png"));
}

namespace {

// A preview label as the window holds it, initialised by its first repaint.
struct TPreview {
    // Declared before Label, so it is destroyed after it and the label never outlives its parent.
    TWinControl Panel;
    TArtLabel Label{nullptr};
    TPreview() {
        Panel.SetClientRect(Rect(0, 0, DefaultPreviewWidth, DefaultPreviewHeight));
        Label.SetParent(&Panel);
        SetupPreviewLabel(Label);
        TBitmap Surface;
        Label.PrepareSurface(Surface);
        Label.PaintTo(Surface);
    }
};

}  // namespace

TEST(ArtSettingsTest, LabelAtStartUpGivesTheDefaultControls) {
    TPreview P;
    EXPECT_EQ(P.Label.Width(), DefaultPreviewWidth);
    EXPECT_EQ(P.Label.Height(), DefaultPreviewHeight);
    // Everything LoadControlsFromArt fills comes from the label, not from Base.
    TArtSettings Base;
    // Every field changed from here on differs from its start-up value, so one that
    // SettingsFromLabel failed to fill would break the comparison below.
    Base.Shadow = Base.Gradual = Base.Texture = Base.Outline = Base.HorzMirror = Base.VertMirror = true;
    Base.ShadowColor = Base.ShadowColorTag = Base.StartColor = Base.StartColorTag = 7;
    Base.EndColor = Base.EndColorTag = 7;
    Base.ShadowBlur = Base.ShadowAlpha = Base.OffsetX = Base.OffsetY = 7;
    Base.Blur = Base.Alpha = Base.Angle = Base.Noise = Base.Spray = 7;
    Base.GradualLayout = 3;
    Base.TextureStyle = 0;
    Base.TextureFile = "/x.png";
    EXPECT_EQ(SettingsFromLabel(P.Label, Base), TArtSettings{});
}

TEST(ArtSettingsTest, ApplyingSettingsRendersOnceWithEveryValue) {
    TPreview P;
    TArtSettings S;
    S.Text = "Grüße";
    S.FontName = "";  // no selection: the face stays
    S.Size = 12;
    S.Bold = S.StrikeOut = true;
    S.TextColor = 0x0000FF;
    // Going through the switch moves 0x333333 into ShadowColor; setting the Shadow flag alone
    // would leave clBtnFace there.
    SetShadowChecked(S, true);
    S.OffsetX = -20;
    SetGradualChecked(S, true);
    // No selection in the list, which must reach the label as gsCenterToTB; the texture style of
    // -1 below likewise becomes tmNormal.
    S.GradualLayout = -1;
    SetTextureChecked(S, true);
    S.TextureStyle = -1;
    S.Angle = -360;
    S.Noise = 255;
    S.VertMirror = true;

    // Taken after TPreview's first paint, so the difference counts only the renders caused by
    // applying settings.
    const int Before = P.Label.RenderCount();
    ApplySettingsToLabel(S, P.Label);
    EXPECT_EQ(P.Label.RenderCount(), Before + 1);

    const TArtEffect& E = P.Label.Effect().FontEffect();
    EXPECT_EQ(P.Label.Caption(), u"Grüße");
    EXPECT_EQ(P.Label.Font().Name(), "Arial");
    EXPECT_EQ(P.Label.Font().Size(), 12);
    EXPECT_EQ(P.Label.Font().Style(), fsBold | fsStrikeOut);
    EXPECT_EQ(P.Label.Font().Color(), 0x0000FF);
    EXPECT_TRUE(E.Shadow().Enabled());
    EXPECT_EQ(E.Shadow().Color(), 0x333333);
    EXPECT_EQ(E.Shadow().OffsetX(), -20);
    EXPECT_EQ(E.Gradual().Style(), gsCenterToTB);
    EXPECT_EQ(E.Texture().Mode(), tmNormal);
    EXPECT_EQ(E.Angle(), -360);
    EXPECT_EQ(E.Noise(), 255);
    EXPECT_TRUE(E.VertMirror());
    EXPECT_FALSE(E.HorzMirror());

    // The style rows add and remove their own style only.
    S.Bold = false;
    ApplySettingsToLabel(S, P.Label);
    EXPECT_EQ(P.Label.Font().Style(), fsStrikeOut);
    EXPECT_EQ(P.Label.RenderCount(), Before + 2);

    // The lock is balanced: a later change renders at once.
    P.Label.Effect().FontEffect().SetBlur(5);
    // If a lock were still held, SetBlur would not render and the count would stay at Before + 2.
    EXPECT_EQ(P.Label.RenderCount(), Before + 3);
}
