#include "editor/MainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QUndoStack>
#include <QWindow>

#include <algorithm>
#include <cassert>
#include <exception>
#include <limits>
#include <new>
#include <string_view>
#include <unordered_map>

#include "core/Render.h"
#include "editor/ArtLabelHost.h"
#include "editor/FormControls.h"
#include "editor/MainFormPrivate.h"
#include "editor/QtBridge.h"
#include "editor/SettingControls.h"
#include "platform/base/Exceptions.h"
#include "platform/base/Random.h"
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

}  // namespace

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

    // The layer styles; every amount of 0 is its effect off, so there are no
    // switches.
    StrokeGroupBox = MakeGroup(this, "StrokeGroupBox", "Stroke");
    GlowGroupBox = MakeGroup(this, "GlowGroupBox", "Outer Glow");
    InnerShadowGroupBox = MakeGroup(this, "InnerShadowGroupBox", "Inner Shadow");
    BevelGroupBox = MakeGroup(this, "BevelGroupBox", "Bevel and Emboss");
    ExtrudeGroupBox = MakeGroup(this, "ExtrudeGroupBox", "Extrusion");
    // The gallery and the text layout share the column's foot, a tab each.
    EffectTabs = Named(new QTabWidget(this), "EffectTabs");
    PresetGroupBox = MakeGroup(EffectTabs, "PresetGroupBox", "");
    CreatePresetButtons();
    TypesetGroupBox = MakeGroup(EffectTabs, "TypesetGroupBox", "");
    FeaturesEdit = Named(new QLineEdit(TypesetGroupBox), "FeaturesEdit");
    VariationsEdit = Named(new QLineEdit(TypesetGroupBox), "VariationsEdit");
}

void TMainForm::CreateSettingControls() {
    for (const TSettingRow& Row : SettingRows()) {
        if (!Row.ObjectName) continue;
        QWidget* Control;
        if (Row.Control == TControlKind::ckSwatchAlpha) {
            // The swatch of the colour whose alpha this is, made before it.
            const auto Swatch = std::find_if(FSettingControls.begin(), FSettingControls.end(), [&Row](const auto& C) {
                return C.Row->AlphaRow && std::string_view(C.Row->AlphaRow) == Row.Name;
            });
            assert(Swatch != FSettingControls.end());
            Control = Swatch->Control;
        } else if (MadeFromRow(Row.Control)) {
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
        const TSettingRow* const Setting = Row;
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
                // A switch without a group of its own: transparency. The
                // stroke's gradient switches nothing in the window.
                if (Sender == TransparentCheckBox)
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
                connect(static_cast<TSpinEdit*>(Sender), &TSpinEdit::Changed, this, [this, Sender, Setting] {
                    Guarded([&] {
                        FollowSetting(*Setting);
                        TextEditChange(Sender);
                    });
                });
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
            case TControlKind::ckSwatchAlpha: break;  // its swatch's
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
    for (QToolButton* Button : PresetButtons)
        connect(Button, &QToolButton::clicked, this, [this, Button] { Guarded([&] { PresetButtonClick(Button); }); });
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
    if (QWindow* Handle = windowHandle();
        Handle && Platform != QLatin1String("offscreen") && Platform != QLatin1String("minimal"))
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
    SchedulePresetPictures();
}

void TMainForm::SyncShadowBlur() {
    const bool Blurs = ShadowCheckBox->isChecked() && ShadowRadiusSpinEdit->Value() == 0;
    ShadowBlurLabel->setEnabled(Blurs);
    ShadowBlurSpinEdit->setEnabled(Blurs);
}

void TMainForm::UpdateArt() {
    // Whatever changed, the shadow's blur is live only without a radius.
    SyncShadowBlur();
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
    UpdateAxisSliders();
    SchedulePresetPictures();
}

void TMainForm::SetTextWarningsSource(TTextWarningsSource Source) {
    FTextWarnings = std::move(Source);
    FWarned.reset();
    UpdateTextWarnings();
}

void TMainForm::UpdateTextWarnings() {
    const TLogFont& Font = FArtLabel->Font().LogFont();
    const std::u16string& Caption = FArtLabel->Caption();
    const TArtEffect& Effect = FArtLabel->Effect().FontEffect();
    const TTextSetting Setting = Effect.Typeset().TextSetting();
    if (!FWarned || !(FWarned->first == Font) || FWarned->second != Caption || !(FWarnedSetting == Setting)) {
        FEngineWarnings.clear();
        if (FTextWarnings)
            for (const std::string& Sentence : FTextWarnings(Font, Caption)) FEngineWarnings << ToQString(Sentence);
        for (const std::string& Sentence : TextSettingWarnings(Font, Caption, Setting, Effect.Extra().LetterSpacing()))
            FEngineWarnings << ToQString(Sentence);
        FWarned.emplace(Font, Caption);
        FWarnedSetting = Setting;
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
    // Every swatch holds its colour's alpha too.
    const std::optional<TAlphaColor> Chosen =
        FDialogs->ChooseAlphaColor({Shape->Fill(), uint8_t(std::clamp(Shape->Alpha(), 0, 255))});
    if (!Chosen) return;
    Shape->SetFill(Chosen->Color);
    Shape->SetAlpha(Chosen->Alpha);
    UpdateArt();
}

void TMainForm::FollowSetting(const TSettingRow& Row) {
    if (FUpdating || !Row.AfterSet) return;
    // What the row's value changes besides, shown in those rows' controls
    // before the one render of the change.
    TArtSettings S = ReadControls();
    Row.AfterSet(S);
    TFlagGuard Guard(FUpdating);
    for (const auto& [Other, Control] : FSettingControls)
        if (Other != &Row && ReadSettingControl(*Other, *Control) != Other->Field.Get(S))
            SetSettingControl(*Other, *Control, Other->Field.Get(S));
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
        SaveImageDialog.FileName = Target.FileName;
        SaveImageDialog.FilterIndex = Target.FilterIndex;
    } while (FileExists(Target.FileName) && !FDialogs->AskReplace(Target.FileName));
    const std::string& Path = Target.FileName;
    const TExportFormat Format = Target.Format;
    if (!SaveImageDialog.Size.AsShown()) return ExportRendered(Path, Format, SaveImageDialog.Size);
    // A transparent label draws itself onto the panel at every repaint; the
    // export copies the pixels shown, so noise and spray are not drawn anew.
    // (A PNG, WebP or AVIF renders again to find each pixel's alpha.)
    try {
        if (FArtLabel->Effect().SeeThrough() && !ExportKeepsAlpha(Format)) {
            if (!FArtLabelHost->SurfaceCurrent() && FArtLabelHost->isVisible()) FArtLabelHost->repaint();
            const TBitmap& Shown = FArtLabelHost->Surface();
            if (FArtLabelHost->SurfaceCurrent() && Shown.Width() == FArtLabel->Width() &&
                Shown.Height() == FArtLabel->Height()) {
                ExportImage(Shown, Path, Format, FArtLabel->Effect().NoBackground());
                return;
            }
        }
        ExportLabel(*FArtLabel, Path, Format);
    } catch (const std::bad_alloc&) {
        throw Exception(OutOfMemoryMessage(FArtLabel->Width(), FArtLabel->Height()));
    }
}

void TMainForm::ExportRendered(const std::string& Path, TExportFormat Format, const TExportSize& Size) {
    // The window's settings rendered afresh at that size, as kalvero-render
    // renders them; the preview's own random draws go on where they were.
    TRenderOptions Options;
    Options.Canvas = ExportCanvas(Size, FArtLabel->Width(), FArtLabel->Height());
    Options.Alpha = ExportKeepsAlpha(Format);
    const uint32_t Draws = RandSeed();
    struct TRestore {
        uint32_t Draws;
        ~TRestore() { RandSeed() = Draws; }
    } Restore{Draws};
    WriteRenderedImage(RenderArt(ReadControls(), Options), Path, Format);
}

}  // namespace kalvero
