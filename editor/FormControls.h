// The window's own kinds of control, where Qt's stock widgets behave
// differently from what the editor's handlers rely on:
//
//   TSpinEdit     a spin box whose value is the integer in its text (a text that
//                 is not an integer reads as the minimum), with a character
//                 limit for typing only; values set from code are brought into
//                 the limits, typed ones when the box loses the focus. Changed
//                 fires whenever the text changes, from code or from the user.
//   TColorShape   a 20 x 20 swatch: a filled rectangle whose fill is the colour
//                 value it stands for, with an integer Tag (its remembered
//                 colour). Setting the fill raises nothing; a mouse press fires
//                 MouseDown with the button (a disabled swatch gets none).
//   TPictureBox   the texture picture box: holds a TPicture and shows it
//                 stretched to the box; its hint text (the picture's path) is
//                 shown as tooltip only while ShowHint is on. Click on release.
//   TClickPanel   a panel (frame) that reports clicks.
//   TClickLabel   a text label that reports clicks (the web address).
//   TFontComboBox a drop-down list that draws every entry, and the closed
//                 list's selection, through one drawing callback; the closed
//                 list's entry in the edit field, where the style draws the
//                 other lists' text. The open list is at least as wide as its
//                 entries written in the list's font (and its scroll bar);
//                 an entry that a measuring callback says is cut short where
//                 it is drawn has its whole text as its tooltip, open or
//                 closed.
//   TListComboBox a drop-down list of words whose closed box shows an entry
//                 too long for it elided in the middle, with the whole entry
//                 as its tooltip; the open list shows every entry whole.
//   TTextLineEdit the text box: a line edit whose text may hold line breaks.
//                 Shift+Enter and Ctrl+Enter insert LF; pasted text keeps its
//                 breaks, CR LF and CR becoming LF. Each break (LF, CR, NEL,
//                 U+2028, U+2029) shows as a bar in the highlight colour in
//                 the blank that QLineEdit draws for it. A text without breaks
//                 looks and behaves exactly as in a plain QLineEdit. Given
//                 the window's undo actions, its context menu offers those in
//                 place of its own.
//   TWarningLabel one line of warnings beside a group's caption: the style's
//                 warning icon and the sentences, cut short with an ellipsis
//                 at the widget's right end; the tooltip has every sentence
//                 on a line of its own. Hidden while there are none. It paints
//                 only the part it uses; the rest shows what lies behind.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "platform/base/Color.h"
#include "platform/codecs/Picture.h"

namespace kalvero {

class TSpinEdit : public QSpinBox {
    Q_OBJECT
public:
    TSpinEdit(QWidget* Parent, int Min, int Max, int MaxLength);

    // The integer in the text, brought into the limits; the minimum for a text
    // that is not an integer (empty, a lone minus sign).
    int Value() const;
    // From code: brought into the limits; Changed fires when the text changes.
    void SetValue(int Value) {
        setValue(Value);
        TextMayHaveChanged();
    }
    int MaxLength() const { return FMaxLength; }

signals:
    void Changed();

protected:
    QValidator::State validate(QString& Input, int& Pos) const override;
    void stepBy(int Steps) override;
    StepEnabled stepEnabled() const override;
    void focusOutEvent(QFocusEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    // Puts the value that the text reads as back into the text.
    void Normalize();
    void TextMayHaveChanged();
    int FMaxLength;
    QString FLastText;
};

class TColorShape : public QWidget {
    Q_OBJECT
public:
    explicit TColorShape(QWidget* Parent);

    TColor Fill() const { return FFill; }
    void SetFill(TColor Value);
    // The fill's alpha, 255 opaque; below, the fill shows over a chequer.
    int32_t Alpha() const { return FAlpha; }
    void SetAlpha(int32_t Value);
    int32_t Tag() const { return FTag; }
    void SetTag(int32_t Value) { FTag = Value; }

signals:
    void MouseDown(Qt::MouseButton Button);

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;

private:
    TColor FFill = clWhite;
    int32_t FAlpha = 255;
    int32_t FTag = 0;
};

class TPictureBox : public QWidget {
    Q_OBJECT
public:
    explicit TPictureBox(QWidget* Parent);

    TPicture& Picture() { return FPicture; }
    const QString& Hint() const { return FHint; }
    void SetHint(const QString& Value);
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool Value);

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    void UpdateToolTip();
    TPicture FPicture;
    QString FHint;
    bool FShowHint = false;
};

class TClickPanel : public QFrame {
    Q_OBJECT
public:
    explicit TClickPanel(QWidget* Parent) : QFrame(Parent) {}

signals:
    void Clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* Event) override;
};

class TClickLabel : public QLabel {
    Q_OBJECT
public:
    TClickLabel(const QString& Text, QWidget* Parent) : QLabel(Text, Parent) {}

signals:
    void Clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* Event) override;
};

// Draws entry Index into Rect. The painter's brush is the fill colour (none for
// the closed list) and its pen the text colour for the entry's state; its font
// is the list's font. The text is to be centred vertically in Rect.
using TDrawItemEvent = std::function<void(QWidget* Control, QPainter& Canvas, int Index, const QRect& Rect)>;
// The width that entry Index takes drawn whole into a Rect of the drawing
// callback, from the Rect's left edge.
using TMeasureItemEvent = std::function<int(QWidget* Control, int Index)>;

class TFontComboBox : public QComboBox {
    Q_OBJECT
public:
    TFontComboBox(QWidget* Parent, int ItemHeight);

    TDrawItemEvent OnDrawItem;
    TMeasureItemEvent OnMeasureItem;
    int ItemHeight() const { return FItemHeight; }
    // Whether entry Index drawn into a Rect Width pixels wide is cut short.
    bool CutShort(int Index, int Width);
    // The tooltip that the closed list shows for its entry (empty: none).
    QString ShownToolTip();
    void showPopup() override;
    // Name as it fits into Width pixels: whole, or without words from its
    // middle ("DejaVu Math … Gyre"), or when even its first and last word
    // are too wide, cut short at its end.
    static QString ElidedName(const QFontMetrics& Metrics, const QString& Name, int Width);

protected:
    bool event(QEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;

private:
    class TDelegate;
    // Where the closed list's entry is drawn.
    QRect FieldRect() const;
    int FItemHeight;
};

class TListComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TListComboBox(QWidget* Parent) : QComboBox(Parent) {}

    // The closed list's text as drawn.
    QString ShownText() const;

protected:
    bool event(QEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void showPopup() override;
};

class TTextLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TTextLineEdit(QWidget* Parent);

    // Where the break marks are drawn, in widget coordinates, in text order;
    // a CR LF pair has one. Marks may lie outside the visible part.
    std::vector<QRect> BreakMarks() const;
    // The actions the context menu offers for undo and redo; nullptr for the
    // line edit's own.
    void SetUndoActions(QAction* Undo, QAction* Redo) {
        FUndo = Undo;
        FRedo = Redo;
    }

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    void Paste();
    QAction* FUndo = nullptr;
    QAction* FRedo = nullptr;
    // The direction QLineEdit lays its text out in: the text's own (its
    // first strong character's) until the widget's layout direction is set.
    Qt::LayoutDirection FTextDirection = Qt::LayoutDirectionAuto;
};

class TWarningLabel : public QWidget {
    Q_OBJECT
public:
    explicit TWarningLabel(QWidget* Parent);

    // Shows Sentences (each as the engine words it), or hides the line.
    void SetWarnings(const QStringList& Sentences);
    const QStringList& Warnings() const { return FWarnings; }
    // The line as drawn: each sentence begun with a capital and ended with a
    // full stop, cut short to the room beside the icon.
    QString ShownText() const;
    // The part of the widget the icon and the text take.
    QRect UsedRect() const;

protected:
    bool event(QEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;

private:
    QStringList ShownSentences() const;
    int IconSize() const;
    QStringList FWarnings;
};

}  // namespace kalvero
