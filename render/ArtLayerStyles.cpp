// The inner shadow, the extrusion and the bevel.
//
// The inner shadow: rather than softening the outside of the letters, an
// infinite plane less the letters, the letters themselves are moved and
// softened and the result inverted; inside the letters both are the same
// coverage, and the letters' mask is all that needs room, padded by the
// radius.
#include "render/ArtLayerStyles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include "render/kernels/BevelKernels.h"
#include "render/kernels/SoftenKernels.h"
#include "render/kernels/StyleKernels.h"

namespace kalvero {

void MakeInnerShadow(const TArtMask& Text, int32_t Radius, TPoint Offset, TArtMask& Out) {
    const int32_t W = Text.Width(), H = Text.Height();
    const int32_t R = std::max(Radius, 0);
    Out.Resize({W, H});
    if (W <= 0 || H <= 0) return;

    // The letters moved by Offset, in a mask R larger on every side: the
    // softening at any pixel of Text reads no further than that.
    TArtMask Moved(nullptr);
    Moved.Clear({W + 2 * R, H + 2 * R});
    const int32_t X0 = std::max(0, -(R + Offset.X)), X1 = std::min(W, W + R - Offset.X);
    for (int32_t y = 0; y < H && X0 < X1; ++y) {
        const int32_t To = y + R + Offset.Y;
        if (To < 0 || To >= H + 2 * R) continue;
        std::memcpy(Moved.ScanLine(To) + R + Offset.X + X0, Text.ScanLine(y) + X0, size_t(X1 - X0));
    }
    Moved.ApplySoftBlur(R);

    for (int32_t y = 0; y < H; ++y) kernels::ClipOut(Out.ScanLine(y), Text.ScanLine(y), Moved.ScanLine(y + R) + R, W);
}

namespace {

// A plain byte image, rows top first, Pad zero bytes before and after each
// row, for the sweep's steps, and Room bytes more before the first row (not
// set), so that a row may be read from up to Room columns before its own. An
// unset plane's rows hold what was there; a step that writes every byte of
// them takes one.
struct TPlane {
    int32_t W = 0, H = 0, Pad = 0, Room = 0;
    std::unique_ptr<uint8_t[]> P;
    TPlane(int32_t Width, int32_t Height, int32_t Padding = 0, bool Zeroed = true, int32_t Before = 0)
        : W(Width), H(Height), Pad(Padding), Room(Before) {
        const size_t Size = size_t(Stride()) * size_t(Height) + size_t(Room);
        P = Zeroed ? std::make_unique<uint8_t[]>(Size) : std::make_unique_for_overwrite<uint8_t[]>(Size);
        if (Zeroed || Pad == 0) return;
        for (int32_t y = 0; y < H; ++y) {
            std::memset(Row(y) - Pad, 0, size_t(Pad));
            std::memset(Row(y) + W, 0, size_t(Pad));
        }
    }
    uint8_t* Row(int32_t y) { return P.get() + size_t(Room) + size_t(y) * size_t(Stride()) + size_t(Pad); }
    const uint8_t* Row(int32_t y) const { return P.get() + size_t(Room) + size_t(y) * size_t(Stride()) + size_t(Pad); }
    ptrdiff_t Stride() const { return W + 2 * Pad; }
};
constexpr bool Unset = false;

// Where the sweep's planes lie against the mask: their rows run along the
// move's major axis (the mask's columns for a move mostly across, its rows for
// one mostly up or down) and their columns along the other, each reversed
// where the move runs backwards along it, so that the move runs forward down
// the rows and forward across the columns.
struct TOrient {
    bool Across = true;  // the major axis is the mask's x
    bool BackMajor = false, BackMinor = false;
};

// The mask as a plane in that orientation, Pad zeros around each row. The
// mask's rows go top first or bottom first by the sign of their step, and a
// plane's rows in reverse by a negative step; only the mask's columns
// reversed in place take a copy of their own.
TPlane PlaneOf(const TArtMask& M, TOrient O, int32_t Pad, int32_t Room = 0) {
    const int32_t W = M.Width(), H = M.Height();
    const bool FlipX = O.Across ? O.BackMajor : O.BackMinor, FlipY = O.Across ? O.BackMinor : O.BackMajor;
    if (!O.Across) {
        TPlane Out(W, H, Pad, Unset, Room);
        for (int32_t y = 0; y < H; ++y) {
            const uint8_t* Src = M.ScanLine(FlipY ? H - 1 - y : y);
            if (FlipX)
                std::reverse_copy(Src, Src + W, Out.Row(y));
            else
                std::memcpy(Out.Row(y), Src, size_t(W));
        }
        return Out;
    }
    TPlane Out(H, W, Pad, Unset, Room);
    if (W <= 0 || H <= 0) return Out;
    // Mask rows top down are ScanLine(0), then one stride lower in memory.
    const uint8_t* First = M.ScanLine(FlipY ? H - 1 : 0);
    const ptrdiff_t Step = FlipY ? M.Stride() : -ptrdiff_t(M.Stride());
    uint8_t* Into = FlipX ? Out.Row(W - 1) : Out.Row(0);
    kernels::TransposeBytes(First, Step, Into, FlipX ? -Out.Stride() : Out.Stride(), W, H);
    return Out;
}

// The inverse of PlaneOf, into M's own geometry.
void PlaneInto(const TPlane& Plane, TOrient O, TArtMask& M) {
    const int32_t W = O.Across ? Plane.H : Plane.W, H = O.Across ? Plane.W : Plane.H;
    const bool FlipX = O.Across ? O.BackMajor : O.BackMinor, FlipY = O.Across ? O.BackMinor : O.BackMajor;
    M.Resize({W, H});
    if (W <= 0 || H <= 0) return;
    if (!O.Across) {
        for (int32_t y = 0; y < H; ++y) {
            uint8_t* Dst = M.ScanLine(FlipY ? H - 1 - y : y);
            if (FlipX)
                std::reverse_copy(Plane.Row(y), Plane.Row(y) + W, Dst);
            else
                std::memcpy(Dst, Plane.Row(y), size_t(W));
        }
        return;
    }
    const uint8_t* First = FlipX ? Plane.Row(W - 1) : Plane.Row(0);
    uint8_t* Into = M.ScanLine(FlipY ? H - 1 : 0);
    const ptrdiff_t Step = FlipY ? M.Stride() : -ptrdiff_t(M.Stride());
    kernels::TransposeBytes(First, FlipX ? -Plane.Stride() : Plane.Stride(), Into, Step, H, W);
}

// A run [L, R) of a plane row's columns, outside which the row holds the
// plane's background; empty where L >= R.
struct TSpan {
    int32_t L = 0, R = 0;
    bool Empty() const { return L >= R; }
};

TSpan Hull(TSpan A, TSpan B) {
    if (A.Empty()) return B;
    if (B.Empty()) return A;
    return {std::min(A.L, B.L), std::max(A.R, B.R)};
}

void CopySpan(uint8_t* Out, const uint8_t* From, int32_t L, int32_t R) {
    if (L < R && Out != From) std::memcpy(Out + L, From + L, size_t(R - L));
}

// Out = max(A, B) over the hull of their spans, each row zero outside its
// own span; returns the hull. Out may be A or B.
TSpan MaxSpans(uint8_t* Out, const uint8_t* A, TSpan SA, const uint8_t* B, TSpan SB) {
    if (SA.Empty() || SB.Empty()) {
        const bool TakeA = SB.Empty();
        const TSpan S = TakeA ? SA : SB;
        CopySpan(Out, TakeA ? A : B, S.L, S.R);
        return S;
    }
    if (SB.L < SA.L) {  // A starts first
        std::swap(A, B);
        std::swap(SA, SB);
    }
    const int32_t L = SB.L, R = std::min(SA.R, SB.R);
    if (L < R) {
        CopySpan(Out, A, SA.L, L);
        kernels::MaxBytes(Out + L, A + L, B + L, R - L);
        if (SA.R > R)
            CopySpan(Out, A, R, SA.R);
        else
            CopySpan(Out, B, R, SB.R);
    } else {
        CopySpan(Out, A, SA.L, SA.R);
        std::memset(Out + SA.R, 0, size_t(SB.L - SA.R));
        CopySpan(Out, B, SB.L, SB.R);
    }
    return Hull(SA, SB);
}

// The first byte of Row[0 .. N) that is not zero, N for none; and the last,
// which there must be. Eight bytes at a time, since most rows open and end
// with long runs of nothing.
int32_t FirstInk(const uint8_t* Row, int32_t N) {
    int32_t i = 0;
    for (uint64_t Word = 0; i + 8 <= N; i += 8) {
        std::memcpy(&Word, Row + i, 8);
        if (Word) break;
    }
    while (i < N && Row[i] == 0) ++i;
    return i;
}

int32_t LastInk(const uint8_t* Row, int32_t N) {
    int32_t i = N;
    for (uint64_t Word = 0; i >= 8; i -= 8) {
        std::memcpy(&Word, Row + i - 8, 8);
        if (Word) break;
    }
    while (Row[i - 1] == 0) --i;
    return i - 1;
}

// Coverage at or above this counts as covered, for the depth.
constexpr uint8_t CoveredFrom = 128;

}  // namespace

void SweepMask(const TArtMask& Ink, int32_t DX, int32_t DY, TArtMask& Out, TArtMask* Depth) {
    // A diagonal move sweeps alike along either axis (every shift is whole,
    // the same on both); down the rows it needs no transposes.
    const bool Across = std::abs(DX) > std::abs(DY);
    const TOrient O{Across, (Across ? DX : DY) < 0, (Across ? DY : DX) < 0};
    const int32_t Major = std::max(std::abs(DX), std::abs(DY)), Minor = std::min(std::abs(DX), std::abs(DY));
    if (Ink.Width() <= 0 || Ink.Height() <= 0 || Major == 0) {
        Out.Assign(&Ink);
        if (Depth) Depth->Clear({Ink.Width(), Ink.Height()});
        return;
    }
    // In the planes, row p is a step along the move's major axis, column q a
    // pixel across it; the move runs Major rows down and Minor columns on.
    // Row p moves Slope * p columns on: in whole columns and in 256ths.
    const int32_t H0 = O.Across ? Ink.Width() : Ink.Height();
    const int32_t Rows = H0 + Major;
    const double Slope = double(Minor) / double(Major);
    std::vector<int32_t> Whole(static_cast<size_t>(Rows));
    std::vector<int32_t> Part(static_cast<size_t>(Rows));
    for (int32_t p = 0; p < Rows; ++p) {
        const double Shift = Slope * p;
        const int32_t i = int32_t(std::floor(Shift));
        const int32_t f = int32_t(std::lround((Shift - i) * 256));
        Whole[size_t(p)] = f == 256 ? i + 1 : i;
        Part[size_t(p)] = f == 256 ? 0 : f;
    }
    // Lead columns of the shear come before the ink's first.
    const int32_t Lead = Whole.back() + (Part.back() > 0 ? 1 : 0);
    // Along an axis or a diagonal every shift is whole: the sheared rows are
    // the ink's own rows read from a column on, and its plane has
    // room enough to be read so.
    const bool WholeSteps = std::all_of(Part.begin(), Part.end(), [](int32_t f) { return f == 0; });
    const TPlane In = PlaneOf(Ink, O, 1, WholeSteps ? Lead : 0);
    const int32_t Cols = In.W + Minor, SW = Cols + Lead;

    // The shear: column v of sheared row p holds the ink of row p at column
    // v - Lead + Slope * p, so that every line of the move is one column.
    // Each row is made only over its live span, from a column before its
    // ink's first to one after its last, which the mix reaches; the ink
    // row's zero padding covers those.
    std::optional<TPlane> Sheared;
    if (!WholeSteps) Sheared.emplace(SW, Rows, 0, Unset);
    std::vector<const uint8_t*> SRow(static_cast<size_t>(Rows), nullptr);
    std::vector<TSpan> Live(static_cast<size_t>(Rows));
    for (int32_t p = 0; p < H0; ++p) {
        const uint8_t* R = In.Row(p);
        const int32_t First = FirstInk(R, In.W);
        if (First == In.W) continue;
        const int32_t Last = LastInk(R, In.W);
        const int32_t Base = Whole[size_t(p)] - Lead;  // ink column of sheared column 0
        const int32_t F = Part[size_t(p)];
        TSpan& S = Live[size_t(p)];
        S = {std::max(First - (F > 0 ? 1 : 0) - Base, 0), std::min(Last + 1 - Base, SW)};
        if (WholeSteps) {
            SRow[size_t(p)] = R + Base;
            continue;
        }
        uint8_t* Into = Sheared->Row(p);
        kernels::MixBytes(Into + S.L, R + S.L + Base, R + S.L + Base + 1, S.R - S.L, F);
        SRow[size_t(p)] = Into;
    }

    // Down each column: the largest coverage of the last Major + 1 rows, in
    // blocks of that length: the maximum from a block's start (built where
    // the result goes, then the whole block joined) meets the one to the
    // previous block's end (kept for one block only) in two rows; a block's
    // rows stay in the cache while both are made. Every row of them is made
    // only over the hull of the live spans it gathers. And how far back the
    // last covered pixel is: a 254th of the move more at every row since, up
    // to 255 for none, which every column is where no ink was within the rows
    // that a count takes to reach it.
    const int32_t Window = Major + 1;
    TPlane Swept(SW, Rows, 1, Unset), Behind(SW, Window, 0, Unset);
    std::vector<TSpan> Done(static_cast<size_t>(Rows)), Tail(static_cast<size_t>(Window));
    std::optional<TPlane> Back;
    // In 64ths, signed 16 bits: the sum of a count and a step stays below
    // 2^15, which keeps every step of the loop in plain vector code.
    const int16_t Step = int16_t(std::max<long>(1, std::lround(254.0 * 64 / Major))), None = 255 << 6;
    std::vector<int16_t> Since;
    std::vector<TSpan> Counted;
    std::vector<uint8_t> Zeros;
    if (Depth) {
        Back.emplace(SW, Rows, 1, Unset);
        Since.assign(static_cast<size_t>(SW), None);
        Zeros.assign(static_cast<size_t>(SW), 0);
        Counted.resize(static_cast<size_t>(Rows));
        // The hull of the live spans of the last Reach rows, the rows a
        // count stays below None: in blocks of Reach, the hull from a row to
        // its block's end meets the one from the next block's start.
        const int32_t Reach = (None + Step - 1) / Step;
        std::vector<TSpan> ToEnd(static_cast<size_t>(Rows));
        for (int32_t p = Rows - 1; p >= 0; --p)
            ToEnd[size_t(p)] =
                (p + 1) % Reach == 0 || p + 1 == Rows ? Live[size_t(p)] : Hull(Live[size_t(p)], ToEnd[size_t(p + 1)]);
        TSpan FromStart;
        for (int32_t p = 0; p < Rows; ++p) {
            FromStart = p % Reach == 0 ? Live[size_t(p)] : Hull(FromStart, Live[size_t(p)]);
            Counted[size_t(p)] = p + 1 < Reach ? FromStart : Hull(ToEnd[size_t(p + 1 - Reach)], FromStart);
        }
    }
    const auto CountRow = [&](int32_t p) {
        const TSpan Was = p > 0 ? Counted[size_t(p - 1)] : TSpan{}, Now = Counted[size_t(p)], S = Live[size_t(p)];
        if (Now.Empty()) return;
        // Columns new to the span had no ink for long enough to count None.
        if (Was.Empty()) {
            std::fill(Since.begin() + Now.L, Since.begin() + Now.R, None);
        } else {
            std::fill(Since.begin() + Now.L, Since.begin() + std::max(Now.L, std::min(Now.R, Was.L)), None);
            std::fill(Since.begin() + std::min(Now.R, std::max(Now.L, Was.R)), Since.begin() + Now.R, None);
        }
        uint8_t* D = Back->Row(p);
        const auto Count = [&](int32_t L, int32_t R, const uint8_t* Row) {
            if (L < R) kernels::DepthStep(Since.data() + L, Row + L, D + L, R - L, Step, None, CoveredFrom);
        };
        if (S.Empty()) {
            Count(Now.L, Now.R, Zeros.data());
            return;
        }
        Count(Now.L, S.L, Zeros.data());
        Count(S.L, S.R, SRow[size_t(p)]);
        Count(S.R, Now.R, Zeros.data());
    };
    for (int32_t b = 0; b < Rows; b += Window) {
        const int32_t e = std::min(b + Window, Rows);
        Done[size_t(b)] = MaxSpans(Swept.Row(b), SRow[size_t(b)], Live[size_t(b)], nullptr, {});
        for (int32_t p = b + 1; p < e; ++p)
            Done[size_t(p)] =
                MaxSpans(Swept.Row(p), Swept.Row(p - 1), Done[size_t(p - 1)], SRow[size_t(p)], Live[size_t(p)]);
        // Row p - Major of the previous block: the rest of the window.
        for (int32_t p = std::max(b, Major); p < e && p - Major < b; ++p) {
            const size_t r = size_t(p - Major - (b - Window));
            Done[size_t(p)] = MaxSpans(Swept.Row(p), Swept.Row(p), Done[size_t(p)], Behind.Row(int32_t(r)), Tail[r]);
        }
        for (int32_t p = b; p < e && Back; ++p) CountRow(p);
        // This block's maxima to its end, for the next block if there is one.
        if (e == Rows) break;
        Tail[size_t(e - 1 - b)] =
            MaxSpans(Behind.Row(e - 1 - b), SRow[size_t(e - 1)], Live[size_t(e - 1)], nullptr, {});
        for (int32_t p = e - 2; p >= b; --p)
            Tail[size_t(p - b)] = MaxSpans(Behind.Row(p - b), Behind.Row(p + 1 - b), Tail[size_t(p + 1 - b)],
                                           SRow[size_t(p)], Live[size_t(p)]);
    }

    // Back from the shear: column q of row p sits at sheared column
    // q + Lead - Slope * p, between two columns; outside a row's span, and
    // in the column either side of it that the mix reaches, the row holds
    // Fill. Planes whose rows are the mask's rows in their own order go
    // straight into the mask's rows.
    const bool Direct = !O.Across && !O.BackMinor;
    const auto Unshear = [&](TPlane& From, const std::vector<TSpan>& Spans, uint8_t Fill, TArtMask& Into) {
        std::optional<TPlane> Turned;
        if (Direct)
            Into.Resize({Cols, Rows});
        else
            Turned.emplace(Cols, Rows, 0, Unset);
        for (int32_t p = 0; p < Rows; ++p) {
            uint8_t* Row = Direct ? Into.ScanLine(O.BackMajor ? Rows - 1 - p : p) : Turned->Row(p);
            const TSpan S = Spans[size_t(p)];
            if (S.Empty()) {
                std::memset(Row, Fill, size_t(Cols));
                continue;
            }
            uint8_t* R = From.Row(p);
            R[S.L - 1] = R[S.R] = Fill;
            const int32_t V = Lead - Whole[size_t(p)];  // sheared column of column 0
            const int32_t Q0 = std::clamp(S.L - V, 0, Cols);
            const int32_t Q1 = std::clamp(S.R + (Part[size_t(p)] > 0 ? 1 : 0) - V, Q0, Cols);
            std::memset(Row, Fill, size_t(Q0));
            kernels::MixBytes(Row + Q0, R + V + Q0, R + V + Q0 - 1, Q1 - Q0, Part[size_t(p)]);
            std::memset(Row + Q1, Fill, size_t(Cols - Q1));
        }
        if (!Direct) PlaneInto(*Turned, O, Into);
    };
    Unshear(Swept, Done, 0, Out);
    if (Depth) Unshear(*Back, Counted, 255, *Depth);
}

void ShadeMask(const TArtMask& Block, const TArtMask& Depth, int32_t Shade, TArtMask& Out) {
    const int32_t W = std::min(Block.Width(), Depth.Width()), H = std::min(Block.Height(), Depth.Height());
    if (W == Block.Width() && H == Block.Height())
        Out.Resize({W, H});
    else
        Out.Clear({Block.Width(), Block.Height()});
    // Shade percent in 256ths, the depth's share of it, then the block's.
    const int32_t Part = (std::clamp(Shade, 0, 100) * 256 + 50) / 100;
    for (int32_t y = 0; y < H; ++y) kernels::ShadeBytes(Out.ScanLine(y), Block.ScanLine(y), Depth.ScanLine(y), W, Part);
}

void MakeBevel(const TArtMask& Text, int32_t Size, int32_t Depth, int32_t Angle, int32_t Altitude, bool Emboss,
               TArtMask& Highlight, TArtMask& Shade) {
    const int32_t Pad = std::max(Size, 0) + 1;
    const int32_t W = Text.Width() + 2 * Pad, H = Text.Height() + 2 * Pad;
    if (Size <= 0 || Text.Width() <= 0 || Text.Height() <= 0) {
        Highlight.Clear({0, 0});
        Shade.Clear({0, 0});
        return;
    }
    // The height map, with room for its slopes all round.
    TArtMask Height(nullptr);
    Height.AssignPadded(Text, Pad);
    Height.ApplySoftBlur(Size);

    // A gradient of the 3 x 3 (Sobel) sums is 8 times the height's slope; a
    // height of 254 stands for 3 * Size * Depth / 100 pixels, which at 100
    // percent gives the softened edge's steepest part some 70 degrees.
    kernels::TBevelLight Light;
    Light.K = float(3.0 * Size * std::clamp(Depth, 1, 1000) / (100.0 * 254.0 * 8.0));
    const double Up = std::clamp(Altitude, 0, 90) * std::numbers::pi / 180.0;
    const double Round = Angle * std::numbers::pi / 180.0;
    Light.X = float(std::cos(Up) * std::cos(Round));
    Light.Y = float(-std::cos(Up) * std::sin(Round));
    Light.Z = float(std::sin(Up));
    Light.HighlightScale = float(1.0 / std::max(1.0 - std::sin(Up), 1.0 / 64));
    Light.ShadeScale = float(1.0 / (1.0 + std::sin(Up)));

    Highlight.Resize({W, H});
    Shade.Resize({W, H});
    const std::vector<uint8_t> Full(static_cast<size_t>(W), 255);
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* Lit = Highlight.ScanLine(y);
        uint8_t* Dark = Shade.ScanLine(y);
        // An inner bevel lights the letters' rectangle only, each pixel as
        // far as the letters cover it; an emboss every pixel whole.
        const int32_t ty = y - Pad;
        const bool Inside = ty >= 0 && ty < Text.Height();
        const int32_t X0 = Emboss ? 1 : Pad, X1 = Emboss ? W - 1 : Pad + Text.Width();
        if ((!Emboss && !Inside) || y == 0 || y == H - 1) {
            std::memset(Lit, 0, size_t(W));
            std::memset(Dark, 0, size_t(W));
            continue;
        }
        std::memset(Lit, 0, size_t(X0));
        std::memset(Dark, 0, size_t(X0));
        std::memset(Lit + X1, 0, size_t(W - X1));
        std::memset(Dark + X1, 0, size_t(W - X1));
        const uint8_t* Cover = Emboss ? Full.data() + X0 : Text.ScanLine(ty);
        kernels::BevelHeightRow(Height.ScanLine(y - 1) + X0, Height.ScanLine(y) + X0, Height.ScanLine(y + 1) + X0,
                                Cover, Lit + X0, Dark + X0, X1 - X0, Light);
    }
}

}  // namespace kalvero
