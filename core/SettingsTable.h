// The table of settings: one row for every value of TArtSettings that a user
// sets, and everything each face needs to know about it. A row holds the
// setting's name (as the command line spells it), its kind, limits and
// choices, its document section and key with the rules of reading it, its
// help line, the window's control for it, and its binding to the label.
//
// From the rows come: documents (written in row order, which is the order of
// their entries; read and loaded into the controls), the image options of
// kalvero-render and the columns of its CSV tables with their help, --no-
// forms and suggestions, the copy of the settings into a label and back, the
// fuzz targets' walk over the settings, and the window's binding of its
// controls. Defaults are TArtSettings' own; a row names a default only where
// a document's missing entry reads differently (the colours of the switched
// groups).
//
// Adding a setting: a field in TArtSettings (and TArtDocument), a row here,
// the engine code that uses it, and its control's place in the window.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/ArtSettings.h"

namespace kalvero {

class TArtLabel;

// One setting's value: bool for flags and switches, int32_t for numbers,
// colours and list indices, std::string for texts and file names.
using TSettingValue = std::variant<bool, int32_t, std::string>;

enum class TSettingKind : uint8_t {
    skText,    // the text, of one line or several
    skFont,    // a font family, or a font file
    skFile,    // a picture file's path
    skFlag,    // on or off, like any other value (bold)
    skSwitch,  // on or off, switching a group and its colour memory; set before the values
    skNumber,  // a whole number within Limits
    skColor,   // a TColor
    skChoice,  // an index into Choices
    skString,  // a line of words the engine reads, such as a list of OpenType features
};

// How a document's entry reads.
enum class TEntryRule : uint8_t {
    erPlain,    // what is no 32-bit number reads as the default
    erPresent,  // only an entry that is there and a number counts; the control keeps its value otherwise
    erClamped,  // any number (a leading plus, past 32 bits) is a number, brought into the limits on load;
                // only what is no number reads as the default
};

// Where the help of kalvero-render lists an option.
enum class THelpSection : uint8_t { hsTextAndFont, hsEffect, hsLayers };

// The window's control for a setting.
enum class TControlKind : uint8_t {
    ckTextEdit,
    ckFontList,
    ckCheckBox,
    ckGroupSwitch,  // the check box on a group's frame that switches the group
    ckSpinEdit,
    ckSwatch,
    ckList,
    ckPicture,      // the picture box whose hint is the path
    ckSwatchAlpha,  // a colour's alpha: no control of its own, the swatch of the colour holds it
};

// The entries of a list: the command line's slugs and the window's names, in
// list order.
struct TChoiceList {
    std::span<const char* const> Slugs;
    const char* const* Names = nullptr;
};

// Reads and writes one member (or a member of a member) of a TArtSettings.
struct TSettingField {
    TSettingValue (*Get)(const TArtSettings&) = nullptr;
    void (*Set)(TArtSettings&, const TSettingValue&) = nullptr;
    explicit operator bool() const { return Get != nullptr; }
};

// The same for a TArtDocument: Get gives nothing for a value the document
// did not have.
struct TStoredField {
    std::optional<TSettingValue> (*Get)(const TArtDocument&) = nullptr;
    void (*Set)(TArtDocument&, const TSettingValue&) = nullptr;
};

struct TSettingRow {
    const char* Name;  // as the command line spells it, without the dashes
    TSettingKind Kind;
    TSettingField Field;
    // Numbers: the window's spin box, and where the command line (and
    // kalvero-render's reading of documents) goes beyond it.
    TSpinLimits Limits{INT32_MIN, INT32_MAX};
    std::optional<TSpinLimits> WideLimits{};
    // A number stored in hundredths, say, of what the command line takes:
    // Scale 100 stores "1.5" as 150. The limits are the stored values.
    int32_t Scale = 1;
    // Choices: the list, and what a document's index outside it loads as
    // (-1: no selection).
    const TChoiceList* Choices = nullptr;
    int32_t Unlisted = -1;
    // The document.
    const char* Section = nullptr;
    const char* Key = nullptr;
    TStoredField Stored{};
    TEntryRule Rule = TEntryRule::erPlain;
    std::optional<int32_t> MissingValue{};  // a missing entry's value where it is not the start-up value
    // Written only where it differs from its start-up value (a colour's
    // alpha, beside the colour, only when it is not opaque; a layer effect
    // that joined [extra] later), so that documents without it keep their
    // bytes.
    bool OnlyWhenSet = false;
    // The command line. A row without an option of its own is set through
    // another's: a switch whose option takes ValueOf's value turns its group
    // on with it ("--gradient STYLE"), its --no- form off.
    bool Option = true;
    bool Negatable = false;  // a number whose --no- form sets it to 0, its effect off
    const char* ValueOf = nullptr;
    // A colour's: the row of its alpha, which a colour given with one sets
    // (an opaque colour sets it to 255).
    const char* AlphaRow = nullptr;
    // What a value given on the command line or in a control changes
    // besides its own (a size in points forgets the size in pixels).
    void (*AfterSet)(TArtSettings&) = nullptr;
    const char* Placeholder = nullptr;  // "N", "COLOR"
    // A string's check: why a value given on the command line or in a CSV
    // cell is not one the row takes (the option then fails), or empty; and a
    // value it takes, for the help and for tests.
    std::string (*Check)(const std::string&) = nullptr;
    const char* Example = nullptr;
    // The help line; {limits}, {default}, {choices} and {indexes} stand for
    // what the row says. Flags without one share a line.
    const char* Help = nullptr;
    THelpSection HelpSection = THelpSection::hsEffect;
    // The window: the control, the group box it belongs to, its object and
    // accessible names, its tooltip; a swatch of a switched group names the
    // colour it remembers while the group is off.
    TControlKind Control = TControlKind::ckSpinEdit;
    const char* Group = nullptr;
    const char* ObjectName = nullptr;
    const char* AccessibleName = nullptr;
    const char* ToolTip = nullptr;
    TSettingField Memory{};
    // A switch, as its check box runs it (Restore: see TSwatchRestore).
    void (*SwitchTo)(TArtSettings&, bool, TSwatchRestore) = nullptr;
    // The label: the copy of the value into it (ApplySettingsToLabel), and
    // the value LoadControlsFromArt takes back from it, when it does.
    void (*ToLabel)(TArtLabel&, const TSettingValue&) = nullptr;
    std::optional<TSettingValue> (*FromLabel)(const TArtLabel&) = nullptr;

    // The limits the command line takes.
    TSpinLimits OptionLimits() const { return WideLimits.value_or(Limits); }
};

// A number as the command line writes it: Stored divided by the row's Scale
// ("1.5" for 150 in hundredths), a whole number for a Scale of 1.
std::string NumberText(int64_t Stored, int32_t Scale = 1);

// Every row, in the order of the document's entries.
std::span<const TSettingRow> SettingRows();
// The row of that name, or nullptr.
const TSettingRow* FindSetting(std::string_view Name);

// A value of the row's own type, read or set as the variant holds it.
inline bool FlagOf(const TSettingValue& V) { return std::get<bool>(V); }
inline int32_t NumberOf(const TSettingValue& V) { return std::get<int32_t>(V); }
inline const std::string& TextOf(const TSettingValue& V) { return std::get<std::string>(V); }

// Whether Section is one of those that documents have had from the start
// (text, font, texture, color, gradual, shadow, effect): a document always
// has them; a later one only where one of its values is set.
bool ClassicSection(std::string_view Section);

// Whether S holds what the window's controls can hold: every number within
// its spin box (or, with Wide, within what the command line takes), every
// list on an entry or none.
bool WithinControls(const TArtSettings& S, bool Wide = false);

}  // namespace kalvero
