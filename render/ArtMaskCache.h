// The masks of the last render, kept so that a render which changes only how
// they are painted (text colour, alpha, fill, noise, gradient, texture, the
// colours and opacities of the shadow and the layer effects, the shadow's
// offset, the background) neither rasterises nor blurs again: the editor's
// case of a colour slider moving over the same text.
//
// One entry per renderer, owned by it and used on its thread. The entry holds
// the finished text mask (after its blur) and the layers' masks: the shadow's
// blurred or softened mask, the strokes, the glow, the inner shadow, the
// extrusion and the bevel's light; each in mask pixels as
// TArtMask describes, and each empty while its effect is off.
//
// The entry is valid only for the key it was stored under. The key must hold
// everything that shapes any of the masks; a setting that draws random numbers
// (spray) makes a render uncacheable, so the numbers it draws stay the same.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/raster/Font.h"
#include "render/ArtMask.h"
#include "render/ArtParams.h"

namespace kalvero {

class TArtFont;

// Everything the cached masks depend on.
struct TArtMaskKey {
    std::u16string Text;
    // The target canvas font as the mask is drawn from it: the effect's angle
    // already in lfEscapement, face, size, width, weight, styles, character set.
    TLogFont Font;
    TAlignment TextAlign = taLeftJustify;  // the canvas's, for several lines
    int32_t LetterSpacing = 0;             // the canvas's, in pixels
    TTextSetting TextSetting;              // the canvas's
    bool Outline = false;
    bool HorzMirror = false;
    bool VertMirror = false;
    TBlurStrength Blur = 0;
    bool Shadow = false;
    TBlurStrength ShadowBlur = 0;  // 0 while the shadow is off
    double Scale = 1;              // the pixel scale, which sets how far the blurs reach
    uint8_t ShadowRadius = 0;      // 0 while the shadow is off
    // The layer effects' geometry.
    uint8_t StrokeWidth = 0;
    TStrokePosition StrokePosition = spOutside;  // outside while there is no stroke
    uint8_t Stroke2Width = 0;
    uint8_t GlowRadius = 0;
    TEmojiStyle Emoji = esColor;
    uint8_t InnerShadowRadius = 0;
    int32_t InnerShadowOffsetX = 0;  // both 0 without an inner shadow
    int32_t InnerShadowOffsetY = 0;
    int32_t ExtrudeX = 0;  // the extrusion's move, 0, 0 without one
    int32_t ExtrudeY = 0;
    bool ExtrudeShaded = false;  // whether its depths are kept
    uint8_t BevelSize = 0;       // and, with a bevel, its shape and light
    uint16_t BevelDepth = 0;
    int32_t BevelLightAngle = 0;
    uint8_t BevelLightAltitude = 0;
    TBevelStyle BevelStyle = bvInner;
    friend bool operator==(const TArtMaskKey&, const TArtMaskKey&) = default;
};

// The key of a render of Text with Effect onto Canvas, whose font is already
// turned by the effect's angle; nothing when the render must not use the
// cache. This is the one place that decides what the cache depends on: a new
// parameter that changes a cached mask goes into TArtMaskKey and here, and one
// whose masks are not cached (yet) returns nothing here.
std::optional<TArtMaskKey> ArtMaskKey(const TCanvas& Canvas, const TArtEffect& Effect, const std::u16string& Text);

// The kept masks beside the text's.
enum class TArtLayer : uint8_t {
    alShadow,  // the drop shadow, blurred or softened
    alStroke,  // the stroke, StrokeMargin larger than the text on every side
    alGlow,    // the outer glow, spread and softened
    alInnerShadow,
    alStroke2,       // the second stroke, in the stroke's geometry
    alExtrude,       // the extrusion's block
    alExtrudeDepth,  // and how far back each of its pixels lies
    alExtrudeShade,  // its shade: remade at every render, its storage kept
    alBevelLight,    // the bevel's highlights
    alBevelShade,    // and its shades
};
constexpr size_t ArtLayerCount = 10;

class TArtMaskCache {
public:
    explicit TArtMaskCache(TArtFont* Owner);

    // Whether the entry holds the masks of Key.
    bool Holds(const TArtMaskKey& Key) const { return FValid && FKey == Key; }
    // Forgets the entry; a render that does not reuse it calls this before it
    // draws, so that a failure part-way leaves nothing stale.
    void Clear() { FValid = false; }
    // Forgets the entry and frees the masks' storage, after a render that
    // could not be kept.
    void Release();
    // Keeps Text, the finished text mask, and whatever the layers hold now as
    // the masks of Key.
    void Store(const TArtMaskKey& Key, const TArtMask& Text);

    const TArtMask& TextMask() const { return FText; }
    // A layer's mask: a render builds it here, and a render that reuses the
    // entry blends from it.
    TArtMask& Layer(TArtLayer L) { return *FLayers[size_t(L)]; }

private:
    bool FValid = false;
    TArtMaskKey FKey;
    TArtMask FText;
    std::array<std::unique_ptr<TArtMask>, ArtLayerCount> FLayers;
};

}  // namespace kalvero
