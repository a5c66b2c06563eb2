// The renderer with effects: a TArtFont that owns the effect parameters,
// measures rotated text with room for the drop shadow, builds fill images and
// runs the render pipeline. Positions are target pixels; (X, Y) of RenderText
// is the top-left corner of the art block, which spans TextExtent.
#pragma once

#include <memory>
#include <string>

#include "render/ArtFont.h"
#include "render/ArtParams.h"

namespace kalvero {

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
    // Draws Text with every effect at the art block's corner (X, Y).
    void RenderText(int32_t X, int32_t Y, const std::u16string& Text);

    // Fill builders: each sizes the blender's Fill to the mask and writes it.
    void MakeGradient();
    void MakeNoiseFill();
    void MakeTexture();
    void AddNoise(uint8_t Range);
    // Repeats Graphic at its own size from Rect's top-left corner; the last row
    // and column may reach past Rect (the target clips them).
    void TileGraphic(TCanvas& Target, const TRect& Rect, const TGraphic* Graphic) const;

private:
    std::unique_ptr<TArtEffect> FEffect;
};

// Draws Graphic scaled into Rect; an icon is first drawn on a bitmap of its own
// size filled with Backdrop, since icons draw only at their own size.
void StretchDrawGraphic(TCanvas& Target, const TRect& Rect, const TGraphic* Graphic, TColor Backdrop);

}  // namespace kalvero
