// The inner shadow: rather than softening the outside of the letters, an
// infinite plane less the letters, the letters themselves are moved and
// softened and the result inverted; inside the letters both are the same
// coverage, and the letters' mask is all that needs room, padded by the
// radius.
#include "render/ArtLayerStyles.h"

#include <algorithm>
#include <cstring>

namespace kalvero {

void MakeInnerShadow(const TArtMask& Text, int32_t Radius, TPoint Offset, TArtMask& Out) {
    const int32_t W = Text.Width(), H = Text.Height();
    const int32_t R = std::max(Radius, 0);
    Out.Clear({W, H});
    if (W <= 0 || H <= 0) return;

    // The letters moved by Offset, in a mask R larger on every side: the
    // softening at any pixel of Text reads no further than that.
    TArtMask Moved(nullptr);
    Moved.Clear({W + 2 * R, H + 2 * R});
    const int32_t X0 = std::max(0, -(R + Offset.X)), X1 = std::min(W, W + R - Offset.X);
    for (int32_t y = 0; y < H && X0 < X1; ++y) {
        const int32_t To = y + R + Offset.Y;
        if (To < 0 || To >= H + 2 * R) continue;
        std::memcpy(Moved.ScanLine(To) + R + Offset.X + X0, Text.ScanLine(y) + X0, size_t(X1 - X0));
    }
    Moved.ApplySoftBlur(R);

    // In 16 bits, which the compiler turns into vector code: the product
    // and its rounding stay below 254 * 254 + 127.
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t* __restrict T = Text.ScanLine(y);
        const uint8_t* __restrict S = Moved.ScanLine(y + R) + R;
        uint8_t* __restrict O = Out.ScanLine(y);
        for (int32_t x = 0; x < W; ++x) {
            const uint16_t Lit = uint16_t(254 - std::min<uint16_t>(S[x], 254));
            O[x] = uint8_t(uint16_t(uint16_t(T[x] * Lit) + 127) / 254);
        }
    }
}

}  // namespace kalvero
