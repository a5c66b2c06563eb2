// Where the window's controls stand: Qt layouts, the groups one under another
// (text, font, colour, layer effects, preview) above the row of buttons. The
// preview takes whatever height the window has beyond the other rows, which
// keep their sizes; a wider window widens the rows, whose controls stay left.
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
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <vector>

#include "editor/FormControls.h"
#include "editor/MainForm.h"

namespace kalvero {

namespace {

// The smallest preview label a screen too low for the window's size makes.
constexpr int kMinPreviewHeight = 40;
// The window's edges to its groups, the gaps between the groups, and the gap
// above the buttons.
constexpr int kFormMargin = 20;
constexpr int kGroupGap = 4;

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

// A label at the left of its cell, centred on its row.
void AddLabel(QGridLayout* Grid, QLabel* Label, int Row, int Column) {
    Grid->addWidget(Label, Row, Column, Qt::AlignLeft | Qt::AlignVCenter);
}

}  // namespace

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
    TextRow->addWidget(TextEdit);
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
    FontRow->addWidget(FontLabel);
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
    Values->setVerticalSpacing(6);
    const std::pair<QLabel*, TSpinEdit*> ValueBoxes[] = {{SizeLabel, SizeSpinEdit},   {AngleLabel, AngleSpinEdit},
                                                         {BlurLabel, BlurSpinEdit},   {NoiseLabel, NoiseSpinEdit},
                                                         {AlphaLabel, AlphaSpinEdit}, {SprayLabel, SpraySpinEdit}};
    for (int I = 0; I < 6; ++I) {
        AddLabel(Values, ValueBoxes[I].first, I / 2, (I % 2) * 2);
        Values->addWidget(ValueBoxes[I].second, I / 2, (I % 2) * 2 + 1);
    }
    Values->setColumnMinimumWidth(2, 44);
    Values->setRowStretch(3, 1);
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
    Texture->addWidget(ImageLabel, 0, 0, Qt::AlignRight | Qt::AlignTop);
    Texture->addWidget(ImagePanel, 0, 1);
    AddLabel(Texture, StyleLabel, 1, 0);
    Texture->itemAtPosition(1, 0)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Texture->addWidget(TextureComboBox, 1, 1);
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
    AddLabel(Colors, TextColorLabel, 0, 0);
    Colors->addWidget(TextColorShape, 0, 1);
    AddLabel(Colors, BackgroundColorLabel, 1, 0);
    Colors->addWidget(BackgroundColorShape, 1, 1);
    Colors->addWidget(TransparentCheckBox, 2, 0, 1, 2);
    Colors->setRowStretch(3, 1);

    auto* Gradual = new QGridLayout(GradualGroupBox);
    Gradual->setContentsMargins(14, 13, 10, 6);
    Gradual->setHorizontalSpacing(8);
    Gradual->setVerticalSpacing(6);
    AddLabel(Gradual, StartColorLabel, 0, 0);
    Gradual->addWidget(StartColorShape, 0, 1);
    AddLabel(Gradual, EndColorLabel, 1, 0);
    Gradual->addWidget(EndColorShape, 1, 1);
    auto* LayoutRow = new QHBoxLayout;
    LayoutRow->setSpacing(6);
    LayoutRow->addWidget(LayoutLabel);
    LayoutRow->addWidget(GradualComboBox);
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
    ShadowColorRow->addWidget(ShadowColorLabel);
    ShadowColorRow->addWidget(ShadowColorShape);
    ShadowColorRow->addStretch(1);
    Shadow->addLayout(ShadowColorRow, 0, 0, 1, 4);
    AddLabel(Shadow, ShadowBlurLabel, 1, 0);
    Shadow->addWidget(ShadowBlurSpinEdit, 1, 1);
    AddLabel(Shadow, OffsetXLabel, 1, 2);
    Shadow->addWidget(OffsetXSpinEdit, 1, 3);
    AddLabel(Shadow, ShadowAlphaLabel, 2, 0);
    Shadow->addWidget(ShadowAlphaSpinEdit, 2, 1);
    AddLabel(Shadow, OffsetYLabel, 2, 2);
    Shadow->addWidget(OffsetYSpinEdit, 2, 3);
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

    // Layer effects: stroke and glow on two rows, each with its amount, colour
    // and one more value; the shadow's radius and letter spacing on the right.
    auto* Layer = new QGridLayout(LayerGroupBox);
    SetMargins(LayerGroupBox, Layer, 14, 20, 14, 6);
    Layer->setHorizontalSpacing(8);
    Layer->setVerticalSpacing(4);
    QWidget* const LayerRows[2][8] = {
        {StrokeLabel, StrokeWidthSpinEdit, StrokeColorLabel, StrokeColorShape, StrokePositionLabel,
         StrokePositionComboBox, ShadowRadiusLabel, ShadowRadiusSpinEdit},
        {GlowLabel, GlowRadiusSpinEdit, GlowColorLabel, GlowColorShape, GlowAlphaLabel, GlowAlphaSpinEdit,
         LetterSpacingLabel, LetterSpacingSpinEdit}};
    for (int Row = 0; Row < 2; ++Row)
        for (int I = 0; I < 8; ++I) {
            QWidget* W = LayerRows[Row][I];
            const int Column = I < 6 ? I : I + 1;
            if (auto* Label = qobject_cast<QLabel*>(W))
                AddLabel(Layer, Label, Row, Column);
            else
                Layer->addWidget(W, Row, Column, Qt::AlignLeft | Qt::AlignVCenter);
        }
    Layer->setColumnMinimumWidth(0, 50);
    Layer->setColumnMinimumWidth(2, 36);
    Layer->setColumnMinimumWidth(4, 52);
    Layer->setColumnMinimumWidth(6, 10);
    Layer->setColumnStretch(9, 1);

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

    // The groups keep their heights; the preview takes the rest.
    for (QGroupBox* Group : {TextGroupBox, FontGroupBox, ColorGroupBox, LayerGroupBox})
        Group->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* Form = new QVBoxLayout(this);
    Form->setContentsMargins(kFormMargin, 8, kFormMargin, 8);
    Form->setSpacing(kGroupGap);
    Form->addWidget(TextGroupBox);
    Form->addWidget(FontGroupBox);
    Form->addWidget(ColorGroupBox);
    Form->addWidget(LayerGroupBox);
    Form->addWidget(PreviewGroupBox, 1);
    Form->addSpacing(4);
    Form->addLayout(Buttons);
    // The window can be made smaller from code than its layout wants (the
    // window system keeps a user to MinimumFormSize).
    Form->setSizeConstraint(QLayout::SetNoConstraint);
    for (QCheckBox* Switch : {TextureCheckBox, GradualCheckBox, ShadowCheckBox}) Switch->raise();
    resize(MinimumFormSize());
}

QSize TMainForm::MinimumFormSize() const { return layout()->minimumSize(); }

void TMainForm::FitPreviewToScreen(const QRect& Room, int FrameHeight) {
    // Before the window is shown, the layouts hear of the change only when
    // told.
    auto SetPreviewHeight = [this](int Height) {
        MainPanel->setMinimumHeight(Height + 2);
        PreviewGroupBox->layout()->invalidate();
        PreviewGroupBox->updateGeometry();
        layout()->invalidate();
    };
    SetPreviewHeight(DefaultPreviewHeight);
    const int Over = layout()->minimumSize().height() + FrameHeight - Room.height();
    if (Over > 0) SetPreviewHeight(std::max(kMinPreviewHeight, DefaultPreviewHeight - Over));
}

}  // namespace kalvero
