// Vector kernels of the coverage mask: the 3 x 3 reduction of the work
// bitmap, the 5 x 5 blur and the outline. Each call runs the best instruction
// set of the machine, chosen at run time, and gives the same bytes as the
// plain integer code in kernels::scalar, which stays as the reference.
//
// Rows are addressed as Top + y * Step, y = 0 the top row; Step may be
// negative (the mask keeps its rows bottom-up, so it passes its top row and
// -Stride). Only the first Width bytes of a row are read or written; the
// alignment bytes after them stay as they are.
//
// Google Highway does the dispatch (hwy/foreach_target.h, HWY_EXPORT,
// HWY_DYNAMIC_DISPATCH): one source for x86 (SSSE3 .. AVX-512) and ARM, the
// target picked at the first call, and a Debian package; intrinsics of our
// own would be x86 only and need a dispatcher of our own.
//
// Adding a kernel (the same pattern serves another file pair, e.g.
// BlendKernels.h/.cpp):
//  - declare the plain function here and its reference in kernels::scalar;
//  - write the reference in MaskKernelsScalar.cpp: the straightforward loop,
//    which is what the tests hold the vector code to;
//  - in MaskKernels.cpp write `FooImpl` inside `namespace HWY_NAMESPACE`
//    (compiled once per target by foreach_target.h), leftover pixels of a
//    row done one at a time, and in the HWY_ONCE part `HWY_EXPORT(FooImpl)`
//    and `void Foo(...) { HWY_DYNAMIC_DISPATCH(FooImpl)(...); }`;
//  - in a test, ForEachKernelTarget (tests/KernelTargets.h) runs a body once
//    per target that both this machine and the build have, with the dispatch
//    forced to it; compare Foo with scalar::Foo on seeded random rows of odd
//    and tiny widths and on the edge values 0, 254 and 255.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kalvero::kernels {

// Mask pixel (x, y) from the nine work bytes of rows 3y .. 3y+2 and columns
// 3x .. 3x+2 (Work rows top first, WorkStride apart): the top-right and
// bottom-left samples at half weight, the sum shifted right by 3.
void Reduce(const uint8_t* Work, ptrdiff_t WorkStride, int32_t Width, int32_t Height, uint8_t* Top, ptrdiff_t Step);

// Reduce in two steps, for a drawing composed of parts: the block sums
// before the shift, added into 16-bit rows (Sums + y * SumStride), and the
// shift into mask rows. A sum of sums over disjoint pixels stays at most
// 7 * 255 + 2 * 127, so the shifted value is a byte; ShiftSums keeps the low
// byte of larger ones.
void AddBlockSums(const uint8_t* Work, ptrdiff_t WorkStride, int32_t Width, int32_t Height, uint16_t* Sums,
                  ptrdiff_t SumStride);
// Sums[x] += Add[x] for Width values of Height rows (Add + y * AddStride).
void AddSums(uint16_t* Sums, ptrdiff_t SumStride, const uint16_t* Add, ptrdiff_t AddStride, int32_t Width,
             int32_t Height);
// Mask pixel (x, y) = Sums[x] of row y shifted right by 3.
void ShiftSums(const uint16_t* Sums, ptrdiff_t SumStride, int32_t Width, int32_t Height, uint8_t* Top, ptrdiff_t Step);

// The 5 x 5 box mean of each pixel, rows and columns clamped into the mask,
// rounded as (S + 12) / 25, mixed into the pixel by w = round(Strength * 255
// / 100) as D + ((Mean - D) * w >> 8); w = 255 stores the mean itself.
void BoxBlur(uint8_t* Top, ptrdiff_t Step, int32_t Width, int32_t Height, uint8_t Strength);

// The edge strength of each inner pixel: the four absolute differences
// across it (vertical, horizontal, both diagonals) summed and shifted right
// by 2. The border rows and columns, and masks under 3 pixels on an axis,
// stay as they are.
void Outline(uint8_t* Top, ptrdiff_t Step, int32_t Width, int32_t Height);

// The instruction set the kernels run now, e.g. "AVX2" (for benchmarks),
// and its Highway target bit (for tests that force one).
const char* ActiveTargetName();
int64_t ActiveTarget();

namespace scalar {
void Reduce(const uint8_t* Work, ptrdiff_t WorkStride, int32_t Width, int32_t Height, uint8_t* Top, ptrdiff_t Step);
void AddBlockSums(const uint8_t* Work, ptrdiff_t WorkStride, int32_t Width, int32_t Height, uint16_t* Sums,
                  ptrdiff_t SumStride);
void AddSums(uint16_t* Sums, ptrdiff_t SumStride, const uint16_t* Add, ptrdiff_t AddStride, int32_t Width,
             int32_t Height);
void ShiftSums(const uint16_t* Sums, ptrdiff_t SumStride, int32_t Width, int32_t Height, uint8_t* Top, ptrdiff_t Step);
void BoxBlur(uint8_t* Top, ptrdiff_t Step, int32_t Width, int32_t Height, uint8_t Strength);
void Outline(uint8_t* Top, ptrdiff_t Step, int32_t Width, int32_t Height);
}  // namespace scalar

}  // namespace kalvero::kernels
