#include "render/ArtMaskCache.h"

namespace kalvero {

std::optional<TArtMaskKey> ArtMaskKey(const TCanvas& Canvas, const TArtEffect& Effect, const std::u16string& Text) {
    // Spray draws random numbers; reusing its mask would skip them.
    if (Effect.Spray() > 0) return std::nullopt;
    const TArtShadow& Shadow = Effect.Shadow();
    const TArtExtra& X = Effect.Extra();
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
    Key.Scale = Effect.Extra().Scale();
    Key.ShadowRadius = Shadow.Enabled() ? X.ShadowRadius() : 0;
    Key.StrokeWidth = X.StrokeWidth();
    Key.StrokePosition = X.StrokeWidth() > 0 ? X.StrokePosition() : spOutside;
    Key.GlowRadius = X.GlowRadius();
    Key.Emoji = Effect.Typeset().Emoji();
    return Key;
}

TArtMaskCache::TArtMaskCache(TArtFont* Owner) : FText(Owner) {
    for (auto& L : FLayers) L = std::make_unique<TArtMask>(Owner);
}

void TArtMaskCache::Release() {
    FValid = false;
    for (auto& L : FLayers) L = std::make_unique<TArtMask>(FText.Owner());
}

void TArtMaskCache::Store(const TArtMaskKey& Key, const TArtMask& Text) {
    FValid = false;
    FText.Assign(&Text);
    FKey = Key;
    FValid = true;
}

}  // namespace kalvero
