/*
 * Keeps a font as a logical font record and a colour, and reports real changes to both. Each
 * setter returns early when the value is already held; otherwise it stores first and then calls
 * Changed, so an OnChange handler sees the new state. Style is worked out from the record's weight
 * and flags.
 */
#include "platform/raster/Font.h"

#include <cstdlib>

#include "platform/base/Exceptions.h"

namespace kalvero {

namespace {

// a * b / c rounded half away from zero, as desktop platforms convert sizes.
int32_t MulDiv(int32_t A, int32_t B, int32_t C) {
    const int64_t P = int64_t(A) * B;
    // Doubling both sides adds half of C before the division: 8 points give (768 * 2 + 72) / 144 =
    // 11, so a height of -11, which converts back to 8.
    const int64_t Q = (std::llabs(P) * 2 + C) / (int64_t(C) * 2);
    return static_cast<int32_t>(P < 0 ? -Q : Q);
}

}  // namespace

int32_t PointsToHeight(int32_t Points) { return -MulDiv(Points, 96, 72); }
int32_t HeightToPoints(int32_t Height) { return -MulDiv(Height, 72, 96); }

TFont::TFont() {
    FLogFont.lfHeight = PointsToHeight(8);
    FLogFont.lfFaceName = DefaultFaceName;
}

void TFont::Changed() {
    if (OnChange) OnChange();
}

void TFont::SetColor(TColor Value) {
    if (FColor == Value) return;
    FColor = Value;
    Changed();
}

void TFont::SetName(const std::string& Value) {
    if (FLogFont.lfFaceName == Value) return;
    FLogFont.lfFaceName = Value;
    Changed();
}

void TFont::SetHeight(int32_t Value) {
    if (FLogFont.lfHeight == Value) return;
    FLogFont.lfHeight = Value;
    Changed();
}

TFontStyles TFont::Style() const {
    TFontStyles S = 0;
    if (FLogFont.lfWeight >= FW_BOLD) S |= fsBold;
    if (FLogFont.lfItalic) S |= fsItalic;
    if (FLogFont.lfUnderline) S |= fsUnderline;
    if (FLogFont.lfStrikeOut) S |= fsStrikeOut;
    return S;
}

void TFont::SetStyle(TFontStyles Value) {
    // Weights compare only as bold or not, so an equal style keeps an in-between weight, while
    // changing any flag resets it to FW_BOLD or FW_NORMAL.
    if (Style() == Value) return;
    FLogFont.lfWeight = (Value & fsBold) ? FW_BOLD : FW_NORMAL;
    FLogFont.lfItalic = (Value & fsItalic) != 0;
    FLogFont.lfUnderline = (Value & fsUnderline) != 0;
    FLogFont.lfStrikeOut = (Value & fsStrikeOut) != 0;
    Changed();
}

void TFont::SetCharset(uint8_t Value) {
    if (FLogFont.lfCharSet == Value) return;
    FLogFont.lfCharSet = Value;
    Changed();
}

void TFont::SetLogFont(const TLogFont& Description) {
    if (FLogFont == Description) return;
    FLogFont = Description;
    Changed();
}

void TFont::Assign(const TPersistent* Source) {
    if (auto* F = dynamic_cast<const TFont*>(Source)) {
        // Both parts are copied before one Changed call; the source's OnChange is not taken over.
        if (FLogFont == F->FLogFont && FColor == F->FColor) return;
        FLogFont = F->FLogFont;
        FColor = F->FColor;
        Changed();
        return;
    }
    TPersistent::Assign(Source);
}

}  // namespace kalvero
