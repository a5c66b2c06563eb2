// Where the window's controls stand: Qt layouts, the groups one under another
// (text, font, colour, preview) above the row of buttons. The
// preview takes whatever height the window has beyond the other rows, which
// keep their sizes; a wider window widens the rows, whose controls stay left.
// The labels before the controls are made here with their places, and so is
// the order of Tab through the controls. The settings' controls (made from
// their rows) are bound here to the names the window's code reaches them by.
//
// The layer styles stand in a column of their own right of the classic
// groups, at its own width; the classic column takes a wider window's width.
//
// The window's least size has the preview label at the size the engine lays
// its start-up art out for (592 x 163), and that is the size it opens with.
// Only a screen too low for it makes the preview lower (down to 40 pixels),
// so that the window still fits the screen's free area.
//
// The switch check boxes stand over the top edges of their groups, the web
// address at the right end of the text group's caption row and the warning
// line beside the preview's caption; they follow those places as the layouts
// move and size them.
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <cassert>

#include "editor/FormControls.h"
#include "editor/MainFormPrivate.h"
#include "editor/QtBridge.h"
#include "render/ArtLabel.h"

namespace kalvero {

namespace {

// The smallest preview label a screen too low for the window's size makes.
constexpr int kMinPreviewHeight = 40;
// The window's edges to its groups, the gaps between the groups, and the gap
// above the buttons.
constexpr int kFormMargin = 20;
constexpr int kGroupGap = 4;
// The column of the layer styles: its width, and its gap to the others.
constexpr int kStyleColumnWidth = 318;
constexpr int kColumnGap = 12;

// Keeps each control at a place computed from another widget's geometry,
// again whenever that widget moves or changes size.
class TPlaceKeeper : public QObject {
public:
    explicit TPlaceKeeper(QObject* Owner) : QObject(Owner) {}

    void Keep(QWidget* Control, QWidget* Target, std::function<QRect()> Place) {
        FItems.push_back({Control, Target, std::move(Place)});
        Target->installEventFilter(this);
        Control->setGeometry(FItems.back().Place());
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Move || Event->type() == QEvent::Resize)
            for (const TItem& Item : FItems)
                if (Item.Target == Watched) Item.Control->setGeometry(Item.Place());
        return false;
    }

private:
    struct TItem {
        QWidget* Control;
        QWidget* Target;
        std::function<QRect()> Place;
    };
    std::vector<TItem> FItems;
};

// Gives Layout of Group the margins that put its contents these distances
// from the group's outer edges (the style's frame and caption are inside
// them).
void SetMargins(QGroupBox* Group, QLayout* Layout, int Left, int Top, int Right, int Bottom) {
    const QMargins Own = Group->contentsMargins();
    Layout->setContentsMargins(std::max(0, Left - Own.left()), std::max(0, Top - Own.top()),
                               std::max(0, Right - Own.right()), std::max(0, Bottom - Own.bottom()));
}

// The rectangle of a group's caption, in the group's coordinates.
QRect CaptionRect(QGroupBox* Group) {
    QStyleOptionGroupBox Option;
    Option.initFrom(Group);
    Option.text = Group->title();
    Option.lineWidth = 1;
    Option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    return Group->style()->subControlRect(QStyle::CC_GroupBox, &Option, QStyle::SC_GroupBoxLabel, Group);
}

// The label that captions Control: beside it, in its parent, its buddy the
// control.
QLabel* MakeLabel(const char* Name, const char* Caption, QWidget* Control) {
    auto* Label = Named(new QLabel(QString::fromUtf8(Caption), Control->parentWidget()), Name);
    Label->setBuddy(Control);
    return Label;
}

// A label at the left of its cell, centred on its row.
void AddLabel(QGridLayout* Grid, QLabel* Label, int Row, int Column) {
    Grid->addWidget(Label, Row, Column, Qt::AlignLeft | Qt::AlignVCenter);
}

// A control with its label (the label's object name and caption).
struct TLabelled {
    const char* Name;
    const char* Caption;
    QWidget* Control;
};

// The label at the left of cell Column, the control in the next cell with
// Alignment there.
QLabel* AddLabelled(QGridLayout* Grid, const TLabelled& Cell, int Row, int Column, Qt::Alignment Alignment = {}) {
    QLabel* Label = MakeLabel(Cell.Name, Cell.Caption, Cell.Control);
    AddLabel(Grid, Label, Row, Column);
    Grid->addWidget(Cell.Control, Row, Column + 1, Alignment);
    return Label;
}

// The items of a list of axes as the field holds them ("wght=700, slnt=-5"),
// blanks taken off, empty ones left out.
std::vector<std::string> SplitAxisList(const std::string& List) {
    std::vector<std::string> Items;
    size_t Start = 0;
    while (Start <= List.size()) {
        const size_t Stop = std::min(List.find(',', Start), List.size());
        std::string Item = List.substr(Start, Stop - Start);
        Item.erase(0, Item.find_first_not_of(" \t"));
        Item.erase(Item.find_last_not_of(" \t") + 1);
        if (!Item.empty()) Items.push_back(Item);
        Start = Stop + 1;
    }
    return Items;
}

}  // namespace

void TMainForm::BindComponents() {
    auto Bind = [this]<class T>(T*& Member, const char* Name) {
        Member = findChild<T*>(QString::fromLatin1(Name));
        assert(Member);
    };
    Bind(BoldCheckBox, "BoldCheckBox");
    Bind(ItalicCheckBox, "ItalicCheckBox");
    Bind(StrikeOutCheckBox, "StrikeOutCheckBox");
    Bind(UnderlineCheckBox, "UnderlineCheckBox");
    Bind(VertMirrorCheckBox, "VertMirrorCheckBox");
    Bind(HorzMirrorCheckBox, "HorzMirrorCheckBox");
    Bind(OutlineCheckBox, "OutlineCheckBox");
    Bind(SizeSpinEdit, "SizeSpinEdit");
    Bind(BlurSpinEdit, "BlurSpinEdit");
    Bind(AlphaSpinEdit, "AlphaSpinEdit");
    Bind(AngleSpinEdit, "AngleSpinEdit");
    Bind(NoiseSpinEdit, "NoiseSpinEdit");
    Bind(SpraySpinEdit, "SpraySpinEdit");
    Bind(TextureComboBox, "TextureComboBox");
    Bind(TextureCheckBox, "TextureCheckBox");
    Bind(BackgroundColorShape, "BackgroundColorShape");
    Bind(TextColorShape, "TextColorShape");
    Bind(TransparentCheckBox, "TransparentCheckBox");
    Bind(StartColorShape, "StartColorShape");
    Bind(EndColorShape, "EndColorShape");
    Bind(GradualComboBox, "GradualComboBox");
    Bind(GradualCheckBox, "GradualCheckBox");
    Bind(ShadowColorShape, "ShadowColorShape");
    Bind(ShadowBlurSpinEdit, "ShadowBlurSpinEdit");
    Bind(ShadowAlphaSpinEdit, "ShadowAlphaSpinEdit");
    Bind(OffsetXSpinEdit, "OffsetXSpinEdit");
    Bind(OffsetYSpinEdit, "OffsetYSpinEdit");
    Bind(ShadowCheckBox, "ShadowCheckBox");
    Bind(StrokeWidthSpinEdit, "StrokeWidthSpinEdit");
    Bind(StrokeColorShape, "StrokeColorShape");
    Bind(StrokePositionComboBox, "StrokePositionComboBox");
    Bind(GlowRadiusSpinEdit, "GlowRadiusSpinEdit");
    Bind(GlowColorShape, "GlowColorShape");
    Bind(GlowAlphaSpinEdit, "GlowAlphaSpinEdit");
    Bind(ShadowRadiusSpinEdit, "ShadowRadiusSpinEdit");
    Bind(LetterSpacingSpinEdit, "LetterSpacingSpinEdit");
    Bind(WrapSpinEdit, "WrapSpinEdit");
    Bind(LineSpacingSpinEdit, "LineSpacingSpinEdit");
    Bind(ArcSpinEdit, "ArcSpinEdit");
    Bind(EmojiComboBox, "EmojiComboBox");
    Bind(FitCheckBox, "FitCheckBox");
    Bind(MinSizeSpinEdit, "MinSizeSpinEdit");
    Bind(StrokeGradientCheckBox, "StrokeGradientCheckBox");
    Bind(StrokeGradientComboBox, "StrokeGradientComboBox");
    Bind(Stroke2WidthSpinEdit, "Stroke2WidthSpinEdit");
    Bind(InnerShadowRadiusSpinEdit, "InnerShadowRadiusSpinEdit");
    Bind(ExtrudeLengthSpinEdit, "ExtrudeLengthSpinEdit");
    Bind(BevelSizeSpinEdit, "BevelSizeSpinEdit");
    Bind(BevelStyleComboBox, "BevelStyleComboBox");
}

// The control of a row, by the row's name.
QWidget* TMainForm::SettingControl(const char* Name) const {
    for (const auto& [Row, Control] : FSettingControls)
        if (std::string_view(Row->Name) == Name) return Control;
    assert(false);
    return nullptr;
}

void TMainForm::LayOutComponents() {
    auto* Keeper = new TPlaceKeeper(this);
    // The switches stand 10 pixels into their groups, over the frame's top
    // line.
    auto KeepSwitch = [Keeper](QCheckBox* Switch, QGroupBox* Group) {
        Keeper->Keep(Switch, Group, [Switch, Group] {
            const QRect G = Group->geometry();
            return QRect(G.x() + 10, G.y() - 9, Switch->sizeHint().width(), 21);
        });
    };

    // Text, with the web address at the right end of its caption row.
    auto* TextRow = new QHBoxLayout(TextGroupBox);
    SetMargins(TextGroupBox, TextRow, 12, 20, 12, 6);
    TextEdit->setFixedHeight(24);
    TextRow->addWidget(TextEdit, 1);
    TextRow->addSpacing(6);
    TextRow->addWidget(MakeLabel("LetterSpacingLabel", "Letter Spacing:", LetterSpacingSpinEdit));
    TextRow->addWidget(LetterSpacingSpinEdit);
    LetterSpacingSpinEdit->setFixedWidth(62);  // room for "-1000"
    WebLabel->setFixedSize(std::max(163, WebLabel->sizeHint().width()), 16);
    Keeper->Keep(WebLabel, TextGroupBox, [this] {
        const QRect G = TextGroupBox->geometry();
        const int Middle = G.y() + CaptionRect(TextGroupBox).center().y();
        return QRect(G.right() - WebLabel->width(), Middle - WebLabel->height() / 2, WebLabel->width(),
                     WebLabel->height());
    });

    // Font: the font row over the style check boxes, the value boxes beside
    // them, the texture group on the right.
    auto* FontRow = new QHBoxLayout;
    FontRow->setSpacing(6);
    FontRow->addWidget(MakeLabel("FontLabel", "Font:", FontCombox));
    FontRow->addWidget(FontCombox);
    FontRow->addSpacing(2);
    FontRow->addWidget(FontButton);
    FontButton->setFixedHeight(FontCombox->height());
    FontRow->addStretch(1);
    auto* Styles = new QGridLayout;
    Styles->setHorizontalSpacing(8);
    Styles->setVerticalSpacing(2);
    QCheckBox* const StyleBoxes[] = {BoldCheckBox,       ItalicCheckBox,     StrikeOutCheckBox, UnderlineCheckBox,
                                     VertMirrorCheckBox, HorzMirrorCheckBox, OutlineCheckBox};
    for (int I = 0; I < 7; ++I) Styles->addWidget(StyleBoxes[I], I / 2, I % 2);
    Styles->setRowStretch(4, 1);
    auto* Values = new QGridLayout;
    Values->setHorizontalSpacing(6);
    Values->setVerticalSpacing(4);
    const TLabelled ValueBoxes[] = {{"SizeLabel", "Size:", SizeSpinEdit},    {"AngleLabel", "Angle:", AngleSpinEdit},
                                    {"BlurLabel", "Blur:", BlurSpinEdit},    {"NoiseLabel", "Noise:", NoiseSpinEdit},
                                    {"AlphaLabel", "Alpha:", AlphaSpinEdit}, {"SprayLabel", "Spray:", SpraySpinEdit}};
    for (int I = 0; I < 6; ++I) AddLabelled(Values, ValueBoxes[I], I / 2, (I % 2) * 2);
    AddLabelled(Values, {"SizePxLabel", "Px:", findChild<QWidget*>(QStringLiteral("SizePxSpinEdit"))}, 3, 0);
    // Fitting the size to the preview, down to the smallest size beside it.
    Values->addWidget(FitCheckBox, 3, 2, Qt::AlignLeft | Qt::AlignVCenter);
    Values->addWidget(MinSizeSpinEdit, 3, 3);
    Values->setColumnMinimumWidth(2, 44);
    Values->setRowStretch(4, 1);
    auto* Lower = new QHBoxLayout;
    Lower->setSpacing(10);
    Lower->addLayout(Styles);
    Lower->addLayout(Values);
    auto* FontLeft = new QVBoxLayout;
    FontLeft->setSpacing(6);
    FontLeft->addLayout(FontRow);
    FontLeft->addLayout(Lower, 1);

    auto* Texture = new QGridLayout(TextureGroupBox);
    Texture->setContentsMargins(12, 13, 10, 7);
    Texture->setHorizontalSpacing(6);
    Texture->setVerticalSpacing(6);
    Texture->addWidget(MakeLabel("ImageLabel", "Image:", ImagePanel), 0, 0, Qt::AlignRight | Qt::AlignTop);
    Texture->addWidget(ImagePanel, 0, 1);
    Texture->addWidget(MakeLabel("StyleLabel", "Style:", TextureComboBox), 1, 0, Qt::AlignRight | Qt::AlignVCenter);
    Texture->addWidget(TextureComboBox, 1, 1);
    TextureComboBox->setFixedWidth(112);
    Texture->setColumnStretch(1, 1);
    ImagePanel->setFixedWidth(107);
    ImagePanel->setMinimumHeight(40);
    Keeper->Keep(Image, ImagePanel, [this] { return QRect(1, 3, ImagePanel->width() - 2, ImagePanel->height() - 3); });
    TextureGroupBox->setFixedWidth(189);
    KeepSwitch(TextureCheckBox, TextureGroupBox);

    auto* Font = new QHBoxLayout(FontGroupBox);
    SetMargins(FontGroupBox, Font, 14, 20, 13, 8);
    Font->setSpacing(11);
    Font->addLayout(FontLeft);
    Font->addWidget(TextureGroupBox);
    Font->addStretch(1);

    // Colour: the text and background colours, then the gradient's and the
    // shadow's groups.
    auto* Colors = new QGridLayout;
    Colors->setContentsMargins(0, 2, 0, 0);
    Colors->setHorizontalSpacing(5);
    Colors->setVerticalSpacing(8);
    AddLabel(Colors, MakeLabel("TextColorLabel", "Text Color:", TextColorShape), 0, 0);
    Colors->addWidget(TextColorShape, 0, 1);
    BackgroundColorLabel = MakeLabel("BackgroundColorLabel", "Background Color:", BackgroundColorShape);
    AddLabel(Colors, BackgroundColorLabel, 1, 0);
    Colors->addWidget(BackgroundColorShape, 1, 1);
    Colors->addWidget(TransparentCheckBox, 2, 0, 1, 2);
    Colors->setRowStretch(3, 1);

    auto* Gradual = new QGridLayout(GradualGroupBox);
    Gradual->setContentsMargins(14, 13, 10, 6);
    Gradual->setHorizontalSpacing(8);
    Gradual->setVerticalSpacing(6);
    AddLabel(Gradual, MakeLabel("StartColorLabel", "Start Color:", StartColorShape), 0, 0);
    Gradual->addWidget(StartColorShape, 0, 1);
    AddLabel(Gradual, MakeLabel("EndColorLabel", "End Color:", EndColorShape), 1, 0);
    Gradual->addWidget(EndColorShape, 1, 1);
    auto* LayoutRow = new QHBoxLayout;
    LayoutRow->setSpacing(6);
    LayoutRow->addWidget(MakeLabel("LayoutLabel", "Layout:", GradualComboBox));
    LayoutRow->addWidget(GradualComboBox);
    GradualComboBox->setFixedWidth(129);
    LayoutRow->addStretch(1);
    Gradual->addLayout(LayoutRow, 2, 0, 1, 3);
    Gradual->setColumnStretch(2, 1);
    Gradual->setRowStretch(3, 1);
    GradualGroupBox->setFixedWidth(205);
    KeepSwitch(GradualCheckBox, GradualGroupBox);

    auto* Shadow = new QGridLayout(ShadowGroupBox);
    Shadow->setContentsMargins(12, 13, 8, 6);
    Shadow->setHorizontalSpacing(6);
    Shadow->setVerticalSpacing(5);
    auto* ShadowColorRow = new QHBoxLayout;
    ShadowColorRow->setSpacing(8);
    ShadowColorRow->addWidget(MakeLabel("ShadowColorLabel", "Color:", ShadowColorShape));
    ShadowColorRow->addWidget(ShadowColorShape);
    ShadowColorRow->addStretch(1);
    Shadow->addLayout(ShadowColorRow, 0, 0, 1, 2);
    // The radius softens the shadow in the blur's place.
    ShadowRadiusLabel = AddLabelled(Shadow, {"ShadowRadiusLabel", "Radius:", ShadowRadiusSpinEdit}, 0, 2);
    ShadowBlurLabel = AddLabelled(Shadow, {"ShadowBlurLabel", "Blur:", ShadowBlurSpinEdit}, 1, 0);
    AddLabelled(Shadow, {"OffsetXLabel", "Offset X:", OffsetXSpinEdit}, 1, 2);
    AddLabelled(Shadow, {"ShadowAlphaLabel", "Alpha:", ShadowAlphaSpinEdit}, 2, 0);
    AddLabelled(Shadow, {"OffsetYLabel", "Offset Y:", OffsetYSpinEdit}, 2, 2);
    Shadow->setColumnMinimumWidth(0, 39);
    Shadow->setRowStretch(3, 1);
    ShadowGroupBox->setFixedWidth(236);
    KeepSwitch(ShadowCheckBox, ShadowGroupBox);

    auto* Color = new QHBoxLayout(ColorGroupBox);
    SetMargins(ColorGroupBox, Color, 14, 21, 9, 8);
    Color->setSpacing(8);
    Color->addLayout(Colors);
    Color->addSpacing(9);
    Color->addWidget(GradualGroupBox);
    Color->addWidget(ShadowGroupBox);
    Color->addStretch(1);

    // The layer styles: in each group rows of labelled controls, left to
    // right.
    auto StyleRows = [](QGroupBox* Group) {
        auto* Rows = new QVBoxLayout(Group);
        SetMargins(Group, Rows, 12, 20, 10, 6);
        Rows->setSpacing(4);
        return Rows;
    };
    auto StyleRow = [](QVBoxLayout* Rows, std::initializer_list<TLabelled> Cells) {
        auto* Row = new QHBoxLayout;
        Row->setSpacing(6);
        bool First = true;
        for (const TLabelled& Cell : Cells) {
            if (!First) Row->addSpacing(6);
            First = false;
            if (Cell.Name) Row->addWidget(MakeLabel(Cell.Name, Cell.Caption, Cell.Control));
            Row->addWidget(Cell.Control);
        }
        Row->addStretch(1);
        Rows->addLayout(Row);
    };
    // Stroke: its width, colour and place; its gradient; the second stroke.
    QVBoxLayout* Stroke = StyleRows(StrokeGroupBox);
    StyleRow(Stroke, {{"StrokeLabel", "Width:", StrokeWidthSpinEdit},
                      {"StrokeColorLabel", "Color:", StrokeColorShape},
                      {nullptr, nullptr, StrokePositionComboBox}});
    StrokePositionComboBox->setFixedWidth(88);
    StyleRow(Stroke, {{nullptr, nullptr, StrokeGradientCheckBox},
                      {nullptr, nullptr, StrokeGradientComboBox},
                      {nullptr, nullptr, SettingControl("stroke-start-color")},
                      {nullptr, nullptr, SettingControl("stroke-end-color")}});
    StrokeGradientComboBox->setFixedWidth(122);
    StyleRow(Stroke, {{"Stroke2Label", "Second:", Stroke2WidthSpinEdit},
                      {"Stroke2ColorLabel", "Color:", SettingControl("stroke2-color")}});

    StyleRow(StyleRows(GlowGroupBox), {{"GlowLabel", "Radius:", GlowRadiusSpinEdit},
                                       {"GlowColorLabel", "Color:", GlowColorShape},
                                       {"GlowAlphaLabel", "Alpha:", GlowAlphaSpinEdit}});

    QVBoxLayout* Inner = StyleRows(InnerShadowGroupBox);
    StyleRow(Inner, {{"InnerShadowLabel", "Radius:", InnerShadowRadiusSpinEdit},
                     {"InnerShadowColorLabel", "Color:", SettingControl("inner-shadow-color")},
                     {"InnerShadowAlphaLabel", "Alpha:", SettingControl("inner-shadow-alpha")}});
    StyleRow(Inner, {{"InnerShadowOffsetXLabel", "Offset X:", SettingControl("inner-shadow-offset-x")},
                     {"InnerShadowOffsetYLabel", "Offset Y:", SettingControl("inner-shadow-offset-y")}});

    QVBoxLayout* Bevel = StyleRows(BevelGroupBox);
    StyleRow(Bevel, {{"BevelLabel", "Size:", BevelSizeSpinEdit},
                     {"BevelDepthLabel", "Depth:", SettingControl("bevel-depth")},
                     {nullptr, nullptr, BevelStyleComboBox}});
    BevelStyleComboBox->setFixedWidth(80);
    StyleRow(Bevel, {{"BevelLightAngleLabel", "Light:", SettingControl("bevel-light-angle")},
                     {"BevelLightAltitudeLabel", "Altitude:", SettingControl("bevel-light-altitude")}});
    StyleRow(Bevel, {{"BevelHighlightColorLabel", "Highlight:", SettingControl("bevel-highlight-color")},
                     {"BevelShadowColorLabel", "Shade:", SettingControl("bevel-shadow-color")}});

    QVBoxLayout* Extrude = StyleRows(ExtrudeGroupBox);
    StyleRow(Extrude, {{"ExtrudeLabel", "Length:", ExtrudeLengthSpinEdit},
                       {"ExtrudeAngleLabel", "Angle:", SettingControl("extrude-angle")},
                       {"ExtrudeColorLabel", "Color:", SettingControl("extrude-color")}});
    StyleRow(Extrude, {{"ExtrudeShadeLabel", "Shade:", SettingControl("extrude-shade")}});

    // The gallery: four pictures a row, as low as the column's room allows.
    // It and the text layout are pages of the tabs at the column's foot,
    // whose bar is their caption: no frame of their own.
    for (QGroupBox* Page : {PresetGroupBox, TypesetGroupBox}) {
        Page->setFlat(true);
        Page->setContentsMargins(0, 0, 0, 0);
    }
    auto* Gallery = new QGridLayout(PresetGroupBox);
    Gallery->setContentsMargins(4, 1, 4, 0);
    Gallery->setSpacing(2);
    for (QToolButton* Button : PresetButtons) Button->setFixedHeight(29);
    for (size_t I = 0; I < PresetButtons.size(); ++I) Gallery->addWidget(PresetButtons[I], int(I / 4), int(I % 4));

    // Text layout: the lines' wrap and spacing, the arc and the emoji's
    // style, the letters' features, and a variable font's axes with a slider
    // for each axis of the face; rows a little lower than the groups', so
    // that the page takes no more room than the gallery.
    QVBoxLayout* Typeset = StyleRows(TypesetGroupBox);
    Typeset->setContentsMargins(8, 1, 8, 0);
    Typeset->setSpacing(1);
    StyleRow(Typeset,
             {{"WrapLabel", "Wrap:", WrapSpinEdit}, {"LineSpacingLabel", "Line Spacing %:", LineSpacingSpinEdit}});
    StyleRow(Typeset, {{"ArcLabel", "Arc:", ArcSpinEdit}, {"EmojiLabel", "Emoji:", EmojiComboBox}});
    auto* Words = new QHBoxLayout;
    Words->setSpacing(6);
    Words->addWidget(MakeLabel("FeaturesLabel", "Features:", FeaturesEdit));
    Words->addWidget(FeaturesEdit, 1);
    Typeset->addLayout(Words);
    FAxisRow = new QHBoxLayout;
    FAxisRow->setSpacing(6);
    FAxisRow->addWidget(MakeLabel("VariationsLabel", "Axes:", VariationsEdit));
    FAxisRow->addWidget(VariationsEdit);
    FAxisRow->addStretch(1);
    Typeset->addLayout(FAxisRow);
    WrapSpinEdit->setFixedWidth(58);
    EmojiComboBox->setFixedWidth(100);
    VariationsEdit->setMinimumWidth(64);
    VariationsEdit->setMaximumWidth(96);
    for (QWidget* Control : TypesetGroupBox->findChildren<QWidget*>())
        if (!qobject_cast<QLabel*>(Control) && Control->parentWidget() == TypesetGroupBox) Control->setFixedHeight(22);

    // The gallery and the text layout: the column's foot, a tab each; the
    // pages' own frames are none, the tab widget's is theirs.
    EffectTabs->addTab(PresetGroupBox, QStringLiteral("Presets"));
    EffectTabs->addTab(TypesetGroupBox, QStringLiteral("Text Layout"));
    EffectTabs->setAccessibleName(QStringLiteral("Presets and Text Layout"));
    EffectTabs->setDocumentMode(true);
    // Two tabs never need the bar's scroll buttons, which Tab would visit.
    EffectTabs->tabBar()->setUsesScrollButtons(false);
    for (QToolButton* Scroll : EffectTabs->tabBar()->findChildren<QToolButton*>()) Scroll->setFocusPolicy(Qt::NoFocus);

    // The preview, with the warning line beside its caption.
    auto* Preview = new QVBoxLayout(PreviewGroupBox);
    SetMargins(PreviewGroupBox, Preview, 14, 20, 14, 10);
    Preview->addWidget(MainPanel);
    MainPanel->setMinimumSize(DefaultPreviewWidth + 2, DefaultPreviewHeight + 2);
    Keeper->Keep(TextWarningLabel, PreviewGroupBox, [this] {
        const QRect Caption = CaptionRect(PreviewGroupBox);
        const int Left = std::max(60, Caption.right() + 12);
        return QRect(Left, Caption.center().y() - 9, PreviewGroupBox->width() - 14 - Left, 18);
    });

    auto* Buttons = new QHBoxLayout;
    Buttons->setSpacing(10);
    Buttons->addWidget(LoadButton);
    Buttons->addWidget(SaveButton);
    Buttons->addWidget(RecentButton);
    Buttons->addStretch(1);
    Buttons->addWidget(SaveasButton);
    Buttons->addSpacing(3);
    Buttons->addWidget(CloseButton);

    // Two columns: the classic groups over the preview and the buttons, whose
    // column takes a wider window's width; the layer styles on the right at
    // their own width. The groups keep their heights; the preview takes the
    // rest.
    for (QGroupBox* Group : {TextGroupBox, FontGroupBox, ColorGroupBox})
        Group->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* Classic = new QVBoxLayout;
    Classic->setSpacing(kGroupGap);
    Classic->addWidget(TextGroupBox);
    Classic->addWidget(FontGroupBox);
    Classic->addWidget(ColorGroupBox);
    Classic->addWidget(PreviewGroupBox, 1);
    Classic->addSpacing(4);
    Classic->addLayout(Buttons);
    auto* StyleColumn = new QVBoxLayout;
    StyleColumn->setSpacing(kGroupGap);
    for (QWidget* Group : StyleGroups()) {
        Group->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        Group->setFixedWidth(kStyleColumnWidth);
        StyleColumn->addWidget(Group);
    }
    StyleColumn->addStretch(1);
    auto* Form = new QHBoxLayout(this);
    Form->setContentsMargins(kFormMargin, 8, kFormMargin, 8);
    Form->setSpacing(kColumnGap);
    Form->addLayout(Classic, 1);
    Form->addLayout(StyleColumn);
    // The window can be made smaller from code than its layout wants (the
    // window system keeps a user to MinimumFormSize).
    Form->setSizeConstraint(QLayout::SetNoConstraint);
    for (QCheckBox* Switch : {TextureCheckBox, GradualCheckBox, ShadowCheckBox}) Switch->raise();
    SetTabOrder();
    resize(MinimumFormSize());
}

void TMainForm::SetTabOrder() {
    // The classic groups, the layer styles' column and its gallery, then the
    // buttons.
    const QList<QWidget*> Order = {
        TextEdit,
        LetterSpacingSpinEdit,
        FontCombox,
        FontButton,
        BoldCheckBox,
        ItalicCheckBox,
        StrikeOutCheckBox,
        UnderlineCheckBox,
        VertMirrorCheckBox,
        HorzMirrorCheckBox,
        OutlineCheckBox,
        SizeSpinEdit,
        AngleSpinEdit,
        BlurSpinEdit,
        NoiseSpinEdit,
        AlphaSpinEdit,
        SpraySpinEdit,
        findChild<QWidget*>(QStringLiteral("SizePxSpinEdit")),
        FitCheckBox,
        MinSizeSpinEdit,
        TextureCheckBox,
        TextureComboBox,
        TransparentCheckBox,
        GradualComboBox,
        GradualCheckBox,
        ShadowRadiusSpinEdit,
        ShadowBlurSpinEdit,
        ShadowAlphaSpinEdit,
        OffsetXSpinEdit,
        OffsetYSpinEdit,
        ShadowCheckBox,
        StrokeWidthSpinEdit,
        StrokePositionComboBox,
        StrokeGradientCheckBox,
        StrokeGradientComboBox,
        Stroke2WidthSpinEdit,
        GlowRadiusSpinEdit,
        GlowAlphaSpinEdit,
        InnerShadowRadiusSpinEdit,
        SettingControl("inner-shadow-alpha"),
        SettingControl("inner-shadow-offset-x"),
        SettingControl("inner-shadow-offset-y"),
        BevelSizeSpinEdit,
        SettingControl("bevel-depth"),
        BevelStyleComboBox,
        SettingControl("bevel-light-angle"),
        SettingControl("bevel-light-altitude"),
        ExtrudeLengthSpinEdit,
        SettingControl("extrude-angle"),
        SettingControl("extrude-shade"),
        EffectTabs,
    };
    QList<QWidget*> All = Order;
    for (QToolButton* Button : PresetButtons) All.push_back(Button);
    for (QWidget* Control : std::initializer_list<QWidget*>{WrapSpinEdit, LineSpacingSpinEdit, ArcSpinEdit,
                                                            EmojiComboBox, FeaturesEdit, VariationsEdit})
        All.push_back(Control);
    for (QWidget* Button : {static_cast<QWidget*>(LoadButton), static_cast<QWidget*>(SaveButton),
                            static_cast<QWidget*>(SaveasButton), static_cast<QWidget*>(CloseButton)})
        All.push_back(Button);
    for (qsizetype I = 1; I < All.size(); ++I) QWidget::setTabOrder(All[I - 1], All[I]);
}

QSize TMainForm::MinimumFormSize() const { return layout()->minimumSize(); }

std::vector<QWidget*> TMainForm::StyleGroups() const {
    return {StrokeGroupBox, GlowGroupBox, InnerShadowGroupBox, BevelGroupBox, ExtrudeGroupBox, EffectTabs};
}

void TMainForm::FitPreviewToScreen(const QRect& Room, int FrameHeight) {
    // Before the window is shown, the layouts hear of the change only when
    // told.
    auto SetPreviewHeight = [this](int Height) {
        MainPanel->setMinimumHeight(Height + 2);
        PreviewGroupBox->layout()->invalidate();
        PreviewGroupBox->updateGeometry();
        // The columns keep sizes of their own.
        for (int I = 0; I < layout()->count(); ++I)
            if (QLayout* Column = layout()->itemAt(I)->layout()) Column->invalidate();
        layout()->invalidate();
    };
    SetPreviewHeight(DefaultPreviewHeight);
    const int Over = layout()->minimumSize().height() + FrameHeight - Room.height();
    if (Over > 0) SetPreviewHeight(std::max(kMinPreviewHeight, DefaultPreviewHeight - Over));
}

void TMainForm::UpdateAxisSliders() {
    if (!FAxisRow) return;
    const TLogFont& Font = FArtLabel->Font().LogFont();
    if (!FAxesFont || !(*FAxesFont == Font)) {
        // Another face: its own sliders.
        // Out of the row at once; deleted later, as a slider's own signal may
        // have led here.
        for (const TAxisSlider& A : FAxisSliders)
            for (QWidget* W : {static_cast<QWidget*>(A.Label), static_cast<QWidget*>(A.Slider)}) {
                FAxisRow->removeWidget(W);
                W->hide();
                W->deleteLater();
            }
        FAxisSliders.clear();
        FAxesFont = Font;
        std::vector<TFontAxis> Axes;
        try {
            Axes = FontAxes(Font);
        } catch (const std::exception&) {
        }
        for (const TFontAxis& Axis : Axes) {
            auto* Slider = Named(new QSlider(Qt::Horizontal, TypesetGroupBox), ("AxisSlider_" + Axis.Tag).c_str());
            Slider->setRange(int(std::floor(Axis.Min)), int(std::ceil(Axis.Max)));
            // The row is the column's width: one axis by its name, more by
            // their tags, the sliders sharing what is left.
            Slider->setFixedHeight(22);
            Slider->setMinimumWidth(28);
            Slider->setMaximumWidth(60);
            Slider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            Slider->setAccessibleName(ToQString(Axis.Name));
            Slider->setToolTip(ToQString(Axis.Name + " (" + Axis.Tag + ")"));
            const std::string Caption = (Axes.size() == 1 ? Axis.Name : Axis.Tag) + ":";
            QLabel* Label = MakeLabel(("AxisLabel_" + Axis.Tag).c_str(), Caption.c_str(), Slider);
            FAxisRow->insertWidget(FAxisRow->count() - 1, Label);
            FAxisRow->insertWidget(FAxisRow->count() - 1, Slider);
            connect(Slider, &QSlider::valueChanged, this,
                    [this, Tag = Axis.Tag](int Value) { Guarded([&] { AxisSliderMoved(Tag, Value); }); });
            FAxisSliders.push_back({Axis.Tag, Slider, Label});
        }
    }
    // Each slider where the field puts its axis, else where the face stands.
    const std::string Field = FromQString(VariationsEdit->text());
    std::vector<TFontAxis> Axes;
    try {
        Axes = FontAxes(Font);
    } catch (const std::exception&) {
    }
    for (const TAxisSlider& A : FAxisSliders) {
        double Value = 0;
        for (const TFontAxis& Axis : Axes)
            if (Axis.Tag == A.Tag) Value = Axis.Value;
        for (const std::string& Item : SplitAxisList(Field))
            if (Item.rfind(A.Tag + "=", 0) == 0) Value = std::strtod(Item.c_str() + A.Tag.size() + 1, nullptr);
        const QSignalBlocker Quiet(A.Slider);
        A.Slider->setValue(int(std::lround(Value)));
    }
}

void TMainForm::AxisSliderMoved(const std::string& Tag, int Value) {
    // The field's other axes stay; this one takes the slider's value.
    std::string Field;
    bool Set = false;
    for (const std::string& Item : SplitAxisList(FromQString(VariationsEdit->text()))) {
        std::string Kept = Item;
        if (Item.rfind(Tag + "=", 0) == 0) Kept = Tag + "=" + std::to_string(Value), Set = true;
        Field += (Field.empty() ? "" : ",") + Kept;
    }
    if (!Set) Field += (Field.empty() ? "" : ",") + Tag + "=" + std::to_string(Value);
    VariationsEdit->setText(ToQString(Field));
}

}  // namespace kalvero
