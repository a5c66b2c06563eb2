// The plain integer blend rows: the reference that the vector kernels in
// BlendKernels.cpp must match byte for byte.
#include "render/ArtBlend.h"
#include "render/kernels/BlendKernels.h"

namespace kalvero::kernels::scalar {

void BlendColorRow(uint8_t* D, const uint8_t* M, int32_t N, int32_t K, uint8_t B, uint8_t G, uint8_t R) {
    for (int32_t x = 0; x < N; ++x, D += 3) {
        const int32_t w = BlendWeight(M[x], K);
        if (w == 0) continue;
        if (w == 255) {
            D[0] = B, D[1] = G, D[2] = R;
        } else {
            D[0] = BlendChannel(D[0], B, w), D[1] = BlendChannel(D[1], G, w), D[2] = BlendChannel(D[2], R, w);
        }
    }
}

void BlendFillRow(uint8_t* D, const uint8_t* M, const uint8_t* S, int32_t N, int32_t K) {
    for (int32_t x = 0; x < N; ++x, D += 3, S += 3) {
        const int32_t w = BlendWeight(M[x], K);
        if (w == 0) continue;
        if (w == 255) {
            D[0] = S[0], D[1] = S[1], D[2] = S[2];
        } else {
            D[0] = BlendChannel(D[0], S[0], w), D[1] = BlendChannel(D[1], S[1], w), D[2] = BlendChannel(D[2], S[2], w);
        }
    }
}

}  // namespace kalvero::kernels::scalar
