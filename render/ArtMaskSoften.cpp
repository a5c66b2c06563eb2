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
// (exact for every sum a box of these widths can hold, see BoxDivisor). Pixels
// beyond the mask count as 0. Every pass rounds back to a byte, which keeps the
// passes in byte rows and a flat coverage flat.
//
// Spread is a grey-level dilation by a disc: each pixel takes the largest
// coverage within Amount pixels. It keeps the antialiased edge of the text and
// moves it outward, so the blur that follows starts from a body of full
// coverage around the glyphs: the dense inner part of an outer glow.
#include <algorithm>
#include <cstring>
#include <vector>

#include "render/ArtMask.h"

namespace kalvero {

namespace {

// The largest blur radius taken as given; above it the boxes' sums could
// leave the range where BoxDivisor is exact.
constexpr int32_t MaxSoftBlurRadius = 6000;

// Rounded division by an odd box width W (3 .. 4095) of a sum N of at most
// 255 * W: Round(N) = floor((N + (W - 1) / 2) / W) = ((N + Half) * M) >> 32 with
// M = floor(2^32 / W) + 1. M * W = 2^32 + E with 0 < E <= W, so the product
// overshoots N' / W by N' * E / (W * 2^32) < 1 / W for N' < 256 * W <= 2^32 / W,
// which never carries into the next integer. An odd width never meets a tie.
struct TBoxDivisor {
    explicit TBoxDivisor(int32_t Width) : Half(uint32_t(Width - 1) / 2), M((uint64_t(1) << 32) / uint64_t(Width) + 1) {}
    uint8_t operator()(uint32_t Sum) const { return uint8_t(((uint64_t(Sum + Half)) * M) >> 32); }
    uint32_t Half;
    uint64_t M;
};

// One box of half-width R along a row of N bytes: P[R .. R + N) is the row,
// and P[0 .. R) and P[R + N .. 2R + N] are 0. Out[x] = the rounded mean of
// row pixels x - R .. x + R.
// Only Out[From .. To) is written.
void BoxRow(const uint8_t* P, uint8_t* Out, int32_t From, int32_t To, int32_t R) {
    const TBoxDivisor Div(2 * R + 1);
    uint32_t Sum = 0;
    for (int32_t i = From; i < From + 2 * R + 1; ++i) Sum += P[i];
    for (int32_t x = From; x < To; ++x) {
        Out[x] = Div(Sum);
        Sum += P[x + 2 * R + 1];
        Sum -= P[x];
    }
}

// One step of the column sums: Out takes the rounded means, then the row In
// enters the window and the row Off leaves it.
void BoxColumnStep(uint32_t* __restrict S, uint8_t* __restrict Out, const uint8_t* __restrict In,
                   const uint8_t* __restrict Off, int32_t Width, TBoxDivisor Div) {
    for (int32_t x = 0; x < Width; ++x) {
        Out[x] = Div(S[x]);
        S[x] = S[x] + In[x] - Off[x];
    }
}

// One box of half-width R down the columns Col .. Col + Width - 1 of Src and
// Dst, blocks of Height rows Stride apart, writing rows From .. To - 1 of Dst;
// Zero is a row of Width zero bytes, the rows beyond the mask. The sums of a
// whole row of columns move together, so every step reads and writes rows.
void BoxColumns(const uint8_t* Src, uint8_t* Dst, int32_t Col, int32_t Width, int32_t Height, int32_t Stride,
                int32_t From, int32_t To, int32_t R, std::vector<uint32_t>& Sums, const uint8_t* Zero) {
    const TBoxDivisor Div(2 * R + 1);
    uint32_t* S = Sums.data();
    std::fill(Sums.begin(), Sums.end(), 0u);
    const auto RowOf = [&](int32_t y) {
        return y >= 0 && y < Height ? Src + size_t(y) * size_t(Stride) + size_t(Col) : Zero;
    };
    for (int32_t y = std::max(From - R, 0); y <= std::min(From + R, Height - 1); ++y) {
        const uint8_t* Row = RowOf(y);
        for (int32_t x = 0; x < Width; ++x) S[x] += Row[x];
    }
    for (int32_t y = From; y < To; ++y)
        BoxColumnStep(S, Dst + size_t(y) * size_t(Stride) + size_t(Col), RowOf(y + R + 1), RowOf(y - R), Width, Div);
}

// The smallest rectangle [X0, X1) x [Y0, Y1) that holds every nonzero pixel;
// X0 == X1 when there is none.
struct TInk {
    int32_t X0, X1, Y0, Y1;
};
TInk FindInk(const uint8_t* Bits, int32_t Width, int32_t Height, int32_t Stride) {
    TInk Ink{Width, 0, Height, 0};
    for (int32_t y = 0; y < Height; ++y) {
        const uint8_t* L = Bits + size_t(y) * size_t(Stride);
        int32_t x = 0;
        for (uint64_t Word = 0; x + 8 <= Width; x += 8) {
            std::memcpy(&Word, L + x, 8);
            if (Word != 0) break;
        }
        while (x < Width && L[x] == 0) ++x;
        if (x == Width) continue;
        int32_t Last = Width - 1;
        while (L[Last] == 0) --Last;
        Ink.X0 = std::min(Ink.X0, x), Ink.X1 = std::max(Ink.X1, Last + 1);
        Ink.Y0 = std::min(Ink.Y0, y), Ink.Y1 = y + 1;
    }
    if (Ink.X1 <= Ink.X0) Ink.X0 = Ink.X1 = 0;
    return Ink;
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

    // Each ink row goes through the boxes in a copy with Boxes[0] zeros before
    // it and Boxes[0] + 1 after it; the zeros are written once.
    const int32_t Lead = Boxes[0];
    std::vector<uint8_t> Pad(size_t(FWidth) + 2 * size_t(Lead) + 1, 0);
    for (int32_t y = Ink.Y0; y < Ink.Y1; ++y) {
        uint8_t* Line = FBits.data() + size_t(y) * size_t(FStride);
        int32_t Grown = 0;
        for (const int32_t R : Boxes) {
            if (R == 0) continue;
            Grown += R;
            std::memcpy(Pad.data() + Lead, Line, size_t(FWidth));
            BoxRow(Pad.data() + Lead - R, Line, std::max(Ink.X0 - Grown, 0), std::min(Ink.X1 + Grown, FWidth), R);
        }
    }

    // Columns ping-pong between the mask and a block of the same layout; the
    // alignment bytes of that block stay 0.
    std::vector<uint8_t> Other(FBits.size(), 0);
    const int32_t Col = std::max(Ink.X0 - Radius, 0), Cols = std::min(Ink.X1 + Radius, FWidth) - Col;
    std::vector<uint32_t> Sums(static_cast<size_t>(Cols));
    const std::vector<uint8_t> Zero(static_cast<size_t>(Cols), 0);
    bool InOther = false;
    int32_t Grown = 0;
    for (const int32_t R : Boxes) {
        if (R == 0) continue;
        Grown += R;
        const uint8_t* Src = InOther ? Other.data() : FBits.data();
        uint8_t* Dst = InOther ? FBits.data() : Other.data();
        BoxColumns(Src, Dst, Col, Cols, FHeight, FStride, std::max(Ink.Y0 - Grown, 0),
                   std::min(Ink.Y1 + Grown, FHeight), R, Sums, Zero.data());
        InOther = !InOther;
    }
    if (InOther) FBits.swap(Other);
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

    // Wide holds the rows' maxima over half-width h, grown one step at a time;
    // a row offset dy joins the result when h reaches Half[dy]. Half falls as
    // dy grows, so dy runs from Amount down to 0 while h climbs.
    const std::vector<uint8_t> Src = FBits;
    std::vector<uint8_t> Wide = FBits;
    std::vector<uint8_t>& Out = FBits;
    std::fill(Out.begin(), Out.end(), uint8_t(0));
    const size_t Stride = size_t(FStride);
    int32_t dy = Amount;
    for (int32_t h = 0; h <= Amount && dy >= 0; ++h) {
        if (h > 0) {
            for (int32_t y = 0; y < FHeight; ++y) {
                const uint8_t* S = Src.data() + size_t(y) * Stride;
                uint8_t* W = Wide.data() + size_t(y) * Stride;
                for (int32_t x = h; x < FWidth; ++x) W[x] = std::max(W[x], S[x - h]);
                for (int32_t x = 0; x + h < FWidth; ++x) W[x] = std::max(W[x], S[x + h]);
            }
        }
        for (; dy >= 0 && Half[size_t(dy)] == h; --dy) {
            for (int32_t y = 0; y < FHeight; ++y) {
                uint8_t* O = Out.data() + size_t(y) * Stride;
                for (const int32_t From : {y - dy, y + dy}) {
                    if (From < 0 || From >= FHeight) continue;
                    MaxInto(O, Wide.data() + size_t(From) * Stride, FWidth);
                    if (dy == 0) break;
                }
            }
        }
    }
}

}  // namespace kalvero
