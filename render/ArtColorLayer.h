// The colour glyphs of a text (colour emoji) in their own colours, beside its
// coverage mask: four planes in the mask's geometry (mask pixels, rows as
// TArtMask keeps them), blue, green and red premultiplied by alpha, then
// alpha, each reduced from the work drawing as the mask is.
//
// The pipeline (ArtFontEx.h) keeps the text mask whole, colour glyphs' silhouettes
// included, for the stroke, glow and shadow, paints the fill through the
// mask without the colour glyphs, and lays this layer over the fill as a
// picture would lie there. The mirrors and the text's blur apply to the layer
// as to the mask.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "render/ArtMask.h"

namespace kalvero {

class TArtBlend;
class TArtFont;

class TArtColorLayer {
public:
    explicit TArtColorLayer(TArtFont* Owner);
    ~TArtColorLayer();

    // Rasterises Text at the origin in Like's extent with its colour glyphs
    // apart: Fill becomes the coverage of the other glyphs, the layer the
    // colour glyphs. False, with the layer empty, when Text has no colour
    // glyph in view (Fill then equals the mask Like was rasterised as).
    bool Rasterize(const std::u16string& Text, const TArtMask& Like, TArtMask& Fill);

    void FlipHorz();
    void FlipVert();
    void ApplyBlur(uint8_t Strength);

    bool Empty() const { return FPlanes[3]->Width() <= 0; }
    // 0 blue, 1 green, 2 red (premultiplied), 3 alpha.
    const TArtMask& Plane(int Index) const { return *FPlanes[size_t(Index)]; }

private:
    std::array<std::unique_ptr<TArtMask>, 4> FPlanes;
};

// Lays Layer over what the blender paints on, its pixel (0, 0) at target
// pixel (X, Y), at opacity Alpha (0..100): onto the owner's canvas, or over
// the blender's alpha target while one is set; only the part on the target.
void BlendColorLayer(TArtBlend& Blend, int32_t X, int32_t Y, uint8_t Alpha, const TArtColorLayer& Layer);

}  // namespace kalvero
