// The window's control of each row of the settings table (SettingsTable.h):
// made from its row for the plain kinds, and read into the setting's value or
// set from one for every kind, by the row's control kind.
//
// The plain kinds (a check box, a group's switch, a spin box, a swatch, a
// list) come from the row alone: its object name and accessible name (a check
// box's caption too), its tooltip, a spin box's limits, a list's entries. The
// text box, the font list and the picture box are made by the window, which
// gives them more than a row says; they are read and set here all the same.
// A swatch's colour memory (its Tag) is the row's Memory, where it has one.
// A colour's alpha has no control of its own: its swatch holds it beside the
// colour, so the control of an alpha row is its colour's swatch.
//
// Values are those of the row's field in TArtSettings: the text as LF lines,
// the font list's entry (empty for none), a list's index (-1 for none), a
// swatch's fill, the picture box's hint (the picture's path).
#pragma once

#include <QWidget>

#include "core/SettingsTable.h"

namespace kalvero {

// Whether a row's control is made from the row (MakeSettingControl).
bool MadeFromRow(TControlKind Kind);

// Whether Group (an object name) is switched by a row's check box on its frame.
bool SwitchedGroup(const char* Group);

// Gives Control the row's object name, accessible name and tooltip (where the
// row has one).
void NameSettingControl(const TSettingRow& Row, QWidget& Control);

// The row's control of a plain kind, a child of Parent (the row's group; for
// a group's switch, the group's parent, over whose frame it stands).
QWidget* MakeSettingControl(const TSettingRow& Row, QWidget* Parent);

// The characters a user may type into the spin box of a number's row: the
// digits of its widest limit. A layer effect's box takes the sign too
// ("-1000"); those of the sections documents have had from the start hold
// back typing at the digits ("-36" of -360), values set from code excepted.
int TypingLength(const TSettingRow& Row);

// The setting's value as Control shows it.
TSettingValue ReadSettingControl(const TSettingRow& Row, const QWidget& Control);

// Sets Control to Value as code sets a control: a check box, a spin box and
// the text box report the change as a user's would (toggled, Changed,
// textChanged); a list and a swatch report nothing.
void SetSettingControl(const TSettingRow& Row, QWidget& Control, const TSettingValue& Value);

// A swatch's colour memory, for a row with Memory.
TColor SwatchMemory(const QWidget& Control);
void SetSwatchMemory(QWidget& Control, TColor Memory);

}  // namespace kalvero
