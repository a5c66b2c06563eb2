// The plain coverage blend: the reference that CoverageKernels.cpp matches.
#include "platform/kernels/CoverageKernels.h"

namespace kalvero::kernels::scalar {

void MixCoverage(uint8_t* D, int32_t Count, const uint8_t* Coverage, uint8_t T) {
    for (int32_t i = 0; i < Count; ++i) D[i] = MixCoveragePixel(D[i], T, Coverage[i]);
}

void MixCoverageConstant(uint8_t* D, int32_t Count, uint8_t Coverage, uint8_t T) {
    for (int32_t i = 0; i < Count; ++i) D[i] = MixCoveragePixel(D[i], T, Coverage);
}

}  // namespace kalvero::kernels::scalar
