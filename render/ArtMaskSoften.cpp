// The radius filters of the glow and the soft shadow.
//
// ApplySoftBlur is three box blurs per axis, rows first, then columns. Three
// boxes make a piecewise quadratic kernel that looks Gaussian (Wells,
// "Efficient synthesis of Gaussian filters by cascaded uniform filters", IEEE
// PAMI 1986; the widths follow Kutskir's "boxes for Gauss": odd widths w and
// w + 2, so every box is centred on its pixel and nothing shifts). The mix of
// the two widths is chosen so that the three half-widths add up to exactly
// Radius: the kernel's support is Radius pixels, a Gaussian of sigma about
// Radius / 3 + 1/2 cut at three sigma. That makes Radius what a layer style
// calls the size: the softened edge ends Radius pixels out, so a mask padded by
// Radius holds all of it.
//
// Each box is a running sum, so its cost per pixel does not depend on its
// width; the average is rounded to nearest by a multiply with a reciprocal
// (exact for every sum a box of these widths can hold, see TBoxDivisor in
// render/kernels/SoftenKernels.h). Pixels beyond the mask count as 0. Every
// pass rounds back to a byte, which keeps the passes in byte rows and a flat
// coverage flat. A box steps a whole row of sums at a time, down the columns;
// the boxes along the rows run down the columns of a turned copy of the ink's
// rows, so both axes go through the same vector kernel.
//
// Spread is a grey-level dilation by a disc: each pixel takes the largest
// coverage within Amount pixels. It keeps the antialiased edge of the text and
// moves it outward, so the blur that follows starts from a body of full
// coverage around the glyphs: the dense inner part of an outer glow.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "render/ArtMask.h"
#include "render/kernels/SoftenKernels.h"

namespace kalvero {

namespace {

// The largest blur radius taken as given; above it the boxes' widths could
// leave the range where TBoxDivisor is exact.
constexpr int32_t MaxSoftBlurRadius = 6000;

// One step of the column sums, in the narrowest sums the box allows.
void ColumnStep(uint32_t* S, uint8_t* Out, const uint8_t* In, const uint8_t* Off, int32_t Width, int32_t BoxWidth) {
    kernels::BoxColumnStep(S, Out, In, Off, Width, kernels::TBoxDivisor(BoxWidth));
}
void ColumnStep(uint16_t* S, uint8_t* Out, const uint8_t* In, const uint8_t* Off, int32_t Width, int32_t BoxWidth) {
    kernels::BoxColumnStep16(S, Out, In, Off, Width, BoxWidth);
}

// One box of half-width R down Width columns of blocks of Height rows:
// Src's rows SrcStride apart, Dst's DstStride apart, writing rows From .. To - 1
// of Dst; Zero is a row of Width zero bytes, the rows beyond the block. The
// sums of a whole row of columns move together, so every step reads and
// writes rows.
template <class TSum>
void BoxColumnsIn(const uint8_t* Src, size_t SrcStride, uint8_t* Dst, size_t DstStride, int32_t Width, int32_t Height,
                  int32_t From, int32_t To, int32_t R, std::vector<TSum>& Sums, const uint8_t* Zero) {
    Sums.assign(size_t(Width), 0);
    TSum* S = Sums.data();
    const auto RowOf = [&](int32_t y) { return y >= 0 && y < Height ? Src + size_t(y) * SrcStride : Zero; };
    for (int32_t y = std::max(From - R, 0); y <= std::min(From + R, Height - 1); ++y) {
        const uint8_t* Row = RowOf(y);
        for (int32_t x = 0; x < Width; ++x) S[x] = TSum(S[x] + Row[x]);
    }
    for (int32_t y = From; y < To; ++y)
        ColumnStep(S, Dst + size_t(y) * DstStride, RowOf(y + R + 1), RowOf(y - R), Width, 2 * R + 1);
}

// The running sums of both widths, reused from box to box.
struct TSums {
    std::vector<uint32_t> Wide;
    std::vector<uint16_t> Narrow;
};

void BoxColumns(const uint8_t* Src, size_t SrcStride, uint8_t* Dst, size_t DstStride, int32_t Width, int32_t Height,
                int32_t From, int32_t To, int32_t R, TSums& Sums, const uint8_t* Zero) {
    if (2 * R + 1 <= kernels::MaxNarrowBoxWidth)
        BoxColumnsIn(Src, SrcStride, Dst, DstStride, Width, Height, From, To, R, Sums.Narrow, Zero);
    else
        BoxColumnsIn(Src, SrcStride, Dst, DstStride, Width, Height, From, To, R, Sums.Wide, Zero);
}

// A block of bytes that its first writes fill, not cleared beforehand.
std::unique_ptr<uint8_t[]> Scratch(size_t Size) { return std::make_unique_for_overwrite<uint8_t[]>(Size); }

// The smallest rectangle [X0, X1) x [Y0, Y1) that holds every nonzero pixel;
// X0 == X1 when there is none. The first and the last rows with ink bound it
// on Y; the bytes of the rows between, or-ed into one row, bound it on X.
// Every loop is a plain run over bytes, which the compiler makes vector code.
struct TInk {
    int32_t X0, X1, Y0, Y1;
};
bool AnyInk(const uint8_t* __restrict L, int32_t Width) {
    uint8_t Any = 0;
    for (int32_t x = 0; x < Width; ++x) Any |= L[x];
    return Any != 0;
}
TInk FindInk(const uint8_t* Bits, int32_t Width, int32_t Height, int32_t Stride) {
    const auto Row = [&](int32_t y) { return Bits + size_t(y) * size_t(Stride); };
    int32_t Y0 = 0, Y1 = Height;
    while (Y0 < Height && !AnyInk(Row(Y0), Width)) ++Y0;
    if (Y0 == Height) return {0, 0, Height, 0};
    while (!AnyInk(Row(Y1 - 1), Width)) --Y1;
    std::vector<uint8_t> Union(Row(Y0), Row(Y0) + Width);
    uint8_t* __restrict U = Union.data();
    for (int32_t y = Y0 + 1; y < Y1; ++y) {
        const uint8_t* __restrict L = Row(y);
        for (int32_t x = 0; x < Width; ++x) U[x] |= L[x];
    }
    int32_t X0 = 0, X1 = Width;
    while (U[X0] == 0) ++X0;
    while (U[X1 - 1] == 0) --X1;
    return {X0, X1, Y0, Y1};
}

// O = max(O, W), byte by byte.
void MaxInto(uint8_t* __restrict O, const uint8_t* __restrict W, int32_t N) {
    for (int32_t x = 0; x < N; ++x) O[x] = std::max(O[x], W[x]);
}

}  // namespace

void TArtMask::ApplySoftBlur(int32_t Radius) {
    if (Radius <= 0 || FWidth <= 0 || FHeight <= 0) return;
    Radius = std::min(Radius, MaxSoftBlurRadius);
    // Three half-widths adding up to Radius, the larger ones first.
    const int32_t Q = Radius / 3, Rest = Radius % 3;
    const int32_t Boxes[3] = {Q + (Rest > 0 ? 1 : 0), Q + (Rest > 1 ? 1 : 0), Q};

    // Only the ink's rectangle, grown by each box as it passes, can become
    // nonzero; everything outside it is 0 before and after and is skipped.
    const TInk Ink = FindInk(FBits.data(), FWidth, FHeight, FStride);
    if (Ink.X0 == Ink.X1) return;

    // Every box works on the rectangle of the ink grown by Radius (as far as
    // the mask goes), a block of its own Cols wide: nothing outside it
    // becomes nonzero, and the mask there stays as it is, all 0.
    const size_t Stride = size_t(FStride);
    const int32_t C0 = std::max(Ink.X0 - Radius, 0), C1 = std::min(Ink.X1 + Radius, FWidth);
    const int32_t Y0 = std::max(Ink.Y0 - Radius, 0), Y1 = std::min(Ink.Y1 + Radius, FHeight);
    const int32_t Cols = C1 - C0, Rows = Y1 - Y0, InkRows = Ink.Y1 - Ink.Y0;
    const size_t Block = size_t(Cols);
    auto A = Scratch(Block * size_t(Rows)), B = Scratch(Block * size_t(Rows));
    uint8_t* const InkInA = A.get() + size_t(Ink.Y0 - Y0) * Block;

    // The rows: the ink's rows, turned into the columns of a block of their
    // own, boxed down those columns as the columns are below, and turned back
    // into A, whose rows above and below the ink are 0. Every box runs the
    // whole turned block: where it reads nothing but zeros it writes zeros.
    {
        const size_t Turned = size_t(Cols) * size_t(InkRows);
        auto Here = Scratch(Turned), There = Scratch(Turned);
        kernels::TransposeBytes(FBits.data() + size_t(Ink.Y0) * Stride + size_t(C0), ptrdiff_t(Stride), Here.get(),
                                InkRows, Cols, InkRows);
        TSums Sums;
        const std::vector<uint8_t> Zero(static_cast<size_t>(InkRows), 0);
        for (const int32_t R : Boxes) {
            if (R == 0) continue;
            BoxColumns(Here.get(), size_t(InkRows), There.get(), size_t(InkRows), InkRows, Cols, 0, Cols, R, Sums,
                       Zero.data());
            Here.swap(There);
        }
        kernels::TransposeBytes(Here.get(), InkRows, InkInA, ptrdiff_t(Block), InkRows, Cols);
        std::memset(A.get(), 0, size_t(Ink.Y0 - Y0) * Block);
        std::memset(InkInA + size_t(InkRows) * Block, 0, size_t(Y1 - Ink.Y1) * Block);
    }

    // The columns: from A through B and back, the last box into the mask's
    // own rows. Each box writes the rows it can reach; the rows of its block
    // beyond them, which the next box reads, are 0: A's were from the start,
    // B's are cleared here.
    int32_t Last = 2;
    while (Boxes[Last] == 0) --Last;
    TSums Sums;
    const std::vector<uint8_t> Zero(static_cast<size_t>(Cols), 0);
    int32_t Grown = 0;
    for (int32_t i = 0; i <= Last; ++i) {
        const int32_t R = Boxes[i];
        Grown += R;
        const int32_t From = std::max(Ink.Y0 - Grown, Y0) - Y0, To = std::min(Ink.Y1 + Grown, Y1) - Y0;
        const uint8_t* Src = i % 2 == 0 ? A.get() : B.get();
        if (i == Last) {
            BoxColumns(Src, Block, FBits.data() + size_t(Y0) * Stride + size_t(C0), Stride, Cols, Rows, From, To, R,
                       Sums, Zero.data());
            break;
        }
        uint8_t* Dst = i % 2 == 0 ? B.get() : A.get();
        if (i == 0) {
            std::memset(Dst, 0, size_t(From) * Block);
            std::memset(Dst + size_t(To) * Block, 0, size_t(Rows - To) * Block);
        }
        BoxColumns(Src, Block, Dst, Block, Cols, Rows, From, To, R, Sums, Zero.data());
    }
}

void TArtMask::Spread(int32_t Amount) {
    if (Amount <= 0 || FWidth <= 0 || FHeight <= 0) return;
    // A disc wider than the mask reaches every pixel from every pixel already.
    Amount = std::min(Amount, FWidth + FHeight);

    // The disc's half-width on row offset dy: the pixels with
    // dx^2 + dy^2 <= Amount^2 + Amount, about a radius of Amount + 1/2, so that
    // its outline is round rather than pointed at the four ends.
    const int64_t Limit = int64_t(Amount) * Amount + Amount;
    std::vector<int32_t> Half(size_t(Amount) + 1);
    for (int32_t dy = 0, h = Amount; dy <= Amount; ++dy) {
        while (int64_t(h) * h + int64_t(dy) * dy > Limit) --h;
        Half[size_t(dy)] = h;
    }

    // Only the ink's rectangle grown by Amount can become nonzero. The disc
    // is symmetric, so rows are taken in storage order.
    const TInk Ink = FindInk(FBits.data(), FWidth, FHeight, FStride);
    if (Ink.X0 == Ink.X1) return;
    const int32_t X0 = std::max(Ink.X0 - Amount, 0), X1 = std::min(Ink.X1 + Amount, FWidth);
    const int32_t Y0 = std::max(Ink.Y0 - Amount, 0), Y1 = std::min(Ink.Y1 + Amount, FHeight);
    const int32_t N = X1 - X0;
    const size_t Stride = size_t(FStride);

    // Source row by source row: Wide holds the row's maxima over half-width
    // h, grown one step at a time, and joins the output rows dy above and
    // below when h reaches Half[dy] (Half falls as dy grows). The output rows
    // in reach, 2 * Amount + 1 of them, wait in a ring small enough to stay in
    // the cache; a row leaves it for the mask once no source row can reach it,
    // by then its own source has been read.
    const int32_t Ring = 2 * Amount + 1;
    std::vector<uint8_t> Out(size_t(Ring) * size_t(N), 0);
    const auto OutRow = [&](int32_t y) { return Out.data() + size_t((y - Y0) % Ring) * size_t(N); };
    const auto Flush = [&](int32_t y) {
        uint8_t* O = OutRow(y);
        std::memcpy(FBits.data() + size_t(y) * Stride + size_t(X0), O, size_t(N));
        std::memset(O, 0, size_t(N));
    };
    // The source row with Amount zeros on either side, so that the shifted
    // reads need no bounds.
    std::vector<uint8_t> Padded(size_t(N) + 2 * size_t(Amount), 0);
    std::vector<uint8_t> Wide(static_cast<size_t>(N));
    const uint8_t* P = Padded.data() + Amount;
    for (int32_t r = Ink.Y0; r < Ink.Y1; ++r) {
        if (r - Amount - 1 >= Y0) Flush(r - Amount - 1);
        const uint8_t* Row = FBits.data() + size_t(r) * Stride + size_t(X0);
        if (std::all_of(Row + (Ink.X0 - X0), Row + (Ink.X1 - X0), [](uint8_t B) { return B == 0; })) continue;
        std::memcpy(Padded.data() + Amount, Row, size_t(N));
        std::memcpy(Wide.data(), Row, size_t(N));
        int32_t dy = Amount;
        for (int32_t h = 0; h <= Amount && dy >= 0; ++h) {
            if (h > 0) {
                uint8_t* __restrict W = Wide.data();
                const uint8_t* __restrict L = P - h;
                const uint8_t* __restrict R = P + h;
                for (int32_t x = 0; x < N; ++x) W[x] = std::max(W[x], std::max(L[x], R[x]));
            }
            for (; dy >= 0 && Half[size_t(dy)] == h; --dy) {
                for (const int32_t y : {r - dy, r + dy}) {
                    if (y >= Y0 && y < Y1) MaxInto(OutRow(y), Wide.data(), N);
                    if (dy == 0) break;
                }
            }
        }
    }
    for (int32_t y = std::max(Y0, Ink.Y1 - Amount - 1); y < Y1; ++y) Flush(y);
}

}  // namespace kalvero
