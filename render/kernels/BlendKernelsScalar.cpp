// The plain integer blend rows: the reference that the vector kernels in
// BlendKernels.cpp must match byte for byte.
#include "platform/base/Random.h"
#include "render/ArtBlend.h"
#include "render/kernels/BlendKernels.h"

namespace kalvero::kernels::scalar {

// Works pixel by pixel: a mask byte becomes a weight that skips, replaces or mixes in the blend
// rows, while the noise rows advance the thread's generator once per channel, so draw order shapes
// their result.
void BlendColorRow(uint8_t* D, const uint8_t* M, int32_t N, int32_t K, uint8_t B, uint8_t G, uint8_t R) {
    for (int32_t x = 0; x < N; ++x, D += 3) {
        const int32_t w = BlendWeight(M[x], K);
        if (w == 0) continue;
        // Full weight needs a plain store: the formula would move 0 toward 255 only to floor(255 *
        // 255 / 256) = 254.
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

void BlendOverRow(uint8_t* D, const uint8_t* M, const uint8_t* S, int32_t N, int32_t K, uint8_t R, uint8_t G,
                  uint8_t B) {
    for (int32_t x = 0; x < N; ++x, D += 4) {
        const int32_t w = BlendWeight(M[x], K);
        if (w == 0) continue;
        // S may be null, so it is indexed here rather than advanced; its B, G, R bytes are passed
        // as R, G, B.
        if (S)
            BlendOver(D, S[3 * x + 2], S[3 * x + 1], S[3 * x], w);
        else
            BlendOver(D, R, G, B, w);
    }
}

namespace {

// Clamps before the cast, which would wrap 260 to 4.
uint8_t ClampByte(int32_t V) { return static_cast<uint8_t>(V < 0 ? 0 : (V > 255 ? 255 : V)); }

}  // namespace

void NoiseFillRow(uint8_t* D, int32_t N, uint32_t Range, int32_t BaseB, int32_t BaseG, int32_t BaseR) {
    const int32_t h = int32_t(Range / 2);
    for (int32_t x = 0; x < N; ++x, D += 3) {
        // Separate statements fix the draw order; calls joined in one expression could run in
        // another.
        const int32_t r = BaseR + int32_t(Random(Range)) - h;
        const int32_t g = BaseG + int32_t(Random(Range)) - h;
        const int32_t b = BaseB + int32_t(Random(Range)) - h;
        D[0] = ClampByte(b);
        D[1] = ClampByte(g);
        D[2] = ClampByte(r);
    }
}

void AddNoiseRow(uint8_t* D, int32_t Bytes, uint32_t Range) {
    const int32_t Half = int32_t(Range / 2);
    // With Range 5, Half is 2: a draw of 0 subtracts 2, a draw of 4 adds 2.
    for (int32_t i = 0; i < Bytes; ++i) D[i] = ClampByte(D[i] + int32_t(Random(Range)) - Half);
}

}  // namespace kalvero::kernels::scalar
