// The renderer with effects: a TArtFont that owns the effect parameters,
// measures rotated text with room for the drop shadow, builds fill images and
// runs the render pipeline. Positions are target pixels; (X, Y) of RenderText
// is the top-left corner of the art block, which spans TextExtent.
//
// The pipeline, in order; steps marked + belong to the layer-style effects
// (TArtExtra) and are skipped while those are off:
//   1. the text mask: rasterised (+ with letter spacing), outlined, sprayed,
//      mirrored;
//   2. + the stroke masks from the glyph outlines, mirrored as the text: the
//      stroke, and the second stroke outside it;
//   3. the shadow, of the text (+ with its strokes), blurred by the shadow's
//      Blur or + softened by ShadowRadius, in the shadow colour;
//   4. + the outer glow: the same ink spread and softened by GlowRadius;
//   5. + the extrusion, the same ink swept along its move; the second
//      stroke, then an outside stroke, under the fill;
//   6. the text's own blur, then its fill: texture, gradient, noise or colour;
//      colour glyphs (emoji) keep their own colours: the fill leaves them
//      out and their colour layer (ArtColorLayer.h) lies over it, while
//      steps 2 to 5 take their silhouettes;
//   7. + the inner shadow, clipped to the letters, then the bevel's shades
//      and highlights, inside them or (emboss) across their edge;
//   8. + a centre or inside stroke, over the fill.
// The layer-style effects widen the art block by EffectMargin on every side,
// and the extrusion by its move on the side it runs to.
// Each colour's alpha (TArtExtra) weighs the blends of its colour; the
// gradient's two fade its fill along it. At a pixel scale other than 1 every
// length of the effect (offsets, strokes, radii, spacing, spray, the
// extrusion, the bevel) is drawn that many times larger, and the blurs reach
// as far.
// The masks of steps 1 to 5, 7 and 8 and the blur of 6 are kept between renders
// (ArtMaskCache.h): a render that changes only colours, alpha, fills or
// offsets reuses them.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "render/ArtFont.h"
#include "render/ArtParams.h"

namespace kalvero {

class TArtMaskCache;

class TArtFontEx : public TArtFont {
public:
    explicit TArtFontEx(TCanvas* Canvas);
    ~TArtFontEx() override;

    TArtEffect& Effect() { return *FEffect; }
    const TArtEffect& Effect() const { return *FEffect; }

    // The rotated text's bounding box plus the shadow's displacement.
    void TextExtent(const std::u16string& Text, TSize& Extent) override;
    // Where shadow and text lie inside the art block, so that both sit right of
    // and below its corner; ShadowOffset - TextOffset is the shadow offset.
    void ShadowOffset(TPoint& P) const;
    void TextOffset(TPoint& P) const;
    // How far the strokes reach past the text: the first stroke's reach (its
    // width outside, half of it rounded up centred, nothing inside or without
    // a stroke) plus the second stroke's width. Lengths here are the ones
    // drawn, at the pixel scale.
    int32_t StrokeMargin() const;
    // The first stroke's reach alone.
    int32_t FirstStrokeReach() const;
    // The room the layer-style effects need past the text on every side: the
    // stroke's reach plus the larger of the glow radius and, for an enabled
    // shadow, the shadow radius, or an emboss's size where that is more. 0
    // with all of them off.
    int32_t EffectMargin() const;
    // Draws Text with every effect at the art block's corner (X, Y).
    void RenderText(int32_t X, int32_t Y, const std::u16string& Text);
    // Drops the masks kept from the last render: the next render draws them
    // afresh, as for a benchmark of the whole pipeline.
    void ForgetMasks();

    // Fill builders: each sizes the blender's Fill to the mask and writes it.
    void MakeGradient();
    // Weighs Target (the text mask's size) by the gradient's alphas along the
    // gradient, as MakeGradient lays its colours out: coverage times alpha / 255.
    void FadeByGradient(TArtMask& Target) const;
    void MakeNoiseFill();
    void MakeTexture();
    void AddNoise(uint8_t Range);
    // Repeats Graphic at its own size from Rect's top-left corner; the last row
    // and column may reach past Rect (the target clips them).
    void TileGraphic(TCanvas& Target, const TRect& Rect, const TGraphic* Graphic) const;

private:
    // The stroke width and the shadow's offsets as drawn.
    int32_t StrokeWidthPx() const;
    TPoint ShadowShift() const;
    // The text's or the shadow's blur of Strength, reaching as far as the
    // pixel scale asks: Pass called for each run of the 5 x 5 box, with its
    // strength.
    void BlurMask(TArtMask& Target, uint8_t Strength) const;
    void BlurPasses(uint8_t Strength, const std::function<void(uint8_t)>& Pass) const;
    // The typeset's text setting in the render's pixels.
    TTextSetting TextSetting() const;

    std::unique_ptr<TArtEffect> FEffect;
    std::unique_ptr<TArtMaskCache> FMaskCache;
};

// Makes Fill a 24-bit image of Size holding the gradient of Style from Start
// to End laid across Box (a part of the image, or all of it), in the end
// colours beyond Box.
void FillGradient(TBitmap& Fill, TSize Size, const TRect& Box, TGradualStyle Style, TColor Start, TColor End);

// Draws Graphic scaled into Rect; an icon is first drawn on a bitmap of its own
// size filled with Backdrop, since icons draw only at their own size.
void StretchDrawGraphic(TCanvas& Target, const TRect& Rect, const TGraphic* Graphic, TColor Backdrop);

}  // namespace kalvero
