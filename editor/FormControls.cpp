#include "editor/FormControls.h"

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStylePainter>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <limits>

#include "editor/QtBridge.h"
#include "platform/raster/Graphics.h"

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

void TColorShape::SetAlpha(int32_t Value) {
    if (FAlpha == Value) return;
    FAlpha = Value;
    update();
}

void TColorShape::paintEvent(QPaintEvent*) {
    // A black frame one pixel wide inside the edge: two fills, which stay
    // whole on all four sides at any scale (a pen's line straddles the edge).
    QPainter P(this);
    P.fillRect(rect(), Qt::black);
    const QRect Inside = rect().adjusted(1, 1, -1, -1);
    if (FAlpha < 255) {
        // A colour that is not opaque over a chequer of light and dark grey.
        constexpr int Square = 5;
        for (int Y = Inside.top(); Y <= Inside.bottom(); Y += Square)
            for (int X = Inside.left(); X <= Inside.right(); X += Square)
                P.fillRect(QRect(X, Y, Square, Square).intersected(Inside),
                           ((X - Inside.left()) / Square + (Y - Inside.top()) / Square) % 2 ? QColor(0x99, 0x99, 0x99)
                                                                                            : QColor(0xEE, 0xEE, 0xEE));
    }
    QColor Color = ToQColor(FFill);
    Color.setAlpha(FAlpha);
    P.fillRect(Inside, Color);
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
    // Stretched to the whole box, proportions not kept, over the panel's white,
    // in the screen's pixels.
    const qreal Ratio = devicePixelRatioF();
    const int W = std::max(1, qRound(width() * Ratio)), H = std::max(1, qRound(height() * Ratio));
    TBitmap Bitmap(W, H);
    Bitmap.Canvas().Brush.Color = clWhite;
    Bitmap.Canvas().FillRect(Rect(0, 0, W, H));
    Bitmap.Canvas().StretchDraw(Rect(0, 0, W, H), FPicture.Graphic());
    QImage Image = ToQImage(Bitmap);
    Image.setDevicePixelRatio(Ratio);
    QPainter(this).drawImage(QPointF(0, 0), Image);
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

    bool helpEvent(QHelpEvent* Event, QAbstractItemView* View, const QStyleOptionViewItem& Option,
                   const QModelIndex& Index) override {
        if (Event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(Event, View, Option, Index);
        if (FOwner->CutShort(Index.row(), Option.rect.width()))
            QToolTip::showText(Event->globalPos(), Index.data().toString(), View, Option.rect);
        else
            QToolTip::hideText();
        return true;
    }

private:
    TFontComboBox* FOwner;
};

TFontComboBox::TFontComboBox(QWidget* Parent, int ItemHeight) : QComboBox(Parent), FItemHeight(ItemHeight) {
    setItemDelegate(new TDelegate(this));
}

QRect TFontComboBox::FieldRect() const {
    QStyleOptionComboBox Option;
    initStyleOption(&Option);
    return style()->subControlRect(QStyle::CC_ComboBox, &Option, QStyle::SC_ComboBoxEditField, this);
}

bool TFontComboBox::CutShort(int Index, int Width) {
    return OnMeasureItem && Index >= 0 && Index < count() && OnMeasureItem(this, Index) > Width;
}

QString TFontComboBox::ShownToolTip() {
    return CutShort(currentIndex(), FieldRect().width()) ? currentText() : QString();
}

bool TFontComboBox::event(QEvent* Event) {
    if (Event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (const QString Tip = ShownToolTip(); !Tip.isEmpty()) {
            QToolTip::showText(static_cast<QHelpEvent*>(Event)->globalPos(), Tip, this);
        } else {
            QToolTip::hideText();
            Event->ignore();
        }
        return true;
    }
    return QComboBox::event(Event);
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
    const QRect Field = FieldRect();
    Painter.save();
    Painter.setClipRect(Field);
    Painter.setBrush(Qt::NoBrush);
    Painter.setPen(palette().color(QPalette::ButtonText));
    Painter.setFont(font());
    // Where the style puts the other lists' text: the field less a pixel each
    // side, centred (the callback starts its text 2 pixels in).
    OnDrawItem(this, Painter, currentIndex(), Field.adjusted(-1, 0, -1, 0));
    Painter.restore();
}

QString TFontComboBox::ElidedName(const QFontMetrics& Metrics, const QString& Name, int Width) {
    if (Metrics.horizontalAdvance(Name) <= Width) return Name;
    const QString Ellipsis = Metrics.inFont(QChar(0x2026)) ? QString(QChar(0x2026)) : QStringLiteral("...");
    const QStringList Words = Name.split(u' ', Qt::SkipEmptyParts);
    // The most words that fit, the first one always and the last one always;
    // of as many, those that keep more of the start.
    for (qsizetype Kept = Words.size() - 1; Kept >= 2; --Kept)
        for (qsizetype Head = Kept - 1; Head >= 1; --Head) {
            const QString Shown = QStringList(Words.mid(0, Head)).join(u' ') + u' ' + Ellipsis + u' ' +
                                  QStringList(Words.mid(Words.size() - (Kept - Head))).join(u' ');
            if (Metrics.horizontalAdvance(Shown) <= Width) return Shown;
        }
    return Metrics.elidedText(Name, Qt::ElideRight, Width);
}

void TFontComboBox::showPopup() {
    // As wide as the longest entry in the list's font, with room for the
    // scroll bar when there is one, within the screen; whatever is wider in
    // its own face is cut short and has its tooltip.
    QAbstractItemView* View = view();
    int Width = std::max(0, View->sizeHintForColumn(0)) + 2 * View->frameWidth();
    if (count() > maxVisibleItems() && View->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        Width += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, View);
    if (const QScreen* Screen = screen()) Width = std::min(Width, Screen->availableGeometry().width());
    View->setMinimumWidth(Width);
    QComboBox::showPopup();
}

// ---------------------------------------------------------------------------
// TListComboBox

QString TListComboBox::ShownText() const {
    QStyleOptionComboBox Option;
    initStyleOption(&Option);
    // The style draws the text in the edit field less a pixel each side.
    const QRect Field = style()->subControlRect(QStyle::CC_ComboBox, &Option, QStyle::SC_ComboBoxEditField, this);
    return fontMetrics().elidedText(currentText(), Qt::ElideMiddle, std::max(0, Field.width() - 2));
}

bool TListComboBox::event(QEvent* Event) {
    if (Event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const QString Shown = ShownText();
        if (Shown != currentText()) {
            QToolTip::showText(static_cast<QHelpEvent*>(Event)->globalPos(), currentText(), this);
        } else {
            QToolTip::hideText();
            Event->ignore();
        }
        return true;
    }
    return QComboBox::event(Event);
}

void TListComboBox::paintEvent(QPaintEvent*) {
    // QComboBox's own painting, with the text elided.
    QStylePainter Painter(this);
    Painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox Option;
    initStyleOption(&Option);
    Option.currentText = ShownText();
    Painter.drawComplexControl(QStyle::CC_ComboBox, Option);
    Painter.drawControl(QStyle::CE_ComboBoxLabel, Option);
}

void TListComboBox::showPopup() {
    // At least as wide as the longest entry, whichever way the style opens it.
    view()->setMinimumWidth(std::max(0, view()->sizeHintForColumn(0)) + 2 * view()->frameWidth());
    QComboBox::showPopup();
}

// ---------------------------------------------------------------------------
// TTextLineEdit
//
// A line edit rather than a box of several lines: it keeps the window's look,
// keys and size for the usual one-line text, and its text() holds the real
// breaks, so copy, undo and the window's reading of it need no translation.

namespace {

bool IsBreak(QChar C) {
    const char16_t U = C.unicode();
    return U == u'\n' || U == u'\r' || U == 0x0085 || U == 0x2028 || U == 0x2029;
}

// CR LF and lone CR as LF, as the settings hold them.
QString WithLfBreaks(QString Text) {
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Text.replace(u'\r', u'\n');
    return Text;
}

}  // namespace

TTextLineEdit::TTextLineEdit(QWidget* Parent) : QLineEdit(Parent) {
    setToolTip(QStringLiteral("Shift+Enter starts a new line"));
}

void TTextLineEdit::keyPressEvent(QKeyEvent* Event) {
    const bool Enter = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers Modifiers = Event->modifiers() & ~Qt::KeypadModifier;
    if (Enter && (Modifiers == Qt::ShiftModifier || Modifiers == Qt::ControlModifier) && !isReadOnly()) {
        insert(QStringLiteral("\n"));
        Event->accept();
        return;
    }
    if (Event->matches(QKeySequence::Paste) && !isReadOnly()) {
        Paste();
        Event->accept();
        return;
    }
    QLineEdit::keyPressEvent(Event);
}

void TTextLineEdit::Paste() {
    const QString Clip = QGuiApplication::clipboard()->text();
    // QLineEdit's own paste is an undo step of its own; only a text that has
    // to change goes in through insert, which joins the typing before it.
    if (!Clip.contains(u'\r')) return paste();
    insert(WithLfBreaks(Clip));
}

void TTextLineEdit::contextMenuEvent(QContextMenuEvent* Event) {
    QMenu* Menu = createStandardContextMenu();
    if (!Menu) return;
    // The menu's paste entry, by the name newer Qt versions give it or by its
    // caption (without the shortcut after the tab), looked up as Qt does.
    for (QAction* Action : Menu->actions()) {
        // The window's undo and redo in place of the line edit's own.
        const QString Caption = Action->text().section(u'\t', 0, 0);
        QAction* Own = Action->objectName() == QLatin1String("edit-undo") || Caption == QLineEdit::tr("&Undo") ? FUndo
                       : Action->objectName() == QLatin1String("edit-redo") || Caption == QLineEdit::tr("&Redo")
                           ? FRedo
                           : nullptr;
        if (Own) {
            Menu->insertAction(Action, Own);
            Menu->removeAction(Action);
            continue;
        }
        if (Action->objectName() != QLatin1String("edit-paste") &&
            Action->text().section(u'\t', 0, 0) != QLineEdit::tr("&Paste"))
            continue;
        disconnect(Action, &QAction::triggered, nullptr, nullptr);
        connect(Action, &QAction::triggered, this, [this] { Paste(); });
    }
    Menu->setAttribute(Qt::WA_DeleteOnClose);
    Menu->popup(Event->globalPos());
}

std::vector<QRect> TTextLineEdit::BreakMarks() const {
    const QString Text = text();
    std::vector<QRect> Marks;
    if (std::none_of(Text.begin(), Text.end(), IsBreak)) return Marks;
    // The line QLineEdit lays out: control characters and the two separators
    // are blanks there (a tab stays a tab).
    QString Shown = Text;
    for (QChar& C : Shown)
        if ((C.unicode() < 0x20 && C != u'\t') || C == QChar::LineSeparator || C == QChar::ParagraphSeparator ||
            C == QChar::ObjectReplacementCharacter)
            C = u' ';
    QTextLayout Layout(Shown, font());
    QTextOption Option;
    Option.setTextDirection(FTextDirection);
    Option.setFlags(QTextOption::IncludeTrailingSpaces);
    Layout.setTextOption(Option);
    Layout.beginLayout();
    const QTextLine Line = Layout.createLine();
    Layout.endLayout();
    // The cursor rectangle starts 5 px left of the cursor's x and spans the
    // line's height: it places the layout in the widget, scrolling included.
    const QRect Cursor = cursorRect();
    const qreal Origin = Cursor.x() + 5 - Line.cursorToX(cursorPosition());
    for (qsizetype I = 0; I < Text.size(); ++I) {
        if (!IsBreak(Text[I])) continue;
        const bool CrLf = Text[I] == u'\r' && I + 1 < Text.size() && Text[I + 1] == u'\n';
        // The blank's own edges: where the character after it starts may lie
        // elsewhere, at the far end of a run of the other direction.
        int First = int(I), Last = int(I + (CrLf ? 1 : 0));
        const qreal A = Line.cursorToX(&First, QTextLine::Leading), B = Line.cursorToX(&Last, QTextLine::Trailing);
        const int Middle = qRound(Origin + (A + B) / 2);
        Marks.emplace_back(Middle - 1, Cursor.y() + 1, 2, std::max(1, Cursor.height() - 3));
        if (CrLf) ++I;
    }
    return Marks;
}

void TTextLineEdit::changeEvent(QEvent* Event) {
    // QLineEdit takes the widget's direction for its text from this event on.
    if (Event->type() == QEvent::LayoutDirectionChange) FTextDirection = layoutDirection();
    QLineEdit::changeEvent(Event);
}

void TTextLineEdit::paintEvent(QPaintEvent* Event) {
    QLineEdit::paintEvent(Event);
    const std::vector<QRect> Marks = BreakMarks();
    if (Marks.empty()) return;
    QStyleOptionFrame Panel;
    initStyleOption(&Panel);
    QPainter Painter(this);
    Painter.setClipRect(style()->subElementRect(QStyle::SE_LineEditContents, &Panel, this) - textMargins());
    const QString Text = text();
    const int SelStart = selectionStart(), SelEnd = SelStart + selectionLength();
    size_t Mark = 0;
    for (qsizetype I = 0; I < Text.size() && Mark < Marks.size(); ++I) {
        if (!IsBreak(Text[I])) continue;
        const bool Selected = SelStart >= 0 && I >= SelStart && I < SelEnd;
        Painter.fillRect(Marks[Mark++], palette().color(Selected ? QPalette::HighlightedText : QPalette::Highlight));
        if (Text[I] == u'\r' && I + 1 < Text.size() && Text[I + 1] == u'\n') ++I;
    }
}

// ---------------------------------------------------------------------------
// TWarningLabel

namespace {

constexpr int kWarningPadding = 4;  // blank beside the icon and the text

}  // namespace

TWarningLabel::TWarningLabel(QWidget* Parent) : QWidget(Parent) { setVisible(false); }

void TWarningLabel::SetWarnings(const QStringList& Sentences) {
    FWarnings = Sentences;
    setToolTip(ShownSentences().join(u'\n'));
    setVisible(!FWarnings.isEmpty());
    update();
}

QStringList TWarningLabel::ShownSentences() const {
    QStringList Sentences;
    for (QString Sentence : FWarnings) {
        Sentence = Sentence.trimmed();
        if (Sentence.isEmpty()) continue;
        Sentence[0] = Sentence[0].toUpper();
        if (!Sentence.endsWith(u'.')) Sentence += u'.';
        Sentences << Sentence;
    }
    return Sentences;
}

int TWarningLabel::IconSize() const { return style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this); }

QString TWarningLabel::ShownText() const {
    const int Room = width() - IconSize() - 3 * kWarningPadding;
    return fontMetrics().elidedText(ShownSentences().join(u' '), Qt::ElideRight, std::max(0, Room));
}

QRect TWarningLabel::UsedRect() const {
    const int TextWidth = fontMetrics().horizontalAdvance(ShownText());
    return QRect(0, 0, std::min(width(), IconSize() + TextWidth + 3 * kWarningPadding), height());
}

bool TWarningLabel::event(QEvent* Event) {
    // The tooltip belongs to what is drawn, not to the bare frame line beside it.
    if (Event->type() == QEvent::ToolTip) {
        const auto* Help = static_cast<QHelpEvent*>(Event);
        if (!UsedRect().contains(Help->pos())) {
            QToolTip::hideText();
            Event->ignore();
            return true;
        }
    }
    return QWidget::event(Event);
}

void TWarningLabel::paintEvent(QPaintEvent*) {
    QPainter Painter(this);
    const QRect Used = UsedRect();
    Painter.fillRect(Used, palette().color(backgroundRole()));
    const int Icon = IconSize();
    const QPixmap Pixmap = style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(Icon, Icon);
    Painter.drawPixmap(kWarningPadding, (height() - Icon) / 2, Pixmap);
    Painter.setPen(palette().color(QPalette::WindowText));
    const QRect TextRect(Icon + 2 * kWarningPadding, 0, Used.width() - Icon - 2 * kWarningPadding, height());
    Painter.drawText(TextRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, ShownText());
}

}  // namespace kalvero
