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
// row, for the sweep's steps. An unset plane's rows hold what was there; a
// step that writes every byte of them takes one.
struct TPlane {
    int32_t W = 0, H = 0, Pad = 0;
    std::unique_ptr<uint8_t[]> P;
    TPlane(int32_t Width, int32_t Height, int32_t Padding = 0, bool Zeroed = true) : W(Width), H(Height), Pad(Padding) {
        const size_t Size = size_t(Stride()) * size_t(Height);
        P = Zeroed ? std::make_unique<uint8_t[]>(Size) : std::make_unique_for_overwrite<uint8_t[]>(Size);
        if (Zeroed || Pad == 0) return;
        for (int32_t y = 0; y < H; ++y) {
            std::memset(Row(y) - Pad, 0, size_t(Pad));
            std::memset(Row(y) + W, 0, size_t(Pad));
        }
    }
    uint8_t* Row(int32_t y) { return P.get() + size_t(y) * size_t(Stride()) + size_t(Pad); }
    const uint8_t* Row(int32_t y) const { return P.get() + size_t(y) * size_t(Stride()) + size_t(Pad); }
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
TPlane PlaneOf(const TArtMask& M, TOrient O, int32_t Pad) {
    const int32_t W = M.Width(), H = M.Height();
    const bool FlipX = O.Across ? O.BackMajor : O.BackMinor, FlipY = O.Across ? O.BackMinor : O.BackMajor;
    if (!O.Across) {
        TPlane Out(W, H, Pad, Unset);
        for (int32_t y = 0; y < H; ++y) {
            const uint8_t* Src = M.ScanLine(FlipY ? H - 1 - y : y);
            if (FlipX)
                std::reverse_copy(Src, Src + W, Out.Row(y));
            else
                std::memcpy(Out.Row(y), Src, size_t(W));
        }
        return Out;
    }
    TPlane Out(H, W, Pad, Unset);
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
    const TPlane In = PlaneOf(Ink, O, 1);
    const int32_t Rows = In.H + Major, Cols = In.W + Minor;
    // Row p moves Slope * p columns on: in whole columns and in 256ths.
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

    // The shear: column v of sheared row p holds the ink of row p at column
    // v - Lead + Slope * p, so that every line of the move is one column;
    // Lead columns come before the ink's first. The ink row's zero padding
    // covers the one column either side that the mix reaches.
    const int32_t Lead = Whole.back() + (Part.back() > 0 ? 1 : 0);
    const int32_t SW = Cols + Lead;
    TPlane Sheared(SW, Rows, 0, Unset);
    for (int32_t p = 0; p < Rows; ++p) {
        uint8_t* R = Sheared.Row(p);
        const int32_t Base = Whole[size_t(p)] - Lead;  // ink column of sheared column 0
        const int32_t V0 = p < In.H ? std::clamp(-1 - Base, 0, SW) : SW;
        const int32_t V1 = p < In.H ? std::clamp(In.W - Base, V0, SW) : SW;
        std::memset(R, 0, size_t(V0));
        if (V0 < V1)
            kernels::MixBytes(R + V0, In.Row(p) + V0 + Base, In.Row(p) + V0 + Base + 1, V1 - V0, Part[size_t(p)]);
        std::memset(R + V1, 0, size_t(SW - V1));
    }

    // Down each column: the largest coverage of the last Major + 1 rows, in
    // blocks of that length: the maximum from a block's start (built where
    // the result goes, then the whole block joined) meets the one to the
    // previous block's end (kept for one block only) in two rows; a block's
    // rows stay in the cache while both are made. And how far back the last
    // covered pixel is: a 254th of the move more at every row since, up to
    // 255 for none.
    const int32_t Span = Major + 1;
    TPlane Swept(SW, Rows, 1, Unset), Behind(SW, Span, 0, Unset);
    std::optional<TPlane> Back;
    if (Depth) Back.emplace(SW, Rows, 1, Unset);
    // In 64ths, signed 16 bits: the sum of a count and a step stays below
    // 2^15, which keeps every step of the loop in plain vector code.
    const int16_t Step = int16_t(std::max<long>(1, std::lround(254.0 * 64 / Major))), None = 255 << 6;
    std::vector<int16_t> Since(static_cast<size_t>(SW), None);
    for (int32_t b = 0; b < Rows; b += Span) {
        const int32_t e = std::min(b + Span, Rows);
        std::memcpy(Swept.Row(b), Sheared.Row(b), size_t(SW));
        for (int32_t p = b + 1; p < e; ++p) kernels::MaxBytes(Swept.Row(p), Swept.Row(p - 1), Sheared.Row(p), SW);
        // Row p - Major of the previous block: the rest of the window.
        for (int32_t p = std::max(b, Major); p < e && p - Major < b; ++p)
            kernels::MaxBytes(Swept.Row(p), Swept.Row(p), Behind.Row(p - Major - (b - Span)), SW);
        for (int32_t p = b; p < e && Back; ++p) {
            uint8_t* D = Back->Row(p);
            kernels::DepthStep(Since.data(), Sheared.Row(p), D, SW, Step, None, CoveredFrom);
            D[-1] = D[SW] = 255;
        }
        // This block's maxima to its end, for the next block if there is one.
        if (e == Rows) break;
        std::memcpy(Behind.Row(e - 1 - b), Sheared.Row(e - 1), size_t(SW));
        for (int32_t p = e - 2; p >= b; --p)
            kernels::MaxBytes(Behind.Row(p - b), Behind.Row(p + 1 - b), Sheared.Row(p), SW);
    }

    // Back from the shear: column q of row p sits at sheared column
    // q + Lead - Slope * p, between two columns. Planes whose rows are the
    // mask's rows in their own order go straight into the mask's rows.
    const bool Direct = !O.Across && !O.BackMinor;
    const auto Unshear = [&](const TPlane& From, TArtMask& Into) {
        std::optional<TPlane> Turned;
        if (Direct)
            Into.Resize({Cols, Rows});
        else
            Turned.emplace(Cols, Rows, 0, Unset);
        for (int32_t p = 0; p < Rows; ++p) {
            const int32_t V = Lead - Whole[size_t(p)];  // sheared column of column 0
            uint8_t* Row = Direct ? Into.ScanLine(O.BackMajor ? Rows - 1 - p : p) : Turned->Row(p);
            kernels::MixBytes(Row, From.Row(p) + V, From.Row(p) + V - 1, Cols, Part[size_t(p)]);
        }
        if (!Direct) PlaneInto(*Turned, O, Into);
    };
    Unshear(Swept, Out);
    if (Depth) Unshear(*Back, *Depth);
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
