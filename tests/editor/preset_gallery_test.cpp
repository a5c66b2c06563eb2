// The window's gallery of preset looks: a button for each, its picture drawn
// with the window's own text a moment after that changes, and a click that
// applies the look, keeping the text, font and size, as one undo step.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

#include <memory>

#include "core/Presets.h"
#include "editor/FormControls.h"
#include "editor/MainForm.h"
#include "render/ArtLabel.h"
#include "tests/editor/QtTestSupport.h"

namespace kalvero {
namespace {

::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

class PresetGalleryTest : public ::testing::Test {
public:
    void SetUp() override {
        auto Scripted = std::make_unique<TScriptedDialogs>();
        Dialogs = Scripted.get();
        Form = std::make_unique<TMainForm>(std::move(Scripted), &kFamilies);
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        QApplication::processEvents();
    }

    QImage PictureOf(QToolButton* Button) const { return Button->icon().pixmap(Button->iconSize()).toImage(); }

    TScriptedDialogs* Dialogs = nullptr;
    std::unique_ptr<TMainForm> Form;
};

TEST_F(PresetGalleryTest, EachPresetHasAButtonWhosePictureFollowsTheText) {
    ASSERT_EQ(Form->PresetButtons.size(), PresetNames().size());
    Form->UpdatePresetPictures();
    std::vector<QImage> Before;
    for (size_t I = 0; I < PresetNames().size(); ++I) {
        QToolButton* Button = Form->PresetButtons[I];
        SCOPED_TRACE(PresetNames()[I]);
        EXPECT_TRUE(Form->PresetGroupBox->isAncestorOf(Button));
        EXPECT_EQ(Button->accessibleName().toLower().toStdString(), std::string(PresetNames()[I]) + " preset");
        const QImage Picture = PictureOf(Button);
        ASSERT_FALSE(Picture.isNull());
        // Drawn: more than one colour.
        bool Drawn = false;
        for (int y = 0; y < Picture.height() && !Drawn; ++y)
            for (int x = 1; x < Picture.width() && !Drawn; ++x) Drawn = Picture.pixel(x, y) != Picture.pixel(0, y);
        EXPECT_TRUE(Drawn);
        Before.push_back(Picture);
    }
    // Typing draws them again a moment later, with the new text.
    QTest::keyClicks(Form->TextEdit, " WWW");
    QTest::qWait(600);
    for (size_t I = 0; I < PresetNames().size(); ++I)
        EXPECT_NE(PictureOf(Form->PresetButtons[I]), Before[I]) << PresetNames()[I];
    EXPECT_TRUE(Dialogs->Errors.empty());
}

TEST_F(PresetGalleryTest, AClickAppliesTheLookKeepingTheTextFontAndSizeInOneStep) {
    QTest::keyClicks(Form->TextEdit, "!");
    Form->SizeSpinEdit->SetValue(44);
    const TArtSettings Before = Form->ReadControls();
    const int Renders = Form->ArtLabel().RenderCount();
    QToolButton* Gold = Form->findChild<QToolButton*>("GoldPresetButton");
    ASSERT_NE(Gold, nullptr);
    Gold->click();
    EXPECT_EQ(Form->ArtLabel().RenderCount(), Renders + 1);
    const TArtSettings After = Form->ReadControls();
    EXPECT_EQ(After, ApplyPreset(Before, "gold", kFamilies));
    EXPECT_EQ(After.Text, "Kalvero!");
    EXPECT_EQ(After.Size, 44);
    EXPECT_GT(After.Extra.BevelSize, 0);
    EXPECT_EQ(Form->ArtLabel().Effect().FontEffect().Extra().BevelSize(), After.Extra.BevelSize);
    QTest::keyClick(Form.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Form->ReadControls(), Before);
    QTest::keyClick(Form.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Form->ReadControls(), After);
    // The same look again changes nothing and adds no step.
    const int Steps = Form->UndoStack().count();
    Gold->click();
    EXPECT_EQ(Form->UndoStack().count(), Steps);
    EXPECT_TRUE(Dialogs->Errors.empty());
}

}  // namespace
}  // namespace kalvero
