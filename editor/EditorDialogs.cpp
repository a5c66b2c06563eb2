#include "editor/EditorDialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QStringListModel>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "core/ArtSettings.h"
#include "core/RenderJob.h"
#include "editor/QtBridge.h"
#include "platform/base/Exceptions.h"
#include "platform/codecs/Picture.h"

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

// Where the file dialogs were last left, kept between runs.
const char* const kPictureFolderKey = "Dialogs/PictureFolder";
const char* const kDocumentFolderKey = "Dialogs/DocumentFolder";
const char* const kImageFolderKey = "Dialogs/ImageFolder";

QString LastFolder(const char* Key) {
    const QString Folder = QSettings().value(QLatin1String(Key)).toString();
    return QFileInfo(Folder).isDir() ? Folder : QString();
}

void KeepFolder(const char* Key, const std::string& ChosenFile) {
    QSettings().setValue(QLatin1String(Key), QFileInfo(ToQString(ChosenFile)).absolutePath());
}

// The row of the image dialog that chooses the image's size: as the preview,
// fitted to the text, or a width and height, each at a scale.
class TImageSizeRow : public QWidget {
public:
    TImageSizeRow(QWidget* Parent, const TExportSize& Preset) : QWidget(Parent) {
        setObjectName(QStringLiteral("ImageSizeRow"));
        auto* Row = new QHBoxLayout(this);
        Row->setContentsMargins(0, 0, 0, 0);
        FMode = new QComboBox(this);
        FMode->setObjectName(QStringLiteral("ImageSizeComboBox"));
        FMode->addItems(
            {QStringLiteral("As the preview"), QStringLiteral("Fitted to the text"), QStringLiteral("Width x Height")});
        FMode->setCurrentIndex(int(Preset.Mode));
        auto MakeSide = [this](const char* Name, int32_t Value) {
            auto* Side = new QSpinBox(this);
            Side->setObjectName(QString::fromLatin1(Name));
            Side->setRange(ImageSizeLimits.Min, ImageSizeLimits.Max);
            Side->setValue(ImageSizeLimits.Clamp(Value));
            return Side;
        };
        FWidth = MakeSide("ImageWidthSpinEdit", Preset.Width);
        FHeight = MakeSide("ImageHeightSpinEdit", Preset.Height);
        FScale = new QDoubleSpinBox(this);
        FScale->setObjectName(QStringLiteral("ImageScaleSpinEdit"));
        FScale->setRange(MinImageScale, MaxImageScale);
        FScale->setDecimals(2);
        FScale->setSingleStep(0.5);
        FScale->setSuffix(QStringLiteral(" x"));
        FScale->setValue(Preset.Scale);
        auto* SizeLabel = new QLabel(QStringLiteral("Image size:"), this);
        SizeLabel->setBuddy(FMode);
        auto* ScaleLabel = new QLabel(QStringLiteral("Scale:"), this);
        ScaleLabel->setBuddy(FScale);
        Row->addWidget(SizeLabel);
        Row->addWidget(FMode);
        Row->addWidget(FWidth);
        Row->addWidget(new QLabel(QStringLiteral("x"), this));
        Row->addWidget(FHeight);
        Row->addSpacing(12);
        Row->addWidget(ScaleLabel);
        Row->addWidget(FScale);
        Row->addStretch(1);
        // The width and height count only for a size of their own.
        auto Follow = [this] {
            const bool Given = FMode->currentIndex() == int(TExportSizeMode::esGiven);
            FWidth->setEnabled(Given);
            FHeight->setEnabled(Given);
        };
        QObject::connect(FMode, &QComboBox::currentIndexChanged, this, Follow);
        Follow();
    }

    TExportSize Chosen() const {
        return {TExportSizeMode(std::clamp(FMode->currentIndex(), 0, 2)), FWidth->value(), FHeight->value(),
                FScale->value()};
    }

private:
    QComboBox* FMode;
    QSpinBox* FWidth;
    QSpinBox* FHeight;
    QDoubleSpinBox* FScale;
};

// A message box centred on its parent's window and kept on that window's
// screen. Placed when shown, after the box has taken its final size.
class TCentredMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* Event) override {
        QMessageBox::showEvent(Event);
        const QWidget* Window = parentWidget() ? parentWidget()->window() : nullptr;
        if (!Window || !Window->isVisible()) return;
        // The box's frame is not known before it is shown; the window's is
        // the same kind of frame.
        const QSize Frame = Window->frameGeometry().size() - Window->geometry().size();
        QRect Place(QPoint(0, 0), size() + Frame);
        Place.moveCenter(Window->frameGeometry().center());
        if (const QScreen* Screen = Window->screen()) {
            const QRect Room = Screen->availableGeometry();
            Place.moveLeft(
                std::clamp(Place.left(), Room.left(), std::max(Room.left(), Room.right() + 1 - Place.width())));
            Place.moveTop(
                std::clamp(Place.top(), Room.top(), std::max(Room.top(), Room.bottom() + 1 - Place.height())));
        }
        move(Place.topLeft());
    }
};

std::optional<std::string> ChosenFile(QFileDialog& Dialog) {
    if (Dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList Files = Dialog.selectedFiles();
    if (Files.isEmpty()) return std::nullopt;
    return FromQString(Files.first());
}

// Qt's font chooser as a part of a larger dialog. On its own it is a dialog:
// Enter and Esc in its lists and boxes would end it, hiding the chooser and
// leaving the dialog around it empty. Here they go to the dialog around it.
class TEmbeddedFontDialog : public QFontDialog {
public:
    explicit TEmbeddedFontDialog(QDialog* Outer) : QFontDialog(Outer), FOuter(Outer) {}

protected:
    void keyPressEvent(QKeyEvent* Event) override {
        const int Key = Event->key();
        if (Key == Qt::Key_Return || Key == Qt::Key_Enter || Key == Qt::Key_Escape) return Event->ignore();
        QFontDialog::keyPressEvent(Event);
    }
    void done(int Result) override { FOuter->done(Result); }

private:
    QDialog* FOuter;
};

// Qt's name of a family without the foundry it adds to tell families found in
// several foundries apart ("Name [foundry]").
QString FamilyWithoutFoundry(QString Family) {
    if (const qsizetype Bracket = Family.indexOf(QLatin1String(" [")); Bracket > 0 && Family.endsWith(QLatin1Char(']')))
        Family.truncate(Bracket);
    return Family;
}

// The style of Family nearest to a bold or regular, upright or slanted face:
// the slant first (italic and oblique alike), then the weight. Qt's chooser
// finds only a style of the exact name ("Bold"), and takes its list's first
// otherwise (URW Gothic: "Demi Oblique" for a bold upright preset).
QString NearestStyle(const QString& Family, bool Bold, bool Italic) {
    const int Weight = Bold ? QFont::Bold : QFont::Normal;
    QString Best;
    int BestCost = std::numeric_limits<int>::max();
    for (const QString& Style : QFontDatabase::styles(Family)) {
        const bool Slanted = QFontDatabase::font(Family, Style, 12).style() != QFont::StyleNormal;
        const int Cost = (Slanted != Italic ? 10000 : 0) + std::abs(QFontDatabase::weight(Family, Style) - Weight);
        if (Cost < BestCost) BestCost = Cost, Best = Style;
    }
    return Best;
}

// The font dialog with a colour: Qt's font chooser embedded beside a colour
// button, since QFontDialog itself has no colour effect.
class TFontColorDialog : public QDialog {
public:
    TFontColorDialog(QWidget* Parent, const TFontChoice& Preset)
        : QDialog(Parent), FPreset(Preset), FColor(Preset.Color) {
        setWindowTitle(QStringLiteral("Font"));
        FFont = new TEmbeddedFontDialog(this);
        FFont->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
        FFont->setWindowFlags(Qt::Widget);
        // A face that Qt's font list lacks (a name the system substitutes, such
        // as "Arial") opens as the family that actually draws it.
        QFont Font(ToQString(Preset.Name));
        if (!QFontDatabase::hasFamily(Font.family())) Font.setFamily(FamilyWithoutFoundry(QFontInfo(Font).family()));
        if (Preset.Size > 0) Font.setPointSize(Preset.Size);
        Font.setBold(Preset.Style & fsBold);
        Font.setItalic(Preset.Style & fsItalic);
        Font.setUnderline(Preset.Style & fsUnderline);
        Font.setStrikeOut(Preset.Style & fsStrikeOut);
        const QString Style = NearestStyle(Font.family(), Preset.Style & fsBold, Preset.Style & fsItalic);
        if (!Style.isEmpty()) Font.setStyleName(Style);
        FFont->setCurrentFont(Font);
        // The chooser's lists: families, styles, sizes.
        const QList<QListView*> Lists = FFont->findChildren<QListView*>();
        FFamilies = Lists.value(0);
        FStyles = Lists.value(1);
        if (FFamilies && FStyles) {
            ShowFamiliesWithoutFoundries(Font.family(), Style);
            // The chooser fills its list anew for another writing system, with
            // the foundries and its own pick: the family and style shown
            // before stay. Its own handler of the writing system runs first.
            connect(FFamilies->model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] {
                if (FRewriting) return;
                FShown = {FFamilies->currentIndex().data().toString(), FStyles->currentIndex().data().toString()};
            });
            if (auto* Systems = FFont->findChild<QComboBox*>())
                connect(Systems, &QComboBox::activated, this,
                        [this] { ShowFamiliesWithoutFoundries(FShown.first, FShown.second); });
        }
        // What the chooser shows for the preset, as it reports it back.
        FOpened = FFont->currentFont();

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
        // Enter presses OK. The button box would not make it the default: the
        // chooser's own OK, hidden, already is.
        Buttons->button(QDialogButtonBox::Ok)->setDefault(true);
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

    // The dialog's answer: the preset itself when nothing was changed; the
    // preset's family name while the chooser still shows the family it opened
    // with (the face that draws an alias such as "Arial").
    TFontChoice Choice(uint8_t Charset) const {
        const QFont Font = FFont->currentFont();
        if (Font == FOpened && FColor == FPreset.Color) return FPreset;
        TFontChoice Out;
        const QString Family = FamilyWithoutFoundry(Font.family());
        Out.Name = Family.compare(FamilyWithoutFoundry(FOpened.family()), Qt::CaseInsensitive) == 0
                       ? FPreset.Name
                       : FromQString(Family);
        Out.Size = Font.pointSize() > 0 ? Font.pointSize() : int32_t(Font.pointSizeF() + 0.5);
        Out.Style = TFontStyles((Font.bold() ? fsBold : 0) | (Font.italic() ? fsItalic : 0) |
                                (Font.underline() ? fsUnderline : 0) | (Font.strikeOut() ? fsStrikeOut : 0));
        Out.Color = FColor;
        Out.Charset = Charset;
        return Out;
    }

private:
    // The chooser's family list as the window's font list names the families:
    // without the foundry Qt adds to a family found in several ("URW Gothic
    // [urw]"), once each. Family is selected (or, when the list lacks it, the
    // chooser's own pick), and in its style list Style where it has it.
    // Picking a family makes the chooser list its styles and pick one by its
    // own rule, which keeps only a style of the exact name.
    void ShowFamiliesWithoutFoundries(const QString& Family, const QString& Style) {
        auto* Model = qobject_cast<QStringListModel*>(FFamilies->model());
        if (!Model) return;
        const QString Picked = FamilyWithoutFoundry(FFamilies->currentIndex().data().toString());
        QStringList Names;
        for (const QString& Name : Model->stringList())
            if (const QString Plain = FamilyWithoutFoundry(Name); !Names.contains(Plain)) Names << Plain;
        qsizetype Row = -1;
        for (const QString& Wanted : {FamilyWithoutFoundry(Family), Picked})
            for (qsizetype I = 0; I < Names.size() && Row < 0; ++I)
                if (Names[I].compare(Wanted, Qt::CaseInsensitive) == 0) Row = I;
        if (Names != Model->stringList()) {
            FRewriting = true;
            Model->setStringList(Names);
            FRewriting = false;
        }
        if (Row >= 0 && FFamilies->currentIndex().row() != Row) FFamilies->setCurrentIndex(Model->index(int(Row)));
        QAbstractItemModel* Styles = FStyles->model();
        for (int I = 0; I < Styles->rowCount(); ++I)
            if (Styles->index(I, 0).data().toString() == Style) {
                if (FStyles->currentIndex().row() != I) FStyles->setCurrentIndex(Styles->index(I, 0));
                break;
            }
    }

    void ShowColor() {
        QPixmap Swatch(16, 16);
        Swatch.fill(ToQColor(FColor));
        QPainter(&Swatch).drawRect(0, 0, 15, 15);
        FColorButton->setIcon(QIcon(Swatch));
    }

    TFontChoice FPreset;
    QFontDialog* FFont;
    QListView* FFamilies = nullptr;  // the chooser's family and style lists
    QListView* FStyles = nullptr;
    bool FRewriting = false;             // while ShowFamiliesWithoutFoundries fills the family list
    std::pair<QString, QString> FShown;  // family and style before the chooser filled its list anew
    QFont FOpened;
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
        const double Scale =
            std::min({1.0, double(Box.width()) / Graphic->Width(), double(Box.height()) / Graphic->Height()});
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

std::optional<TAlphaColor> TQtDialogs::ChooseAlphaColor(const TAlphaColor& Preset) {
    QColor Start = ToQColor(Preset.Color);
    Start.setAlpha(Preset.Alpha);
    const QColor Chosen =
        QColorDialog::getColor(Start, FParent, QStringLiteral("Color"), QColorDialog::ShowAlphaChannel);
    if (!Chosen.isValid()) return std::nullopt;
    return TAlphaColor{FromQColor(Chosen), uint8_t(Chosen.alpha())};
}

std::optional<TFontChoice> TQtDialogs::ChooseFont(const TFontChoice& Preset) {
    TFontColorDialog Dialog(FParent, Preset);
    if (Dialog.exec() != QDialog::Accepted) return std::nullopt;
    return Dialog.Choice(Preset.Charset);
}

std::optional<std::string> TQtDialogs::OpenPicture(const std::string& Filter) {
    QFileDialog Dialog(FParent, QStringLiteral("Open Picture"), LastFolder(kPictureFolderKey), ToQString(Filter));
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
    if (Path) KeepFolder(kPictureFolderKey, *Path);
    return Path;
}

std::optional<std::string> TQtDialogs::OpenDocument() {
    const QString Start = FDocumentName.empty() ? LastFolder(kDocumentFolderKey) : ToQString(FDocumentName);
    QFileDialog Dialog(FParent, QStringLiteral("Open"), Start, QString::fromLatin1(kDocumentFilter));
    Dialog.setAcceptMode(QFileDialog::AcceptOpen);
    Dialog.setFileMode(QFileDialog::AnyFile);
    Dialog.setDefaultSuffix(QStringLiteral("art"));
    std::optional<std::string> Path = ChosenFile(Dialog);
    if (Path) {
        FDocumentName = *Path;
        KeepFolder(kDocumentFolderKey, *Path);
    }
    return Path;
}

std::optional<std::string> TQtDialogs::SaveDocument(const std::string& Current) {
    const QString Start = !Current.empty()         ? ToQString(Current)
                          : !FDocumentName.empty() ? ToQString(FDocumentName)
                                                   : LastFolder(kDocumentFolderKey);
    QFileDialog Dialog(FParent, QStringLiteral("Save As"), Start, QString::fromLatin1(kDocumentFilter));
    Dialog.setAcceptMode(QFileDialog::AcceptSave);
    Dialog.setOption(QFileDialog::DontConfirmOverwrite);
    Dialog.setDefaultSuffix(QStringLiteral("art"));
    std::optional<std::string> Path = ChosenFile(Dialog);
    if (Path) {
        FDocumentName = *Path;
        KeepFolder(kDocumentFolderKey, *Path);
    }
    return Path;
}

bool TQtDialogs::SaveImage(TSaveImageState& State) {
    const QStringList Filters = NameFilters(ExportFilter);
    QFileDialog Dialog(FParent, QStringLiteral("Save as Image"));
    // Qt's own dialog, which takes the row of the image's size under its own.
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    Dialog.setNameFilters(Filters);
    Dialog.setAcceptMode(QFileDialog::AcceptSave);
    auto* SizeRow = new TImageSizeRow(&Dialog, State.Size);
    if (auto* Grid = qobject_cast<QGridLayout*>(Dialog.layout()))
        Grid->addWidget(SizeRow, Grid->rowCount(), 0, 1, Grid->columnCount());
    // No default extension: the window adds the picked type's where the name
    // has none of an image, and asks about replacing the file it then writes.
    Dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const int Index = std::clamp(State.FilterIndex, 1, int(Filters.size()));
    Dialog.selectNameFilter(Filters[Index - 1]);
    if (!State.FileName.empty())
        Dialog.selectFile(ToQString(State.FileName));
    else if (const QString Folder = LastFolder(kImageFolderKey); !Folder.isEmpty())
        Dialog.setDirectory(Folder);
    const std::optional<std::string> Path = ChosenFile(Dialog);
    if (!Path) return false;
    KeepFolder(kImageFolderKey, *Path);
    State.FileName = *Path;
    State.FilterIndex = int(Filters.indexOf(Dialog.selectedNameFilter())) + 1;
    if (State.FilterIndex < 1) State.FilterIndex = 1;
    State.Size = SizeRow->Chosen();
    return true;
}

bool TQtDialogs::AskReplace(const std::string& FileName) {
    const QString Name = QFileInfo(ToQString(FileName)).fileName();
    TCentredMessageBox Box(QMessageBox::Warning, QApplication::applicationDisplayName(),
                           QStringLiteral("\u201c%1\u201d already exists.").arg(Name), QMessageBox::Cancel, FParent);
    Box.setInformativeText(QStringLiteral("Do you want to replace it?"));
    QPushButton* Replace = Box.addButton(QStringLiteral("Replace"), QMessageBox::AcceptRole);
    Box.setDefaultButton(QMessageBox::Cancel);
    Box.setEscapeButton(QMessageBox::Cancel);
    Box.exec();
    return Box.clickedButton() == Replace;
}

TSaveChangesAnswer TQtDialogs::AskSaveChanges(const std::string& DocumentName) {
    const QString Text =
        DocumentName.empty()
            ? QStringLiteral("Do you want to save your changes?")
            : QStringLiteral("Do you want to save the changes to \u201c%1\u201d?").arg(ToQString(DocumentName));
    TCentredMessageBox Box(QMessageBox::Warning, QApplication::applicationDisplayName(), Text,
                           QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, FParent);
    Box.setInformativeText(QStringLiteral("Your changes will be lost if you don't save them."));
    Box.setDefaultButton(QMessageBox::Save);
    Box.setEscapeButton(QMessageBox::Cancel);
    switch (Box.exec()) {
        case QMessageBox::Save: return TSaveChangesAnswer::scSave;
        case QMessageBox::Discard: return TSaveChangesAnswer::scDiscard;
        default: return TSaveChangesAnswer::scCancel;
    }
}

void TQtDialogs::ShowError(const std::string& Message) {
    TCentredMessageBox Box(QMessageBox::Critical, QApplication::applicationDisplayName(), ToQString(Message),
                           QMessageBox::Ok, FParent);
    Box.exec();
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

std::optional<TAlphaColor> TScriptedDialogs::ChooseAlphaColor(const TAlphaColor& Preset) {
    if (AlphaColors.empty()) {
        const std::optional<TColor> Color = ChooseColor(Preset.Color);
        if (!Color) return std::nullopt;
        return TAlphaColor{*Color, Preset.Alpha};
    }
    ColorPresets.push_back(Preset.Color);
    return Next(AlphaColors);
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

std::optional<std::string> TScriptedDialogs::SaveDocument(const std::string& Current) {
    ++SaveDocumentRuns;
    SaveDocumentPresets.push_back(Current);
    return Next(SaveDocuments);
}

bool TScriptedDialogs::SaveImage(TSaveImageState& State) {
    SaveImagePresets.push_back(State);
    const std::optional<TSaveImageState> Answer = Next(SaveImages);
    if (!Answer) return false;
    State = *Answer;
    return true;
}

bool TScriptedDialogs::AskReplace(const std::string& FileName) {
    ReplaceAsked.push_back(FileName);
    if (Replaces.empty()) return true;
    const bool Answer = Replaces.front();
    Replaces.pop_front();
    return Answer;
}

TSaveChangesAnswer TScriptedDialogs::AskSaveChanges(const std::string& DocumentName) {
    SaveChangesAsked.push_back(DocumentName);
    if (SaveChanges.empty()) return TSaveChangesAnswer::scDiscard;
    const TSaveChangesAnswer Answer = SaveChanges.front();
    SaveChanges.pop_front();
    return Answer;
}

void TScriptedDialogs::ShowError(const std::string& Message) { Errors.push_back(Message); }

void TScriptedDialogs::OpenUrl(const std::string& Url) { OpenedUrls.push_back(Url); }

int TScriptedDialogs::DialogRuns() const {
    return int(ColorPresets.size() + FontPresets.size() + PictureFilters.size() + SaveImagePresets.size() +
               SaveChangesAsked.size() + ReplaceAsked.size()) +
           OpenDocumentRuns + SaveDocumentRuns;
}

}  // namespace kalvero
