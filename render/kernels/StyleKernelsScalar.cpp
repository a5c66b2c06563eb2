// The plain layer-style kernels: the reference that the vector kernels in
// StyleKernels.cpp must match byte for byte.
#include <algorithm>

#include "render/kernels/StyleKernels.h"

namespace kalvero::kernels::scalar {

void ClipOut(uint8_t* Out, const uint8_t* Text, const uint8_t* Soft, int32_t N) {
    // Adding 127, half the divisor, rounds to the nearest: Text 200 under Soft 100 gives (200 *
    // 154 + 127) / 254 = 121. Soft of 254 or 255 gives 0.
    for (int32_t i = 0; i < N; ++i) Out[i] = uint8_t((Text[i] * (254 - std::min<int32_t>(Soft[i], 254)) + 127) / 254);
}

void MixBytes(uint8_t* Out, const uint8_t* A, const uint8_t* B, int32_t N, int32_t F) {
    for (int32_t i = 0; i < N; ++i) Out[i] = uint8_t(((256 - F) * A[i] + F * B[i] + 128) >> 8);
}

void MaxBytes(uint8_t* Out, const uint8_t* A, const uint8_t* B, int32_t N) {
    for (int32_t i = 0; i < N; ++i) Out[i] = std::max(A[i], B[i]);
}

void DepthStep(int16_t* Since, const uint8_t* Row, uint8_t* Depth, int32_t N, int16_t Step, int16_t None,
               uint8_t CoveredFrom) {
    for (int32_t i = 0; i < N; ++i) {
        // The new count is stored before the shift below, so a covered pixel gets depth 0 in this
        // same row.
        Since[i] = Row[i] >= CoveredFrom ? int16_t(0) : std::min<int16_t>(int16_t(Since[i] + Step), None);
        Depth[i] = uint8_t(Since[i] >> 6);
    }
}

void ShadeBytes(uint8_t* Out, const uint8_t* Block, const uint8_t* Depth, int32_t N, int32_t Part) {
    // The inner shift truncates and the outer one rounds: Block 200, Depth 128, Part 128 gives a
    // darkening of 64, then (12800 + 128) >> 8 = 50.
    for (int32_t i = 0; i < N; ++i) Out[i] = uint8_t((Block[i] * ((Depth[i] * Part) >> 8) + 128) >> 8);
}

}  // namespace kalvero::kernels::scalar
