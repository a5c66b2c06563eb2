// Vector row fills of 24-bit pixels (B, G, R): the canvas's solid fills and
// the fills' background rows. Each call runs the best instruction set of the
// machine, chosen at run time by Highway as the other kernels are
// (render/kernels/MaskKernels.h has the pattern), and gives the same bytes as
// FillPixels24Reference (platform/raster/PixelRows.h).
#pragma once

#include <cstdint>

namespace kalvero::kernels {

// Sets P[0 .. 3 * Count) to Count copies of B, G, R; nothing for Count <= 0.
void FillPixels24(uint8_t* P, int64_t Count, uint8_t B, uint8_t G, uint8_t R);

}  // namespace kalvero::kernels
