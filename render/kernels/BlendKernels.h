// Vector kernels of the blender: one row of 24-bit pixels (B, G, R) moved
// toward a colour or toward the pixels of a fill image by the weights of a
// row of mask bytes. Each call runs the best instruction set of the machine,
// chosen at run time (Highway, as in MaskKernels.h), and gives the same bytes
// as the plain integer code in kernels::scalar, which stays as the reference.
//
// The weight of mask byte m at factor K (OpacityFactor, 0 .. 256 for
// opacities 0 .. 100) is w = (m * K) >> 8: 0 leaves the pixel, 255 replaces
// it, 1 .. 254 move each channel as D + floor((S - D) * w / 256). A factor
// above 256 (an opacity above 100) takes the reference, whose weights then
// leave the byte range.
//
// D holds N pixels (3 * N bytes), M N bytes, S (the fill) 3 * N bytes; S does
// not overlap D.
//
// The noise rows draw from the calling thread's generator (platform/base/Random.h)
// in the order the plain loops do and leave its seed where they would: the
// vector code runs one generator per lane, each a fixed number of draws ahead
// of the one before, and jumps every lane ahead by the lane count at each step.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kalvero::kernels {

void BlendColorRow(uint8_t* D, const uint8_t* M, int32_t N, int32_t K, uint8_t B, uint8_t G, uint8_t R);
void BlendFillRow(uint8_t* D, const uint8_t* M, const uint8_t* S, int32_t N, int32_t K);
// The same over Rows rows, row y at D + y * DStride, M + y * MStride and
// S + y * SStride (any sign; the mask's rows go up in memory).
void BlendColorRows(uint8_t* D, ptrdiff_t DStride, const uint8_t* M, ptrdiff_t MStride, int32_t N, int32_t Rows,
                    int32_t K, uint8_t B, uint8_t G, uint8_t R);
void BlendFillRows(uint8_t* D, ptrdiff_t DStride, const uint8_t* M, ptrdiff_t MStride, const uint8_t* S,
                   ptrdiff_t SStride, int32_t N, int32_t Rows, int32_t K);

// The same blends over N straight-alpha pixels R, G, B, A (4 * N bytes of
// D) as BlendOver (render/ArtBlend.h) composes them, toward the colour R, G,
// B or, where S is not nullptr, the fill's B, G, R pixels; a weight of 0
// leaves a pixel, and a factor above 256 weighs a full mask byte over 255,
// which replaces. The composition of two partial alphas divides; the vector
// code divides in single precision, which is exact for every sum that
// occurs (BlendKernels.cpp says why).
void BlendOverRow(uint8_t* D, const uint8_t* M, const uint8_t* S, int32_t N, int32_t K, uint8_t R, uint8_t G,
                  uint8_t B);

// N pixels of noise about a colour: pixel x draws Random(Range) three times,
// for red, green and blue in that order, and stores each channel as its base
// plus the draw minus Range / 2, clamped to 0 .. 255.
void NoiseFillRow(uint8_t* D, int32_t N, uint32_t Range, int32_t BaseB, int32_t BaseG, int32_t BaseR);
// Bytes bytes each moved by Random(Range) - Range / 2, clamped, in order.
void AddNoiseRow(uint8_t* D, int32_t Bytes, uint32_t Range);

namespace scalar {
void BlendColorRow(uint8_t* D, const uint8_t* M, int32_t N, int32_t K, uint8_t B, uint8_t G, uint8_t R);
void BlendFillRow(uint8_t* D, const uint8_t* M, const uint8_t* S, int32_t N, int32_t K);
void BlendOverRow(uint8_t* D, const uint8_t* M, const uint8_t* S, int32_t N, int32_t K, uint8_t R, uint8_t G,
                  uint8_t B);
void NoiseFillRow(uint8_t* D, int32_t N, uint32_t Range, int32_t BaseB, int32_t BaseG, int32_t BaseR);
void AddNoiseRow(uint8_t* D, int32_t Bytes, uint32_t Range);
}  // namespace scalar

}  // namespace kalvero::kernels
