#include "platform/raster/PixelRows.h"

#include <algorithm>
#include <cstring>

namespace kalvero {

void FillPixels24(uint8_t* P, int32_t Count, uint8_t B, uint8_t G, uint8_t R) {
    if (Count <= 0) return;
    P[0] = B;
    P[1] = G;
    P[2] = R;
    const size_t Total = size_t(Count) * 3;
    // The run [0, Done) is whole pixels, so copying it on continues the pattern.
    for (size_t Done = 3; Done < Total;) {
        const size_t Step = std::min(Done, Total - Done);
        std::memcpy(P + Done, P, Step);
        Done += Step;
    }
}

void FillPixels24Reference(uint8_t* P, int32_t Count, uint8_t B, uint8_t G, uint8_t R) {
    for (int32_t x = 0; x < Count; ++x, P += 3) {
        P[0] = B;
        P[1] = G;
        P[2] = R;
    }
}

}  // namespace kalvero
