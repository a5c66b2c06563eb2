#include "editor/FormControls.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>
#include <limits>

#include "editor/QtBridge.h"
#include "platform/Graphics.h"

namespace kalvero {

// ---------------------------------------------------------------------------
// TSpinEdit

TSpinEdit::TSpinEdit(QWidget* Parent, int Min, int Max, int MaxLength) : QSpinBox(Parent), FMaxLength(MaxLength) {
    setRange(Min, Max);
    setValue(Min);
    // Typing out of range is held back until the box loses the focus; then the
    // text is replaced by the value it reads as (Normalize), not by Qt's rule.
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(true);
    // Typing reaches the editor's textChanged, also for a text that is not a
    // number yet; steps and code reach only QSpinBox's (the editor's signals
    // are blocked then), and QSpinBox's fires only when its own value changes:
    // a text that reads as another number than Qt's value ("" reads as the
    // minimum) is rewritten silently. So every setValue also checks the text
    // afterwards. All lead here, and a text is reported once.
    FLastText = lineEdit()->text();
    connect(lineEdit(), &QLineEdit::textChanged, this, &TSpinEdit::TextMayHaveChanged);
    connect(this, &QSpinBox::textChanged, this, &TSpinEdit::TextMayHaveChanged);
}

void TSpinEdit::TextMayHaveChanged() {
    const QString Text = lineEdit()->text();
    if (Text == FLastText) return;
    FLastText = Text;
    emit Changed();
}

int TSpinEdit::Value() const {
    bool Ok = false;
    const qlonglong V = lineEdit()->text().toLongLong(&Ok, 10);
    if (!Ok) return minimum();
    if (V < minimum()) return minimum();
    if (V > maximum()) return maximum();
    return int(V);
}

QValidator::State TSpinEdit::validate(QString& Input, int& Pos) const {
    // The character limit holds back typing only: the text of a value that the
    // arrows or code put there ("-360" in a 3-character box) stays valid.
    if (Input.size() > FMaxLength && Input != textFromValue(value())) return QValidator::Invalid;
    return QSpinBox::validate(Input, Pos);
}

void TSpinEdit::stepBy(int Steps) {
    // From the value the text reads as, not from the last number Qt accepted.
    setValue(int(std::clamp<long long>(static_cast<long long>(Value()) + static_cast<long long>(Steps) * singleStep(),
                                       minimum(), maximum())));
    TextMayHaveChanged();
    selectAll();
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const {
    const int V = Value();
    StepEnabled Enabled = StepNone;
    if (V < maximum()) Enabled |= StepUpEnabled;
    if (V > minimum()) Enabled |= StepDownEnabled;
    return Enabled;
}

void TSpinEdit::Normalize() {
    const int V = Value();
    if (lineEdit()->text() == textFromValue(V)) return;
    setValue(V);
    TextMayHaveChanged();
}

void TSpinEdit::focusOutEvent(QFocusEvent* Event) {
    Normalize();
    QSpinBox::focusOutEvent(Event);
}

void TSpinEdit::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) Normalize();
    QSpinBox::keyPressEvent(Event);
}

// ---------------------------------------------------------------------------
// TColorShape

TColorShape::TColorShape(QWidget* Parent) : QWidget(Parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void TColorShape::SetFill(TColor Value) {
    if (FFill == Value) return;
    FFill = Value;
    update();
}

void TColorShape::paintEvent(QPaintEvent*) {
    QPainter P(this);
    P.setPen(QPen(Qt::black, 1));
    P.setBrush(ToQColor(FFill));
    P.drawRect(QRect(0, 0, width() - 1, height() - 1));
}

void TColorShape::mousePressEvent(QMouseEvent* Event) {
    Event->accept();
    emit MouseDown(Event->button());
}

// ---------------------------------------------------------------------------
// TPictureBox

TPictureBox::TPictureBox(QWidget* Parent) : QWidget(Parent) {
    FPicture.OnChange = [this](TPicture*) { update(); };
}

void TPictureBox::SetHint(const QString& Value) {
    FHint = Value;
    UpdateToolTip();
}

void TPictureBox::SetShowHint(bool Value) {
    FShowHint = Value;
    UpdateToolTip();
}

void TPictureBox::UpdateToolTip() { setToolTip(FShowHint ? FHint : QString()); }

void TPictureBox::paintEvent(QPaintEvent*) {
    if (FPicture.Empty() || width() <= 0 || height() <= 0) return;
    // Stretched to the whole box, proportions not kept, over the panel's white.
    TBitmap Bitmap(width(), height());
    Bitmap.Canvas().Brush.Color = clWhite;
    Bitmap.Canvas().FillRect(Rect(0, 0, width(), height()));
    Bitmap.Canvas().StretchDraw(Rect(0, 0, width(), height()), FPicture.Graphic());
    QPainter(this).drawImage(0, 0, ToQImage(Bitmap));
}

void TPictureBox::mouseReleaseEvent(QMouseEvent* Event) {
    Event->accept();
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint())) emit Clicked();
}

void TClickPanel::mouseReleaseEvent(QMouseEvent* Event) {
    Event->accept();
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint())) emit Clicked();
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* Event) {
    Event->accept();
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint())) emit Clicked();
}

// ---------------------------------------------------------------------------
// TFontComboBox

class TFontComboBox::TDelegate : public QStyledItemDelegate {
public:
    explicit TDelegate(TFontComboBox* Owner) : QStyledItemDelegate(Owner), FOwner(Owner) {}

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        if (!FOwner->OnDrawItem) return QStyledItemDelegate::paint(Painter, Option, Index);
        const bool Selected = Option.state & QStyle::State_Selected;
        Painter->save();
        Painter->setBrush(Option.palette.brush(Selected ? QPalette::Highlight : QPalette::Base));
        Painter->setPen(Option.palette.color(Selected ? QPalette::HighlightedText : QPalette::Text));
        Painter->setFont(FOwner->font());
        FOwner->OnDrawItem(FOwner, *Painter, Index.row(), Option.rect);
        Painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        return QSize(QStyledItemDelegate::sizeHint(Option, Index).width(), FOwner->ItemHeight());
    }

private:
    TFontComboBox* FOwner;
};

TFontComboBox::TFontComboBox(QWidget* Parent, int ItemHeight) : QComboBox(Parent), FItemHeight(ItemHeight) {
    setItemDelegate(new TDelegate(this));
}

void TFontComboBox::paintEvent(QPaintEvent* Event) {
    if (!OnDrawItem) return QComboBox::paintEvent(Event);
    QStylePainter Painter(this);
    QStyleOptionComboBox Option;
    initStyleOption(&Option);
    Option.currentText.clear();
    Option.currentIcon = QIcon();
    Painter.drawComplexControl(QStyle::CC_ComboBox, Option);
    if (currentIndex() < 0) return;
    const QRect Field = style()->subControlRect(QStyle::CC_ComboBox, &Option, QStyle::SC_ComboBoxEditField, this);
    const bool Selected = hasFocus();
    Painter.save();
    Painter.setClipRect(Field);
    Painter.setBrush(palette().brush(Selected ? QPalette::Highlight : QPalette::Base));
    Painter.setPen(palette().color(Selected ? QPalette::HighlightedText : QPalette::Text));
    Painter.setFont(font());
    // The entry's own box, centred in the field.
    const QRect Item(Field.left(), Field.top() + (Field.height() - FItemHeight) / 2, Field.width(), FItemHeight);
    OnDrawItem(this, Painter, currentIndex(), Item);
    Painter.restore();
}

}  // namespace kalvero
