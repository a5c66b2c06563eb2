// The plain integer mask kernels: the reference that the vector kernels in
// MaskKernels.cpp must match byte for byte.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/kernels/MaskKernels.h"

namespace kalvero::kernels::scalar {

namespace {

int32_t Clamp(int32_t V, int32_t Lo, int32_t Hi) { return V < Lo ? Lo : (V > Hi ? Hi : V); }

// The rows of a mask, top first and packed, so a filter can read the old
// bytes while it writes the new ones.
std::vector<uint8_t> CopyRows(const uint8_t* Top, ptrdiff_t Step, int32_t Width, int32_t Height) {
    std::vector<uint8_t> Copy(size_t(Width) * size_t(Height));
    for (int32_t y = 0; y < Height; ++y) std::memcpy(Copy.data() + size_t(y) * Width, Top + y * Step, size_t(Width));
    return Copy;
}

}  // namespace

void Reduce(const uint8_t* Work, ptrdiff_t WorkStride, int32_t Width, int32_t Height, uint8_t* Top, ptrdiff_t Step) {
    uint8_t* Out = Top;
    for (int32_t y = 0; y < Height; ++y, Work += 3 * WorkStride, Out += Step) {
        const uint8_t* r0 = Work;
        const uint8_t* r1 = Work + WorkStride;
        const uint8_t* r2 = Work + 2 * WorkStride;
        for (int32_t x = 0; x < Width; ++x, r0 += 3, r1 += 3, r2 += 3) {
            const uint32_t v = r0[0] + r0[1] + (r0[2] >> 1u) + r1[0] + r1[1] + r1[2] + (r2[0] >> 1u) + r2[1] + r2[2];
            Out[x] = static_cast<uint8_t>(v >> 3u);
        }
    }
}

void AddBlockSums(const uint8_t* Work, ptrdiff_t WorkStride, int32_t Width, int32_t Height, uint16_t* Sums,
                  ptrdiff_t SumStride) {
    for (int32_t y = 0; y < Height; ++y, Work += 3 * WorkStride, Sums += SumStride) {
        const uint8_t* r0 = Work;
        const uint8_t* r1 = Work + WorkStride;
        const uint8_t* r2 = Work + 2 * WorkStride;
        for (int32_t x = 0; x < Width; ++x, r0 += 3, r1 += 3, r2 += 3) {
            const uint32_t v = r0[0] + r0[1] + (r0[2] >> 1u) + r1[0] + r1[1] + r1[2] + (r2[0] >> 1u) + r2[1] + r2[2];
            Sums[x] = static_cast<uint16_t>(Sums[x] + v);
        }
    }
}

void AddSums(uint16_t* Sums, ptrdiff_t SumStride, const uint16_t* Add, ptrdiff_t AddStride, int32_t Width,
             int32_t Height) {
    for (int32_t y = 0; y < Height; ++y, Sums += SumStride, Add += AddStride)
        for (int32_t x = 0; x < Width; ++x) Sums[x] = static_cast<uint16_t>(Sums[x] + Add[x]);
}

void ShiftSums(const uint16_t* Sums, ptrdiff_t SumStride, int32_t Width, int32_t Height, uint8_t* Top, ptrdiff_t Step) {
    for (int32_t y = 0; y < Height; ++y, Sums += SumStride, Top += Step)
        for (int32_t x = 0; x < Width; ++x) Top[x] = static_cast<uint8_t>(Sums[x] >> 3u);
}

// Because the row set and the column set of the box are independent, the
// 25-sample sum is a sum of column sums, and both are kept as running sums:
// moving the box one step drops the clamped index at -3 and adds the one at
// +2, which stays exact at the edges and for masks of fewer than 4 pixels on
// an axis.
void BoxBlur(uint8_t* Top, ptrdiff_t Step, int32_t Width, int32_t Height, uint8_t Strength) {
    if (Width <= 0 || Height <= 0) return;
    const std::vector<uint8_t> Copy = CopyRows(Top, Step, Width, Height);
    const int32_t w = static_cast<int32_t>(std::nearbyint(Strength * 255 / 100.0));
    const int32_t W = Width, H = Height;
    auto Row = [&](int32_t y) { return Copy.data() + size_t(Clamp(y, 0, H - 1)) * W; };
    std::vector<int32_t> Column(size_t(W), 0);
    std::vector<uint8_t> Mean(size_t(W), 0);
    for (int32_t k = -2; k <= 2; ++k) {
        const uint8_t* R = Row(k);
        for (int32_t x = 0; x < W; ++x) Column[x] += R[x];
    }
    for (int32_t y = 0; y < H; ++y) {
        if (y > 0) {
            const uint8_t* Drop = Row(y - 3);
            const uint8_t* Add = Row(y + 2);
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
        uint8_t* Out = Top + y * Step;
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

void Outline(uint8_t* Top, ptrdiff_t Step, int32_t Width, int32_t Height) {
    if (Width <= 0 || Height < 3) return;
    const std::vector<uint8_t> Copy = CopyRows(Top, Step, Width, Height);
    for (int32_t y = 1; y <= Height - 2; ++y) {
        const uint8_t* A = Copy.data() + size_t(y - 1) * Width;
        const uint8_t* M = A + Width;
        const uint8_t* B = M + Width;
        uint8_t* Out = Top + y * Step;
        for (int32_t x = 1; x <= Width - 2; ++x) {
            const int32_t Sum = std::abs(B[x] - A[x]) + std::abs(M[x + 1] - M[x - 1]) + std::abs(B[x - 1] - A[x + 1]) +
                                std::abs(B[x + 1] - A[x - 1]);
            Out[x] = static_cast<uint8_t>(Sum >> 2);
        }
    }
}

}  // namespace kalvero::kernels::scalar
