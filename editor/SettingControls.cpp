/*
 * Builds the widgets for rows of the settings table and carries values between such a widget and
 * the settings, choosing the widget's class by the row's control kind. A made control is sized and
 * filled for its kind, then named by NameSettingControl. Reading and setting are two switches that
 * mirror each other, so a value set through one can come back through the other in the same form.
 * The casts to the widget classes are unchecked: a row must be passed with its own control.
 * Nothing is kept here between calls; the state lives in the widgets.
 */
#include "editor/SettingControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <string>

#include "editor/FormControls.h"
#include "editor/QtBridge.h"

namespace kalvero {

bool MadeFromRow(TControlKind Kind) {
    switch (Kind) {
        case TControlKind::ckCheckBox:
        case TControlKind::ckGroupSwitch:
        case TControlKind::ckSpinEdit:
        case TControlKind::ckSwatch:
        case TControlKind::ckList: return true;
        case TControlKind::ckTextEdit:
        case TControlKind::ckFontList:
        case TControlKind::ckPicture:
        case TControlKind::ckSwatchAlpha: break;
    }
    // Reached by the kinds that break above; without a default label, a compiler can warn when a
    // new kind is left out of the switch.
    return false;
}

bool SwitchedGroup(const char* Group) {
    if (!Group) return false;
    // The kind is tested before Group is read, so only the rows of group switches need a Group
    // that is not null.
    for (const TSettingRow& Row : SettingRows())
        if (Row.Control == TControlKind::ckGroupSwitch && std::string_view(Row.Group) == Group) return true;
    return false;
}

// Limits of -100 and 100 give 3 in a classic section, where only the digits of the larger
// magnitude count, and 4 elsewhere, from "-100". Widening to 64 bits before abs keeps the lowest
// 32-bit value from overflowing.
int TypingLength(const TSettingRow& Row) {
    const TSpinLimits L = Row.Limits;
    if (ClassicSection(Row.Section))
        return int(std::to_string(std::max(std::abs(int64_t(L.Min)), std::abs(int64_t(L.Max)))).size());
    return int(std::max(std::to_string(L.Min).size(), std::to_string(L.Max).size()));
}

void NameSettingControl(const TSettingRow& Row, QWidget& Control) {
    Control.setObjectName(QString::fromLatin1(Row.ObjectName));
    Control.setAccessibleName(QString::fromUtf8(Row.AccessibleName));
    // A row without a tooltip leaves whatever tooltip the control already has.
    if (Row.ToolTip) Control.setToolTip(QString::fromUtf8(Row.ToolTip));
}

QWidget* MakeSettingControl(const TSettingRow& Row, QWidget* Parent) {
    // The other kinds leave Control null through the switch, and it is dereferenced at the end, so
    // callers must keep to the kinds MadeFromRow accepts.
    assert(MadeFromRow(Row.Control) && Row.ObjectName && Row.AccessibleName);
    QWidget* Control = nullptr;
    switch (Row.Control) {
        case TControlKind::ckCheckBox:
        case TControlKind::ckGroupSwitch: {
            auto* Box = new QCheckBox(QString::fromUtf8(Row.AccessibleName), Parent);
            if (Row.Control == TControlKind::ckGroupSwitch) {
                // Over the group's top edge, hiding the frame line behind its
                // text, where a caption would be.
                Box->setAutoFillBackground(true);
                // raise() lifts the box only over siblings that exist by now, so the group's frame
                // has to be made before its switch.
                Box->raise();
            }
            Control = Box;
            break;
        }
        case TControlKind::ckSpinEdit:
            Control = new TSpinEdit(Parent, Row.Limits.Min, Row.Limits.Max, TypingLength(Row));
            Control->setFixedSize(50, 26);
            break;
        case TControlKind::ckSwatch:
            Control = new TColorShape(Parent);
            Control->setFixedSize(20, 20);
            // The swatches of the switched groups keep the arrow.
            if (!SwitchedGroup(Row.Group)) Control->setCursor(Qt::PointingHandCursor);
            break;
        case TControlKind::ckList: {
            auto* List = new TListComboBox(Parent);
            List->setFixedHeight(24);
            for (size_t I = 0; I < Row.Choices->Slugs.size(); ++I)
                List->addItem(QString::fromUtf8(Row.Choices->Names[I]));
            Control = List;
            break;
        }
        case TControlKind::ckTextEdit:
        case TControlKind::ckFontList:
        case TControlKind::ckPicture:
        case TControlKind::ckSwatchAlpha: break;
    }
    NameSettingControl(Row, *Control);
    return Control;
}

TSettingValue ReadSettingControl(const TSettingRow& Row, const QWidget& Control) {
    switch (Row.Control) {
        case TControlKind::ckTextEdit:
            return NormalizeLineBreaks(FromQString(static_cast<const QLineEdit&>(Control).text()));
        case TControlKind::ckFontList: {
            const auto& List = static_cast<const QComboBox&>(Control);
            // The index decides, not the text: an editable list can show text with no entry
            // chosen, and that reads as empty.
            return List.currentIndex() >= 0 ? FromQString(List.currentText()) : std::string();
        }
        case TControlKind::ckCheckBox:
        case TControlKind::ckGroupSwitch: return static_cast<const QCheckBox&>(Control).isChecked();
        // Numbers, colours and indexes all leave as int32_t, the form SetSettingControl takes back
        // through NumberOf.
        case TControlKind::ckSpinEdit: return int32_t(static_cast<const TSpinEdit&>(Control).Value());
        case TControlKind::ckSwatch: return int32_t(static_cast<const TColorShape&>(Control).Fill());
        case TControlKind::ckList: return int32_t(static_cast<const QComboBox&>(Control).currentIndex());
        case TControlKind::ckPicture: return FromQString(static_cast<const TPictureBox&>(Control).Hint());
        case TControlKind::ckSwatchAlpha: return int32_t(static_cast<const TColorShape&>(Control).Alpha());
    }
    // Every listed kind has returned by here; only a value outside the enumeration gets this far.
    assert(false);
    return {};
}

void SetSettingControl(const TSettingRow& Row, QWidget& Control, const TSettingValue& Value) {
    switch (Row.Control) {
        case TControlKind::ckTextEdit: static_cast<QLineEdit&>(Control).setText(ToQString(TextOf(Value))); break;
        case TControlKind::ckFontList: {
            // The entry of exactly that name, as the list itself gave it.
            auto& List = static_cast<QComboBox&>(Control);
            const std::string& Name = TextOf(Value);
            // A name the list lacks makes findText return -1, which clears the choice, so the next
            // read gives an empty name. Case counts: "arial" does not find "Arial".
            List.setCurrentIndex(Name.empty() ? -1 : List.findText(ToQString(Name), Qt::MatchExactly));
            break;
        }
        case TControlKind::ckCheckBox:
        case TControlKind::ckGroupSwitch: static_cast<QCheckBox&>(Control).setChecked(FlagOf(Value)); break;
        case TControlKind::ckSpinEdit: static_cast<TSpinEdit&>(Control).SetValue(NumberOf(Value)); break;
        case TControlKind::ckSwatch: static_cast<TColorShape&>(Control).SetFill(NumberOf(Value)); break;
        case TControlKind::ckList: static_cast<QComboBox&>(Control).setCurrentIndex(NumberOf(Value)); break;
        case TControlKind::ckPicture: static_cast<TPictureBox&>(Control).SetHint(ToQString(TextOf(Value))); break;
        case TControlKind::ckSwatchAlpha: static_cast<TColorShape&>(Control).SetAlpha(NumberOf(Value)); break;
    }
}

// ReadSettingControl returns a swatch's fill alone, so the memory has to be fetched and stored
// separately through this pair. Control must be a TColorShape.
TColor SwatchMemory(const QWidget& Control) { return static_cast<const TColorShape&>(Control).Tag(); }

void SetSwatchMemory(QWidget& Control, TColor Memory) { static_cast<TColorShape&>(Control).SetTag(Memory); }

}  // namespace kalvero
