// The mask filters of the layer styles that shade the letters themselves or
// sweep them: each makes a mask of its own from the text's (or the ink's)
// mask and leaves the source as it is. Masks are in mask pixels, as TArtMask
// describes; full coverage is 254, as rasterised.
#pragma once

#include <cstdint>

#include "render/ArtMask.h"

namespace kalvero {

// The inner shadow of Text: the outside of the letters displaced by Offset
// and softened by Radius (ApplySoftBlur), clipped to Text. Out takes Text's
// geometry; pixel (x, y) is Text(x, y) * (254 - S) / 254, rounded, where S is
// the softened letters at (x, y) moved by Offset (at most 254). Radius 0 or
// less gives the hard shadow of the moved edge.
void MakeInnerShadow(const TArtMask& Text, int32_t Radius, TPoint Offset, TArtMask& Out);

}  // namespace kalvero
