// Mask plumbing for the layer-style effects: empty masks, padded copies and
// the union of two masks. The stroke and the soft blur live beside the text
// and filters they extend.
#include <algorithm>
#include <cstring>

#include "render/ArtMask.h"

namespace kalvero {

void TArtMask::Clear(TSize Extent) {
    FWidth = std::max(Extent.cx, 0);
    FHeight = std::max(Extent.cy, 0);
    FStride = ((FWidth + 3) / 4) * 4;
    FBits.assign(size_t(FStride) * size_t(FHeight), 0);
}

void TArtMask::Resize(TSize Extent) {
    FWidth = std::max(Extent.cx, 0);
    FHeight = std::max(Extent.cy, 0);
    FStride = ((FWidth + 3) / 4) * 4;
    FBits.resize(size_t(FStride) * size_t(FHeight));
}

void TArtMask::AssignPadded(const TArtMask& Source, int32_t Margin) {
    if (&Source == this) return;
    Margin = std::max(Margin, 0);
    Clear({Source.Width() + 2 * Margin, Source.Height() + 2 * Margin});
    // A source without columns has no rows to copy (and no storage behind
    // its scan lines).
    if (Source.Width() == 0) return;
    for (int32_t y = 0; y < Source.Height(); ++y)
        std::memcpy(ScanLine(y + Margin) + Margin, Source.ScanLine(y), size_t(Source.Width()));
}

void TArtMask::MaxWith(const TArtMask& Source, TPoint At) {
    const int32_t X0 = std::max(0, -At.X), X1 = std::min(Source.Width(), FWidth - At.X);
    const int32_t Y0 = std::max(0, -At.Y), Y1 = std::min(Source.Height(), FHeight - At.Y);
    for (int32_t y = Y0; y < Y1; ++y) {
        const uint8_t* S = Source.ScanLine(y);
        uint8_t* D = ScanLine(y + At.Y) + At.X;
        for (int32_t x = X0; x < X1; ++x) D[x] = std::max(D[x], S[x]);
    }
}

}  // namespace kalvero
