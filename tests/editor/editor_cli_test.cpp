// The editor program itself: a document named on its command line opens at
// start-up. The window grabs itself into a PNG (an undocumented switch) and
// the test reads the preview's pixels from it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/TestSupport.h"

namespace kalvero {
namespace {

using EditorCommandLineTest = TTempDirTest;

// How many pixels of the grabbed window are pure-ish red.
// Red pixels of the classic column, where the preview is (the gallery of
// preset looks on the right has red looks of its own).
int RedPixels(const QImage& Image) {
    int Count = 0;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < std::min(Image.width(), 640); ++x) {
            const QRgb P = Image.pixel(x, y);
            Count += qRed(P) > 200 && qGreen(P) < 60 && qBlue(P) < 60;
        }
    return Count;
}

TEST_F(EditorCommandLineTest, OpensTheDocumentItIsGiven) {
    // Red text: nothing else in the classic column is red.
    WriteBytes("red.art", "[text]\r\nText=WWWW\r\n[font]\r\nSize=60\r\nBold=1\r\n[color]\r\nTextColor=255\r\n");
    const std::string Grab = PathOf("window.png");
    const std::string Command = "QT_QPA_PLATFORM=offscreen '" KALVERO_EDITOR_EXE "' '" + PathOf("red.art") +
                                "' --grab-window='" + Grab + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(Command.c_str()), 0);
    const QImage Window(QString::fromStdString(Grab));
    ASSERT_FALSE(Window.isNull());
    EXPECT_GT(RedPixels(Window), 1000);

    // Without the document the preview shows black "Kalvero".
    const std::string Plain =
        "QT_QPA_PLATFORM=offscreen '" KALVERO_EDITOR_EXE "' --grab-window='" + Grab + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(Plain.c_str()), 0);
    EXPECT_EQ(RedPixels(QImage(QString::fromStdString(Grab))), 0);
}

// Without a display the program says so in one line, names the renderer
// that needs none, and exits with 1; --version needs no display.
TEST_F(EditorCommandLineTest, WithoutADisplayItSaysSoInOneLine) {
    const struct {
        const char* Name;
        const char* Environment;
        const char* Reason;
    } Cases[] = {
        {"no display at all", "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM", "(DISPLAY is not set)"},
        {"Wayland asked for", "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=wayland",
         "(WAYLAND_DISPLAY is not set)"},
        {"an X display nobody serves", "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:9873", ":9873"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Command = std::string(C.Environment) + " XDG_CONFIG_HOME='" + PathOf("config") + "' '" +
                                    KALVERO_EDITOR_EXE "' 2>'" + PathOf("err.txt") + "' >/dev/null";
        const int Status = std::system(Command.c_str());
        ASSERT_TRUE(WIFEXITED(Status));
        EXPECT_EQ(WEXITSTATUS(Status), 1);
        const std::string Error = ReadBytes("err.txt");
        EXPECT_EQ(Error.rfind("kalvero: no display to open the window on ", 0), 0u) << Error;
        EXPECT_NE(Error.find(C.Reason), std::string::npos) << Error;
        EXPECT_NE(Error.find("kalvero-render renders without one"), std::string::npos) << Error;
        EXPECT_EQ(std::count(Error.begin(), Error.end(), '\n'), 1) << Error;
    }
    const std::string Version = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" KALVERO_EDITOR_EXE
                                "' --version >'" +
                                PathOf("out.txt") + "'";
    EXPECT_EQ(std::system(Version.c_str()), 0);
    EXPECT_EQ(ReadBytes("out.txt").rfind("kalvero ", 0), 0u);
}

}  // namespace
}  // namespace kalvero
