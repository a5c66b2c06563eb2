// Vector kernels of the soft blur (render/ArtMaskSoften.cpp): one step of a
// box's running sums down a block of columns, in 32-bit sums or, for boxes
// up to 255 wide, in 16-bit ones, and the byte transpose that
// turns the boxes along the rows into boxes down columns. Each call runs the
// best instruction set of the machine, chosen at run time (MaskKernels.h
// says how), and gives the bytes of the plain code in kernels::scalar.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kalvero::kernels {

// Rounded division of a box's sum by its odd width W (3 .. 4095), for sums
// of at most 255 * W: floor((N + (W - 1) / 2) / W) = ((N + Half) * M) >> 32
// with M = floor(2^32 / W) + 1. M * W = 2^32 + E with 0 < E <= W, so the
// product overshoots N' / W by N' * E / (W * 2^32) < 1 / W for N' < 256 * W <=
// 2^32 / W, which never carries into the next integer. An odd width never
// meets a tie.
struct TBoxDivisor {
    explicit TBoxDivisor(int32_t Width)
        : Half(uint32_t(Width - 1) / 2), M(uint32_t((uint64_t(1) << 32) / uint64_t(Width) + 1)) {}
    uint8_t operator()(uint32_t Sum) const { return uint8_t((uint64_t(Sum + Half) * M) >> 32); }
    uint32_t Half;
    uint32_t M;
};

// For x in 0 .. Width - 1: Out[x] = Div(S[x]), then S[x] += In[x] - Off[x]
// (the row In enters the box, the row Off leaves it).
void BoxColumnStep(uint32_t* S, uint8_t* Out, const uint8_t* In, const uint8_t* Off, int32_t Width, TBoxDivisor Div);

// The same with 16-bit sums for the narrower boxes, W up to 255, whose sums
// fit: Out[x] = floor((S[x] + (W - 1) / 2) / W).
constexpr int32_t MaxNarrowBoxWidth = 255;
void BoxColumnStep16(uint16_t* S, uint8_t* Out, const uint8_t* In, const uint8_t* Off, int32_t Width, int32_t BoxWidth);

// Dst[x * DstStride + y] = Src[y * SrcStride + x] for x < Width, y < Height.
void TransposeBytes(const uint8_t* Src, ptrdiff_t SrcStride, uint8_t* Dst, ptrdiff_t DstStride, int32_t Width,
                    int32_t Height);

namespace scalar {
void BoxColumnStep(uint32_t* S, uint8_t* Out, const uint8_t* In, const uint8_t* Off, int32_t Width, TBoxDivisor Div);
void BoxColumnStep16(uint16_t* S, uint8_t* Out, const uint8_t* In, const uint8_t* Off, int32_t Width, int32_t BoxWidth);
void TransposeBytes(const uint8_t* Src, ptrdiff_t SrcStride, uint8_t* Dst, ptrdiff_t DstStride, int32_t Width,
                    int32_t Height);
}  // namespace scalar

}  // namespace kalvero::kernels
