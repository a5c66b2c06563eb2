// The mask filters: outline, blur, spray and the two mirrors. Each keeps the
// mask's geometry and storage and changes its bytes in place.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/Random.h"
#include "render/ArtMask.h"
#include "render/kernels/MaskKernels.h"

namespace kalvero {

namespace {

int32_t Clamp(int32_t V, int32_t Lo, int32_t Hi) { return V < Lo ? Lo : (V > Hi ? Hi : V); }

}  // namespace

// Both run in place, row by row, keeping only the few old rows they still
// need; render/kernels/MaskKernels.h has the rules and the plain reference.
void TArtMask::ApplyOutline() {
    if (FBits.empty()) return;
    kernels::Outline(ScanLine(0), -ptrdiff_t(FStride), FWidth, FHeight);
}

// A 5 x 5 box mean, rows and columns clamped into the mask, mixed in by the
// strength.
void TArtMask::ApplyBlur(uint8_t Strength) {
    if (FBits.empty() || FWidth <= 0 || FHeight <= 0) return;
    kernels::BoxBlur(ScanLine(0), -ptrdiff_t(FStride), FWidth, FHeight, Strength);
}

void TArtMask::ApplySpray(int32_t Range) {
    if (FWidth <= 0 || FHeight <= 0 || FBits.empty()) return;
    const uint32_t R = static_cast<uint32_t>(std::max(Range, 0));
    for (int32_t y = 0; y < FHeight; ++y) {
        uint8_t* Out = ScanLine(y);
        for (int32_t x = 0; x < FWidth; ++x) {
            const int64_t b = Random(R + 1);
            const int64_t sx = Clamp(int32_t(x + b - Random(uint32_t(2 * b))), 0, FWidth - 1);
            const int64_t sy = Clamp(int32_t(y + b - Random(uint32_t(2 * b))), 0, FHeight - 1);
            Out[x] = ScanLine(int32_t(sy))[sx];
        }
    }
}

void TArtMask::FlipHorz() {
    for (int32_t y = 0; y < FHeight && !FBits.empty(); ++y) {
        uint8_t* Row = ScanLine(y);
        std::reverse(Row, Row + FWidth);
    }
}

void TArtMask::FlipVert() {
    if (FBits.empty()) return;
    std::vector<uint8_t> Scratch(static_cast<size_t>(FStride));
    for (int32_t y = 0; y < FHeight / 2; ++y) {
        uint8_t* A = ScanLine(y);
        uint8_t* B = ScanLine(FHeight - 1 - y);
        std::memcpy(Scratch.data(), A, Scratch.size());
        std::memcpy(A, B, Scratch.size());
        std::memcpy(B, Scratch.data(), Scratch.size());
    }
}

}  // namespace kalvero
