// The plain bevel kernel: the reference that the vector kernel in
// BevelKernels.cpp must match byte for byte.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "render/kernels/BevelKernels.h"

namespace kalvero::kernels::scalar {

// With positive scales at most one output is non-zero per pixel, since d has one sign.
void BevelRow(const int16_t* Gx, const int16_t* Gy, const uint8_t* Cover, uint8_t* Highlight, uint8_t* Shade,
              int32_t Width, const TBevelLight& L) {
    for (int32_t x = 0; x < Width; ++x) {
        const float sx = float(Gx[x]) * L.K, sy = float(Gy[x]) * L.K;
        // Float addition is not associative, so the grouping follows the vector kernel's to give
        // the same bytes. The root is at least 1, so the division below is defined.
        const float Length = std::sqrt(((1.0f + sx * sx) + sy * sy));
        const float I = ((L.Z - sx * L.X) - sy * L.Y) / Length;
        const float d = I - L.Z;
        const float c = float(Cover[x]);
        const float h = std::min(std::max(d * L.HighlightScale, 0.0f), 1.0f);
        const float s = std::min(std::max((0.0f - d) * L.ShadeScale, 0.0f), 1.0f);
        // Adding 0.5 before truncating rounds to nearest: h = 0.5 under Cover 255 gives 128, and
        // full light 255.5 gives 255.
        Highlight[x] = uint8_t(int32_t(h * c + 0.5f));
        Shade[x] = uint8_t(int32_t(s * c + 0.5f));
    }
}

void BevelHeightRow(const uint8_t* Above, const uint8_t* Mid, const uint8_t* Below, const uint8_t* Cover,
                    uint8_t* Highlight, uint8_t* Shade, int32_t Width, const TBevelLight& L) {
    std::vector<int16_t> Gx(static_cast<size_t>(std::max(Width, 0))), Gy(Gx.size());
    for (int32_t x = 0; x < Width; ++x) {
        // Each side sums to at most 4 * 255 = 1020, so the difference fits 16 bits.
        Gx[size_t(x)] =
            int16_t((Above[x + 1] + 2 * Mid[x + 1] + Below[x + 1]) - (Above[x - 1] + 2 * Mid[x - 1] + Below[x - 1]));
        Gy[size_t(x)] =
            int16_t((Below[x - 1] + 2 * Below[x] + Below[x + 1]) - (Above[x - 1] + 2 * Above[x] + Above[x + 1]));
    }
    // Qualified because the TBevelLight argument also brings in kernels::BevelRow, which would
    // make the call ambiguous.
    scalar::BevelRow(Gx.data(), Gy.data(), Cover, Highlight, Shade, Width, L);
}

}  // namespace kalvero::kernels::scalar
