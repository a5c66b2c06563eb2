#include "editor/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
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

#include <sys/stat.h>
#include <cassert>
#include <chrono>
#include <exception>
#include <limits>
#include <new>
#include <unordered_map>

#include "editor/ArtLabelHost.h"
#include "editor/FormControls.h"
#include "editor/QtBridge.h"
#include "platform/base/Exceptions.h"
#include "render/ArtLabel.h"

namespace kalvero {

namespace {

// What the window keeps between runs (QSettings).
const char* const kRecentKey = "RecentDocuments";
const char* const kGeometryKey = "Window/Geometry";
constexpr qsizetype kRecentCount = 8;
// Steps the undo stack keeps.
constexpr int kUndoLimit = 1000;

// The controls are made here with their names, captions, limits and fixed
// sizes; where they stand is MainFormLayout.cpp's part.
template <class T>
T* Named(T* Widget, const char* Name) {
    Widget->setObjectName(QString::fromLatin1(Name));
    return Widget;
}

QLabel* MakeLabel(QWidget* Parent, const char* Name, const char* Caption) {
    return Named(new QLabel(QString::fromUtf8(Caption), Parent), Name);
}

QCheckBox* MakeCheckBox(QWidget* Parent, const char* Name, const char* Caption) {
    return Named(new QCheckBox(QString::fromUtf8(Caption), Parent), Name);
}

TSpinEdit* MakeSpin(QWidget* Parent, const char* Name, TSpinLimits Limits, int MaxLength) {
    auto* Spin = Named(new TSpinEdit(Parent, Limits.Min, Limits.Max, MaxLength), Name);
    Spin->setFixedSize(50, 26);
    return Spin;
}

TColorShape* MakeShape(QWidget* Parent, const char* Name, bool HandCursor) {
    auto* Shape = Named(new TColorShape(Parent), Name);
    Shape->setFixedSize(20, 20);
    if (HandCursor) Shape->setCursor(Qt::PointingHandCursor);
    return Shape;
}

QPushButton* MakeButton(QWidget* Parent, const char* Name, const char* Caption, int W) {
    auto* Button = Named(new QPushButton(QString::fromUtf8(Caption), Parent), Name);
    Button->setFixedSize(std::max(W, Button->sizeHint().width()), 31);
    Button->setAutoDefault(false);
    return Button;
}

QGroupBox* MakeGroup(QWidget* Parent, const char* Name, const char* Caption) {
    return Named(new QGroupBox(QString::fromUtf8(Caption), Parent), Name);
}

template <class T>
T* MakeList(T* List, const char* Name, int W, int H) {
    Named(List, Name)->setFixedSize(W, H);
    return List;
}

// A switch check box sits over its group's top edge and hides the frame line
// behind its text, where a caption would be.
QCheckBox* MakeSwitch(QWidget* Parent, const char* Name, const char* Caption) {
    QCheckBox* Box = MakeCheckBox(Parent, Name, Caption);
    Box->setAutoFillBackground(true);
    Box->raise();
    return Box;
}

bool FileExists(const std::string& Path) {
    struct stat Info {};
    return ::stat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode);
}

std::string AbsolutePath(const std::string& Path) { return FromQString(QFileInfo(ToQString(Path)).absoluteFilePath()); }

// The keys of undo and redo, which the window takes also from the text box
// and the spin boxes (whose own undo would know nothing of the other controls).
bool IsUndoKey(const QKeyEvent* Key) {
    const Qt::KeyboardModifiers Modifiers = Key->modifiers() & ~Qt::KeypadModifier;
    return (Key->key() == Qt::Key_Z &&
            (Modifiers == Qt::ControlModifier || Modifiers == (Qt::ControlModifier | Qt::ShiftModifier))) ||
           (Key->key() == Qt::Key_Y && Modifiers == Qt::ControlModifier) || Key->matches(QKeySequence::Undo) ||
           Key->matches(QKeySequence::Redo);
}

int64_t NowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One character typed into the text or deleted from it.
struct TTypedEdit {
    enum TKind : uint8_t { ekNone, ekInsert, ekDelete } Kind = ekNone;
    qsizetype Position = 0;
    QChar Character;
};

TTypedEdit TypedEdit(const std::string& Before, const std::string& After) {
    const QString A = ToQString(Before), B = ToQString(After);
    const bool Insert = B.size() == A.size() + 1, Delete = A.size() == B.size() + 1;
    if (!Insert && !Delete) return {};
    const QString& Long = Insert ? B : A;
    const QString& Short = Insert ? A : B;
    qsizetype I = 0;
    while (I < Short.size() && Short[I] == Long[I]) ++I;
    if (QStringView(Long).mid(I + 1) != QStringView(Short).mid(I)) return {};
    return {Insert ? TTypedEdit::ekInsert : TTypedEdit::ekDelete, I, Long[I]};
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

bool IsBlank(QChar C) { return C.isSpace(); }
bool IsLineBreak(QChar C) {
    return C == u'\n' || C == u'\r' || C == QChar(0x85) || C == QChar::LineSeparator || C == QChar::ParagraphSeparator;
}

}  // namespace

// ---------------------------------------------------------------------------
// Undo steps

// One change of the settings: the state before and after. Consecutive steps
// that each type one character join while the typing goes on: within
// TypingPause of the last key, at the next place, and, typing forward, until
// the next word begins after the blanks that follow a word (a word takes the
// blanks after it), or after a line break. Deleting joins the same way,
// backward or forward.
class TMainForm::TStep : public QUndoCommand {
public:
    TStep(TMainForm& Form, TArtState Before, TArtState After, const QString& Text)
        : QUndoCommand(Text), FForm(Form), FBefore(std::move(Before)), FAfter(std::move(After)),
          FTime(NowMilliseconds()) {
        TArtState OnlyText = FBefore;
        OnlyText.Settings.Text = FAfter.Settings.Text;
        if (OnlyText == FAfter) FEdit = TypedEdit(FBefore.Settings.Text, FAfter.Settings.Text);
        FWord = FEdit.Kind == TTypedEdit::ekInsert && !IsBlank(FEdit.Character);
    }

    int id() const override { return 1; }

    bool mergeWith(const QUndoCommand* Other) override {
        const auto* Next = static_cast<const TStep*>(Other);
        if (FEdit.Kind == TTypedEdit::ekNone || Next->FEdit.Kind != FEdit.Kind) return false;
        if (Next->FTime - FTime > TypingPause || !(Next->FBefore == FAfter)) return false;
        if (FEdit.Kind == TTypedEdit::ekInsert) {
            if (Next->FEdit.Position != FEdit.Position + 1) return false;
            if (IsLineBreak(FEdit.Character)) return false;
            if (FWord && IsBlank(FEdit.Character) && !IsBlank(Next->FEdit.Character)) return false;
            FWord = FWord || !IsBlank(Next->FEdit.Character);
        } else if (Next->FEdit.Position != FEdit.Position - 1 && Next->FEdit.Position != FEdit.Position) {
            return false;
        }
        FAfter = Next->FAfter;
        FEdit = Next->FEdit;
        FTime = Next->FTime;
        return true;
    }

    void undo() override { FForm.ApplyState(FBefore); }
    // The first redo is the push: the change is on screen already.
    void redo() override {
        if (FPushed) FForm.ApplyState(FAfter);
        FPushed = true;
    }

private:
    TMainForm& FForm;
    TArtState FBefore, FAfter;
    TTypedEdit FEdit;
    bool FWord = false;  // a word was typed in this step
    int64_t FTime;
    bool FPushed = false;
};

// A document load: the settings and the document the title names, before and
// after. Pushing it loads.
class TMainForm::TLoadStep : public QUndoCommand {
public:
    TLoadStep(TMainForm& Form, TArtState Before, TArtState After, std::string BeforePath, std::string AfterPath)
        : QUndoCommand(QStringLiteral("Load %1").arg(QFileInfo(ToQString(AfterPath)).fileName())), FForm(Form),
          FBefore(std::move(Before)), FAfter(std::move(After)), FBeforePath(std::move(BeforePath)),
          FAfterPath(std::move(AfterPath)) {}

    void undo() override {
        FForm.ApplyState(FBefore);
        FForm.SetDocumentPath(FBeforePath);
    }
    void redo() override {
        FForm.ApplyState(FAfter);
        FForm.SetDocumentPath(FAfterPath);
    }

private:
    TMainForm& FForm;
    TArtState FBefore, FAfter;
    std::string FBeforePath, FAfterPath;
};

// While a group is open, the changes its handler makes (each control set from
// code renders, as a user's change would) are one step: from the state when
// the outermost group opened to the state when it closes.
class TMainForm::TUndoGroup {
public:
    TUndoGroup(TMainForm& Form, QString Text) : FForm(Form), FText(std::move(Text)) {
        if (FForm.FGrouping++ == 0) FForm.FGroupStart = FForm.FShown;
    }
    ~TUndoGroup() {
        if (--FForm.FGrouping == 0 && !(FForm.FShown == FForm.FGroupStart))
            FForm.PushStep(FForm.FGroupStart, FForm.FShown, FText);
    }
    TUndoGroup(const TUndoGroup&) = delete;
    TUndoGroup& operator=(const TUndoGroup&) = delete;

private:
    TMainForm& FForm;
    QString FText;
};

TMainForm::TMainForm(std::unique_ptr<TEditorDialogs> Dialogs, const std::vector<std::string>* FontFamilies,
                     QWidget* Parent)
    : QWidget(Parent), FDialogs(std::move(Dialogs)) {
    if (!FDialogs) FDialogs = std::make_unique<TQtDialogs>(this);
    FFontFamilies = FontFamilies ? *FontFamilies : ScreenFontFamilies();
    CreateComponents();
    CreateLayerGroup();
    CreateAdditions();
    LayOutComponents();
    ConnectEvents();
    SetTabOrder();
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
    FontLabel = MakeLabel(FontGroupBox, "FontLabel", "Font:");
    FontCombox = Named(new TFontComboBox(FontGroupBox, 20), "FontCombox");
    FontCombox->setFixedSize(160, 26);
    FontCombox->setMaxVisibleItems(18);
    // A scrolling list of 18 rows rather than the style's menu over the whole screen.
    FontCombox->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    FontButton = MakeButton(FontGroupBox, "FontButton", "Font ...", 94);
    BoldCheckBox = MakeCheckBox(FontGroupBox, "BoldCheckBox", "Bold");
    ItalicCheckBox = MakeCheckBox(FontGroupBox, "ItalicCheckBox", "Italic");
    StrikeOutCheckBox = MakeCheckBox(FontGroupBox, "StrikeOutCheckBox", "StrikeOut");
    UnderlineCheckBox = MakeCheckBox(FontGroupBox, "UnderlineCheckBox", "Underline");
    VertMirrorCheckBox = MakeCheckBox(FontGroupBox, "VertMirrorCheckBox", "Vert Mirror");
    HorzMirrorCheckBox = MakeCheckBox(FontGroupBox, "HorzMirrorCheckBox", "Horz Mirror");
    OutlineCheckBox = MakeCheckBox(FontGroupBox, "OutlineCheckBox", "Outline");
    SizeLabel = MakeLabel(FontGroupBox, "SizeLabel", "Size:");
    SizeSpinEdit = MakeSpin(FontGroupBox, "SizeSpinEdit", SizeLimits, 3);
    BlurLabel = MakeLabel(FontGroupBox, "BlurLabel", "Blur:");
    BlurSpinEdit = MakeSpin(FontGroupBox, "BlurSpinEdit", BlurLimits, 3);
    AlphaLabel = MakeLabel(FontGroupBox, "AlphaLabel", "Alpha:");
    AlphaSpinEdit = MakeSpin(FontGroupBox, "AlphaSpinEdit", AlphaLimits, 3);
    AngleLabel = MakeLabel(FontGroupBox, "AngleLabel", "Angle:");
    AngleSpinEdit = MakeSpin(FontGroupBox, "AngleSpinEdit", AngleLimits, 3);
    NoiseLabel = MakeLabel(FontGroupBox, "NoiseLabel", "Noise:");
    NoiseSpinEdit = MakeSpin(FontGroupBox, "NoiseSpinEdit", NoiseLimits, 3);
    SprayLabel = MakeLabel(FontGroupBox, "SprayLabel", "Spray:");
    SpraySpinEdit = MakeSpin(FontGroupBox, "SpraySpinEdit", SprayLimits, 3);

    TextureGroupBox = MakeGroup(FontGroupBox, "TextureGroupBox", "");
    ImageLabel = MakeLabel(TextureGroupBox, "ImageLabel", "Image:");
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
    StyleLabel = MakeLabel(TextureGroupBox, "StyleLabel", "Style:");
    TextureComboBox = MakeList(new TListComboBox(TextureGroupBox), "TextureComboBox", 112, 24);
    for (const char* Name : TextureStyleNames) TextureComboBox->addItem(QString::fromUtf8(Name));
    TextureComboBox->setCurrentIndex(0);
    TextureCheckBox = MakeSwitch(FontGroupBox, "TextureCheckBox", "Texture");

    ColorGroupBox = MakeGroup(this, "ColorGroupBox", "Color");
    BackgroundColorLabel = MakeLabel(ColorGroupBox, "BackgroundColorLabel", "Background Color:");
    TextColorLabel = MakeLabel(ColorGroupBox, "TextColorLabel", "Text Color:");
    BackgroundColorShape = MakeShape(ColorGroupBox, "BackgroundColorShape", true);
    TextColorShape = MakeShape(ColorGroupBox, "TextColorShape", true);
    TransparentCheckBox = MakeCheckBox(ColorGroupBox, "TransparentCheckBox", "Transparent");
    GradualGroupBox = MakeGroup(ColorGroupBox, "GradualGroupBox", "");
    StartColorLabel = MakeLabel(GradualGroupBox, "StartColorLabel", "Start Color:");
    StartColorShape = MakeShape(GradualGroupBox, "StartColorShape", false);
    EndColorLabel = MakeLabel(GradualGroupBox, "EndColorLabel", "End Color:");
    EndColorShape = MakeShape(GradualGroupBox, "EndColorShape", false);
    LayoutLabel = MakeLabel(GradualGroupBox, "LayoutLabel", "Layout:");
    GradualComboBox = MakeList(new TListComboBox(GradualGroupBox), "GradualComboBox", 129, 24);
    for (const char* Name : GradualLayoutNames) GradualComboBox->addItem(QString::fromUtf8(Name));
    GradualComboBox->setCurrentIndex(0);
    GradualCheckBox = MakeSwitch(ColorGroupBox, "GradualCheckBox", "Gradual");
    ShadowGroupBox = MakeGroup(ColorGroupBox, "ShadowGroupBox", "");
    ShadowColorLabel = MakeLabel(ShadowGroupBox, "ShadowColorLabel", "Shadow Color:");
    ShadowColorShape = MakeShape(ShadowGroupBox, "ShadowColorShape", false);
    ShadowBlurLabel = MakeLabel(ShadowGroupBox, "ShadowBlurLabel", "Blur:");
    ShadowBlurSpinEdit = MakeSpin(ShadowGroupBox, "ShadowBlurSpinEdit", ShadowBlurLimits, 3);
    ShadowAlphaLabel = MakeLabel(ShadowGroupBox, "ShadowAlphaLabel", "Alpha:");
    ShadowAlphaSpinEdit = MakeSpin(ShadowGroupBox, "ShadowAlphaSpinEdit", ShadowAlphaLimits, 3);
    OffsetXLabel = MakeLabel(ShadowGroupBox, "OffsetXLabel", "Offset X:");
    OffsetXSpinEdit = MakeSpin(ShadowGroupBox, "OffsetXSpinEdit", OffsetLimits, 2);
    OffsetYLabel = MakeLabel(ShadowGroupBox, "OffsetYLabel", "Offset Y:");
    OffsetYSpinEdit = MakeSpin(ShadowGroupBox, "OffsetYSpinEdit", OffsetLimits, 2);
    ShadowCheckBox = MakeSwitch(ColorGroupBox, "ShadowCheckBox", "Shadow");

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
}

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

void TMainForm::ShowError(const std::string& Message) { FDialogs->ShowError(Message); }

void TMainForm::ConnectEvents() {
    connect(WebLabel, &TClickLabel::Clicked, this, [this] { Guarded([&] { WebLabelClick(WebLabel); }); });
    // QLineEdit also reports an edit that leaves the text as it was (a
    // selection typed over with the same characters); that is no change.
    connect(TextEdit, &QLineEdit::textChanged, this, [this, Last = QString()](const QString& Text) mutable {
        if (Text == Last) return;
        Last = Text;
        Guarded([&] { TextEditChange(TextEdit); });
    });
    connect(FontCombox, &QComboBox::activated, this, [this] { Guarded([&] { TextEditChange(FontCombox); }); });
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
    for (QCheckBox* Box : {BoldCheckBox, ItalicCheckBox, StrikeOutCheckBox, UnderlineCheckBox, VertMirrorCheckBox,
                           HorzMirrorCheckBox, OutlineCheckBox})
        connect(Box, &QCheckBox::toggled, this, [this, Box] { Guarded([&] { TextEditChange(Box); }); });
    for (TSpinEdit* Spin :
         {SizeSpinEdit, BlurSpinEdit, AlphaSpinEdit, AngleSpinEdit, NoiseSpinEdit, SpraySpinEdit, ShadowBlurSpinEdit,
          ShadowAlphaSpinEdit, OffsetXSpinEdit, OffsetYSpinEdit, StrokeWidthSpinEdit, GlowRadiusSpinEdit,
          GlowAlphaSpinEdit, ShadowRadiusSpinEdit, LetterSpacingSpinEdit})
        connect(Spin, &TSpinEdit::Changed, this, [this, Spin] { Guarded([&] { TextEditChange(Spin); }); });
    for (QCheckBox* Box : {TextureCheckBox, GradualCheckBox, ShadowCheckBox})
        connect(Box, &QCheckBox::toggled, this, [this, Box] { Guarded([&] { ShadowCheckBoxClick(Box); }); });
    connect(TransparentCheckBox, &QCheckBox::toggled, this,
            [this] { Guarded([&] { TransparentCheckBoxClick(TransparentCheckBox); }); });
    // The two style lists refresh the preview at once; a selection from code
    // raises nothing (activated comes from the user only).
    for (QComboBox* List : {TextureComboBox, GradualComboBox, StrokePositionComboBox})
        connect(List, &QComboBox::activated, this, [this] { Guarded([&] { UpdateArt(); }); });
    for (TColorShape* Shape : {BackgroundColorShape, TextColorShape, StartColorShape, EndColorShape, ShadowColorShape,
                               StrokeColorShape, GlowColorShape})
        connect(Shape, &TColorShape::MouseDown, this,
                [this, Shape](Qt::MouseButton Button) { Guarded([&] { TextColorShapeMouseDown(Shape, Button); }); });
    connect(Image, &TPictureBox::Clicked, this, [this] { Guarded([&] { ImageClick(Image); }); });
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

void TMainForm::SetTabOrder() {
    const QList<QWidget*> Order = {
        TextEdit,           FontCombox,         FontButton,           BoldCheckBox,
        ItalicCheckBox,     StrikeOutCheckBox,  UnderlineCheckBox,    VertMirrorCheckBox,
        HorzMirrorCheckBox, OutlineCheckBox,    SizeSpinEdit,         AngleSpinEdit,
        BlurSpinEdit,       NoiseSpinEdit,      AlphaSpinEdit,        SpraySpinEdit,
        TextureCheckBox,    TextureComboBox,    TransparentCheckBox,  GradualComboBox,
        GradualCheckBox,    ShadowBlurSpinEdit, ShadowAlphaSpinEdit,  OffsetXSpinEdit,
        OffsetYSpinEdit,    ShadowCheckBox,     StrokeWidthSpinEdit,  StrokePositionComboBox,
        GlowRadiusSpinEdit, GlowAlphaSpinEdit,  ShadowRadiusSpinEdit, LetterSpacingSpinEdit,
        LoadButton,         SaveButton,         SaveasButton,         CloseButton,
    };
    for (qsizetype I = 1; I < Order.size(); ++I) QWidget::setTabOrder(Order[I - 1], Order[I]);
}

void TMainForm::CreateAdditions() {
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

    FUndoStack = new QUndoStack(this);
    FUndoStack->setUndoLimit(kUndoLimit);
    UndoAction = FUndoStack->createUndoAction(this);
    UndoAction->setObjectName(QStringLiteral("UndoAction"));
    UndoAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Z)});
    RedoAction = FUndoStack->createRedoAction(this);
    RedoAction->setObjectName(QStringLiteral("RedoAction"));
    RedoAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    for (QAction* Action : {UndoAction, RedoAction}) {
        Action->setShortcutContext(Qt::WindowShortcut);
        addAction(Action);
    }
    TextEdit->SetUndoActions(UndoAction, RedoAction);
    TextEdit->installEventFilter(this);
    for (TSpinEdit* Spin : findChildren<TSpinEdit*>()) {
        Spin->installEventFilter(this);
        if (auto* Editor = Spin->findChild<QLineEdit*>()) Editor->installEventFilter(this);
    }
}

void TMainForm::CreateLayerGroup() {
    // Every amount of 0 is its effect off, so there are no switches.
    LayerGroupBox = MakeGroup(this, "LayerGroupBox", "Layer Effects");
    QGroupBox* G = LayerGroupBox;
    StrokeLabel = MakeLabel(G, "StrokeLabel", "Stroke:");
    StrokeWidthSpinEdit = MakeSpin(G, "StrokeWidthSpinEdit", StrokeWidthLimits, 2);
    StrokeColorLabel = MakeLabel(G, "StrokeColorLabel", "Color:");
    StrokeColorShape = MakeShape(G, "StrokeColorShape", true);
    StrokePositionLabel = MakeLabel(G, "StrokePositionLabel", "Position:");
    StrokePositionComboBox = MakeList(new TListComboBox(G), "StrokePositionComboBox", 100, 24);
    for (const char* Name : StrokePositionNames) StrokePositionComboBox->addItem(QString::fromUtf8(Name));
    GlowLabel = MakeLabel(G, "GlowLabel", "Glow:");
    GlowRadiusSpinEdit = MakeSpin(G, "GlowRadiusSpinEdit", GlowRadiusLimits, 3);
    GlowColorLabel = MakeLabel(G, "GlowColorLabel", "Color:");
    GlowColorShape = MakeShape(G, "GlowColorShape", true);
    GlowAlphaLabel = MakeLabel(G, "GlowAlphaLabel", "Alpha:");
    GlowAlphaSpinEdit = MakeSpin(G, "GlowAlphaSpinEdit", GlowAlphaLimits, 3);
    ShadowRadiusLabel = MakeLabel(G, "ShadowRadiusLabel", "Shadow Radius:");
    ShadowRadiusSpinEdit = MakeSpin(G, "ShadowRadiusSpinEdit", ShadowRadiusLimits, 3);
    LetterSpacingLabel = MakeLabel(G, "LetterSpacingLabel", "Letter Spacing:");
    LetterSpacingSpinEdit = MakeSpin(G, "LetterSpacingSpinEdit", LetterSpacingLimits, 5);
    LetterSpacingSpinEdit->setFixedWidth(62);  // room for "-1000"
    StrokeWidthSpinEdit->setToolTip(QStringLiteral("Stroke width in pixels; 0 for none"));
    GlowRadiusSpinEdit->setToolTip(QStringLiteral("Outer glow radius in pixels; 0 for none"));
    GlowAlphaSpinEdit->setToolTip(QStringLiteral("Glow opacity in percent"));
    ShadowRadiusSpinEdit->setToolTip(QStringLiteral(
        "Softens the shadow by this radius in pixels, in place of its blur; 0 for the blur (with Shadow on)"));
    LetterSpacingSpinEdit->setToolTip(
        QStringLiteral("Pixels added after each letter; negative tightens, at most by half the font size"));
}

void TMainForm::SetAccessibleNames() {
    // Each control by its caption, or by the caption of the label before it.
    auto Caption = [](const QLabel* Label) {
        QString Text = Label->text();
        if (Text.endsWith(u':')) Text.chop(1);
        return Text;
    };
    const std::pair<QLabel*, QWidget*> Labelled[] = {
        {FontLabel, FontCombox},
        {SizeLabel, SizeSpinEdit},
        {BlurLabel, BlurSpinEdit},
        {AlphaLabel, AlphaSpinEdit},
        {AngleLabel, AngleSpinEdit},
        {NoiseLabel, NoiseSpinEdit},
        {SprayLabel, SpraySpinEdit},
        {ImageLabel, ImagePanel},
        {StyleLabel, TextureComboBox},
        {BackgroundColorLabel, BackgroundColorShape},
        {TextColorLabel, TextColorShape},
        {StartColorLabel, StartColorShape},
        {EndColorLabel, EndColorShape},
        {LayoutLabel, GradualComboBox},
        {ShadowColorLabel, ShadowColorShape},
        {ShadowBlurLabel, ShadowBlurSpinEdit},
        {ShadowAlphaLabel, ShadowAlphaSpinEdit},
        {OffsetXLabel, OffsetXSpinEdit},
        {OffsetYLabel, OffsetYSpinEdit},
        {StrokeLabel, StrokeWidthSpinEdit},
        {StrokeColorLabel, StrokeColorShape},
        {StrokePositionLabel, StrokePositionComboBox},
        {GlowLabel, GlowRadiusSpinEdit},
        {GlowColorLabel, GlowColorShape},
        {GlowAlphaLabel, GlowAlphaSpinEdit},
        {ShadowRadiusLabel, ShadowRadiusSpinEdit},
        {LetterSpacingLabel, LetterSpacingSpinEdit},
    };
    for (const auto& [Label, Control] : Labelled) {
        Label->setBuddy(Control);
        Control->setAccessibleName(Caption(Label));
    }
    // The shadow's blur and alpha beside the font's.
    ShadowBlurSpinEdit->setAccessibleName(QStringLiteral("Shadow ") + Caption(ShadowBlurLabel));
    ShadowAlphaSpinEdit->setAccessibleName(QStringLiteral("Shadow ") + Caption(ShadowAlphaLabel));
    // The layer effects' values by their effect.
    StrokeWidthSpinEdit->setAccessibleName(QStringLiteral("Stroke Width"));
    StrokeColorShape->setAccessibleName(QStringLiteral("Stroke ") + Caption(StrokeColorLabel));
    StrokePositionComboBox->setAccessibleName(QStringLiteral("Stroke ") + Caption(StrokePositionLabel));
    GlowRadiusSpinEdit->setAccessibleName(QStringLiteral("Glow Radius"));
    GlowColorShape->setAccessibleName(QStringLiteral("Glow ") + Caption(GlowColorLabel));
    GlowAlphaSpinEdit->setAccessibleName(QStringLiteral("Glow ") + Caption(GlowAlphaLabel));
    Image->setAccessibleName(Caption(ImageLabel));
    for (QAbstractButton* Button : findChildren<QAbstractButton*>()) Button->setAccessibleName(Button->text());
    RecentButton->setAccessibleName(QStringLiteral("Recent documents"));
    TextEdit->setAccessibleName(TextGroupBox->title());
    MainPanel->setAccessibleName(PreviewGroupBox->title());
    WebLabel->setAccessibleName(WebLabel->text());
    WebLabel->setAccessibleDescription(QString::fromUtf8(ProductWebAddress));
    // The three switched groups are captioned by their switches.
    for (QGroupBox* Group : findChildren<QGroupBox*>()) Group->setAccessibleName(Group->title());
    TextureGroupBox->setAccessibleName(TextureCheckBox->text());
    GradualGroupBox->setAccessibleName(GradualCheckBox->text());
    ShadowGroupBox->setAccessibleName(ShadowCheckBox->text());
    TextWarningLabel->setAccessibleName(QStringLiteral("Text warnings"));
}

// ---------------------------------------------------------------------------
// Undo, the document and the window's place

bool TMainForm::Modified() const {
    const auto Saved = FSavedSettings.find(FDocumentPath);
    return Saved == FSavedSettings.end() || !(Saved->second == FShown.Settings);
}

void TMainForm::RecordChange() {
    TArtState Now{ReadControls(), FTexture, Image->ShowHint()};
    if (Now == FShown) return;
    const TArtState Before = std::exchange(FShown, std::move(Now));
    if (FGrouping == 0) PushStep(Before, FShown, QString());
    UpdateTitle();
}

void TMainForm::PushStep(const TArtState& Before, const TArtState& After, const QString& Text) {
    QString Name = Text;
    if (Name.isEmpty())
        Name = Before.Settings.Text != After.Settings.Text ? QStringLiteral("Typing") : QStringLiteral("Change");
    FUndoStack->push(new TStep(*this, Before, After, Name));
}

void TMainForm::ApplyState(const TArtState& State) {
    assert(!FUpdating);
    {
        TFlagGuard Guard(FUpdating);
        const TArtSettings& S = State.Settings;
        // The switches first: their handlers enable and disable their groups
        // and move the swatches' colours, which are all set below.
        TextureCheckBox->setChecked(S.Texture);
        GradualCheckBox->setChecked(S.Gradual);
        ShadowCheckBox->setChecked(S.Shadow);
        TransparentCheckBox->setChecked(S.Transparent);
        TextEdit->setText(ToQString(S.Text));
        FontCombox->setCurrentIndex(S.FontName.empty() ? -1
                                                       : FontCombox->findText(ToQString(S.FontName), Qt::MatchExactly));
        SizeSpinEdit->SetValue(S.Size);
        BoldCheckBox->setChecked(S.Bold);
        ItalicCheckBox->setChecked(S.Italic);
        StrikeOutCheckBox->setChecked(S.StrikeOut);
        UnderlineCheckBox->setChecked(S.Underline);
        VertMirrorCheckBox->setChecked(S.VertMirror);
        HorzMirrorCheckBox->setChecked(S.HorzMirror);
        OutlineCheckBox->setChecked(S.Outline);
        BlurSpinEdit->SetValue(S.Blur);
        AlphaSpinEdit->SetValue(S.Alpha);
        AngleSpinEdit->SetValue(S.Angle);
        NoiseSpinEdit->SetValue(S.Noise);
        SpraySpinEdit->SetValue(S.Spray);
        TextureComboBox->setCurrentIndex(S.TextureStyle);
        GradualComboBox->setCurrentIndex(S.GradualLayout);
        ShadowBlurSpinEdit->SetValue(S.ShadowBlur);
        ShadowAlphaSpinEdit->SetValue(S.ShadowAlpha);
        OffsetXSpinEdit->SetValue(S.OffsetX);
        OffsetYSpinEdit->SetValue(S.OffsetY);
        StrokeWidthSpinEdit->SetValue(S.Extra.StrokeWidth);
        StrokePositionComboBox->setCurrentIndex(S.Extra.StrokePosition);
        GlowRadiusSpinEdit->SetValue(S.Extra.GlowRadius);
        GlowAlphaSpinEdit->SetValue(S.Extra.GlowAlpha);
        ShadowRadiusSpinEdit->SetValue(S.Extra.ShadowRadius);
        LetterSpacingSpinEdit->SetValue(S.Extra.LetterSpacing);
        StrokeColorShape->SetFill(S.Extra.StrokeColor);
        GlowColorShape->SetFill(S.Extra.GlowColor);
        const struct {
            TColorShape* Shape;
            TColor Fill, Tag;
        } Swatches[] = {{TextColorShape, S.TextColor, TextColorShape->Tag()},
                        {BackgroundColorShape, S.BackgroundColor, S.BackgroundColorTag},
                        {StartColorShape, S.StartColor, S.StartColorTag},
                        {EndColorShape, S.EndColor, S.EndColorTag},
                        {ShadowColorShape, S.ShadowColor, S.ShadowColorTag}};
        for (const auto& W : Swatches) {
            W.Shape->SetFill(W.Fill);
            W.Shape->SetTag(W.Tag);
        }
        if (State.Texture != FTexture) SetTexturePicture(State.Texture);
        Image->SetHint(ToQString(S.TextureFile));
        Image->SetShowHint(State.ShowHint);
    }
    FShown = State;
    assert(ReadControls() == State.Settings);
    UpdateTitle();
    Guarded([&] { UpdateArt(); });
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
    if (Event->type() == QEvent::ShortcutOverride && Watched != LoadButton &&
        IsUndoKey(static_cast<QKeyEvent*>(Event))) {
        // Not taken here, so the window's shortcut gets the key.
        Event->ignore();
        return true;
    }
    if (Watched == LoadButton) {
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
    }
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
    const TArtEffect& FontEffect = FArtLabel->Effect().FontEffect();

    const TArtShadow& Shadow = FontEffect.Shadow();
    ShadowCheckBox->setChecked(Shadow.Enabled());
    ShadowBlurSpinEdit->SetValue(Shadow.Blur());
    ShadowColorShape->SetFill(Shadow.Color());
    ShadowAlphaSpinEdit->SetValue(Shadow.Alpha());
    OffsetXSpinEdit->SetValue(Shadow.OffsetX());
    OffsetYSpinEdit->SetValue(Shadow.OffsetY());

    const TArtGradual& Gradual = FontEffect.Gradual();
    GradualCheckBox->setChecked(Gradual.Enabled());
    StartColorShape->SetFill(Gradual.StartColor());
    EndColorShape->SetFill(Gradual.EndColor());
    if (const int32_t Index = IndexFromGradualStyle(Gradual.Style()); Index >= 0)
        GradualComboBox->setCurrentIndex(Index);

    TextureCheckBox->setChecked(FontEffect.Texture().Enabled());
    TextureComboBox->setCurrentIndex(IndexFromTextureMode(FontEffect.Texture().Mode()));

    BlurSpinEdit->SetValue(FontEffect.Blur());
    AlphaSpinEdit->SetValue(FontEffect.Alpha());
    AngleSpinEdit->SetValue(FontEffect.Angle());
    NoiseSpinEdit->SetValue(FontEffect.Noise());
    SpraySpinEdit->SetValue(FontEffect.Spray());
    OutlineCheckBox->setChecked(FontEffect.Outline());
    HorzMirrorCheckBox->setChecked(FontEffect.HorzMirror());
    VertMirrorCheckBox->setChecked(FontEffect.VertMirror());

    const TArtExtra& Extra = FontEffect.Extra();
    StrokeWidthSpinEdit->SetValue(Extra.StrokeWidth());
    StrokeColorShape->SetFill(Extra.StrokeColor());
    StrokePositionComboBox->setCurrentIndex(int(Extra.StrokePosition()));
    GlowRadiusSpinEdit->SetValue(Extra.GlowRadius());
    GlowColorShape->SetFill(Extra.GlowColor());
    GlowAlphaSpinEdit->SetValue(Extra.GlowAlpha());
    ShadowRadiusSpinEdit->SetValue(Extra.ShadowRadius());
    LetterSpacingSpinEdit->SetValue(Extra.LetterSpacing());

    ShadowCheckBoxClick(ShadowCheckBox);
    ShadowCheckBoxClick(GradualCheckBox);
    ShadowCheckBoxClick(TextureCheckBox);
}

TArtSettings TMainForm::ReadControls() const {
    TArtSettings S;
    S.Text = NormalizeLineBreaks(FromQString(TextEdit->text()));
    S.FontName = FontCombox->currentIndex() >= 0 ? FromQString(FontCombox->currentText()) : std::string();
    S.Size = SizeSpinEdit->Value();
    S.Bold = BoldCheckBox->isChecked();
    S.Italic = ItalicCheckBox->isChecked();
    S.StrikeOut = StrikeOutCheckBox->isChecked();
    S.Underline = UnderlineCheckBox->isChecked();
    S.VertMirror = VertMirrorCheckBox->isChecked();
    S.HorzMirror = HorzMirrorCheckBox->isChecked();
    S.Outline = OutlineCheckBox->isChecked();
    S.Blur = BlurSpinEdit->Value();
    S.Alpha = AlphaSpinEdit->Value();
    S.Angle = AngleSpinEdit->Value();
    S.Noise = NoiseSpinEdit->Value();
    S.Spray = SpraySpinEdit->Value();
    S.Texture = TextureCheckBox->isChecked();
    S.TextureFile = FromQString(Image->Hint());
    S.TextureStyle = TextureComboBox->currentIndex();
    S.TextColor = TextColorShape->Fill();
    S.BackgroundColor = BackgroundColorShape->Fill();
    S.Transparent = TransparentCheckBox->isChecked();
    S.Gradual = GradualCheckBox->isChecked();
    S.StartColor = StartColorShape->Fill();
    S.EndColor = EndColorShape->Fill();
    S.GradualLayout = GradualComboBox->currentIndex();
    S.Shadow = ShadowCheckBox->isChecked();
    S.ShadowColor = ShadowColorShape->Fill();
    S.ShadowBlur = ShadowBlurSpinEdit->Value();
    S.ShadowAlpha = ShadowAlphaSpinEdit->Value();
    S.OffsetX = OffsetXSpinEdit->Value();
    S.OffsetY = OffsetYSpinEdit->Value();
    S.BackgroundColorTag = BackgroundColorShape->Tag();
    S.StartColorTag = StartColorShape->Tag();
    S.EndColorTag = EndColorShape->Tag();
    S.ShadowColorTag = ShadowColorShape->Tag();
    S.Extra.StrokeWidth = StrokeWidthSpinEdit->Value();
    S.Extra.StrokeColor = StrokeColorShape->Fill();
    S.Extra.StrokePosition = StrokePositionComboBox->currentIndex();
    S.Extra.GlowRadius = GlowRadiusSpinEdit->Value();
    S.Extra.GlowColor = GlowColorShape->Fill();
    S.Extra.GlowAlpha = GlowAlphaSpinEdit->Value();
    S.Extra.ShadowRadius = ShadowRadiusSpinEdit->Value();
    S.Extra.LetterSpacing = LetterSpacingSpinEdit->Value();
    return S;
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
    return Object && (Object == TextColorShape || Object == BackgroundColorShape || Object == StartColorShape ||
                      Object == EndColorShape || Object == ShadowColorShape || Object == StrokeColorShape ||
                      Object == GlowColorShape);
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
// Documents and export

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
    FUndoStack->push(new TLoadStep(*this, FShown, std::move(Loaded), FDocumentPath, Path));
    AddRecentDocument(Path);
}

void TMainForm::OpenAtStart(const std::string& FileName) {
    LoadDocument(FileName);
    // Nothing before the document to go back to.
    FUndoStack->clear();
    UpdateTitle();
}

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
