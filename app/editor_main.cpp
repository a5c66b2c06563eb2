// The desktop editor: one window with every setting and a live preview.
//
//   kalvero [DOCUMENT.art]
//   kalvero --version
//
// A document named on the command line is opened as "Load ..." opens it.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

#include "editor/MainForm.h"
#include "platform/Version.h"

int main(int argc, char** argv) {
    for (int I = 1; I < argc; ++I)
        if (std::strcmp(argv[I], "--version") == 0) {
            std::printf("kalvero %s\n", KALVERO_VERSION);
            return 0;
        }
    QApplication App(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kalvero"));
    QApplication::setApplicationVersion(QStringLiteral(KALVERO_VERSION));
    // The desktop entry's name, so that the desktop matches windows to it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kalvero.kalvero"));
    QApplication::setApplicationDisplayName(QString::fromUtf8(kalvero::ApplicationTitle));

    std::string Document, GrabFile;
    for (int I = 1; I < argc; ++I) {
        // Undocumented: writes a picture of the window to a PNG file and ends
        // (for looking at the window on machines without a screen).
        if (std::strncmp(argv[I], "--grab-window=", 14) == 0)
            GrabFile = argv[I] + 14;
        else if (Document.empty() && argv[I][0] != '-')
            Document = argv[I];
    }

    kalvero::TMainForm Form;
    Form.show();
    if (!Document.empty()) {
        try {
            Form.LoadDocument(Document);
        } catch (const std::exception& E) {
            Form.ShowError(E.what());
        }
    }
    if (!GrabFile.empty()) {
        QTimer::singleShot(200, &Form, [&] {
            Form.grab().save(QString::fromStdString(GrabFile), "PNG");
            App.quit();
        });
    }
    return App.exec();
}
