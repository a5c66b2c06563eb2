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
#pragma once

#include <cstdint>

namespace kalvero::kernels {

void BlendColorRow(uint8_t* D, const uint8_t* M, int32_t N, int32_t K, uint8_t B, uint8_t G, uint8_t R);
void BlendFillRow(uint8_t* D, const uint8_t* M, const uint8_t* S, int32_t N, int32_t K);

namespace scalar {
void BlendColorRow(uint8_t* D, const uint8_t* M, int32_t N, int32_t K, uint8_t B, uint8_t G, uint8_t R);
void BlendFillRow(uint8_t* D, const uint8_t* M, const uint8_t* S, int32_t N, int32_t K);
}  // namespace scalar

}  // namespace kalvero::kernels
