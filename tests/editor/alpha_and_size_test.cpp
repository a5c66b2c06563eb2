// The window with colours of an alpha, a size in pixels, and the sizes Save
// as Image writes: the swatches hold their colours' alphas through the
// dialog, the label and documents; the two sizes follow each other; an image
// of another size is a render of the window's settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>

#include "core/Render.h"
#include "editor/FormControls.h"
#include "editor/MainForm.h"
#include "platform/codecs/Picture.h"
#include "render/ArtLabel.h"
#include "tests/editor/QtTestSupport.h"

namespace kalvero {
namespace {

::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

class AlphaAndSizeTest : public ::testing::Test {
public:
    void SetUp() override {
        auto Scripted = std::make_unique<TScriptedDialogs>();
        Dialogs = Scripted.get();
        Form = std::make_unique<TMainForm>(std::move(Scripted), &kFamilies);
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        QApplication::processEvents();
    }

    std::string TempPath(const char* Name) { return (Dir.path() + "/" + Name).toStdString(); }
    TArtExtra& Extra() { return Form->ArtLabel().Effect().FontEffect().Extra(); }
    TSpinEdit* SizePx() { return Form->findChild<TSpinEdit*>(QStringLiteral("SizePxSpinEdit")); }

    TScriptedDialogs* Dialogs = nullptr;
    std::unique_ptr<TMainForm> Form;
    QTemporaryDir Dir;
};

// A swatch takes its colour's alpha from the dialog and gives it to the
// label and the document; a document's alpha comes back into the swatch.
TEST_F(AlphaAndSizeTest, SwatchesHoldTheAlphaOfTheirColours) {
    Dialogs->AlphaColors.push_back(TAlphaColor{RGB(0x20, 0x40, 0xC0), 128});
    QTest::mousePress(Form->TextColorShape, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(Form->TextColorShape->Fill(), RGB(0x20, 0x40, 0xC0));
    EXPECT_EQ(Form->TextColorShape->Alpha(), 128);
    EXPECT_EQ(Extra().TextColorAlpha(), 128);
    EXPECT_EQ(Form->ReadControls().Extra.TextColorAlpha, 128);
    // A colour picked without one keeps the swatch's alpha.
    Dialogs->Colors.push_back(clRed);
    QTest::mousePress(Form->TextColorShape, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(Form->TextColorShape->Alpha(), 128);

    TArtSettings S;
    S.Extra.BackgroundColorAlpha = 64;
    S.Extra.GlowColorAlpha = 0;
    SaveArtDocument(TempPath("alpha.art"), S);
    Dialogs->OpenDocuments.push_back(TempPath("alpha.art"));
    Form->LoadButton->click();
    ASSERT_TRUE(Dialogs->Errors.empty()) << Dialogs->Errors[0];
    EXPECT_EQ(Form->BackgroundColorShape->Alpha(), 64);
    EXPECT_EQ(Form->GlowColorShape->Alpha(), 0);
    EXPECT_EQ(Form->TextColorShape->Alpha(), 255);
    EXPECT_EQ(Form->ArtLabel().Effect().BackAlpha(), 64);
    EXPECT_TRUE(Form->ArtLabel().Effect().SeeThrough());
}

// A size in pixels sets the points to the nearest; a size in points forgets
// the pixels; each change is one render.
TEST_F(AlphaAndSizeTest, TheSizeInPixelsAndInPointsFollowEachOther) {
    const int Before = Form->ArtLabel().RenderCount();
    SizePx()->SetValue(50);
    EXPECT_EQ(Form->ArtLabel().RenderCount(), Before + 1);
    EXPECT_EQ(Form->SizeSpinEdit->Value(), 38);
    EXPECT_EQ(Form->ArtLabel().Font().Height(), -50);
    Form->SizeSpinEdit->SetValue(20);
    EXPECT_EQ(SizePx()->Value(), 0);
    EXPECT_EQ(Form->ArtLabel().Font().Height(), PointsToHeight(20));
    EXPECT_EQ(Form->ArtLabel().RenderCount(), Before + 2);
}

// Save as Image at a size of its own renders the window's settings there;
// as the preview at a scale of 1 it is the preview's pixels, as before.
TEST_F(AlphaAndSizeTest, SaveAsImageWritesTheSizeChosen) {
    Form->TextEdit->setText(QStringLiteral("Sized"));
    const TArtSettings S = Form->ReadControls();
    TRenderOptions Fitted;
    Fitted.Alpha = true;
    const TRenderResult Expected = RenderArt(S, Fitted);
    const struct {
        const char* Name;
        TExportSize Size;
        int32_t Width, Height;
    } kCases[] = {
        {"preview.png", {}, 592, 163},
        {"preview2.png", {TExportSizeMode::esPreview, 1, 1, 2}, 1184, 326},
        {"fitted.png", {TExportSizeMode::esFitted, 1, 1, 1}, Expected.Width(), Expected.Height()},
        {"given.png", {TExportSizeMode::esGiven, 300, 100, 1.5}, 450, 150},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Name);
        Dialogs->SaveImages.push_back(TSaveImageState{TempPath(C.Name), 4, C.Size});
        Form->SaveasButton->click();
        ASSERT_TRUE(Dialogs->Errors.empty()) << Dialogs->Errors[0];
        const std::unique_ptr<TGraphic> Written = LoadGraphicFromFile(TempPath(C.Name));
        EXPECT_EQ(Written->Width(), C.Width);
        EXPECT_EQ(Written->Height(), C.Height);
        // The dialog opens on the size chosen last.
        EXPECT_TRUE(Dialogs->SaveImagePresets.back().Size == (&C == kCases ? TExportSize{} : (&C - 1)->Size));
    }
    WriteRenderedImage(Expected, TempPath("expected.png"), TExportFormat::efPng);
    EXPECT_TRUE(ReadAll(TempPath("fitted.png")) == ReadAll(TempPath("expected.png")));
    // Too large at its scale: the render's message, and no file.
    Dialogs->SaveImages.push_back(TSaveImageState{TempPath("huge.png"), 4, {TExportSizeMode::esGiven, 4000, 100, 8}});
    Form->SaveasButton->click();
    ASSERT_EQ(Dialogs->Errors.size(), 1u);
    EXPECT_EQ(Dialogs->Errors[0], "at a scale of 8 the image would be 32000 x 800 pixels, more than 16384 on a side");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(TempPath("huge.png"))));
}

}  // namespace
}  // namespace kalvero
