/*
 * Turns a render's settings into a cache key and keeps the finished masks under it. Several
 * parameters of a switched-off effect stay at fixed values, so changing them still matches. The
 * layers are filled in place beforehand; Store adds the text mask and key, then makes the entry
 * valid.
 */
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
    Key.Stroke2Width = X.Stroke2Width();
    Key.GlowRadius = X.GlowRadius();
    Key.Emoji = Effect.Typeset().Emoji();
    Key.InnerShadowRadius = X.InnerShadowRadius();
    if (X.InnerShadowRadius() > 0) {
        Key.InnerShadowOffsetX = X.InnerShadowOffsetX();
        Key.InnerShadowOffsetY = X.InnerShadowOffsetY();
    }
    const TPoint Move = X.ExtrudeMove();
    Key.ExtrudeX = Move.X;
    Key.ExtrudeY = Move.Y;
    // Only whether there is shade counts: 20 to 60 percent keeps the key equal, as the shade is
    // remade from the kept depths, but 0 to 20 changes it.
    Key.ExtrudeShaded = X.ExtrudeLength() > 0 && X.ExtrudeShade() > 0;
    if (X.BevelSize() > 0) {
        Key.BevelSize = X.BevelSize();
        Key.BevelDepth = X.BevelDepth();
        Key.BevelLightAngle = X.BevelLightAngle();
        Key.BevelLightAltitude = X.BevelLightAltitude();
        Key.BevelStyle = X.BevelStyle();
    }
    return Key;
}

TArtMaskCache::TArtMaskCache(TArtFont* Owner) : FText(Owner) {
    for (auto& L : FLayers) L = std::make_unique<TArtMask>(Owner);
}

void TArtMaskCache::Release() {
    FValid = false;
    // The old masks are destroyed here, so a reference taken earlier from Layer dangles.
    for (auto& L : FLayers) L = std::make_unique<TArtMask>(FText.Owner());
}

void TArtMaskCache::Store(const TArtMaskKey& Key, const TArtMask& Text) {
    // Stays false during the copies: if one throws, the half-written entry matches no key.
    FValid = false;
    FText.Assign(&Text);
    FKey = Key;
    FValid = true;
}

}  // namespace kalvero
