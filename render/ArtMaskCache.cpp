#include "render/ArtMaskCache.h"

namespace kalvero {

std::optional<TArtMaskKey> ArtMaskKey(const TCanvas& Canvas, const TArtEffect& Effect, const std::u16string& Text) {
    // Spray draws random numbers; reusing its mask would skip them.
    if (Effect.Spray() > 0) return std::nullopt;
    // The layer-style effects build masks of their own that the entry does
    // not hold.
    if (Effect.Extra().Active()) return std::nullopt;
    const TArtShadow& Shadow = Effect.Shadow();
    TArtMaskKey Key;
    Key.Text = Text;
    Key.Font = Canvas.Font.LogFont();
    Key.TextAlign = Canvas.TextAlign;
    Key.LetterSpacing = Canvas.LetterSpacing;
    Key.TextSetting = Canvas.TextSetting;
    Key.Outline = Effect.Outline();
    Key.HorzMirror = Effect.HorzMirror();
    Key.VertMirror = Effect.VertMirror();
    Key.Blur = Effect.Blur();
    Key.Shadow = Shadow.Enabled();
    Key.ShadowBlur = Shadow.Enabled() ? Shadow.Blur() : 0;
    Key.Emoji = Effect.Typeset().Emoji();
    return Key;
}

TArtMaskCache::TArtMaskCache(TArtFont* Owner) : FText(Owner), FShadow(Owner) {}

void TArtMaskCache::Store(const TArtMaskKey& Key, const TArtMask& Text) {
    FValid = false;
    FText.Assign(&Text);
    FKey = Key;
    FValid = true;
}

}  // namespace kalvero
