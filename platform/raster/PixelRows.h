// Row fills of 24-bit pixels (B, G, R), shared by the canvas and the fills.
//
// FillPixels24 stores whole vectors of the repeating pattern
// (platform/kernels/FillKernels.h); FillPixels24Reference is the plain loop
// it must equal.
#pragma once

#include <cstdint>

namespace kalvero {

// Sets P[0 .. 3 * Count) to Count copies of B, G, R; nothing for Count <= 0.
void FillPixels24(uint8_t* P, int32_t Count, uint8_t B, uint8_t G, uint8_t R);
void FillPixels24Reference(uint8_t* P, int32_t Count, uint8_t B, uint8_t G, uint8_t R);

}  // namespace kalvero
