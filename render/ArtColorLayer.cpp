/*
 * Cuts colour glyph pieces into four planes over one box of the mask, mirrors and blurs them with
 * the text, and composes them onto a target. Take must run first: it sets the box, the parts and
 * the mask's size, and the later methods find plane pixels through these, so whatever moves the
 * planes must move the box and parts too. BlendColorLayer walks the parts and picks a way to write
 * for an alpha image, a 24-bit surface or another format. It ignores the target's brush, unlike
 * the blends of TArtBlend, because it lies over a fill already painted.
 */
#include "render/ArtColorLayer.h"

#include <algorithm>
#include <array>

#include "platform/codecs/ImageWriters.h"
#include "platform/raster/Font.h"
#include "render/ArtBlend.h"
#include "render/ArtFont.h"

namespace kalvero {

TArtColorLayer::TArtColorLayer(TArtFont* Owner) {
    for (auto& Plane : FPlanes) Plane = std::make_unique<TArtMask>(Owner);
}

TArtColorLayer::~TArtColorLayer() = default;

bool TArtColorLayer::Take(const TColorGlyphs& Glyphs, const TArtMask& Like, int32_t Margin) {
    // Reset first, so that nothing of an earlier text survives when this one has no colour glyphs.
    FBox = {};
    FParts.clear();
    FMask = {Like.Width(), Like.Height()};
    const TRect Mask = Rect(0, 0, Like.Width(), Like.Height());
    // Each piece's pixels inside the mask, and the box of them all with its margin.
    std::vector<TRect> Pieces;
    // Starts inside out, so the first piece's edges replace all four values through min and max.
    TRect All{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const TColorGlyphs::TPiece& P : Glyphs.Pieces) {
        const TRect R = IntersectRect(Rect(P.Left, P.Top, P.Left + P.Width, P.Top + P.Height), Mask);
        // Empty pieces are kept here to hold index p level with Glyphs.Pieces in the copy below;
        // FParts leaves them out.
        Pieces.push_back(R);
        if (R.Right <= R.Left || R.Bottom <= R.Top) continue;
        FParts.push_back(R);
        All = Rect(std::min(All.Left, R.Left), std::min(All.Top, R.Top), std::max(All.Right, R.Right),
                   std::max(All.Bottom, R.Bottom));
    }
    if (FParts.empty()) {
        for (auto& Plane : FPlanes) Plane->Clear({0, 0});
        return false;
    }
    Margin = std::max(Margin, 2);
    // A glyph at columns 10..20 with margin 2 gets the box 8..22; one touching column 0 gets no
    // margin on that side, as the box is cut to the mask.
    FBox = IntersectRect(Rect(All.Left - Margin, All.Top - Margin, All.Right + Margin, All.Bottom + Margin), Mask);
    for (int i = 0; i < 4; ++i) {
        TArtMask& Plane = *FPlanes[size_t(i)];
        Plane.Clear({FBox.Width(), FBox.Height()});
        for (size_t p = 0; p < Pieces.size(); ++p) {
            const TRect& R = Pieces[p];
            const TColorGlyphs::TPiece& Piece = Glyphs.Pieces[p];
            // The source offset skips what the mask cut off: a piece 10 wide at Left = -3 is read
            // from its column 3 and gives 7 pixels a row.
            for (int32_t y = R.Top; y < R.Bottom; ++y)
                std::copy_n(Piece.Plane(i) + size_t(y - Piece.Top) * size_t(Piece.Width) + size_t(R.Left - Piece.Left),
                            size_t(R.Width()), Plane.ScanLine(y - FBox.Top) + (R.Left - FBox.Left));
        }
    }
    return true;
}

void TArtColorLayer::AddTo(TArtMask& Text) const {
    // The parts are in the coordinates of the mask given to Take, so a mask of another size would
    // be indexed wrongly and is left unchanged.
    if (Text.Width() != FMask.cx || Text.Height() != FMask.cy) return;
    const TArtMask& A = *FPlanes[3];
    // The parts have to be disjoint: a pixel lying in two of them would be united with its alpha
    // twice.
    for (const TRect& R : FParts)
        for (int32_t y = R.Top; y < R.Bottom; ++y) {
            uint8_t* Row = Text.ScanLine(y);
            // Shifted back by the box's left edge so that both rows can be indexed by mask column
            // x.
            const uint8_t* Alpha = A.ScanLine(y - FBox.Top) - FBox.Left;
            for (int32_t x = R.Left; x < R.Right; ++x) {
                const uint32_t T = Row[x], V = Alpha[x];
                // Coverage 128 with alpha 128 gives 256 - 64 = 192. The result stays within 255,
                // and full coverage stays full.
                if (V) Row[x] = uint8_t(T + V - (T * V + 127) / 255);
            }
        }
}

void TArtColorLayer::FlipHorz() {
    for (auto& Plane : FPlanes) Plane->FlipHorz();
    // Edges swap as well as move: in a mask 100 wide, columns 10..30 become 70..90. An empty box
    // stays empty, as its two edges remain equal.
    auto Flip = [W = FMask.cx](const TRect& R) { return Rect(W - R.Right, R.Top, W - R.Left, R.Bottom); };
    FBox = Flip(FBox);
    for (TRect& R : FParts) R = Flip(R);
}

void TArtColorLayer::FlipVert() {
    for (auto& Plane : FPlanes) Plane->FlipVert();
    auto Flip = [H = FMask.cy](const TRect& R) { return Rect(R.Left, H - R.Bottom, R.Right, H - R.Top); };
    FBox = Flip(FBox);
    for (TRect& R : FParts) R = Flip(R);
}

void TArtColorLayer::ApplyBlur(uint8_t Strength) {
    // All four planes take the same strength, so that colour and alpha spread alike. The box does
    // not grow, so the margin asked of Take has to hold the spread.
    for (auto& Plane : FPlanes) Plane->ApplyBlur(Strength);
    // Spread over the margin, the parts may meet: the box is the one part.
    FParts.assign(1, FBox);
}

void BlendColorLayer(TArtBlend& Blend, int32_t X, int32_t Y, uint8_t Alpha, const TArtColorLayer& Layer) {
    if (Layer.Empty() || !Blend.Owner() || !Blend.Owner()->Canvas()) return;
    TRgbaImage* AlphaTarget = Blend.AlphaTarget();
    TBitmap* Surface = Blend.Owner()->Canvas()->Surface();
    if (!AlphaTarget && !Surface) return;
    const int32_t TargetWidth = AlphaTarget ? AlphaTarget->Width : Surface->Width();
    const int32_t TargetHeight = AlphaTarget ? AlphaTarget->Height : Surface->Height();
    const TArtMask& A = Layer.Plane(3);
    const TRect& Box = Layer.Box();
    const int32_t k = OpacityFactor(Alpha);
    // (V + 127) / 255 for V up to 255 * 255, without the division.
    auto Div255 = [](uint32_t V) { return (V + 128 + ((V + 128) >> 8)) >> 8; };
    for (const TRect& Part : Layer.Parts()) {
        // The part's pixels that lie on the target, in mask pixels.
        const int32_t X0 = int32_t(std::max<int64_t>(Part.Left, -int64_t(X)));
        // A part wholly off the target gives X1 <= X0 or Y1 <= Y0, and the loops then do not run.
        const int32_t X1 = int32_t(std::min<int64_t>(Part.Right, int64_t(TargetWidth) - X));
        const int32_t Y0 = int32_t(std::max<int64_t>(Part.Top, -int64_t(Y)));
        const int32_t Y1 = int32_t(std::min<int64_t>(Part.Bottom, int64_t(TargetHeight) - Y));
        for (int32_t y = Y0; y < Y1; ++y) {
            // Plane pixel x - Box.Left of the row is mask pixel x.
            const uint8_t* Planes[4] = {Layer.Plane(0).ScanLine(y - Box.Top), Layer.Plane(1).ScanLine(y - Box.Top),
                                        Layer.Plane(2).ScanLine(y - Box.Top), A.ScanLine(y - Box.Top)};
            // At most one of the two row pointers is set; with both null the pixel goes through
            // Pixel and SetPixel at the end of the loop.
            uint8_t* Row24 =
                !AlphaTarget && Surface->PixelFormat() == TPixelFormat::pf24bit ? Surface->ScanLine(Y + y) : nullptr;
            uint8_t* RowRgba =
                AlphaTarget ? AlphaTarget->Pixels.data() + size_t(Y + y) * size_t(AlphaTarget->Width) * 4 : nullptr;
            for (int32_t x = X0; x < X1; ++x) {
                const size_t At = size_t(x - Box.Left);
                const int32_t Own = Planes[3][At];
                const int32_t Weight = (Own * k) >> 8;  // the layer's alpha at this opacity
                if (Weight == 0) continue;
                int32_t C[3];  // blue, green, red, premultiplied and weighted
                // The cap at Own keeps C[i] <= Weight, so for an opacity up to 100 C[i] plus the
                // kept share of the target cannot pass 255 and wrap.
                for (int i = 0; i < 3; ++i) C[i] = (std::min<int32_t>(Planes[i][At], Own) * k) >> 8;
                const uint32_t Keep = uint32_t(255 - Weight);
                if (Row24) {
                    uint8_t* D = Row24 + size_t(X + x) * 3;
                    // With Weight 127 and Keep 128, a colour of 100 over 200 gives 100 + 100 =
                    // 200; with Keep 0 the target's bytes drop out, so they are not read.
                    if (Keep == 0)
                        D[0] = uint8_t(C[0]), D[1] = uint8_t(C[1]), D[2] = uint8_t(C[2]);
                    else
                        for (int i = 0; i < 3; ++i) D[i] = uint8_t(C[i] + Div255(D[i] * Keep));
                    continue;
                }
                if (RowRgba) {
                    // Straight R, G, B, A over: an opaque pixel as on the bitmap.
                    uint8_t* P = RowRgba + size_t(X + x) * 4;
                    const int32_t Below = P[3];
                    // Either condition makes the result opaque, so the colour needs no division by
                    // the new alpha. Index 2 - i turns the planes' blue-first order into red
                    // first.
                    if (Below == 255 || Keep == 0) {
                        for (int i = 0; i < 3; ++i) P[2 - i] = uint8_t(C[i] + Div255(P[2 - i] * Keep));
                        P[3] = 255;
                        continue;
                    }
                    const int32_t Kept = Below * int32_t(Keep);  // what shows of the pixel below, times 255
                    // Alpha 128 below with Weight 127 gives Kept = 128 * 128 = 16384 and Sum =
                    // 32385 + 16384 = 48769, a new alpha of 191. Sum cannot be 0, as a zero weight
                    // was skipped above.
                    const int32_t Sum = Weight * 255 + Kept;     // the new alpha, times 255
                    for (int i = 0; i < 3; ++i)
                        P[2 - i] = uint8_t((C[i] * 255 * 255 + P[2 - i] * Kept + Sum / 2) / Sum);
                    P[3] = uint8_t(Div255(uint32_t(Sum)));
                    continue;
                }
                const uint32_t Under = Surface->Pixel(X + x, Y + y);  // 0x00BBGGRR
                const uint32_t B = (Under >> 16) & 255, G = (Under >> 8) & 255, R = Under & 255;
                Surface->SetPixel(X + x, Y + y,
                                  RGB(uint8_t(C[2] + Div255(R * Keep)), uint8_t(C[1] + Div255(G * Keep)),
                                      uint8_t(C[0] + Div255(B * Keep))));
            }
        }
    }
}

}  // namespace kalvero
