// The window's documents: "Load ..." and "Save ...", the question about
// unsaved changes, the recent documents, the title with its modified mark,
// and the files dropped on the window.
#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QUndoStack>
#include <QUrl>

#include <sys/stat.h>
#include <exception>

#include "editor/FormControls.h"
#include "editor/MainFormPrivate.h"
#include "editor/QtBridge.h"
#include "platform/base/Exceptions.h"

namespace kalvero {

namespace {

// The recent documents as the window keeps them between runs (QSettings).
const char* const kRecentKey = "RecentDocuments";
constexpr qsizetype kRecentCount = 8;

}  // namespace

bool FileExists(const std::string& Path) {
    struct stat Info {};
    return ::stat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode);
}

std::string AbsolutePath(const std::string& Path) { return FromQString(QFileInfo(ToQString(Path)).absoluteFilePath()); }

void TMainForm::CreateRecentButton() {
    // "Recent" sits right of "Save ..." as far from it as "Save ..." is from
    // "Load ...". It takes no focus, so that the window's tab order stays as
    // it is; from the keyboard the list opens on "Load ..." (Alt+Down, F4 or
    // the menu key).
    RecentMenu = Named(new QMenu(this), "RecentMenu");
    RecentMenu->setToolTipsVisible(true);
    connect(RecentMenu, &QMenu::aboutToShow, this, [this] { FillRecentMenu(); });
    RecentButton = Named(new QToolButton(this), "RecentButton");
    RecentButton->setText(QStringLiteral("Recent"));
    RecentButton->setToolTip(QStringLiteral("Recent documents (Alt+Down on \u201cLoad ...\u201d)"));
    RecentButton->setFixedSize(94, 31);
    RecentButton->setPopupMode(QToolButton::InstantPopup);
    RecentButton->setFocusPolicy(Qt::NoFocus);
    RecentButton->setMenu(RecentMenu);
    LoadButton->setContextMenuPolicy(Qt::DefaultContextMenu);
    LoadButton->installEventFilter(this);
}

// ---------------------------------------------------------------------------
// The title and unsaved changes

bool TMainForm::Modified() const {
    const auto Saved = FSavedSettings.find(FDocumentPath);
    return Saved == FSavedSettings.end() || !(Saved->second == FShown.Settings);
}

void TMainForm::SetDocumentPath(const std::string& Path) {
    FDocumentPath = Path;
    UpdateTitle();
}

void TMainForm::UpdateTitle() {
    const QString Application = QString::fromUtf8(ApplicationTitle);
    const bool Unsaved = Modified();
    if (FDocumentPath.empty()) {
        setWindowFilePath(QString());
        setWindowTitle(Unsaved ? Application + QStringLiteral("[*]") : Application);
    } else {
        const QString Path = ToQString(FDocumentPath);
        // "[*][*]" shows a "[*]" that the name itself holds.
        QString Name = QFileInfo(Path).fileName();
        Name.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
        setWindowFilePath(Path);
        setWindowTitle(Name + QStringLiteral("[*] \u2014 ") + Application);
    }
    setWindowModified(Unsaved);
}

bool TMainForm::MayDropChanges() {
    if (!Modified()) return true;
    const std::string Name =
        FDocumentPath.empty() ? std::string() : FromQString(QFileInfo(ToQString(FDocumentPath)).fileName());
    switch (FDialogs->AskSaveChanges(Name)) {
        case TSaveChangesAnswer::scDiscard: return true;
        case TSaveChangesAnswer::scCancel: return false;
        case TSaveChangesAnswer::scSave: break;
    }
    try {
        return SaveDocumentAs();
    } catch (const std::exception& E) {
        ShowError(E.what());
        return false;
    }
}

// ---------------------------------------------------------------------------
// The recent documents

std::vector<std::string> TMainForm::RecentDocuments() {
    QSettings Settings;
    const QStringList Stored = Settings.value(QLatin1String(kRecentKey)).toStringList();
    QStringList Kept;
    for (const QString& Path : Stored)
        if (Kept.size() < kRecentCount && !Kept.contains(Path) && FileExists(FromQString(Path))) Kept << Path;
    if (Kept != Stored) Settings.setValue(QLatin1String(kRecentKey), Kept);
    std::vector<std::string> Documents;
    for (const QString& Path : Kept) Documents.push_back(FromQString(Path));
    return Documents;
}

void TMainForm::AddRecentDocument(const std::string& Path) {
    QSettings Settings;
    QStringList List = Settings.value(QLatin1String(kRecentKey)).toStringList();
    const QString Full = ToQString(AbsolutePath(Path));
    List.removeAll(Full);
    List.prepend(Full);
    while (List.size() > kRecentCount) List.removeLast();
    Settings.setValue(QLatin1String(kRecentKey), List);
}

void TMainForm::OpenRecentDocument(const std::string& Path) {
    if (!FileExists(Path)) {
        RecentDocuments();  // takes it off the list
        throw Exception(Path + ": the document no longer exists");
    }
    LoadDocument(Path);
}

void TMainForm::FillRecentMenu() {
    RecentMenu->clear();
    const std::vector<std::string> Documents = RecentDocuments();
    if (Documents.empty()) {
        RecentMenu->addAction(QStringLiteral("No recent documents"))->setEnabled(false);
        return;
    }
    const QFontMetrics Metrics(RecentMenu->font());
    int Number = 0;
    for (const std::string& Document : Documents) {
        const QFileInfo Info(ToQString(Document));
        QString Name = Info.fileName();
        Name.replace(u'&', QStringLiteral("&&"));
        // The name, and its folder where a menu shows a shortcut ("~" for
        // the home folder).
        QString Folder = Info.absolutePath();
        const QString Home = QDir::homePath();
        if (Home != QLatin1String("/") && (Folder == Home || Folder.startsWith(Home + u'/')))
            Folder = u'~' + Folder.mid(Home.size());
        Folder = Metrics.elidedText(QDir::toNativeSeparators(Folder), Qt::ElideMiddle, Metrics.averageCharWidth() * 40);
        QAction* Action = RecentMenu->addAction(QStringLiteral("&%1  %2\t%3").arg(++Number).arg(Name, Folder));
        Action->setToolTip(QDir::toNativeSeparators(Info.absoluteFilePath()));
        Action->setData(ToQString(Document));
        connect(Action, &QAction::triggered, this,
                [this, Document] { Guarded([&] { OpenRecentDocument(Document); }); });
    }
    RecentMenu->addSeparator();
    connect(RecentMenu->addAction(QStringLiteral("Clear List")), &QAction::triggered, this,
            [] { QSettings().remove(QLatin1String(kRecentKey)); });
}

void TMainForm::PopupRecentMenu(const QPoint& GlobalPosition) { RecentMenu->popup(GlobalPosition); }

bool TMainForm::FilterRecentKeys(QObject* Watched, QEvent* Event) {
    if (Watched != LoadButton) return false;
    if (Event->type() == QEvent::ContextMenu) {
        PopupRecentMenu(static_cast<QContextMenuEvent*>(Event)->globalPos());
        return true;
    }
    if (Event->type() == QEvent::KeyPress) {
        const auto* Key = static_cast<QKeyEvent*>(Event);
        const Qt::KeyboardModifiers Modifiers = Key->modifiers() & ~Qt::KeypadModifier;
        if ((Key->key() == Qt::Key_Down && Modifiers == Qt::AltModifier) ||
            (Key->key() == Qt::Key_F4 && Modifiers == Qt::NoModifier)) {
            PopupRecentMenu(LoadButton->mapToGlobal(LoadButton->rect().bottomLeft()));
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Load and save

void TMainForm::SaveButtonClick(QObject*) { SaveDocumentAs(); }

bool TMainForm::SaveDocumentAs() {
    const std::optional<std::string> Path = FDialogs->SaveDocument(FDocumentPath);
    if (!Path) return false;
    const TArtSettings Saved = ReadControls();
    SaveArtDocument(*Path, Saved);
    FSavedSettings[AbsolutePath(*Path)] = Saved;
    SetDocumentPath(AbsolutePath(*Path));
    AddRecentDocument(FDocumentPath);
    return true;
}

void TMainForm::LoadButtonClick(QObject*) {
    const std::optional<std::string> Path = FDialogs->OpenDocument();
    if (!Path) return;
    LoadDocument(*Path);
}

void TMainForm::LoadDocument(const std::string& FileName) {
    if (!MayDropChanges()) return;
    const TArtDocument Doc = ReadArtDocument(FileName);
    // The controls as the document's values would leave them one by one,
    // set at once: one step, one render.
    TArtState Loaded{ApplyDocument(ReadControls(), Doc, FFontFamilies), nullptr, false};
    if (!Doc.Image.empty() && FileExists(Doc.Image)) {
        // A picture that cannot be loaded is reported; the texture stays empty,
        // the path stays in the hint, and the rest of the document still loads.
        try {
            Loaded.Texture = ReadPicture(Doc.Image);
            Loaded.ShowHint = true;
        } catch (const std::exception& E) {
            ShowError(E.what());
        }
    }
    const std::string Path = AbsolutePath(FileName);
    FSavedSettings[Path] = Loaded.Settings;
    PushLoadStep(std::move(Loaded), Path);
    AddRecentDocument(Path);
}

void TMainForm::OpenAtStart(const std::string& FileName) {
    LoadDocument(FileName);
    // Nothing before the document to go back to.
    FUndoStack->clear();
    UpdateTitle();
}

// ---------------------------------------------------------------------------
// Files dropped on the window: a document anywhere loads; a picture on the
// enabled texture box is chosen as the picture dialog would choose it.

namespace {

bool IsDocumentFile(const QString& Path) { return Path.endsWith(QStringLiteral(".art"), Qt::CaseInsensitive); }

bool IsPictureFile(const QString& Path) {
    static const char* const Extensions[] = {".bmp", ".ico", ".jpg", ".jpeg", ".gif", ".png"};
    for (const char* Extension : Extensions)
        if (Path.endsWith(QString::fromLatin1(Extension), Qt::CaseInsensitive)) return true;
    return false;
}

// The one local file a drag carries, or an empty string.
QString DraggedFile(const QMimeData* Data) {
    const QList<QUrl> Urls = Data ? Data->urls() : QList<QUrl>();
    return Urls.size() == 1 && Urls.first().isLocalFile() ? Urls.first().toLocalFile() : QString();
}

}  // namespace

bool TMainForm::OverTextureBox(const QPoint& Position) const {
    const QWidget* Target = childAt(Position);
    return Target && (Target == Image || Target == ImagePanel) && ImagePanel->isEnabled();
}

bool TMainForm::AcceptsDrop(const QMimeData* Data, const QPoint& Position) const {
    const QString File = DraggedFile(Data);
    return IsDocumentFile(File) || (IsPictureFile(File) && OverTextureBox(Position));
}

void TMainForm::dragEnterEvent(QDragEnterEvent* Event) {
    // Accepted on entering so that moves are reported; each move decides.
    if (!DraggedFile(Event->mimeData()).isEmpty()) Event->acceptProposedAction();
}

void TMainForm::dragMoveEvent(QDragMoveEvent* Event) {
    if (AcceptsDrop(Event->mimeData(), Event->position().toPoint()))
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TMainForm::dropEvent(QDropEvent* Event) {
    const QPoint Position = Event->position().toPoint();
    if (!AcceptsDrop(Event->mimeData(), Position)) return Event->ignore();
    Event->acceptProposedAction();
    DropFile(FromQString(DraggedFile(Event->mimeData())), Position);
}

bool TMainForm::DropFile(const std::string& Path, const QPoint& Position) {
    const QString File = ToQString(Path);
    if (IsDocumentFile(File)) {
        Guarded([&] { LoadDocument(Path); });
        return true;
    }
    if (IsPictureFile(File) && OverTextureBox(Position)) {
        Guarded([&] { ChoosePicture(Path); });
        return true;
    }
    return false;
}

}  // namespace kalvero
