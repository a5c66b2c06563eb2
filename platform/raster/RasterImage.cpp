// TRasterImage: drawing straight-alpha pixels over 24- and 8-bit surfaces,
// and the two-pass resampler behind StretchDraw.
#include "platform/raster/RasterImage.h"

#include <algorithm>

#include "platform/base/Exceptions.h"

namespace kalvero {

namespace {

// ---------------------------------------------------------------------------
// Compositing

// Straight alpha over the destination: dst + (src - dst) * a / 255, rounded.
// The exact value is never a half (255 is odd), so adding 127 rounds it.
inline uint8_t BlendByte(int Dst, int Src, int A) { return uint8_t((Dst * 255 + (Src - Dst) * A + 127) / 255); }

// Writes one B, G, R, A pixel over pixel X of a surface row.
inline void PutPixel(TBitmap& Surface, uint8_t* Row, int32_t X, int B, int G, int R, int A) {
    if (A == 0) return;
    if (Surface.PixelFormat() == TPixelFormat::pf24bit) {
        uint8_t* P = Row + size_t(X) * 3;
        if (A == 255) {
            P[0] = uint8_t(B);
            P[1] = uint8_t(G);
            P[2] = uint8_t(R);
        } else {
            P[0] = BlendByte(P[0], B, A);
            P[1] = BlendByte(P[1], G, A);
            P[2] = BlendByte(P[2], R, A);
        }
        return;
    }
    if (A != 255) {
        const TPaletteEntry& E = Surface.Palette()[Row[X]];
        B = BlendByte(E.peBlue, B, A);
        G = BlendByte(E.peGreen, G, A);
        R = BlendByte(E.peRed, R, A);
    }
    Row[X] = Surface.NearestIndex(RGB(uint8_t(R), uint8_t(G), uint8_t(B)));
}

// The part of [Start, Start + Length) inside [0, Limit), as [First, Last).
inline void ClipSpan(int64_t Start, int64_t Length, int64_t Limit, int64_t& First, int64_t& Last) {
    First = std::max<int64_t>(Start, 0);
    Last = std::min<int64_t>(Start + Length, Limit);
}

// ---------------------------------------------------------------------------
// Resampling
//
// One axis at a time: each destination pixel is a weighted sum of a run of
// source pixels, weights in units of 1/4096 that add up to exactly 4096, so a
// flat area stays exactly flat. Enlarging interpolates linearly between pixel
// centres; shrinking averages the source area a destination pixel covers.

constexpr int WeightOne = 4096;

struct TTaps {
    std::vector<int32_t> First;   // first source index of each destination pixel
    std::vector<int32_t> Offset;  // start of its weights in Weights; one extra entry at the end
    std::vector<int32_t> Weights;

    // The source pixels any destination pixel reads are [Begin(), End()):
    // both ends of the runs only move forward along the destination.
    int32_t Begin() const { return First.front(); }
    int32_t End() const { return First.back() + (Offset.back() - Offset[Offset.size() - 2]); }
};

inline int64_t FloorDiv(int64_t A, int64_t B) {
    const int64_t Q = A / B;
    return (A % B != 0 && (A < 0) != (B < 0)) ? Q - 1 : Q;
}

// Taps for destination pixels D0 .. D1 - 1 of a destination DestLen long,
// showing a source SrcLen long.
TTaps MakeTaps(int64_t SrcLen, int64_t DestLen, int64_t D0, int64_t D1) {
    TTaps T;
    T.First.reserve(size_t(D1 - D0));
    T.Offset.reserve(size_t(D1 - D0 + 1));
    for (int64_t d = D0; d < D1; ++d) {
        T.Offset.push_back(int32_t(T.Weights.size()));
        const size_t Start = T.Weights.size();
        int64_t First;
        if (DestLen >= SrcLen) {
            // The centre of d in source pixels is ((2d + 1) * SrcLen - DestLen) / (2 * DestLen).
            const int64_t Num = (2 * d + 1) * SrcLen - DestLen, Den = 2 * DestLen;
            const int64_t I0 = FloorDiv(Num, Den);
            const int64_t Frac = Num - I0 * Den;
            const int32_t W1 = int32_t((Frac * WeightOne + Den / 2) / Den);
            if (I0 < 0) {
                First = 0;
                T.Weights.push_back(WeightOne);
            } else if (I0 + 1 >= SrcLen || W1 == 0) {
                First = std::min<int64_t>(I0, SrcLen - 1);
                T.Weights.push_back(WeightOne);
            } else if (W1 == WeightOne) {
                First = I0 + 1;
                T.Weights.push_back(WeightOne);
            } else {
                First = I0;
                T.Weights.push_back(WeightOne - W1);
                T.Weights.push_back(W1);
            }
        } else {
            // d covers [d * SrcLen, (d + 1) * SrcLen) in units of 1 / DestLen;
            // source pixel i covers [i * DestLen, (i + 1) * DestLen).
            const int64_t A = d * SrcLen, B = (d + 1) * SrcLen;
            First = A / DestLen;
            const int64_t Last = std::min<int64_t>((B - 1) / DestLen, SrcLen - 1);
            int32_t Sum = 0;
            size_t Largest = Start;
            for (int64_t i = First; i <= Last; ++i) {
                const int64_t Overlap = std::min(B, (i + 1) * DestLen) - std::max(A, i * DestLen);
                const int32_t W = int32_t((Overlap * WeightOne + SrcLen / 2) / SrcLen);
                T.Weights.push_back(W);
                Sum += W;
                if (W > T.Weights[Largest]) Largest = T.Weights.size() - 1;
            }
            T.Weights[Largest] += WeightOne - Sum;
        }
        T.First.push_back(int32_t(First));
    }
    T.Offset.push_back(int32_t(T.Weights.size()));
    return T;
}

// Writes a destination pixel from its filtered sums: colour times alpha, and
// alpha times 255, each in units of 1 / (WeightOne * WeightOne).
inline void PutSum(TBitmap& Surface, uint8_t* Row, int32_t X, const int64_t* S) {
    if (S[3] <= 0) return;
    constexpr int64_t Scale = int64_t(WeightOne) * WeightOne;
    // S[3] is alpha * 255 * Scale; colour = S[c] / (alpha * Scale).
    const int A = int((S[3] + Scale * 255 / 2) / (Scale * 255));
    const int B = int(std::min<int64_t>((S[0] * 255 * 2 + S[3]) / (S[3] * 2), 255));
    const int G = int(std::min<int64_t>((S[1] * 255 * 2 + S[3]) / (S[3] * 2), 255));
    const int R = int(std::min<int64_t>((S[2] * 255 * 2 + S[3]) / (S[3] * 2), 255));
    PutPixel(Surface, Row, X, B, G, R, A);
}

// Both orders of the two passes over Image, for destination rows Y0 .. Y1 - 1
// and columns X0 onwards (Cols and Rows hold their taps). Filtering runs on
// premultiplied values, colour times alpha and alpha times 255, so
// transparent pixels lend no colour to their neighbours. Every sum is an
// exact integer (a pass's sums stay below 4096 * 255 * 255 < 2^31), so both
// orders give the same bytes.

// Across first: each source row the rows need, filtered to the destination's
// width, then the rows summed down. The source rows of successive destination
// rows only move down and share two rows at most, so with the last two
// filtered rows kept no row is filtered twice.
void StretchAcrossFirst(const TRasterImage& Image, TBitmap& Surface, const TTaps& Cols, const TTaps& Rows, int64_t X0,
                        int64_t Y0, int64_t Y1) {
    const size_t OutW = Cols.First.size();
    std::vector<int32_t> Across(2 * OutW * 4);
    int32_t Held[2] = {-1, -1};
    auto AcrossRow = [&](int32_t SrcY) -> const int32_t* {
        int32_t* const Start = Across.data() + size_t(SrcY & 1) * OutW * 4;
        if (Held[SrcY & 1] == SrcY) return Start;
        Held[SrcY & 1] = SrcY;
        const uint8_t* In = Image.ScanLine(SrcY);
        int32_t* Out = Start;
        for (size_t d = 0; d < OutW; ++d, Out += 4) {
            int32_t S0 = 0, S1 = 0, S2 = 0, S3 = 0;
            const uint8_t* P = In + size_t(Cols.First[d]) * 4;
            for (int32_t k = Cols.Offset[d]; k < Cols.Offset[d + 1]; ++k, P += 4) {
                const int32_t W = Cols.Weights[size_t(k)], A = P[3];
                S0 += W * (P[0] * A);
                S1 += W * (P[1] * A);
                S2 += W * (P[2] * A);
                S3 += W * (A * 255);
            }
            Out[0] = S0, Out[1] = S1, Out[2] = S2, Out[3] = S3;
        }
        return Start;
    };

    std::vector<int64_t> Sum(OutW * 4);
    for (int64_t y = Y0; y < Y1; ++y) {
        const size_t r = size_t(y - Y0);
        std::fill(Sum.begin(), Sum.end(), 0);
        int32_t SrcY = Rows.First[r];
        for (int32_t k = Rows.Offset[r]; k < Rows.Offset[r + 1]; ++k, ++SrcY) {
            const int64_t W = Rows.Weights[size_t(k)];
            if (W == 0) continue;
            const int32_t* In = AcrossRow(SrcY);
            for (size_t i = 0; i < Sum.size(); ++i) Sum[i] += W * In[i];
        }
        uint8_t* Row = Surface.ScanLine(int32_t(y));
        for (size_t d = 0; d < OutW; ++d) PutSum(Surface, Row, int32_t(X0 + int64_t(d)), &Sum[d * 4]);
    }
}

// Down first: for each destination row, its source rows summed at the width
// of the source columns the destination reads, then filtered across.
void StretchDownFirst(const TRasterImage& Image, TBitmap& Surface, const TTaps& Cols, const TTaps& Rows, int64_t X0,
                      int64_t Y0, int64_t Y1) {
    const size_t OutW = Cols.First.size();
    const int32_t ColBegin = Cols.Begin();
    const size_t SrcCols = size_t(Cols.End() - ColBegin);
    std::vector<int32_t> Down(SrcCols * 4);
    for (int64_t y = Y0; y < Y1; ++y) {
        const size_t r = size_t(y - Y0);
        std::fill(Down.begin(), Down.end(), 0);
        int32_t SrcY = Rows.First[r];
        for (int32_t k = Rows.Offset[r]; k < Rows.Offset[r + 1]; ++k, ++SrcY) {
            const int32_t W = Rows.Weights[size_t(k)];
            if (W == 0) continue;
            const uint8_t* P = Image.ScanLine(SrcY) + size_t(ColBegin) * 4;
            int32_t* D = Down.data();
            for (size_t x = 0; x < SrcCols; ++x, P += 4, D += 4) {
                const int32_t A = P[3];
                D[0] += W * (P[0] * A);
                D[1] += W * (P[1] * A);
                D[2] += W * (P[2] * A);
                D[3] += W * (A * 255);
            }
        }
        uint8_t* Row = Surface.ScanLine(int32_t(y));
        for (size_t d = 0; d < OutW; ++d) {
            int64_t S[4] = {0, 0, 0, 0};
            const int32_t* D = Down.data() + size_t(Cols.First[d] - ColBegin) * 4;
            for (int32_t k = Cols.Offset[d]; k < Cols.Offset[d + 1]; ++k, D += 4) {
                const int64_t W = Cols.Weights[size_t(k)];
                S[0] += W * D[0];
                S[1] += W * D[1];
                S[2] += W * D[2];
                S[3] += W * D[3];
            }
            PutSum(Surface, Row, int32_t(X0 + int64_t(d)), S);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// TRasterImage

TRasterImage::TRasterImage(int32_t Width, int32_t Height, bool Icon) : FIcon(Icon) {
    Width = std::max(Width, 0);
    Height = std::max(Height, 0);
    if (int64_t(Width) * Height > MaxPictureBytes / 4)
        throw EInvalidGraphic(std::to_string(Width) + " x " + std::to_string(Height) +
                              " pixels is too large a picture");
    FWidth = Width;
    FHeight = Height;
    FPixels = decltype(FPixels)(size_t(Width) * size_t(Height) * 4);
}

bool TRasterImage::HasAlpha() const {
    for (size_t i = 3; i < FPixels.size(); i += 4)
        if (FPixels[i] != 255) return true;
    return false;
}

void TRasterImage::Draw(TCanvas& Target, int32_t X, int32_t Y) const {
    TBitmap* Surface = Target.Surface();
    if (!Surface || Empty()) return;
    int64_t X0, X1, Y0, Y1;
    ClipSpan(X, FWidth, Surface->Width(), X0, X1);
    ClipSpan(Y, FHeight, Surface->Height(), Y0, Y1);
    for (int64_t y = Y0; y < Y1; ++y) {
        uint8_t* Row = Surface->ScanLine(int32_t(y));
        const uint8_t* In = ScanLine(int32_t(y - Y)) + size_t(X0 - X) * 4;
        for (int64_t x = X0; x < X1; ++x, In += 4) PutPixel(*Surface, Row, int32_t(x), In[0], In[1], In[2], In[3]);
    }
}

void TRasterImage::StretchDraw(TCanvas& Target, const TRect& Dest) const {
    TBitmap* Surface = Target.Surface();
    const int64_t DW = int64_t(Dest.Right) - Dest.Left, DH = int64_t(Dest.Bottom) - Dest.Top;
    if (!Surface || Empty() || DW <= 0 || DH <= 0) return;
    int64_t X0, X1, Y0, Y1;
    ClipSpan(Dest.Left, DW, Surface->Width(), X0, X1);
    ClipSpan(Dest.Top, DH, Surface->Height(), Y0, Y1);
    if (X0 >= X1 || Y0 >= Y1) return;
    const TTaps Cols = MakeTaps(FWidth, DW, X0 - Dest.Left, X1 - Dest.Left);
    const TTaps Rows = MakeTaps(FHeight, DH, Y0 - Dest.Top, Y1 - Dest.Top);

    // The cheaper order, counted in multiply-adds. Across first filters every
    // source row read to the destination's width, down first sums each
    // destination row's source rows at the source's width: a tall picture
    // stretched wide goes down first, a wide one stretched tall across first,
    // and the order taken costs one pass over the source pixels read plus the
    // output times its taps.
    const int64_t OutW = X1 - X0, OutH = Y1 - Y0;
    const int64_t RowTaps = int64_t(Rows.Weights.size()), ColTaps = int64_t(Cols.Weights.size());
    const int64_t AcrossCost = int64_t(Rows.End() - Rows.Begin()) * ColTaps + RowTaps * OutW;
    const int64_t DownCost = RowTaps * int64_t(Cols.End() - Cols.Begin()) + OutH * ColTaps;
    if (DownCost < AcrossCost)
        StretchDownFirst(*this, *Surface, Cols, Rows, X0, Y0, Y1);
    else
        StretchAcrossFirst(*this, *Surface, Cols, Rows, X0, Y0, Y1);
}

std::unique_ptr<TGraphic> TRasterImage::Clone() const {
    auto Copy = std::make_unique<TRasterImage>();
    Copy->Assign(this);
    return Copy;
}

void TRasterImage::Assign(const TPersistent* Source) {
    if (const auto* Image = dynamic_cast<const TRasterImage*>(Source)) {
        if (Image == this) return;
        FWidth = Image->FWidth;
        FHeight = Image->FHeight;
        FIcon = Image->FIcon;
        FPixels = Image->FPixels;
        return;
    }
    if (const auto* Bitmap = dynamic_cast<const TBitmap*>(Source)) {
        TRasterImage Copy(Bitmap->Width(), Bitmap->Height());
        for (int32_t y = 0; y < Copy.FHeight; ++y) {
            uint8_t* Out = Copy.ScanLine(y);
            for (int32_t x = 0; x < Copy.FWidth; ++x, Out += 4) {
                const uint32_t C = Bitmap->Pixel(x, y);
                Out[0] = GetBValue(C);
                Out[1] = GetGValue(C);
                Out[2] = GetRValue(C);
                Out[3] = 255;
            }
        }
        FWidth = Copy.FWidth;
        FHeight = Copy.FHeight;
        FIcon = false;
        FPixels = std::move(Copy.FPixels);
        return;
    }
    TGraphic::Assign(Source);
}

}  // namespace kalvero
