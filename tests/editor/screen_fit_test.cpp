// The window on screens of a laptop's size and smaller: it opens inside the
// screen's free area, with the preview (and so the exported image) at the
// size the start-up art is laid out for wherever the screen has room for it.
// The headless platform is given two screens side by side for this.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "editor/MainForm.h"
#include "platform/codecs/Picture.h"
#include "render/ArtLabel.h"
#include "tests/editor/QtTestSupport.h"

namespace kalvero {
namespace {

class TScreensEnvironment : public TQtEnvironment {
public:
    void SetUp() override {
        const QString Config = FDir.path() + "/screens.json";
        QFile File(Config);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        File.write(R"({"screens": [
            {"name": "Laptop", "x": 0, "y": 0, "width": 1366, "height": 768,
             "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
            {"name": "Netbook", "x": 1366, "y": 0, "width": 1024, "height": 600,
             "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
        ]})");
        File.close();
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + Config).toLocal8Bit());
        TQtEnvironment::SetUp();
    }

private:
    QTemporaryDir FDir;
};

::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new TScreensEnvironment);

class ScreenFitTest : public ::testing::Test {
public:
    void SetUp() override { QSettings().clear(); }

    // The window as the program opens it, on the screen named Name.
    void Open(const char* Name) {
        QScreen* Screen = nullptr;
        for (QScreen* S : QGuiApplication::screens())
            if (S->name() == QLatin1String(Name)) Screen = S;
        ASSERT_NE(Screen, nullptr) << Name;
        Form = std::make_unique<TMainForm>(std::make_unique<TScriptedDialogs>(), &kFamilies);
        Form->setScreen(Screen);
        Form->RestoreWindowState();
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        QApplication::processEvents();
        ASSERT_EQ(Form->screen(), Screen);
        Room = Screen->availableGeometry();
    }

    std::unique_ptr<TMainForm> Form;
    QRect Room;
    QTemporaryDir Dir;
};

TEST_F(ScreenFitTest, OnALaptopScreenTheWindowFitsAndThePreviewHasTheStartUpSize) {
    Open("Laptop");
    EXPECT_TRUE(Room.contains(Form->frameGeometry()))
        << Form->frameGeometry().y() << " + " << Form->frameGeometry().height();
    EXPECT_EQ(Form->ArtLabel().Width(), DefaultPreviewWidth);
    EXPECT_EQ(Form->ArtLabel().Height(), DefaultPreviewHeight);
    EXPECT_EQ(Form->size(), Form->MinimumFormSize());
    // What Save as Image writes.
    auto& Dialogs = static_cast<TScriptedDialogs&>(Form->Dialogs());
    const std::string Png = (Dir.path() + "/start.png").toStdString();
    Dialogs.SaveImages.push_back(TSaveImageState{Png, 4});
    Form->SaveasButton->click();
    ASSERT_TRUE(Dialogs.Errors.empty()) << Dialogs.Errors[0];
    const std::unique_ptr<TGraphic> Written = LoadGraphicFromFile(Png);
    EXPECT_EQ(Written->Width(), DefaultPreviewWidth);
    EXPECT_EQ(Written->Height(), DefaultPreviewHeight);
}

TEST_F(ScreenFitTest, OnAScreenTooLowForItThePreviewGivesWaySoThatTheWindowFits) {
    Open("Netbook");
    EXPECT_TRUE(Room.contains(Form->frameGeometry()))
        << Form->frameGeometry().y() << " + " << Form->frameGeometry().height();
    EXPECT_LT(Form->ArtLabel().Height(), DefaultPreviewHeight);
    EXPECT_GE(Form->ArtLabel().Height(), 40);
    EXPECT_EQ(Form->ArtLabel().Width(), DefaultPreviewWidth);
    // A user cannot make it taller than the screen either.
    EXPECT_LE(Form->MinimumFormSize().height(), Room.height());
}

}  // namespace
}  // namespace kalvero
