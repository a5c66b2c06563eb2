// The mask filters: outline, blur, spray and the two mirrors. Each keeps the
// mask's geometry and storage and changes its bytes in place.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Random.h"
#include "render/ArtMask.h"

namespace kalvero {

namespace {

int32_t Clamp(int32_t V, int32_t Lo, int32_t Hi) { return V < Lo ? Lo : (V > Hi ? Hi : V); }

}  // namespace

void TArtMask::ApplyOutline() {
    if (FBits.empty()) return;
    const std::vector<uint8_t> Copy(FBits);
    if (FHeight < 3) return;
    for (int32_t y = 1; y <= FHeight - 2; ++y) {
        const uint8_t* A = ScanLineOf(y - 1, Copy.data());
        const uint8_t* M = ScanLineOf(y, Copy.data());
        const uint8_t* B = ScanLineOf(y + 1, Copy.data());
        uint8_t* Out = ScanLine(y);
        for (int32_t x = 1; x <= FWidth - 2; ++x) {
            const int32_t Sum = std::abs(B[x] - A[x]) + std::abs(M[x + 1] - M[x - 1]) +
                                std::abs(B[x - 1] - A[x + 1]) + std::abs(B[x + 1] - A[x - 1]);
            Out[x] = static_cast<uint8_t>(Sum >> 2);
        }
    }
}

// A 5 x 5 box mean mixed in by the strength. The box around (x, y) takes rows
// y-2 .. y+2 and columns x-2 .. x+2, each clamped into the mask, so pixels near
// an edge count the edge pixel more than once. Because the row set and the
// column set are independent, the 25-sample sum is a sum of column sums, and
// both are kept as running sums: moving the box one step drops the clamped
// index at -3 and adds the one at +2, which stays exact at the edges and for
// masks of fewer than 4 pixels on an axis.
void TArtMask::ApplyBlur(uint8_t Strength) {
    if (FBits.empty() || FWidth <= 0 || FHeight <= 0) return;
    const std::vector<uint8_t> Copy(FBits);
    const int32_t w = static_cast<int32_t>(std::nearbyint(Strength * 255 / 100.0));
    const int32_t W = FWidth, H = FHeight;
    std::vector<int32_t> Column(size_t(W), 0);
    std::vector<uint8_t> Mean(size_t(W), 0);
    for (int32_t k = -2; k <= 2; ++k) {
        const uint8_t* Row = ScanLineOf(Clamp(k, 0, H - 1), Copy.data());
        for (int32_t x = 0; x < W; ++x) Column[x] += Row[x];
    }
    for (int32_t y = 0; y < H; ++y) {
        if (y > 0) {
            const uint8_t* Drop = ScanLineOf(Clamp(y - 3, 0, H - 1), Copy.data());
            const uint8_t* Add = ScanLineOf(Clamp(y + 2, 0, H - 1), Copy.data());
            for (int32_t x = 0; x < W; ++x) Column[x] += int32_t(Add[x]) - int32_t(Drop[x]);
        }
        // The horizontal running sum gives the rounded mean of each box; the
        // edges clamp their indices, the inner stretch needs no clamping.
        int32_t S = 0;
        for (int32_t k = -2; k <= 2; ++k) S += Column[Clamp(k, 0, W - 1)];
        Mean[0] = uint8_t((S + 12) / 25);
        const int32_t InnerEnd = W - 2;  // x + 2 <= W - 1
        int32_t x = 1;
        for (; x < std::min(3, W); ++x) {
            S += Column[Clamp(x + 2, 0, W - 1)] - Column[0];
            Mean[x] = uint8_t((S + 12) / 25);
        }
        for (; x < InnerEnd; ++x) {
            S += Column[x + 2] - Column[x - 3];
            Mean[x] = uint8_t((S + 12) / 25);
        }
        for (; x < W; ++x) {
            S += Column[W - 1] - Column[Clamp(x - 3, 0, W - 1)];
            Mean[x] = uint8_t((S + 12) / 25);
        }
        uint8_t* Out = ScanLine(y);
        if (w == 255) {
            std::memcpy(Out, Mean.data(), size_t(W));
        } else {
            for (int32_t i = 0; i < W; ++i) {
                const int32_t v = Out[i];
                Out[i] = static_cast<uint8_t>(v + (((int32_t(Mean[i]) - v) * w) >> 8));
            }
        }
    }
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
