/*
 * Forwards the row fill to the kernel unchanged, beside a plain loop whose signed counter writes
 * nothing for a zero or negative Count.
 */
#include "platform/raster/PixelRows.h"

#include "platform/kernels/FillKernels.h"

namespace kalvero {

void FillPixels24(uint8_t* P, int32_t Count, uint8_t B, uint8_t G, uint8_t R) {
    kernels::FillPixels24(P, Count, B, G, R);
}

void FillPixels24Reference(uint8_t* P, int32_t Count, uint8_t B, uint8_t G, uint8_t R) {
    for (int32_t x = 0; x < Count; ++x, P += 3) {
        P[0] = B;
        P[1] = G;
        P[2] = R;
    }
}

}  // namespace kalvero
