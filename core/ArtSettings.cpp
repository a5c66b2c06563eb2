// The settings value: start-up values, the group switches with their colour
// memory, and the mappings between list indices and effect values.
#include "core/ArtSettings.h"

#include "render/ArtParams.h"

namespace kalvero {

// Holds the list names and the rules by which a settings value changes when a group is switched.
// The shadow and gradient setters go through SwitchSwatch, which moves a colour between its shown
// field and its memory field; transparency does the same by hand, since there switching on is what
// hides the colour. The index mappings at the end turn list positions into effect values and back,
// with a fallback for positions outside the list.
const char* const TextureStyleNames[TextureStyleCount] = {"Normal", "Tile", "Stretched", "Center"};
const char* const GradualLayoutNames[GradualLayoutCount] = {
    "Left to Right", "Right to Left", "Top to Bottom", "Bottom to Top", "Center to Left&Right", "Middle to Top&Bottom",
};
const char* const StrokePositionNames[StrokePositionCount] = {"Outside", "Center", "Inside"};
const char* const BevelStyleNames[BevelStyleCount] = {"Inner", "Emboss"};
static_assert(spOutside == 0 && spCenter == 1 && spInside == 2, "the list is in TStrokePosition's order");
const char* const EmojiStyleNames[EmojiStyleCount] = {"Color", "Silhouette"};
static_assert(esColor == 0 && esSilhouette == 1, "the list is in TEmojiStyle's order");

namespace {

// Only A to Z change, whatever the locale; the bytes of non-ASCII UTF-8 characters pass through
// and must match exactly.
char AsciiLower(char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; }

bool SameTextAscii(const std::string& A, const std::string& B) {
    if (A.size() != B.size()) return false;
    for (size_t I = 0; I < A.size(); ++I)
        if (AsciiLower(A[I]) != AsciiLower(B[I])) return false;
    return true;
}

}  // namespace

// The output is never longer than the input, so one reserve is enough. "a\r\n\rb" becomes
// "a\n\nb": the pair gives one LF, the lone CR another.
std::string NormalizeLineBreaks(const std::string& Text) {
    std::string Out;
    Out.reserve(Text.size());
    for (size_t I = 0; I < Text.size(); ++I) {
        if (Text[I] != '\r') {
            Out += Text[I];
            continue;
        }
        Out += '\n';
        if (I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
    }
    return Out;
}

// Returns the list's own spelling, so "arial" gives "Arial"; the first match wins.
std::string MatchFontFamily(const std::vector<std::string>& Families, const std::string& Name) {
    for (const std::string& Family : Families)
        if (SameTextAscii(Family, Name)) return Family;
    return {};
}

TArtSettings StartupSettings(const std::vector<std::string>& FontFamilies) {
    TArtSettings S;
    S.FontName = MatchFontFamily(FontFamilies, DefaultFontName);
    return S;
}

// Not repeatable: a second switch-off in a row would store clBtnFace as the remembered colour,
// hence the early return in the setters below.
void SwitchSwatch(TColor& Shown, TColor& Memory, bool Checked) {
    if (Checked) {
        Shown = Memory;
    } else {
        Memory = Shown;
        Shown = clBtnFace;
    }
}

void SetShadowChecked(TArtSettings& S, bool Checked) {
    if (S.Shadow == Checked) return;
    S.Shadow = Checked;
    SwitchSwatch(S.ShadowColor, S.ShadowColorTag, Checked);
}

void SetGradualChecked(TArtSettings& S, bool Checked) {
    if (S.Gradual == Checked) return;
    S.Gradual = Checked;
    SwitchSwatch(S.StartColor, S.StartColorTag, Checked);
    SwitchSwatch(S.EndColor, S.EndColorTag, Checked);
}

void SetTextureChecked(TArtSettings& S, bool Checked) {
    if (S.Texture == Checked) return;
    S.Texture = Checked;
    // The path has no memory field, so switching on again starts without a picture.
    if (!Checked) S.TextureFile.clear();
}

void SetTransparentChecked(TArtSettings& S, bool Checked, TSwatchRestore Restore) {
    if (S.Transparent == Checked) return;
    S.Transparent = Checked;
    if (Checked) {
        S.BackgroundColorTag = S.BackgroundColor;
        S.BackgroundColor = clBtnFace;
    } else if (Restore == TSwatchRestore::srRemembered) {
        S.BackgroundColor = S.BackgroundColorTag;
    } else {
        // The colour already shown stays, and the memory is brought level with it.
        S.BackgroundColorTag = S.BackgroundColor;
    }
}

uint8_t GradualStyleFromIndex(int32_t Index) {
    switch (Index) {
        case 0: return gsLeftToRight;
        case 1: return gsRightToLeft;
        case 2: return gsTopToBottom;
        case 3: return gsBottomToTop;
        case 4: return gsCenterToLR;
        // Takes 5 as well as -1 and other unlisted indices, so "no selection" does not survive a
        // round trip.
        default: return gsCenterToTB;
    }
}

uint8_t TextureModeFromIndex(int32_t Index) {
    switch (Index) {
        case 1: return tmTiled;
        case 2: return tmStretched;
        case 3: return tmCenter;
        default: return tmNormal;
    }
}

// The cast relies on the styles being numbered in list order.
int32_t IndexFromGradualStyle(uint8_t Style) { return Style <= gsCenterToTB ? int32_t(Style) : -1; }

int32_t IndexFromTextureMode(uint8_t Mode) {
    switch (Mode) {
        case tmTiled: return 1;
        case tmStretched: return 2;
        case tmCenter: return 3;
        default: return 0;
    }
}

}  // namespace kalvero
