// The plain coverage blend: the reference that CoverageKernels.cpp matches.
#include "platform/kernels/CoverageKernels.h"

namespace kalvero::kernels::scalar {

void MixCoverageConstant(uint8_t* D, int32_t Count, uint8_t Coverage, uint8_t T) {
    // With D = 100, T = 200 and C = 128, V is 12700 + 25600 + 128 = 38428, and (38428 + 150) >> 8
    // gives 150.
    for (int32_t i = 0; i < Count; ++i) D[i] = MixCoveragePixel(D[i], T, Coverage);
}

void MixCoverageRows(uint8_t* D, ptrdiff_t DStride, const uint8_t* Coverage, ptrdiff_t CoverageStride, int32_t Count,
                     int32_t Rows, uint8_t T) {
    // Strides are bytes from one row's start to the next, so they may exceed Count.
    for (int32_t y = 0; y < Rows; ++y, D += DStride, Coverage += CoverageStride)
        for (int32_t i = 0; i < Count; ++i) D[i] = MixCoveragePixel(D[i], T, Coverage[i]);
}

}  // namespace kalvero::kernels::scalar
