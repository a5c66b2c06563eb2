// The desktop editor: one window with every setting and a live preview.
//
//   kalvero [DOCUMENT.art]
//   kalvero --version
//
// A document named on the command line is opened as "Load ..." opens it, and
// the window's undo history begins with it. The window needs a display;
// without one the program says so in one line and exits with 1
// (kalvero-render works without one).
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "editor/MainForm.h"
#include "platform/base/Version.h"
#include "platform/io/FileUtil.h"

namespace {

const char* const kNoDisplayAdvice = "; kalvero-render renders without one\n";

bool IsSet(const char* Name) {
    const char* Value = std::getenv(Name);
    return Value && *Value;
}

// Why there is no display to open the window on, or nothing when there may be
// one. Only the platforms that need a display server are checked: X11 (xcb)
// and Wayland, which is what Qt picks when QT_QPA_PLATFORM names no other.
std::string MissingDisplay() {
    const std::string Platform = IsSet("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
    // "wayland;xcb" tries each in turn; the first one named decides here.
    const std::string First = Platform.substr(0, Platform.find(';'));
    const bool Wayland = First.rfind("wayland", 0) == 0, X11 = First == "xcb";
    if (!First.empty() && !Wayland && !X11) return {};
    if (Wayland) return IsSet("WAYLAND_DISPLAY") ? std::string() : "WAYLAND_DISPLAY is not set";
    if (X11) return IsSet("DISPLAY") ? std::string() : "DISPLAY is not set";
    if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) return {};
    return "DISPLAY is not set";
}

// Qt ends the program when it cannot open the display it was given (an X
// server that is not running): the platform's messages are held back until
// the application stands, and instead of Qt's advice to reinstall the
// program, one line says what happened.
QtMessageHandler gQtHandler = nullptr;
struct THeldMessage {
    QtMsgType Type;
    const char* Category;
    QString Text;
};
std::vector<THeldMessage> gHeld;

void Forward(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
    if (gQtHandler)
        gQtHandler(Type, Context, Message);
    else
        std::fprintf(stderr, "%s\n", qFormatLogMessage(Type, Context, Message).toLocal8Bit().constData());
}

void StartupMessages(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
    if (Type == QtFatalMsg) {
        std::string Line = "kalvero: no display to open the window on";
        for (const THeldMessage& Held : gHeld)
            if (Held.Type != QtDebugMsg && Held.Type != QtInfoMsg) {
                Line += " (" + Held.Text.toStdString() + ")";
                break;
            }
        std::fputs((Line + kNoDisplayAdvice).c_str(), stderr);
        _exit(1);
    }
    if (Context.category && std::strncmp(Context.category, "qt.qpa", 6) == 0) {
        gHeld.push_back({Type, Context.category, Message});
        return;
    }
    Forward(Type, Context, Message);
}

}  // namespace

int main(int argc, char** argv) {
    kalvero::OpenClosedStandardStreams();
    for (int I = 1; I < argc; ++I)
        if (std::strcmp(argv[I], "--version") == 0) {
            std::printf("kalvero %s\n", KALVERO_VERSION);
            return 0;
        }
    if (const std::string Missing = MissingDisplay(); !Missing.empty()) {
        std::fprintf(stderr, "kalvero: no display to open the window on (%s)%s", Missing.c_str(), kNoDisplayAdvice);
        return 1;
    }
    gQtHandler = qInstallMessageHandler(StartupMessages);
    QApplication App(argc, argv);
    qInstallMessageHandler(gQtHandler);
    for (const THeldMessage& Held : gHeld)
        Forward(Held.Type, QMessageLogContext(nullptr, 0, nullptr, Held.Category), Held.Text);
    gHeld.clear();
    QApplication::setOrganizationName(QStringLiteral("kalvero"));
    QApplication::setOrganizationDomain(QStringLiteral("kalvero.org"));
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
    // A grab shows the window as it starts without a past, and leaves the
    // user's settings (recent documents, the window's place) alone.
    std::optional<QTemporaryDir> GrabSettings;
    if (!GrabFile.empty() && GrabSettings.emplace().isValid())
        for (QSettings::Format Format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(Format, QSettings::UserScope, GrabSettings->path());

    kalvero::TMainForm Form;
    Form.RestoreWindowState();
    Form.show();
    if (!Document.empty()) {
        try {
            Form.OpenAtStart(Document);
        } catch (const std::exception& E) {
            Form.ShowError(E.what());
        }
    }
    if (!GrabFile.empty()) {
        // After the gallery's pictures, drawn a moment after start-up.
        QTimer::singleShot(600, &Form, [&] {
            Form.grab().save(QString::fromStdString(GrabFile), "PNG");
            App.quit();
        });
    }
    return App.exec();
}
