// .art documents: INI text with the sections text, font, texture, color,
// gradual, shadow and effect, and extra where a layer effect is set. Saving
// writes the controls' values; loading reproduces what the window's load
// leaves in its controls. The entries, their order and their rules are the
// settings table's (SettingsTable.h). A text of several lines keeps its first
// line in "Text" and the whole in "Lines" (ArtSettings.h).
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/ArtSettings.h"
#include "core/SettingsTable.h"
#include "platform/base/Exceptions.h"
#include "platform/io/IniFile.h"

namespace kalvero {

namespace {

// Where the first line of a UTF-8 text ends: at the first LF, CR, NEL
// (C2 85), U+2028 or U+2029 (E2 80 A8/A9), the breaks the engine knows; npos
// for a text of one line.
size_t FirstLineEnd(std::string_view Text) {
    for (size_t I = 0; I < Text.size(); ++I) {
        const auto C = static_cast<unsigned char>(Text[I]);
        if (C == '\n' || C == '\r') return I;
        if (C == 0xC2 && I + 1 < Text.size() && static_cast<unsigned char>(Text[I + 1]) == 0x85) return I;
        if (C == 0xE2 && I + 2 < Text.size() && static_cast<unsigned char>(Text[I + 1]) == 0x80 &&
            (static_cast<unsigned char>(Text[I + 2]) == 0xA8 || static_cast<unsigned char>(Text[I + 2]) == 0xA9))
            return I;
    }
    return std::string_view::npos;
}

// The "Lines" value: quoted, so that the blanks and quotes at its ends stay
// its own; a backslash, LF and CR escaped, as an INI line cannot hold LF or CR.
std::string EscapeLines(std::string_view Text) {
    std::string Out = "\"";
    for (const char C : Text) {
        switch (C) {
            case '\\': Out += "\\\\"; break;
            case '\n': Out += "\\n"; break;
            case '\r': Out += "\\r"; break;
            default: Out += C;
        }
    }
    return Out += '"';
}

// The inverse for a value already unquoted. An escape it does not know, and a
// backslash at the very end, stay as they are.
std::string UnescapeLines(std::string_view Value) {
    std::string Out;
    for (size_t I = 0; I < Value.size(); ++I) {
        if (Value[I] != '\\' || I + 1 == Value.size()) {
            Out += Value[I];
            continue;
        }
        switch (Value[I + 1]) {
            case '\\': Out += '\\'; break;
            case 'n': Out += '\n'; break;
            case 'r': Out += '\r'; break;
            case 't': Out += '\t'; break;
            default: Out.append(Value.substr(I, 2));
        }
        ++I;
    }
    return Out;
}

// The key beside a text's own that holds the whole of a text of several lines.
constexpr const char* kLinesKey = "Lines";

void WriteText(TIniFile& Ini, const char* Section, const char* Key, const std::string& Text) {
    // A one-line text is written as it always was: CR is a break, so a text
    // of one line is its own normal form.
    const size_t End = FirstLineEnd(Text);
    if (End == std::string::npos) return Ini.WriteString(Section, Key, Text);
    const std::string Normal = NormalizeLineBreaks(Text);
    Ini.WriteString(Section, Key, Normal.substr(0, FirstLineEnd(Normal)));
    Ini.WriteString(Section, kLinesKey, EscapeLines(Normal));
}

std::string ReadText(const TIniFile& Ini, const char* Section, const char* Key, const std::string& Default) {
    const std::string Text = Ini.ReadString(Section, Key, Default);
    if (!Ini.ValueExists(Section, kLinesKey)) return Text;
    const std::string Lines = UnescapeLines(Ini.ReadString(Section, kLinesKey, ""));
    // Without the first line beside it, the whole is the text.
    if (!Ini.ValueExists(Section, Key)) return Lines;
    const size_t End = FirstLineEnd(Lines);
    // "Text" as written from the first line reads with its blanks and quotes
    // taken off; compare what it reads as.
    if (End == std::string::npos || TIniFile::UnquoteValue(Lines.substr(0, End)) != Text) return Text;
    return Lines;
}

// Whether Digits are digits of Base, at least one.
bool AllDigits(std::string_view Digits, int Base) {
    if (Digits.empty()) return false;
    for (const char C : Digits) {
        const bool Decimal = C >= '0' && C <= '9';
        const bool Hex = (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F');
        if (!Decimal && !(Base == 16 && Hex)) return false;
    }
    return true;
}

// A number of a layer effect's entry: what an integer entry reads as, and
// besides a leading plus, and digits past 32 bits, which give the nearest
// 32-bit value; nothing for what is no number.
std::optional<int32_t> ReadAmount(std::string_view Text) {
    if (Text.starts_with('+')) {
        Text.remove_prefix(1);
        if (Text.starts_with('+') || Text.starts_with('-')) return std::nullopt;
    }
    if (const auto Value = TIniFile::ParseInteger(std::string(Text))) return Value;
    const bool Negative = Text.starts_with('-');
    if (Negative) Text.remove_prefix(1);
    int Base = 10;
    if (!Negative && (Text.starts_with("0x") || Text.starts_with("0X"))) {
        Text.remove_prefix(2);
        Base = 16;
    } else if (!Negative && Text.starts_with('$')) {
        Text.remove_prefix(1);
        Base = 16;
    }
    if (!AllDigits(Text, Base)) return std::nullopt;
    return Negative ? INT32_MIN : INT32_MAX;  // a number, just too large for 32 bits
}

const TArtSettings& Startup() {
    static const TArtSettings Settings;
    return Settings;
}

// Whether every row of Section holds its start-up value in S.
bool SectionAtStartup(const TArtSettings& S, std::string_view Section) {
    for (const TSettingRow& Row : SettingRows())
        if (Section == Row.Section && Row.Field.Get(S) != Row.Field.Get(Startup())) return false;
    return true;
}

void WriteDocument(TIniFile& Ini, const TArtSettings& S) {
    for (const TSettingRow& Row : SettingRows()) {
        // A later section is left out while it holds nothing but start-up
        // values: a document that sets none of them keeps the bytes it had
        // before they existed, and older readers pass over it.
        if (!ClassicSection(Row.Section) && SectionAtStartup(S, Row.Section)) continue;
        const TSettingValue Value = Row.Field.Get(S);
        if (Row.OnlyWhenSet && Value == Row.Field.Get(Startup())) continue;
        switch (Row.Kind) {
            case TSettingKind::skText: WriteText(Ini, Row.Section, Row.Key, TextOf(Value)); break;
            case TSettingKind::skFont:
            case TSettingKind::skFile:
            case TSettingKind::skString: Ini.WriteString(Row.Section, Row.Key, TextOf(Value)); break;
            case TSettingKind::skFlag:
            case TSettingKind::skSwitch: Ini.WriteBool(Row.Section, Row.Key, FlagOf(Value)); break;
            case TSettingKind::skNumber:
            case TSettingKind::skColor:
            case TSettingKind::skChoice: Ini.WriteInteger(Row.Section, Row.Key, NumberOf(Value)); break;
        }
    }
}

// Whether the file has a section that WriteDocument writes; a file with none
// of them is some other kind of file.
bool HasDocumentSection(const TIniFile& Ini) {
    for (const TSettingRow& Row : SettingRows())
        if (Ini.SectionExists(Row.Section)) return true;
    return false;
}

// The picture a document names: a relative path is looked up in the
// document's folder first, and taken from the working directory as before
// when nothing but a folder is there.
std::string PictureBesideDocument(const std::string& DocumentFile, const std::string& Image) {
    namespace fs = std::filesystem;
    const fs::path Path(Image);
    if (Image.empty() || Path.is_absolute()) return Image;
    const fs::path Folder = fs::path(DocumentFile).parent_path();
    if (Folder.empty()) return Image;  // a document in the working directory: the same file
    const fs::path Beside = Folder / Path;
    std::error_code Error;
    const fs::file_status Status = fs::status(Beside, Error);
    if (Error || !fs::exists(Status) || fs::is_directory(Status)) return Image;
    return Beside.string();
}

// One entry as the document holds it; nothing for an effect value that is
// not there. Default: what a missing entry reads as.
std::optional<TSettingValue> ReadEntry(const TIniFile& Ini, const std::string& FileName, const TSettingRow& Row,
                                       const std::optional<TSettingValue>& Default) {
    const char* Section = Row.Section;
    const char* Key = Row.Key;
    switch (Row.Kind) {
        case TSettingKind::skText: return ReadText(Ini, Section, Key, TextOf(*Default));
        case TSettingKind::skFont:
        case TSettingKind::skString: return Ini.ReadString(Section, Key, TextOf(*Default));
        case TSettingKind::skFile:
            return PictureBesideDocument(FileName, Ini.ReadString(Section, Key, TextOf(*Default)));
        case TSettingKind::skFlag:
        case TSettingKind::skSwitch: return Ini.ReadBool(Section, Key, FlagOf(*Default));
        case TSettingKind::skNumber:
        case TSettingKind::skColor:
        case TSettingKind::skChoice: break;
    }
    switch (Row.Rule) {
        case TEntryRule::erPlain: return Ini.ReadInteger(Section, Key, NumberOf(*Default));
        case TEntryRule::erPresent:
            if (!Ini.ValueExists(Section, Key)) return Default;
            if (const auto Value = TIniFile::ParseInteger(Ini.ReadString(Section, Key, ""))) return *Value;
            return Default;
        case TEntryRule::erClamped:
            if (!Ini.ValueExists(Section, Key)) return Default;
            if (const auto Value = ReadAmount(Ini.ReadString(Section, Key, ""))) return *Value;
            return Default;
    }
    return Default;
}

}  // namespace

std::string ArtDocumentText(const TArtSettings& S) {
    TIniFile Ini("", TIniStart::isReplace);
    WriteDocument(Ini, S);
    return Ini.Text();
}

void SaveArtDocument(const std::string& FileName, const TArtSettings& S) {
    // Starting empty replaces the whole file, entries of other writers included.
    TIniFile Ini(FileName, TIniStart::isReplace);
    WriteDocument(Ini, S);
    Ini.UpdateFile();
}

TArtDocument::TArtDocument() {
    for (const TSettingRow& Row : SettingRows())
        if (Row.Rule != TEntryRule::erPresent)
            Row.Stored.Set(*this, Row.MissingValue ? TSettingValue(*Row.MissingValue) : Row.Field.Get(Startup()));
}

TArtDocument ReadArtDocument(const std::string& FileName) { return ReadArtDocument(TIniFile(FileName)); }

TArtDocument ReadArtDocumentBytes(const std::string& Name, const std::string& Bytes) {
    return ReadArtDocument(TIniFile::FromBytes(Name, Bytes));
}

TArtDocument ReadArtDocument(const TIniFile& Ini) {
    const std::string& FileName = Ini.FileName();
    // An empty file stays an empty document, as it always read.
    if (!Ini.SourceBlank() && !HasDocumentSection(Ini))
        throw EFileError(ShortName(FileName) + ": not a Kalvero document");
    TArtDocument D;
    for (const TSettingRow& Row : SettingRows())
        if (const auto Value = ReadEntry(Ini, FileName, Row, Row.Stored.Get(D))) Row.Stored.Set(D, *Value);
    return D;
}

TArtSettings ApplyDocument(const TArtSettings& Current, const TArtDocument& D,
                           const std::vector<std::string>& FontFamilies, bool Wide) {
    // In the order of the entries, which is the load's: a switch comes before
    // the values of its group, so a group the document turns on shows the
    // document's colours and one it turns off remembers what it showed
    // before; the background colour is set before transparency switches it.
    TArtSettings S = Current;
    for (const TSettingRow& Row : SettingRows()) {
        const std::optional<TSettingValue> Value = Row.Stored.Get(D);
        if (!Value) continue;  // an effect value the document lacks: the control keeps its own
        switch (Row.Kind) {
            case TSettingKind::skFont: Row.Field.Set(S, MatchFontFamily(FontFamilies, TextOf(*Value))); break;
            case TSettingKind::skSwitch: Row.SwitchTo(S, FlagOf(*Value), TSwatchRestore::srKeepShown); break;
            case TSettingKind::skNumber:
                Row.Field.Set(S, (Wide ? Row.OptionLimits() : Row.Limits).Clamp(NumberOf(*Value)));
                break;
            case TSettingKind::skChoice: {
                const int32_t Index = NumberOf(*Value);
                const bool Listed = Index >= 0 && Index < int32_t(Row.Choices->Slugs.size());
                Row.Field.Set(S, Listed ? Index : Row.Unlisted);
                break;
            }
            default: Row.Field.Set(S, *Value);
        }
    }
    return S;
}

}  // namespace kalvero
