// .art documents: INI text with the sections text, font, texture, color,
// gradual, shadow and effect, and extra where a layer effect is set. Saving writes the controls' values; loading
// reproduces what the window's load leaves in its controls. A text of several
// lines keeps its first line in "Text" and the whole in "Lines" (ArtSettings.h).
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/ArtSettings.h"
#include "platform/Exceptions.h"
#include "platform/IniFile.h"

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

void WriteText(TIniFile& Ini, const std::string& Text) {
    // A one-line text is written as it always was: CR is a break, so a text
    // of one line is its own normal form.
    const size_t End = FirstLineEnd(Text);
    if (End == std::string::npos) return Ini.WriteString("text", "Text", Text);
    const std::string Normal = NormalizeLineBreaks(Text);
    Ini.WriteString("text", "Text", Normal.substr(0, FirstLineEnd(Normal)));
    Ini.WriteString("text", "Lines", EscapeLines(Normal));
}

std::string ReadText(const TIniFile& Ini, const std::string& Default) {
    const std::string Text = Ini.ReadString("text", "Text", Default);
    if (!Ini.ValueExists("text", "Lines")) return Text;
    const std::string Lines = UnescapeLines(Ini.ReadString("text", "Lines", ""));
    const size_t End = FirstLineEnd(Lines);
    // "Text" as written from the first line reads with its blanks and quotes
    // taken off; compare what it reads as.
    if (End == std::string::npos || TIniFile::UnquoteValue(Lines.substr(0, End)) != Text) return Text;
    return Lines;
}

void WriteDocument(TIniFile& Ini, const TArtSettings& S) {
    WriteText(Ini, S.Text);
    Ini.WriteString("font", "Font", S.FontName);
    Ini.WriteInteger("font", "Size", S.Size);
    Ini.WriteBool("font", "Bold", S.Bold);
    Ini.WriteBool("font", "Italic", S.Italic);
    Ini.WriteBool("font", "Outline", S.Outline);
    Ini.WriteBool("font", "StrikeOut", S.StrikeOut);
    Ini.WriteBool("font", "Underline", S.Underline);
    Ini.WriteBool("font", "HorzMirror", S.HorzMirror);
    Ini.WriteBool("font", "VertMirror", S.VertMirror);
    Ini.WriteBool("texture", "Texture", S.Texture);
    Ini.WriteString("texture", "Image", S.TextureFile);
    Ini.WriteInteger("texture", "Style", S.TextureStyle);
    Ini.WriteInteger("color", "TextColor", S.TextColor);
    Ini.WriteInteger("color", "BackgroundColor", S.BackgroundColor);
    Ini.WriteBool("color", "Transparent", S.Transparent);
    Ini.WriteBool("gradual", "Gradual", S.Gradual);
    Ini.WriteInteger("gradual", "StartColor", S.StartColor);
    Ini.WriteInteger("gradual", "EndColor", S.EndColor);
    Ini.WriteInteger("gradual", "Layout", S.GradualLayout);
    Ini.WriteBool("shadow", "Shadow", S.Shadow);
    Ini.WriteInteger("shadow", "ShadowColor", S.ShadowColor);
    Ini.WriteInteger("shadow", "ShadowBlur", S.ShadowBlur);
    Ini.WriteInteger("shadow", "ShadowAlpha", S.ShadowAlpha);
    Ini.WriteInteger("shadow", "OffsetX", S.OffsetX);
    Ini.WriteInteger("shadow", "OffsetY", S.OffsetY);
    // The text effect's own values, which older documents lack; readers that
    // do not know the section pass over it.
    Ini.WriteInteger("effect", "Blur", S.Blur);
    Ini.WriteInteger("effect", "Alpha", S.Alpha);
    Ini.WriteInteger("effect", "Angle", S.Angle);
    Ini.WriteInteger("effect", "Noise", S.Noise);
    Ini.WriteInteger("effect", "Spray", S.Spray);
    // The layer effects, only where one is set: a document without them keeps
    // the bytes it had before they existed, and older readers pass over it.
    const TArtExtraSettings& X = S.Extra;
    if (X == TArtExtraSettings{}) return;
    Ini.WriteInteger("extra", "StrokeWidth", X.StrokeWidth);
    Ini.WriteInteger("extra", "StrokeColor", X.StrokeColor);
    Ini.WriteInteger("extra", "StrokePosition", X.StrokePosition);
    Ini.WriteInteger("extra", "GlowRadius", X.GlowRadius);
    Ini.WriteInteger("extra", "GlowColor", X.GlowColor);
    Ini.WriteInteger("extra", "GlowAlpha", X.GlowAlpha);
    Ini.WriteInteger("extra", "ShadowRadius", X.ShadowRadius);
    Ini.WriteInteger("extra", "LetterSpacing", X.LetterSpacing);
}

std::optional<int32_t> ReadOptional(const TIniFile& Ini, const char* Section, const char* Key) {
    if (!Ini.ValueExists(Section, Key)) return std::nullopt;
    return TIniFile::ParseInteger(Ini.ReadString(Section, Key, ""));
}

// The sections WriteDocument writes. A file with none of them is some other
// kind of file.
constexpr const char* kDocumentSections[] = {"text", "font", "texture", "color", "gradual", "shadow", "effect", "extra"};

bool HasDocumentSection(const TIniFile& Ini) {
    for (const char* Section : kDocumentSections)
        if (Ini.SectionExists(Section)) return true;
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

// A list index read from a document: outside the list means no selection.
int32_t ListIndex(int32_t Index, int32_t Count) { return Index >= 0 && Index < Count ? Index : -1; }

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

TArtDocument ReadArtDocument(const std::string& FileName) { return ReadArtDocument(TIniFile(FileName)); }

TArtDocument ReadArtDocumentBytes(const std::string& Name, const std::string& Bytes) {
    return ReadArtDocument(TIniFile::FromBytes(Name, Bytes));
}

TArtDocument ReadArtDocument(const TIniFile& Ini) {
    const std::string& FileName = Ini.FileName();
    // An empty file stays an empty document, as it always read.
    if (!Ini.SourceBlank() && !HasDocumentSection(Ini)) throw EFileError(FileName + ": not a Kalvero document");
    TArtDocument D;
    D.Text = ReadText(Ini, D.Text);
    D.Font = Ini.ReadString("font", "Font", D.Font);
    D.Size = Ini.ReadInteger("font", "Size", D.Size);
    D.Bold = Ini.ReadBool("font", "Bold", D.Bold);
    D.Italic = Ini.ReadBool("font", "Italic", D.Italic);
    D.Outline = Ini.ReadBool("font", "Outline", D.Outline);
    D.StrikeOut = Ini.ReadBool("font", "StrikeOut", D.StrikeOut);
    D.Underline = Ini.ReadBool("font", "Underline", D.Underline);
    D.HorzMirror = Ini.ReadBool("font", "HorzMirror", D.HorzMirror);
    D.VertMirror = Ini.ReadBool("font", "VertMirror", D.VertMirror);
    D.Texture = Ini.ReadBool("texture", "Texture", D.Texture);
    D.Image = PictureBesideDocument(FileName, Ini.ReadString("texture", "Image", D.Image));
    D.Style = Ini.ReadInteger("texture", "Style", D.Style);
    D.TextColor = Ini.ReadInteger("color", "TextColor", D.TextColor);
    D.BackgroundColor = Ini.ReadInteger("color", "BackgroundColor", D.BackgroundColor);
    D.Transparent = Ini.ReadBool("color", "Transparent", D.Transparent);
    D.Gradual = Ini.ReadBool("gradual", "Gradual", D.Gradual);
    D.StartColor = Ini.ReadInteger("gradual", "StartColor", D.StartColor);
    D.EndColor = Ini.ReadInteger("gradual", "EndColor", D.EndColor);
    D.Layout = Ini.ReadInteger("gradual", "Layout", D.Layout);
    D.Shadow = Ini.ReadBool("shadow", "Shadow", D.Shadow);
    D.ShadowColor = Ini.ReadInteger("shadow", "ShadowColor", D.ShadowColor);
    D.ShadowBlur = Ini.ReadInteger("shadow", "ShadowBlur", D.ShadowBlur);
    D.ShadowAlpha = Ini.ReadInteger("shadow", "ShadowAlpha", D.ShadowAlpha);
    D.OffsetX = Ini.ReadInteger("shadow", "OffsetX", D.OffsetX);
    D.OffsetY = Ini.ReadInteger("shadow", "OffsetY", D.OffsetY);
    D.Blur = ReadOptional(Ini, "effect", "Blur");
    D.Alpha = ReadOptional(Ini, "effect", "Alpha");
    D.Angle = ReadOptional(Ini, "effect", "Angle");
    D.Noise = ReadOptional(Ini, "effect", "Noise");
    D.Spray = ReadOptional(Ini, "effect", "Spray");
    TArtExtraSettings& X = D.Extra;
    X.StrokeWidth = Ini.ReadInteger("extra", "StrokeWidth", X.StrokeWidth);
    X.StrokeColor = Ini.ReadInteger("extra", "StrokeColor", X.StrokeColor);
    X.StrokePosition = Ini.ReadInteger("extra", "StrokePosition", X.StrokePosition);
    X.GlowRadius = Ini.ReadInteger("extra", "GlowRadius", X.GlowRadius);
    X.GlowColor = Ini.ReadInteger("extra", "GlowColor", X.GlowColor);
    X.GlowAlpha = Ini.ReadInteger("extra", "GlowAlpha", X.GlowAlpha);
    X.ShadowRadius = Ini.ReadInteger("extra", "ShadowRadius", X.ShadowRadius);
    X.LetterSpacing = Ini.ReadInteger("extra", "LetterSpacing", X.LetterSpacing);
    return D;
}

TArtSettings ApplyDocument(const TArtSettings& Current, const TArtDocument& D,
                           const std::vector<std::string>& FontFamilies, TSpinLimits Sizes) {
    TArtSettings S = Current;
    S.Text = D.Text;
    S.FontName = MatchFontFamily(FontFamilies, D.Font);
    S.Size = Sizes.Clamp(D.Size);
    S.Bold = D.Bold;
    S.Italic = D.Italic;
    S.Outline = D.Outline;
    S.StrikeOut = D.StrikeOut;
    S.Underline = D.Underline;
    S.HorzMirror = D.HorzMirror;
    S.VertMirror = D.VertMirror;

    // The texture is cleared first, so the switch finds no picture to forget;
    // the path is then the document's, shown or not.
    S.TextureFile.clear();
    SetTextureChecked(S, D.Texture);
    S.TextureFile = D.Image;
    S.TextureStyle = ListIndex(D.Style, TextureStyleCount);

    S.TextColor = D.TextColor;
    S.BackgroundColor = D.BackgroundColor;
    SetTransparentChecked(S, D.Transparent, TSwatchRestore::srKeepShown);

    // A group's colours are read after its switch: a group the document turns
    // on shows the document's colours, one it turns off remembers what it
    // showed before the load.
    SetShadowChecked(S, D.Shadow);
    S.ShadowColor = D.ShadowColor;
    S.ShadowBlur = ShadowBlurLimits.Clamp(D.ShadowBlur);
    S.ShadowAlpha = ShadowAlphaLimits.Clamp(D.ShadowAlpha);
    S.OffsetX = OffsetLimits.Clamp(D.OffsetX);
    S.OffsetY = OffsetLimits.Clamp(D.OffsetY);

    SetGradualChecked(S, D.Gradual);
    S.StartColor = D.StartColor;
    S.EndColor = D.EndColor;
    S.GradualLayout = ListIndex(D.Layout, GradualLayoutCount);

    if (D.Blur) S.Blur = BlurLimits.Clamp(*D.Blur);
    if (D.Alpha) S.Alpha = AlphaLimits.Clamp(*D.Alpha);
    if (D.Angle) S.Angle = AngleLimits.Clamp(*D.Angle);
    if (D.Noise) S.Noise = NoiseLimits.Clamp(*D.Noise);
    if (D.Spray) S.Spray = SprayLimits.Clamp(*D.Spray);

    // The layer effects are the document's, present or not.
    const TArtExtraSettings& X = D.Extra;
    S.Extra.StrokeWidth = StrokeWidthLimits.Clamp(X.StrokeWidth);
    S.Extra.StrokeColor = X.StrokeColor;
    S.Extra.StrokePosition = ListIndex(X.StrokePosition, StrokePositionCount) < 0 ? 0 : X.StrokePosition;
    S.Extra.GlowRadius = GlowRadiusLimits.Clamp(X.GlowRadius);
    S.Extra.GlowColor = X.GlowColor;
    S.Extra.GlowAlpha = GlowAlphaLimits.Clamp(X.GlowAlpha);
    S.Extra.ShadowRadius = ShadowRadiusLimits.Clamp(X.ShadowRadius);
    S.Extra.LetterSpacing = LetterSpacingLimits.Clamp(X.LetterSpacing);
    return S;
}

}  // namespace kalvero
