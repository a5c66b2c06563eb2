#include "editor/EditorDialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "editor/QtBridge.h"
#include "core/ArtSettings.h"
#include "platform/Exceptions.h"
#include "platform/Picture.h"

namespace kalvero {

namespace {

const char* const kDocumentFilter = "ART files (*.art)";
// Qt's name filters from a "Name (*.x)|*.x|..." filter string: every other entry.
QStringList NameFilters(const char* Filter) {
    const QStringList Parts = QString::fromUtf8(Filter).split(QLatin1Char('|'));
    QStringList Names;
    for (qsizetype I = 0; I < Parts.size(); I += 2) Names << Parts[I];
    return Names;
}

std::optional<std::string> ChosenFile(QFileDialog& Dialog) {
    if (Dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList Files = Dialog.selectedFiles();
    if (Files.isEmpty()) return std::nullopt;
    return FromQString(Files.first());
}

// The font dialog with a colour: Qt's font chooser embedded beside a colour
// button, since QFontDialog itself has no colour effect.
class TFontColorDialog : public QDialog {
public:
    TFontColorDialog(QWidget* Parent, const TFontChoice& Preset) : QDialog(Parent), FColor(Preset.Color) {
        setWindowTitle(QStringLiteral("Font"));
        FFont = new QFontDialog(this);
        FFont->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
        FFont->setWindowFlags(Qt::Widget);
        // A face that Qt's font list lacks (a name the system substitutes, such
        // as "Arial") opens as the family that actually draws it.
        QFont Font(ToQString(Preset.Name));
        if (!QFontDatabase::hasFamily(Font.family())) Font.setFamily(QFontInfo(Font).family());
        if (Preset.Size > 0) Font.setPointSize(Preset.Size);
        Font.setBold(Preset.Style & fsBold);
        Font.setItalic(Preset.Style & fsItalic);
        Font.setUnderline(Preset.Style & fsUnderline);
        Font.setStrikeOut(Preset.Style & fsStrikeOut);
        FFont->setCurrentFont(Font);

        FColorButton = new QPushButton(QStringLiteral("Color ..."), this);
        connect(FColorButton, &QPushButton::clicked, this, [this] {
            const QColor Chosen = QColorDialog::getColor(ToQColor(FColor), this, QStringLiteral("Color"));
            if (Chosen.isValid()) {
                FColor = FromQColor(Chosen);
                ShowColor();
            }
        });
        ShowColor();

        auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto* Bottom = new QHBoxLayout;
        Bottom->addWidget(FColorButton);
        Bottom->addStretch(1);
        Bottom->addWidget(Buttons);
        auto* Layout = new QVBoxLayout(this);
        Layout->addWidget(FFont);
        Layout->addLayout(Bottom);
    }

    TFontChoice Choice(uint8_t Charset) const {
        const QFont Font = FFont->currentFont();
        TFontChoice Out;
        // Qt tells families found in several foundries apart as "Name [foundry]".
        QString Family = Font.family();
        if (const qsizetype Bracket = Family.indexOf(QLatin1String(" [")); Bracket > 0 && Family.endsWith(QLatin1Char(']')))
            Family.truncate(Bracket);
        Out.Name = FromQString(Family);
        Out.Size = Font.pointSize() > 0 ? Font.pointSize() : int32_t(Font.pointSizeF() + 0.5);
        Out.Style = TFontStyles((Font.bold() ? fsBold : 0) | (Font.italic() ? fsItalic : 0) |
                                (Font.underline() ? fsUnderline : 0) | (Font.strikeOut() ? fsStrikeOut : 0));
        Out.Color = FColor;
        Out.Charset = Charset;
        return Out;
    }

private:
    void ShowColor() {
        QPixmap Swatch(16, 16);
        Swatch.fill(ToQColor(FColor));
        QPainter(&Swatch).drawRect(0, 0, 15, 15);
        FColorButton->setIcon(QIcon(Swatch));
    }

    QFontDialog* FFont;
    QPushButton* FColorButton;
    TColor FColor;
};

// The picture shown beside the open-picture dialog's file list, decoded by the
// same loader the texture uses, so what previews is what loads.
QPixmap PicturePreview(const QString& Path, const QSize& Box) {
    if (!QFileInfo(Path).isFile()) return {};
    try {
        const std::unique_ptr<TGraphic> Graphic = LoadGraphicFromFile(FromQString(Path));
        if (!Graphic || Graphic->Empty()) return {};
        const double Scale = std::min({1.0, double(Box.width()) / Graphic->Width(), double(Box.height()) / Graphic->Height()});
        const int W = std::max(1, int(Graphic->Width() * Scale)), H = std::max(1, int(Graphic->Height() * Scale));
        TBitmap Bitmap(W, H);
        Bitmap.Canvas().Brush.Color = clWhite;
        Bitmap.Canvas().FillRect(Rect(0, 0, W, H));
        if (W == Graphic->Width() && H == Graphic->Height())
            Bitmap.Canvas().Draw(0, 0, Graphic.get());
        else
            Bitmap.Canvas().StretchDraw(Rect(0, 0, W, H), Graphic.get());
        return QPixmap::fromImage(ToQImage(Bitmap));
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

std::optional<TColor> TQtDialogs::ChooseColor(TColor Preset) {
    const QColor Chosen = QColorDialog::getColor(ToQColor(Preset), FParent, QStringLiteral("Color"));
    if (!Chosen.isValid()) return std::nullopt;
    return FromQColor(Chosen);
}

std::optional<TFontChoice> TQtDialogs::ChooseFont(const TFontChoice& Preset) {
    TFontColorDialog Dialog(FParent, Preset);
    if (Dialog.exec() != QDialog::Accepted) return std::nullopt;
    return Dialog.Choice(Preset.Charset);
}

std::optional<std::string> TQtDialogs::OpenPicture(const std::string& Filter) {
    QFileDialog Dialog(FParent, QStringLiteral("Open Picture"), ToQString(FPictureDir), ToQString(Filter));
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    Dialog.setAcceptMode(QFileDialog::AcceptOpen);
    Dialog.setFileMode(QFileDialog::AnyFile);
    Dialog.resize(820, 480);
    auto* Preview = new QLabel(&Dialog);
    Preview->setObjectName(QStringLiteral("PicturePreview"));
    Preview->setFixedSize(180, 180);
    Preview->setAlignment(Qt::AlignCenter);
    Preview->setFrameShape(QFrame::StyledPanel);
    if (auto* Grid = qobject_cast<QGridLayout*>(Dialog.layout()))
        Grid->addWidget(Preview, 0, Grid->columnCount(), Grid->rowCount(), 1);
    QObject::connect(&Dialog, &QFileDialog::currentChanged, Preview, [Preview](const QString& Path) {
        const QPixmap Pixmap = PicturePreview(Path, Preview->size() - QSize(8, 8));
        if (Pixmap.isNull())
            Preview->setText(QStringLiteral("(None)"));
        else
            Preview->setPixmap(Pixmap);
    });
    Preview->setText(QStringLiteral("(None)"));
    std::optional<std::string> Path = ChosenFile(Dialog);
    if (Path) FPictureDir = FromQString(QFileInfo(ToQString(*Path)).absolutePath());
    return Path;
}

std::optional<std::string> TQtDialogs::OpenDocument() {
    QFileDialog Dialog(FParent, QStringLiteral("Open"), ToQString(FDocumentName), QString::fromLatin1(kDocumentFilter));
    Dialog.setAcceptMode(QFileDialog::AcceptOpen);
    Dialog.setFileMode(QFileDialog::AnyFile);
    Dialog.setDefaultSuffix(QStringLiteral("art"));
    std::optional<std::string> Path = ChosenFile(Dialog);
    if (Path) FDocumentName = *Path;
    return Path;
}

std::optional<std::string> TQtDialogs::SaveDocument() {
    QFileDialog Dialog(FParent, QStringLiteral("Save As"), ToQString(FDocumentName), QString::fromLatin1(kDocumentFilter));
    Dialog.setAcceptMode(QFileDialog::AcceptSave);
    Dialog.setOption(QFileDialog::DontConfirmOverwrite);
    Dialog.setDefaultSuffix(QStringLiteral("art"));
    std::optional<std::string> Path = ChosenFile(Dialog);
    if (Path) FDocumentName = *Path;
    return Path;
}

bool TQtDialogs::SaveImage(TSaveImageState& State) {
    const QStringList Filters = NameFilters(ExportFilter);
    QFileDialog Dialog(FParent, QStringLiteral("Save as Image"));
    Dialog.setNameFilters(Filters);
    Dialog.setAcceptMode(QFileDialog::AcceptSave);
    Dialog.setOption(QFileDialog::DontConfirmOverwrite);
    Dialog.setDefaultSuffix(QStringLiteral("jpg"));
    const int Index = std::clamp(State.FilterIndex, 1, int(Filters.size()));
    Dialog.selectNameFilter(Filters[Index - 1]);
    if (!State.FileName.empty()) Dialog.selectFile(ToQString(State.FileName));
    const std::optional<std::string> Path = ChosenFile(Dialog);
    if (!Path) return false;
    State.FileName = *Path;
    State.FilterIndex = int(Filters.indexOf(Dialog.selectedNameFilter())) + 1;
    if (State.FilterIndex < 1) State.FilterIndex = 1;
    return true;
}

void TQtDialogs::ShowError(const std::string& Message) {
    QMessageBox::critical(FParent, QApplication::applicationDisplayName(), ToQString(Message));
}

void TQtDialogs::OpenUrl(const std::string& Url) { QDesktopServices::openUrl(QUrl(ToQString(Url))); }

// ---------------------------------------------------------------------------

namespace {
template <class T>
T Next(std::deque<T>& Queue) {
    if (Queue.empty()) return T{};
    T Value = std::move(Queue.front());
    Queue.pop_front();
    return Value;
}
}  // namespace

std::optional<TColor> TScriptedDialogs::ChooseColor(TColor Preset) {
    ColorPresets.push_back(Preset);
    return Next(Colors);
}

std::optional<TFontChoice> TScriptedDialogs::ChooseFont(const TFontChoice& Preset) {
    FontPresets.push_back(Preset);
    return Next(Fonts);
}

std::optional<std::string> TScriptedDialogs::OpenPicture(const std::string& Filter) {
    PictureFilters.push_back(Filter);
    return Next(Pictures);
}

std::optional<std::string> TScriptedDialogs::OpenDocument() {
    ++OpenDocumentRuns;
    return Next(OpenDocuments);
}

std::optional<std::string> TScriptedDialogs::SaveDocument() {
    ++SaveDocumentRuns;
    return Next(SaveDocuments);
}

bool TScriptedDialogs::SaveImage(TSaveImageState& State) {
    SaveImagePresets.push_back(State);
    const std::optional<TSaveImageState> Answer = Next(SaveImages);
    if (!Answer) return false;
    State = *Answer;
    return true;
}

void TScriptedDialogs::ShowError(const std::string& Message) { Errors.push_back(Message); }

void TScriptedDialogs::OpenUrl(const std::string& Url) { OpenedUrls.push_back(Url); }

int TScriptedDialogs::DialogRuns() const {
    return int(ColorPresets.size() + FontPresets.size() + PictureFilters.size() + SaveImagePresets.size()) +
           OpenDocumentRuns + SaveDocumentRuns;
}

}  // namespace kalvero
