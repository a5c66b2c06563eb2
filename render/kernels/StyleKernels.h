// Vector kernels of the layer styles in render/ArtLayerStyles.cpp: the
// inner shadow's clip to the letters, and of the extrusion's sweep the byte
// mixes of its shears, the byte maxima of its running maximum and the step
// of its depth counts, and its shade; each along one row. Each call runs the best
// instruction set of the machine, chosen at run time (MaskKernels.h says
// how), and gives the bytes of the plain code in kernels::scalar.
#pragma once

#include <cstdint>

namespace kalvero::kernels {

// Out[i] = (Text[i] * (254 - min(Soft[i], 254)) + 127) / 254 for i < N: the
// letters less the softened ones over them, in 254ths.
void ClipOut(uint8_t* Out, const uint8_t* Text, const uint8_t* Soft, int32_t N);

// Out[i] = ((256 - F) * A[i] + F * B[i] + 128) >> 8 for i < N, F in 0 .. 256.
void MixBytes(uint8_t* Out, const uint8_t* A, const uint8_t* B, int32_t N, int32_t F);

// Out[i] = max(A[i], B[i]) for i < N; Out may be A or B.
void MaxBytes(uint8_t* Out, const uint8_t* A, const uint8_t* B, int32_t N);

// One row of the depth's counts (64ths of a step, None for no covered pixel
// yet), for i < N: Since[i] becomes 0 where Row[i] >= CoveredFrom, else
// min(Since[i] + Step, None); then Depth[i] = Since[i] >> 6. Step and None
// are positive, and None + Step stays below 2^15; Since holds 0 .. None.
void DepthStep(int16_t* Since, const uint8_t* Row, uint8_t* Depth, int32_t N, int16_t Step, int16_t None,
               uint8_t CoveredFrom);

// Out[i] = (Block[i] * ((Depth[i] * Part) >> 8) + 128) >> 8 for i < N, Part
// in 0 .. 256: the block darkened by its depth.
void ShadeBytes(uint8_t* Out, const uint8_t* Block, const uint8_t* Depth, int32_t N, int32_t Part);

namespace scalar {
void ShadeBytes(uint8_t* Out, const uint8_t* Block, const uint8_t* Depth, int32_t N, int32_t Part);
void ClipOut(uint8_t* Out, const uint8_t* Text, const uint8_t* Soft, int32_t N);
void MixBytes(uint8_t* Out, const uint8_t* A, const uint8_t* B, int32_t N, int32_t F);
void MaxBytes(uint8_t* Out, const uint8_t* A, const uint8_t* B, int32_t N);
void DepthStep(int16_t* Since, const uint8_t* Row, uint8_t* Depth, int32_t N, int16_t Step, int16_t None,
               uint8_t CoveredFrom);
}  // namespace scalar

}  // namespace kalvero::kernels
