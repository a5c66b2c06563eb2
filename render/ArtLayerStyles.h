// The mask filters of the layer styles that shade the letters themselves or
// sweep them: each makes a mask of its own from the text's (or the ink's)
// mask and leaves the source as it is. Masks are in mask pixels, as TArtMask
// describes; full coverage is 254, as rasterised.
#pragma once

#include <cstdint>

#include "platform/raster/Graphics.h"

#include "render/ArtMask.h"

namespace kalvero {

// The inner shadow of Text: the outside of the letters displaced by Offset
// and softened by Radius (ApplySoftBlur), clipped to Text. Out takes Text's
// geometry; pixel (x, y) is Text(x, y) * (254 - S) / 254, rounded, where S is
// the softened letters at (x, y) moved by Offset (at most 254). Radius 0 or
// less gives the hard shadow of the moved edge.
void MakeInnerShadow(const TArtMask& Text, int32_t Radius, TPoint Offset, TArtMask& Out);

// The extrusion of Ink: Ink swept along the move (DX, DY), every copy of it
// from where it is to where the move ends, as one solid block. Out takes
// Ink's geometry grown by |DX| x |DY|, Ink's pixel (0, 0) at
// (max(0, -DX), max(0, -DY)); each pixel is the largest coverage along the
// sweep. Depth, of the same geometry, tells how far back the nearest copy
// that covers the pixel lies: 0 for the ink itself, a 254th of the way more
// for each step of the sweep (to within a 256th of a step), about 254 at the
// far end, 255 where no copy covers half of it; mixed where the shear mixes.
// Without Depth only the block is made.
//
// The sweep runs along the major axis of the move, each step one pixel on
// it and a fraction on the other: the ink is sheared so that the move runs
// along rows, swept there by a running maximum of the move's length (a
// constant cost per pixel, whatever the length), and sheared back, the
// fractions taken by linear interpolation across rows.
void SweepMask(const TArtMask& Ink, int32_t DX, int32_t DY, TArtMask& Out, TArtMask* Depth = nullptr);

// The shade of an extrusion's Block by its Depth (SweepMask's): Out takes
// Block's geometry, each pixel Block's coverage by Shade percent (0..100) of
// its depth's share of 256, in 256ths rounded down; painted black over the
// block, it darkens the block towards its far end.
void ShadeMask(const TArtMask& Block, const TArtMask& Depth, int32_t Shade, TArtMask& Out);

// The bevel of Text, lit: its coverage softened by Size (ApplySoftBlur) taken
// as a height map, full coverage 3 * Size * Depth / 100 pixels high (Depth
// 1..1000 percent), under a light from Angle (degrees counter-clockwise from the right)
// at Altitude degrees (0..90). Highlight and Shade take Text's geometry grown
// by Size + 1 on every side: how much brighter and how much darker each pixel
// of the surface is than a flat one, inside the letters only (inner, clipped
// to Text) or across their edge (Emboss). Size 0 or less makes both empty.
void MakeBevel(const TArtMask& Text, int32_t Size, int32_t Depth, int32_t Angle, int32_t Altitude, bool Emboss,
               TArtMask& Highlight, TArtMask& Shade);

}  // namespace kalvero
