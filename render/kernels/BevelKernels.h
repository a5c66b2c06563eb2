// The vector kernels of the bevel's light (render/ArtLayerStyles.cpp): the
// highlight and the shade of a row of pixels from their slopes, given or
// taken from three rows of the height map. Each call
// runs the best instruction set of the machine, chosen at run time
// (MaskKernels.h says how), and gives the bytes of the plain code in
// kernels::scalar: single precision, every operation in the same order and
// rounded alike (no fused multiply-add), the square root and the division
// IEEE's.
#pragma once

#include <cstdint>

namespace kalvero::kernels {

// The light on a surface z = h(x, y) whose slopes are K times the given
// gradients: towards the light (X, Y, Z), a unit vector with Z the sine of
// its altitude, screen y downward.
struct TBevelLight {
    float K = 1;
    float X = 0, Y = 0, Z = 1;
    float HighlightScale = 1;  // 1 / (1 - Z): the full highlight faces the light
    float ShadeScale = 1;      // 1 / (1 + Z)
};

// For each x below Width, with sx = Gx[x] * K and sy = Gy[x] * K:
//   I = (Z - sx * X - sy * Y) / sqrt(1 + sx * sx + sy * sy), the light on the
//   surface, and d = I - Z, its difference from the flat surface's;
//   Highlight[x] = (uint8) (min(max(d * HighlightScale, 0), 1) * Cover[x] + 0.5)
//   Shade[x] = (uint8) (min(max(-d * ShadeScale, 0), 1) * Cover[x] + 0.5)
void BevelRow(const int16_t* Gx, const int16_t* Gy, const uint8_t* Cover, uint8_t* Highlight, uint8_t* Shade,
              int32_t Width, const TBevelLight& Light);

// BevelRow with the slopes of a height map: for each x below Width, Gx and
// Gy are the 3 x 3 (Sobel) sums around x of the rows Above, Mid and Below,
// which are read from index -1 to Width:
//   Gx = (Above[x + 1] + 2 * Mid[x + 1] + Below[x + 1]) - (Above[x - 1] + 2 * Mid[x - 1] + Below[x - 1])
//   Gy = (Below[x - 1] + 2 * Below[x] + Below[x + 1]) - (Above[x - 1] + 2 * Above[x] + Above[x + 1])
void BevelHeightRow(const uint8_t* Above, const uint8_t* Mid, const uint8_t* Below, const uint8_t* Cover,
                    uint8_t* Highlight, uint8_t* Shade, int32_t Width, const TBevelLight& Light);

namespace scalar {
void BevelRow(const int16_t* Gx, const int16_t* Gy, const uint8_t* Cover, uint8_t* Highlight, uint8_t* Shade,
              int32_t Width, const TBevelLight& Light);
void BevelHeightRow(const uint8_t* Above, const uint8_t* Mid, const uint8_t* Below, const uint8_t* Cover,
                    uint8_t* Highlight, uint8_t* Shade, int32_t Width, const TBevelLight& Light);
}  // namespace scalar

}  // namespace kalvero::kernels
