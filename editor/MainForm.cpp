#include "editor/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QUndoStack>
#include <QUrl>
#include <QWindow>

#include <cassert>
#include <exception>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unordered_map>

#include "editor/ArtLabelHost.h"
#include "editor/FormControls.h"
#include "editor/MainFormPrivate.h"
#include "editor/QtBridge.h"
#include "editor/SettingControls.h"
#include "platform/base/Exceptions.h"
#include "render/ArtLabel.h"

namespace kalvero {

namespace {

// The window's size and place between runs (QSettings).
const char* const kGeometryKey = "Window/Geometry";

// The components besides the settings' controls are made here with their
// names, captions and fixed sizes; the settings' controls come from their
// rows (SettingControls.h), and where everything stands, with the labels, is
// MainFormLayout.cpp's part.
QPushButton* MakeButton(QWidget* Parent, const char* Name, const char* Caption, int W) {
    auto* Button = Named(new QPushButton(QString::fromUtf8(Caption), Parent), Name);
    Button->setFixedSize(std::max(W, Button->sizeHint().width()), 31);
    Button->setAutoDefault(false);
    return Button;
}

QGroupBox* MakeGroup(QWidget* Parent, const char* Name, const char* Caption) {
    return Named(new QGroupBox(QString::fromUtf8(Caption), Parent), Name);
}

// The extent of the label's caption as the label lays it out at each render
// (rotation, italic and shadow offsets included): the renderer measuring on a
// canvas that carries the label's font. The renderer's canvas is put back.
TSize CaptionExtent(TArtLabel& Label) {
    TArtFontEx& Renderer = Label.Renderer();
    TCanvas Measure;
    Measure.Font.Assign(&Label.Font());
    struct TRestore {
        TArtFontEx& Renderer;
        TCanvas* Canvas;
        ~TRestore() { Renderer.SetCanvas(Canvas); }
    } Restore{Renderer, Renderer.Canvas()};
    Renderer.SetCanvas(&Measure);
    TSize Extent{};
    Renderer.TextExtent(Label.Caption(), Extent);
    return Extent;
}

// The recent documents as the window keeps them between runs (QSettings).
const char* const kRecentKey = "RecentDocuments";
constexpr qsizetype kRecentCount = 8;

bool FileExists(const std::string& Path) {
    struct stat Info {};
    return ::stat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode);
}

std::string AbsolutePath(const std::string& Path) { return FromQString(QFileInfo(ToQString(Path)).absoluteFilePath()); }

}  // namespace

template <class F>
void TMainForm::Guarded(F&& Handler) {
    try {
        Handler();
    } catch (const std::bad_alloc&) {
        // A render or an export tells its size (UpdateArt, SaveasButtonClick).
        ShowError("out of memory");
    } catch (const std::exception& E) {
        ShowError(E.what());
    } catch (...) {
        ShowError("An unknown error occurred.");
    }
}

TMainForm::TMainForm(std::unique_ptr<TEditorDialogs> Dialogs, const std::vector<std::string>* FontFamilies,
                     QWidget* Parent)
    : QWidget(Parent), FDialogs(std::move(Dialogs)) {
    if (!FDialogs) FDialogs = std::make_unique<TQtDialogs>(this);
    FFontFamilies = FontFamilies ? *FontFamilies : ScreenFontFamilies();
    CreateComponents();
    CreateSettingControls();
    BindComponents();
    CreateRecentButton();
    CreateUndoStack();
    LayOutComponents();
    ConnectEvents();
    SetAccessibleNames();
    setAcceptDrops(true);
    FormCreate();
    if (QScreen* Screen = screen()) move(Screen->availableGeometry().center() - rect().center());
}

TMainForm::~TMainForm() {
    // The controls outlive this part of the window: QWidget's destructor hides
    // them, and a spin box that loses the focus then still reports its text.
    // Their handlers need the label, which goes first, so they are cut off.
    for (QObject* Child : findChildren<QObject*>()) Child->disconnect(this);
    // Nor may the undo stack's steps reach the controls.
    FUndoStack->disconnect(this);
    FUndoStack->clear();
    // The host widget goes with its Qt parent; take the label off it first.
    if (FArtLabelHost) FArtLabelHost->Detach();
}

void TMainForm::CreateComponents() {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QString::fromUtf8(ApplicationTitle));
    QPalette Palette = palette();
    Palette.setColor(QPalette::Window, ToQColor(clBtnFace));
    setPalette(Palette);
    QFont Font = font();
    Font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    Font.setPixelSize(13);
    setFont(Font);

    WebLabel = Named(new TClickLabel(QString::fromUtf8(ProductWebCaption), this), "WebLabel");
    QFont Underlined = WebLabel->font();
    Underlined.setUnderline(true);
    WebLabel->setFont(Underlined);
    WebLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    WebLabel->setCursor(Qt::PointingHandCursor);

    TextGroupBox = MakeGroup(this, "TextGroupBox", "Text");
    TextEdit = Named(new TTextLineEdit(TextGroupBox), "TextEdit");
    TextEdit->setMaxLength(std::numeric_limits<int>::max());

    FontGroupBox = MakeGroup(this, "FontGroupBox", "Font");
    FontCombox = Named(new TFontComboBox(FontGroupBox, 20), "FontCombox");
    FontCombox->setFixedSize(160, 26);
    FontCombox->setMaxVisibleItems(18);
    // A scrolling list of 18 rows rather than the style's menu over the whole screen.
    FontCombox->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    FontButton = MakeButton(FontGroupBox, "FontButton", "Font ...", 94);
    TextureGroupBox = MakeGroup(FontGroupBox, "TextureGroupBox", "");
    ImagePanel = Named(new TClickPanel(TextureGroupBox), "ImagePanel");
    ImagePanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    ImagePanel->setLineWidth(1);
    ImagePanel->setAutoFillBackground(true);
    QPalette White = ImagePanel->palette();
    White.setColor(QPalette::Window, Qt::white);
    ImagePanel->setPalette(White);
    ImagePanel->setCursor(Qt::PointingHandCursor);
    Image = Named(new TPictureBox(ImagePanel), "Image");
    Image->setCursor(Qt::PointingHandCursor);

    ColorGroupBox = MakeGroup(this, "ColorGroupBox", "Color");
    GradualGroupBox = MakeGroup(ColorGroupBox, "GradualGroupBox", "");
    ShadowGroupBox = MakeGroup(ColorGroupBox, "ShadowGroupBox", "");

    LoadButton = MakeButton(this, "LoadButton", "Load ...", 94);
    SaveButton = MakeButton(this, "SaveButton", "Save ...", 94);
    CloseButton = MakeButton(this, "CloseButton", "Close", 94);
    SaveasButton = MakeButton(this, "SaveasButton", "Save as Image ...", 140);

    PreviewGroupBox = MakeGroup(this, "PreviewGroupBox", "Preview");
    MainPanel = Named(new QFrame(PreviewGroupBox), "MainPanel");
    MainPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    MainPanel->setLineWidth(1);
    MainPanel->setAutoFillBackground(true);
    // Beside the group's caption, clear of the panel.
    TextWarningLabel = Named(new TWarningLabel(PreviewGroupBox), "TextWarningLabel");

    // Every amount of 0 is its effect off, so there are no switches.
    LayerGroupBox = MakeGroup(this, "LayerGroupBox", "Layer Effects");
}

void TMainForm::CreateSettingControls() {
    for (const TSettingRow& Row : SettingRows()) {
        if (!Row.ObjectName) continue;
        QWidget* Control;
        if (MadeFromRow(Row.Control)) {
            auto* Group = findChild<QGroupBox*>(QString::fromLatin1(Row.Group));
            assert(Group);
            const bool Switch = Row.Control == TControlKind::ckGroupSwitch;
            Control = MakeSettingControl(Row, Switch ? Group->parentWidget() : Group);
        } else {
            // Made above, with more than their rows say.
            Control = findChild<QWidget*>(QString::fromLatin1(Row.ObjectName));
            assert(Control);
            NameSettingControl(Row, *Control);
        }
        FSettingControls.push_back({&Row, Control});
    }
}

void TMainForm::ShowError(const std::string& Message) { FDialogs->ShowError(Message); }

void TMainForm::ConnectEvents() {
    connect(WebLabel, &TClickLabel::Clicked, this, [this] { Guarded([&] { WebLabelClick(WebLabel); }); });
    // Each setting's control by its kind.
    for (const auto& [Row, Control] : FSettingControls) {
        QWidget* const Sender = Control;
        switch (Row->Control) {
            case TControlKind::ckTextEdit:
                // QLineEdit also reports an edit that leaves the text as it was
                // (a selection typed over with the same characters); that is no
                // change.
                connect(static_cast<QLineEdit*>(Sender), &QLineEdit::textChanged, this,
                        [this, Sender, Last = QString()](const QString& Text) mutable {
                            if (Text == Last) return;
                            Last = Text;
                            Guarded([&] { TextEditChange(Sender); });
                        });
                break;
            case TControlKind::ckFontList:
                connect(static_cast<QComboBox*>(Sender), &QComboBox::activated, this,
                        [this, Sender] { Guarded([&] { TextEditChange(Sender); }); });
                break;
            case TControlKind::ckCheckBox:
                // A switch without a group of its own: transparency.
                if (Row->Kind == TSettingKind::skSwitch)
                    connect(static_cast<QCheckBox*>(Sender), &QCheckBox::toggled, this,
                            [this, Sender] { Guarded([&] { TransparentCheckBoxClick(Sender); }); });
                else
                    connect(static_cast<QCheckBox*>(Sender), &QCheckBox::toggled, this,
                            [this, Sender] { Guarded([&] { TextEditChange(Sender); }); });
                break;
            case TControlKind::ckGroupSwitch:
                connect(static_cast<QCheckBox*>(Sender), &QCheckBox::toggled, this,
                        [this, Sender] { Guarded([&] { ShadowCheckBoxClick(Sender); }); });
                break;
            case TControlKind::ckSpinEdit:
                connect(static_cast<TSpinEdit*>(Sender), &TSpinEdit::Changed, this,
                        [this, Sender] { Guarded([&] { TextEditChange(Sender); }); });
                break;
            case TControlKind::ckSwatch:
                connect(static_cast<TColorShape*>(Sender), &TColorShape::MouseDown, this,
                        [this, Sender](Qt::MouseButton Button) {
                            Guarded([&] { TextColorShapeMouseDown(Sender, Button); });
                        });
                break;
            case TControlKind::ckList:
                // The style lists refresh the preview at once; a selection from
                // code raises nothing (activated comes from the user only).
                connect(static_cast<QComboBox*>(Sender), &QComboBox::activated, this,
                        [this] { Guarded([&] { UpdateArt(); }); });
                break;
            case TControlKind::ckPicture:
                connect(static_cast<TPictureBox*>(Sender), &TPictureBox::Clicked, this,
                        [this, Sender] { Guarded([&] { ImageClick(Sender); }); });
                break;
        }
    }
    FontCombox->OnDrawItem = [this](QWidget* Control, QPainter& Canvas, int Index, const QRect& Rect) {
        FontComboxDrawItem(Control, Canvas, Index, Rect);
    };
    FontCombox->OnMeasureItem = [this](QWidget* Control, int Index) {
        if (Index < 0 || size_t(Index) >= FFontFamilies.size()) return 0;
        const std::string& Family = FFontFamilies[size_t(Index)];
        // FontComboxDrawItem keeps 2 pixels free on either side.
        return 4 + QFontMetrics(FontComboxItemFont(Control->font(), Family)).horizontalAdvance(ToQString(Family));
    };
    connect(FontButton, &QPushButton::clicked, this, [this] { Guarded([&] { FontButtonClick(FontButton); }); });
    connect(ImagePanel, &TClickPanel::Clicked, this, [this] { Guarded([&] { ImageClick(ImagePanel); }); });
    connect(LoadButton, &QPushButton::clicked, this, [this] { Guarded([&] { LoadButtonClick(LoadButton); }); });
    connect(SaveButton, &QPushButton::clicked, this, [this] { Guarded([&] { SaveButtonClick(SaveButton); }); });
    connect(CloseButton, &QPushButton::clicked, this, [this] { Guarded([&] { CloseButtonClick(CloseButton); }); });
    connect(SaveasButton, &QPushButton::clicked, this, [this] { Guarded([&] { SaveasButtonClick(SaveasButton); }); });
    // Keyboard commands; Esc keeps pressing "Load ..." (keyPressEvent).
    const struct {
        const char* Keys;
        QPushButton* Button;
    } Shortcuts[] = {{"Ctrl+O", LoadButton}, {"Ctrl+S", SaveButton}, {"Ctrl+Shift+S", SaveasButton}};
    for (const auto& S : Shortcuts) {
        auto* Shortcut = new QShortcut(QKeySequence(QString::fromLatin1(S.Keys)), this);
        connect(Shortcut, &QShortcut::activated, S.Button, &QPushButton::click);
    }
}

void TMainForm::SetAccessibleNames() {
    // The settings' controls have their rows' names; the rest speak by their
    // captions.
    ImagePanel->setAccessibleName(Image->accessibleName());
    for (QPushButton* Button : findChildren<QPushButton*>()) Button->setAccessibleName(Button->text());
    RecentButton->setAccessibleName(QStringLiteral("Recent documents"));
    MainPanel->setAccessibleName(PreviewGroupBox->title());
    WebLabel->setAccessibleName(WebLabel->text());
    WebLabel->setAccessibleDescription(QString::fromUtf8(ProductWebAddress));
    // The three switched groups are captioned by their switches.
    for (QGroupBox* Group : findChildren<QGroupBox*>()) Group->setAccessibleName(Group->title());
    for (const auto& [Row, Control] : FSettingControls)
        if (Row->Control == TControlKind::ckGroupSwitch)
            findChild<QGroupBox*>(QString::fromLatin1(Row->Group))->setAccessibleName(Control->accessibleName());
    TextWarningLabel->setAccessibleName(QStringLiteral("Text warnings"));
}

// ---------------------------------------------------------------------------
// The window's place, and the events it takes for its controls

void TMainForm::RestoreWindowState() {
    const QByteArray Geometry = QSettings().value(QLatin1String(kGeometryKey)).toByteArray();
    const bool Restored = !Geometry.isEmpty() && restoreGeometry(Geometry);
    // The screen's free area less the window manager's frame, as far as it
    // can be told before the window is shown.
    const QScreen* Screen = screen();
    const int Frame = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + 8;
    if (Screen) FitPreviewToScreen(Screen->availableGeometry(), Frame);
    const QSize Minimum = MinimumFormSize();
    if (!Restored && Screen) {
        // The first run: the window at its least size, centred with its frame.
        const QRect Room = Screen->availableGeometry();
        resize(Minimum);
        move(Room.x() + (Room.width() - width()) / 2, Room.y() + std::max(0, (Room.height() - height() - Frame) / 2));
    }
    if (width() < Minimum.width() || height() < Minimum.height()) resize(size().expandedTo(Minimum));
}

void TMainForm::showEvent(QShowEvent* Event) {
    // On the window system's window, which is what a user's resizing meets
    // (the widget itself can still be made smaller from code). The platforms
    // without a window manager have nobody to resize the window, and only
    // complain that they cannot pass the hint on.
    const QString Platform = QGuiApplication::platformName();
    if (QWindow* Handle = windowHandle(); Handle && Platform != QLatin1String("offscreen") && Platform != QLatin1String("minimal"))
        Handle->setMinimumSize(MinimumFormSize());
    QWidget::showEvent(Event);
}

void TMainForm::closeEvent(QCloseEvent* Event) {
    if (!MayDropChanges()) return Event->ignore();
    QSettings().setValue(QLatin1String(kGeometryKey), saveGeometry());
    QWidget::closeEvent(Event);
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (FilterUndoKeys(Watched, Event) || FilterRecentKeys(Watched, Event)) return true;
    return QWidget::eventFilter(Watched, Event);
}

// ---------------------------------------------------------------------------
// Start-up and the binding to the label

void TMainForm::FormCreate() {
    for (const std::string& Family : FFontFamilies) FontCombox->addItem(ToQString(Family));
    {
        TFlagGuard Guard(FUpdating);
        FArtLabel = std::make_unique<TArtLabel>(nullptr);
        FArtLabel->SetName("ArtLabel");
        FArtLabelHost = new TArtLabelHost(MainPanel, *FArtLabel);
        FArtLabelHost->OnError = [this](const std::string& Message) { ShowError(Message); };
        FArtLabelHost->OnLabelResize = [this] { ShowWarnings(); };
        FArtLabelHost->setAccessibleName(PreviewGroupBox->title());
        SetupPreviewLabel(*FArtLabel);
        SelectFont(FArtLabel->Font().Name());
        SizeSpinEdit->SetValue(FArtLabel->Font().Size());
        TextEdit->setText(ToQString(FArtLabel->Caption()));
        TextColorShape->SetFill(clBlack);
        BackgroundColorShape->SetFill(clWhite);
    }
    LoadControlsFromArt();
    UpdateTextWarnings();
    // Where undo begins, and what the first unsaved changes differ from.
    FShown = {ReadControls(), FTexture, Image->ShowHint()};
    FSavedSettings[std::string()] = FShown.Settings;
    UpdateTitle();
}

void TMainForm::UpdateArt() {
    if (FUpdating) return;
    TFlagGuard Guard(FUpdating);
    RecordChange();
    // The warnings follow the label also when the render fails.
    try {
        ApplyControlsToArt();
    } catch (const std::bad_alloc&) {
        UpdateTextWarnings();
        throw Exception(OutOfMemoryMessage(FArtLabel->Width(), FArtLabel->Height()));
    } catch (...) {
        UpdateTextWarnings();
        throw;
    }
    UpdateTextWarnings();
}

void TMainForm::SetTextWarningsSource(TTextWarningsSource Source) {
    FTextWarnings = std::move(Source);
    FWarned.reset();
    UpdateTextWarnings();
}

void TMainForm::UpdateTextWarnings() {
    const TLogFont& Font = FArtLabel->Font().LogFont();
    const std::u16string& Caption = FArtLabel->Caption();
    if (!FWarned || !(FWarned->first == Font) || FWarned->second != Caption) {
        FEngineWarnings.clear();
        if (FTextWarnings)
            for (const std::string& Sentence : FTextWarnings(Font, Caption)) FEngineWarnings << ToQString(Sentence);
        FWarned.emplace(Font, Caption);
    }
    // A text the engine cannot measure fails its render too, which says so.
    try {
        FTextExtent = CaptionExtent(*FArtLabel);
    } catch (const std::exception&) {
        FTextExtent = {};
    }
    ShowWarnings();
}

void TMainForm::ShowWarnings() {
    QStringList Sentences = FEngineWarnings;
    // As kalvero-render words it for an image of a given size.
    const int32_t Width = FArtLabel->Width(), Height = FArtLabel->Height();
    if (FTextExtent.cx > Width || FTextExtent.cy > Height)
        Sentences << QStringLiteral("the text is %1 x %2 but the preview is %3 x %4; it is cut")
                         .arg(FTextExtent.cx)
                         .arg(FTextExtent.cy)
                         .arg(Width)
                         .arg(Height);
    if (Sentences != TextWarningLabel->Warnings()) TextWarningLabel->SetWarnings(Sentences);
}

void TMainForm::ApplyControlsToArt() { ApplySettingsToLabel(ReadControls(), *FArtLabel); }

void TMainForm::LoadControlsFromArt() {
    if (FUpdating) return;
    TFlagGuard Guard(FUpdating);
    // The values the label's effect holds, of the rows that take them back.
    for (const auto& [Row, Control] : FSettingControls)
        if (Row->FromLabel)
            if (const std::optional<TSettingValue> Value = Row->FromLabel(*FArtLabel))
                SetSettingControl(*Row, *Control, *Value);
    // The group switches run their handlers, changed or not.
    for (const auto& [Row, Control] : FSettingControls)
        if (Row->Control == TControlKind::ckGroupSwitch) ShadowCheckBoxClick(Control);
}

TArtSettings TMainForm::ReadControls() const {
    TArtSettings S;
    for (const auto& [Row, Control] : FSettingControls) {
        Row->Field.Set(S, ReadSettingControl(*Row, *Control));
        if (Row->Memory) Row->Memory.Set(S, SwatchMemory(*Control));
    }
    return S;
}

void TMainForm::SetControls(const TArtSettings& S) {
    for (const auto& [Row, Control] : FSettingControls)
        if (Row->Kind == TSettingKind::skSwitch) SetSettingControl(*Row, *Control, Row->Field.Get(S));
    for (const auto& [Row, Control] : FSettingControls) {
        if (Row->Kind == TSettingKind::skSwitch) continue;
        SetSettingControl(*Row, *Control, Row->Field.Get(S));
        if (Row->Memory) SetSwatchMemory(*Control, NumberOf(Row->Memory.Get(S)));
    }
}

void TMainForm::ApplyState(const TArtState& State) {
    assert(!FUpdating);
    {
        TFlagGuard Guard(FUpdating);
        SetControls(State.Settings);
        if (State.Texture != FTexture) SetTexturePicture(State.Texture);
        Image->SetShowHint(State.ShowHint);
    }
    FShown = State;
    assert(ReadControls() == State.Settings);
    UpdateTitle();
    Guarded([&] { UpdateArt(); });
}

// ---------------------------------------------------------------------------
// Handlers of the window

void TMainForm::TextEditChange(QObject*) { UpdateArt(); }

void TMainForm::ShadowCheckBoxClick(QObject* Sender) {
    if (auto* Box = qobject_cast<QCheckBox*>(Sender)) {
        QGroupBox* Group = Box == ShadowCheckBox    ? ShadowGroupBox
                           : Box == GradualCheckBox ? GradualGroupBox
                           : Box == TextureCheckBox ? TextureGroupBox
                                                    : nullptr;
        const bool Checked = Box->isChecked();
        if (Box == TextureCheckBox && !Checked) ClearTexture();
        // The shadow radius sits with the layer effects but acts on the shadow.
        if (Box == ShadowCheckBox) {
            ShadowRadiusLabel->setEnabled(Checked);
            ShadowRadiusSpinEdit->setEnabled(Checked);
        }
        if (Group) {
            for (QWidget* Control : Group->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                Control->setEnabled(Checked);
                if (auto* Shape = qobject_cast<TColorShape*>(Control)) {
                    if (Checked) {
                        Shape->SetFill(Shape->Tag());
                    } else {
                        Shape->SetTag(Shape->Fill());
                        Shape->SetFill(clBtnFace);
                    }
                }
            }
        }
    }
    UpdateArt();
}

void TMainForm::TransparentCheckBoxClick(QObject*) {
    if (TransparentCheckBox->isChecked()) {
        BackgroundColorLabel->setEnabled(false);
        BackgroundColorShape->setEnabled(false);
        BackgroundColorShape->SetTag(BackgroundColorShape->Fill());
        BackgroundColorShape->SetFill(clBtnFace);
    } else {
        BackgroundColorLabel->setEnabled(true);
        BackgroundColorShape->setEnabled(true);
        BackgroundColorShape->SetFill(BackgroundColorShape->Tag());
    }
    UpdateArt();
}

void TMainForm::WebLabelClick(QObject*) { FDialogs->OpenUrl(ProductWebAddress); }

void TMainForm::CloseButtonClick(QObject*) { close(); }

void TMainForm::keyPressEvent(QKeyEvent* Event) {
    // Esc that no control took presses the first cancel button, "Load ...".
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
        if (LoadButton->isEnabled()) LoadButton->click();
        Event->accept();
        return;
    }
    QWidget::keyPressEvent(Event);
}

// ---------------------------------------------------------------------------
// Pickers

bool TMainForm::IsSwatch(QObject* Object) const {
    for (const auto& [Row, Control] : FSettingControls)
        if (Row->Control == TControlKind::ckSwatch && Control == Object) return true;
    return false;
}

void TMainForm::TextColorShapeMouseDown(QObject* Sender, Qt::MouseButton Button) {
    if (!IsSwatch(Sender) || Button != Qt::LeftButton) return;
    auto* Shape = static_cast<TColorShape*>(Sender);
    const std::optional<TColor> Chosen = FDialogs->ChooseColor(Shape->Fill());
    if (!Chosen) return;
    Shape->SetFill(*Chosen);
    UpdateArt();
}

void TMainForm::SelectFont(const std::string& Name) {
    const std::string Match = MatchFontFamily(FFontFamilies, Name);
    FontCombox->setCurrentIndex(Match.empty() ? -1 : FontCombox->findText(ToQString(Match), Qt::MatchExactly));
}

void TMainForm::FontButtonClick(QObject*) {
    const TFont& Font = FArtLabel->Font();
    const TFontChoice Preset{Font.Name(), Font.Size(), Font.Style(), Font.Color(), Font.Charset()};
    const std::optional<TFontChoice> Chosen = FDialogs->ChooseFont(Preset);
    if (!Chosen) return;
    TUndoGroup Group(*this, QStringLiteral("Font"));
    SelectFont(Chosen->Name);
    SizeSpinEdit->SetValue(Chosen->Size);
    BoldCheckBox->setChecked(Chosen->Style & fsBold);
    ItalicCheckBox->setChecked(Chosen->Style & fsItalic);
    UnderlineCheckBox->setChecked(Chosen->Style & fsUnderline);
    StrikeOutCheckBox->setChecked(Chosen->Style & fsStrikeOut);
    TextColorShape->SetFill(Chosen->Color);
    UpdateArt();
}

namespace {

// Whether Family's face cannot write its own name (dingbats, a symbol font, a
// face for another script); asked of the engine once per family.
bool WritesInSymbols(const std::string& Family) {
    static std::unordered_map<std::string, bool> Known;
    auto [It, New] = Known.try_emplace(Family, false);
    if (New) It->second = IsSymbolFont(Family);
    return It->second;
}

}  // namespace

QFont FontComboxItemFont(const QFont& ListFont, const std::string& Family) {
    QFont Font = ListFont;
    Font.setBold(false);
    Font.setItalic(false);
    Font.setUnderline(false);
    Font.setStrikeOut(false);
    if (WritesInSymbols(Family)) return Font;
    Font.setFamily(ToQString(Family));
    // Families such as "Arial Black" have no regular weight to show.
    if (Family.find(" Black") != std::string::npos) Font.setBold(true);
    return Font;
}

void TMainForm::FontComboxDrawItem(QWidget*, QPainter& Canvas, int Index, const QRect& Rect) {
    if (Index < 0 || size_t(Index) >= FFontFamilies.size()) return;
    const std::string& Family = FFontFamilies[size_t(Index)];
    Canvas.fillRect(Rect, Canvas.brush());
    Canvas.setFont(FontComboxItemFont(Canvas.font(), Family));
    Canvas.setClipRect(Rect, Qt::IntersectClip);
    // A name too long for the entry is elided, never cut silently.
    const QRect TextRect = Rect.adjusted(2, 0, -2, 0);
    const QString Name = TFontComboBox::ElidedName(Canvas.fontMetrics(), ToQString(Family), TextRect.width());
    Canvas.drawText(TextRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, Name);
}

std::string TMainForm::PictureFilter() {
    return "All pictures (*.bmp *.ico *.jpg *.jpeg *.gif *.png);;Bitmaps (*.bmp);;Icons (*.ico);;"
           "JPEG Image File (*.jpg *.jpeg);;GIF Image File (*.gif);;PNG Image File (*.png);;All files (*)";
}

void TMainForm::ClearTexture() {
    SetTexturePicture(nullptr);
    Image->SetShowHint(false);
    Image->SetHint(QString());
}

void TMainForm::SetTexturePicture(std::shared_ptr<const TPicture> Picture) {
    // Changing the effect's picture asks for a render; the caller's UpdateArt
    // gives the one that counts.
    FArtLabel->BeginUpdate();
    struct TUnlock {
        TArtLabel& Label;
        ~TUnlock() { Label.EndUpdate(); }
    } Unlock{*FArtLabel};
    if (Picture) {
        Image->Picture().Assign(Picture.get());
        FArtLabel->Effect().FontEffect().Texture().Picture().Assign(Picture.get());
    } else {
        FArtLabel->Effect().FontEffect().Texture().Picture().SetGraphic(nullptr);
        Image->Picture().SetGraphic(nullptr);
    }
    FTexture = std::move(Picture);
}

std::shared_ptr<const TPicture> TMainForm::ReadPicture(const std::string& Path) {
    // Decoded once: the picture box, the texture and the undo steps hold
    // copies of one graphic.
    auto Loaded = std::make_shared<TPicture>();
    Loaded->LoadFromFile(Path);
    return Loaded;
}

void TMainForm::LoadTexture(const std::string& Path) { SetTexturePicture(ReadPicture(Path)); }

void TMainForm::ImageClick(QObject*) {
    const std::optional<std::string> Path = FDialogs->OpenPicture(PictureFilter());
    if (!Path) return;
    ChoosePicture(*Path);
}

void TMainForm::ChoosePicture(const std::string& Path) {
    LoadTexture(Path);
    Image->SetShowHint(true);
    Image->SetHint(ToQString(Path));
    UpdateArt();
}

// ---------------------------------------------------------------------------
// Export

TExportTarget ExportTarget(const TSaveImageState& Chosen) {
    if (const std::optional<TExportFormat> Named = ExportFormatFromFileName(Chosen.FileName))
        return {Chosen.FileName, *Named, int(*Named) + 1};
    const TExportFormat Format = ExportFormatFromFilter(Chosen.FilterIndex).value_or(TExportFormat::efJpeg);
    // "promo." takes the extension's dot it already has.
    std::string Path = Chosen.FileName;
    if (!Path.empty() && Path.back() == '.') Path.pop_back();
    return {Path + ExportExtension(Format), Format, int(Format) + 1};
}

void TMainForm::SaveasButtonClick(QObject*) {
    // Transparency survives only in a PNG: the dialog starts on it, and a
    // remembered name of another image type follows.
    if (TransparentCheckBox->isChecked()) {
        SaveImageDialog.FilterIndex = int(TExportFormat::efPng) + 1;
        if (ExportFormatFromFileName(SaveImageDialog.FileName))
            SaveImageDialog.FileName = ForceExtension(SaveImageDialog.FileName, ExportExtension(TExportFormat::efPng));
    }
    // The question about an existing file is about the file that is written;
    // declined, the dialog comes back with that name.
    TExportTarget Target;
    do {
        if (!FDialogs->SaveImage(SaveImageDialog)) return;
        Target = ExportTarget(SaveImageDialog);
        SaveImageDialog = {Target.FileName, Target.FilterIndex};
    } while (FileExists(Target.FileName) && !FDialogs->AskReplace(Target.FileName));
    const std::string& Path = Target.FileName;
    const TExportFormat Format = Target.Format;
    // A transparent label draws itself onto the panel at every repaint; the
    // export copies the pixels shown, so noise and spray are not drawn anew.
    // (A PNG, WebP or AVIF renders again to find each pixel's alpha.)
    try {
        if (FArtLabel->Effect().Transparent() && !ExportKeepsAlpha(Format)) {
            if (!FArtLabelHost->SurfaceCurrent() && FArtLabelHost->isVisible()) FArtLabelHost->repaint();
            const TBitmap& Shown = FArtLabelHost->Surface();
            if (FArtLabelHost->SurfaceCurrent() && Shown.Width() == FArtLabel->Width() &&
                Shown.Height() == FArtLabel->Height()) {
                ExportImage(Shown, Path, Format, true);
                return;
            }
        }
        ExportLabel(*FArtLabel, Path, Format);
    } catch (const std::bad_alloc&) {
        throw Exception(OutOfMemoryMessage(FArtLabel->Width(), FArtLabel->Height()));
    }
}

// ---------------------------------------------------------------------------
// Documents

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
    const std::string Name = FDocumentPath.empty() ? std::string() : FromQString(QFileInfo(ToQString(FDocumentPath)).fileName());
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
        connect(Action, &QAction::triggered, this, [this, Document] { Guarded([&] { OpenRecentDocument(Document); }); });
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
