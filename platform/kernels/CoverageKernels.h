// Vector kernels of the text drawing: glyph coverage blended onto an 8-bit
// row, the work bitmap's case, where every glyph of every render lands. Each
// call runs the best instruction set of the machine, chosen at run time by
// Highway as the engine's mask kernels are (render/kernels/MaskKernels.h has
// the pattern), and gives the same bytes as kernels::scalar.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kalvero::kernels {

// D[i] = (D[i] * (255 - C) + T * C) / 255, rounded; exact at C = 0 (D stays)
// and C = 255 (D becomes T). Over a block of Rows rows of Count bytes, row y
// at D + y * DStride with its coverage at Coverage + y * CoverageStride (a
// glyph onto a bitmap; one row, any strides, for a single run):
void MixCoverageRows(uint8_t* D, ptrdiff_t DStride, const uint8_t* Coverage, ptrdiff_t CoverageStride, int32_t Count,
                     int32_t Rows, uint8_t T);
// Count bytes of one row with one coverage C for all of them.
void MixCoverageConstant(uint8_t* D, int32_t Count, uint8_t Coverage, uint8_t T);

namespace scalar {
void MixCoverageConstant(uint8_t* D, int32_t Count, uint8_t Coverage, uint8_t T);
void MixCoverageRows(uint8_t* D, ptrdiff_t DStride, const uint8_t* Coverage, ptrdiff_t CoverageStride, int32_t Count,
                     int32_t Rows, uint8_t T);
}  // namespace scalar

// One pixel of the rule above; V stays below 65536.
inline uint8_t MixCoveragePixel(uint16_t D, uint16_t T, uint16_t C) {
    const uint16_t V = uint16_t(D * (255 - C) + T * C + 128);
    return uint8_t((V + (V >> 8)) >> 8);
}

}  // namespace kalvero::kernels
