// The plain render call: the preview's pixels, the export's bytes, and which
// image (bitmap or RGBA) comes back with which warnings.
#include <gtest/gtest.h>

#include <cstring>

#include "TestSupport.h"
#include "core/ArtSettings.h"
#include "core/HeadlessArt.h"
#include "core/Render.h"
#include "platform/base/Exceptions.h"
#include "platform/base/Random.h"
#include "platform/controls/Controls.h"
#include "render/ArtLabel.h"

using namespace kalvero;

namespace {

class RenderArtTest : public TTempDirTest {};

// Settings with random draws (noise, spray) and every kind of layer.
TArtSettings Busy(bool Transparent) {
    TArtSettings S;
    S.Text = "Grand\nOpening";
    S.Size = 40;
    S.Noise = 60;
    S.Spray = 20;
    S.Angle = 8;
    SetShadowChecked(S, true);
    S.Extra.StrokeWidth = 2;
    S.Extra.GlowRadius = 6;
    SetTransparentChecked(S, Transparent);
    return S;
}

bool SamePixels(const TBitmap& A, const TBitmap& B) {
    if (A.Width() != B.Width() || A.Height() != B.Height()) return false;
    for (int32_t Y = 0; Y < A.Height(); ++Y)
        if (std::memcmp(A.ScanLine(Y), B.ScanLine(Y), size_t(A.Width()) * 3) != 0) return false;
    return true;
}

}  // namespace

// At the preview's size and with the same seed, the call gives the pixels
// of the window's preview label, opaque and over the panel colour.
TEST_F(RenderArtTest, AtThePreviewsSizeThePixelsAreThePreviews) {
    for (const bool Transparent : {false, true}) {
        SCOPED_TRACE(Transparent);
        const TArtSettings S = Busy(Transparent);
        TWinControl Panel;
        Panel.SetClientRect(Rect(0, 0, DefaultPreviewWidth, DefaultPreviewHeight));
        TArtLabel Preview(nullptr);
        Preview.SetParent(&Panel);
        SetupPreviewLabel(Preview);
        RandSeed() = 7;
        ApplySettingsToLabel(S, Preview);
        TBitmap Surface;
        Preview.PrepareSurface(Surface);
        Preview.PaintTo(Surface);
        TBitmap Shown;
        CaptureLabel(Preview, Shown);

        TRenderOptions Options;
        Options.Canvas = {DefaultPreviewWidth, DefaultPreviewHeight};
        Options.Seed = 7;
        const TRenderResult Image = RenderArt(S, Options);
        ASSERT_TRUE(Image.Bitmap);
        EXPECT_FALSE(Image.Rgba);
        EXPECT_EQ(Image.Transparent, Transparent);
        EXPECT_TRUE(SamePixels(*Image.Bitmap, Shown));
        // Another seed draws other noise.
        Options.Seed = 8;
        EXPECT_FALSE(SamePixels(*RenderArt(S, Options).Bitmap, Shown));
    }
}

// Written in each format, the image has the bytes of the label's export.
TEST_F(RenderArtTest, WrittenImagesHaveTheBytesOfTheLabelsExport) {
    const struct {
        TExportFormat Format;
        const char* Name;
    } kFormats[] = {{TExportFormat::efJpeg, "x.jpg"},
                    {TExportFormat::efGif, "x.gif"},
                    {TExportFormat::efBmp, "x.bmp"},
                    {TExportFormat::efPng, "x.png"}};
    for (const bool Transparent : {false, true})
        for (const auto& F : kFormats) {
            SCOPED_TRACE(std::string(F.Name) + (Transparent ? " transparent" : ""));
            const TArtSettings S = Busy(Transparent);
            TRenderOptions Options;
            Options.Seed = 3;
            Options.Alpha = F.Format == TExportFormat::efPng;
            Options.Matte = clWhite;
            WriteRenderedImage(RenderArt(S, Options), PathOf(std::string("new-") + F.Name), F.Format);

            THeadlessArt Art(TCanvasSize{});
            RandSeed() = 3;
            Art.Apply(S);
            TExportOptions Export;
            Export.Matte = clWhite;
            Art.Export(PathOf(std::string("old-") + F.Name), F.Format, Export);
            EXPECT_EQ(ReadBytes(std::string("new-") + F.Name), ReadBytes(std::string("old-") + F.Name));
        }
}

TEST_F(RenderArtTest, AlphaComesWithTransparentArtAndIsWrittenAsPngOnly) {
    TRenderOptions Alpha;
    Alpha.Alpha = true;
    const TRenderResult Opaque = RenderArt(Busy(false), Alpha);
    EXPECT_TRUE(Opaque.Bitmap && !Opaque.Rgba);
    const TRenderResult Clear = RenderArt(Busy(true), Alpha);
    ASSERT_TRUE(Clear.Rgba && !Clear.Bitmap);
    EXPECT_EQ(Clear.Width(), Clear.Rgba->Width);
    EXPECT_EQ(size_t(Clear.Width()) * size_t(Clear.Height()) * 4, Clear.Rgba->Pixels.size());
    EXPECT_EQ(Clear.Rgba->Pixels[3], 0);  // the corner holds no text: nothing there
    EXPECT_THROW(WriteRenderedImage(Clear, PathOf("x.jpg"), TExportFormat::efJpeg), Exception);
    EXPECT_FALSE(std::filesystem::exists(PathOf("x.jpg")));

    // The warnings of the render: a cut text, a family that is not there.
    TArtSettings S;
    S.FontName = "No Such Family";
    TRenderOptions Small;
    Small.Canvas = {40, 20};
    const TRenderResult Cut = RenderArt(S, Small);
    EXPECT_EQ(Cut.Width(), 40);
    EXPECT_EQ(Cut.Height(), 20);
    ASSERT_EQ(Cut.Warnings.size(), 2u);
    EXPECT_NE(Cut.Warnings[0].find("No Such Family"), std::string::npos);
    EXPECT_NE(Cut.Warnings[1].find("but the image is 40 x 20; it is cut"), std::string::npos);
    EXPECT_TRUE(RenderArt(TArtSettings{}).Warnings.empty());
}
