// The editor program itself: a document named on its command line opens at
// start-up. The window grabs itself into a PNG (an undocumented switch) and
// the test reads the preview's pixels from it.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <string>

#include "tests/TestSupport.h"

namespace kalvero {
namespace {

using EditorCommandLineTest = TTempDirTest;

// How many pixels of the grabbed window are pure-ish red.
int RedPixels(const QImage& Image) {
    int Count = 0;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x) {
            const QRgb P = Image.pixel(x, y);
            Count += qRed(P) > 200 && qGreen(P) < 60 && qBlue(P) < 60;
        }
    return Count;
}

TEST_F(EditorCommandLineTest, OpensTheDocumentItIsGiven) {
    // Red text: nothing else in the window is red.
    WriteBytes("red.art", "[text]\r\nText=WWWW\r\n[font]\r\nSize=60\r\nBold=1\r\n[color]\r\nTextColor=255\r\n");
    const std::string Grab = PathOf("window.png");
    const std::string Command = "QT_QPA_PLATFORM=offscreen '" KALVERO_EDITOR_EXE "' '" + PathOf("red.art") +
                                "' --grab-window='" + Grab + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(Command.c_str()), 0);
    const QImage Window(QString::fromStdString(Grab));
    ASSERT_FALSE(Window.isNull());
    EXPECT_GT(RedPixels(Window), 1000);

    // Without the document the preview shows black "Kalvero".
    const std::string Plain = "QT_QPA_PLATFORM=offscreen '" KALVERO_EDITOR_EXE "' --grab-window='" + Grab +
                              "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(Plain.c_str()), 0);
    EXPECT_EQ(RedPixels(QImage(QString::fromStdString(Grab))), 0);
}

}  // namespace
}  // namespace kalvero
