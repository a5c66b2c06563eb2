// The colour glyphs of a text (colour emoji) in their own colours, beside its
// coverage mask: four planes over a box of the mask (mask pixels; plane pixel
// (x, y) is mask pixel (Box.Left + x, Box.Top + y), rows as TArtMask keeps
// them), blue, green and red premultiplied by alpha, then alpha, drawn at the
// mask's size (a picture gains nothing from the work bitmap's supersampling,
// which its own resampling already does). The box holds the glyphs with two
// empty pixels around them where the mask has room, so that a blur spreads
// into it as into the mask; outside it the layer is empty.
//
// The pipeline (ArtFontEx.h) draws the text once: the letters in the mask,
// the colour glyphs in the planes this layer takes. It paints the fill
// through that mask, and lays this layer over the fill as a picture would
// lie there; for the stroke, glow and shadow the mask gains the layer's
// alpha, so that the ink casts the colour glyphs' silhouettes too. The
// mirrors and the text's blur apply to the layer as to the mask.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/ArtMask.h"

namespace kalvero {

class TArtBlend;
class TArtFont;

class TArtColorLayer {
public:
    explicit TArtColorLayer(TArtFont* Owner);
    ~TArtColorLayer();

    // Takes the colour glyphs of a drawing of the text in Like's geometry
    // (DrawText's pieces, in mask pixels), with Margin empty pixels around
    // them (at least 2) where the mask has room, for a blur to spread into.
    // False, with the layer empty, when there are none in view.
    bool Take(const TColorGlyphs& Glyphs, const TArtMask& Like, int32_t Margin = 2);
    // Unites the layer's alpha with Text's coverage (a + t - at): the ink of
    // the letters and the colour glyphs' silhouettes.
    void AddTo(TArtMask& Text) const;

    void FlipHorz();
    void FlipVert();
    void ApplyBlur(uint8_t Strength);

    bool Empty() const { return FBox.Right <= FBox.Left; }
    // 0 blue, 1 green, 2 red (premultiplied), 3 alpha; the box's size.
    const TArtMask& Plane(int Index) const { return *FPlanes[size_t(Index)]; }
    // Where the planes lie in the mask, and the parts of it that can hold
    // anything (disjoint).
    const TRect& Box() const { return FBox; }
    const std::vector<TRect>& Parts() const { return FParts; }

private:
    std::array<std::unique_ptr<TArtMask>, 4> FPlanes;
    TRect FBox;
    std::vector<TRect> FParts;
    TSize FMask;  // the mask's geometry
};

// Lays Layer over what the blender paints on, its pixel (0, 0) at target
// pixel (X, Y), at opacity Alpha (0..100): onto the owner's canvas, or over
// the blender's alpha target while one is set; only the part on the target.
void BlendColorLayer(TArtBlend& Blend, int32_t X, int32_t Y, uint8_t Alpha, const TArtColorLayer& Layer);

}  // namespace kalvero
