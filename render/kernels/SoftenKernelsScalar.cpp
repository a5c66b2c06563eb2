// The plain soft-blur kernels: the reference that the vector kernels in
// SoftenKernels.cpp must match byte for byte.
#include "render/kernels/SoftenKernels.h"

namespace kalvero::kernels::scalar {

void BoxColumnStep(uint32_t* S, uint8_t* Out, const uint8_t* In, const uint8_t* Off, int32_t Width, TBoxDivisor Div) {
    for (int32_t x = 0; x < Width; ++x) {
        Out[x] = Div(S[x]);
        // The row Off must already be counted in S, or the unsigned sum wraps below zero.
        S[x] = S[x] + In[x] - Off[x];
    }
}

void BoxColumnStep16(uint16_t* S, uint8_t* Out, const uint8_t* In, const uint8_t* Off, int32_t Width,
                     int32_t BoxWidth) {
    const uint32_t Half = uint32_t(BoxWidth - 1) / 2;
    for (int32_t x = 0; x < Width; ++x) {
        // A true division, rounding to nearest: for BoxWidth 5, Half is 2, so a sum of 12 gives 14
        // / 5 = 2 and 13 gives 15 / 5 = 3.
        Out[x] = uint8_t((S[x] + Half) / uint32_t(BoxWidth));
        S[x] = uint16_t(S[x] + In[x] - Off[x]);
    }
}

void TransposeBytes(const uint8_t* Src, ptrdiff_t SrcStride, uint8_t* Dst, ptrdiff_t DstStride, int32_t Width,
                    int32_t Height) {
    // Source row y becomes column y of Dst, so a DstStride below Height would make output rows
    // overlap.
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x) Dst[x * DstStride + y] = Src[y * SrcStride + x];
}

}  // namespace kalvero::kernels::scalar
