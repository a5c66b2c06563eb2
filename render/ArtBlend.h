// The blender: paints through a coverage mask onto the owner's target canvas,
// either one solid colour or, pixel by pixel, the 24-bit fill image, weighted
// by the mask and by an opacity of 0..100.
//
// Mask pixel (x, y) lies on target pixel (X + x, Y + y); only the part of the
// mask's rectangle that lies on the target is painted. That part starts as the
// target's pixels (brush not solid) or the brush colour (solid brush), and the
// blend composes over it. A 24-bit target is painted in place; any other
// composes in Buffer, a 24-bit image of the mask's size, copied back in one
// block (and converted) at the end, so Buffer holds the last such blend.
//
// With an alpha target set, the same blends compose over that straight-alpha
// R,G,B,A image instead ("over", with the same weights): the image starts as
// nothing, each pixel's alpha moves toward 255 exactly as a colour channel
// moves toward white, and where a pixel's alpha is 255 its colour is what the
// 24-bit path gives over any background. The target canvas then only lends its
// brush; its pixels are not touched. The alpha is straight, not premultiplied:
// a blend over nothing keeps its colour exactly at any coverage, and PNG stores
// straight alpha, where 8-bit premultiplied colour keeps only as many steps as
// the pixel's alpha.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/Persistent.h"
#include "platform/raster/Graphics.h"

namespace kalvero {

class TArtFont;
class TArtMask;
struct TRgbaImage;

class TArtBlend : public TPersistent {
public:
    explicit TArtBlend(TArtFont* Owner);
    ~TArtBlend() override;

    // Fill becomes a copy of the source's Fill; Buffer and Owner stay.
    void Assign(const TPersistent* Source) override;
    std::string ClassName() const override { return "TArtBlend"; }

    // Paints Color through Mask with its pixel (0, 0) at target pixel (X, Y).
    // ColorAlpha (255 opaque) multiplies the opacity Alpha (OpacityFactor).
    void BlendColor(int32_t X, int32_t Y, TColor Color, uint8_t Alpha, const TArtMask& Mask, uint8_t ColorAlpha = 255);
    // Paints Fill through Mask; does nothing unless Fill is 24-bit and exactly
    // the mask's size.
    void BlendFill(int32_t X, int32_t Y, uint8_t Alpha, const TArtMask& Mask, uint8_t ColorAlpha = 255);

    // While set (not owned; nullptr to end), both blends compose over Target,
    // (X, Y) being Target's pixel, and leave the owner's canvas alone. A solid
    // target brush starts the mask's rectangle as the brush colour, opaque.
    void SetAlphaTarget(TRgbaImage* Target) { FAlphaTarget = Target; }
    TRgbaImage* AlphaTarget() const { return FAlphaTarget; }

    TBitmap& Fill() { return *FFill; }
    const TBitmap& Fill() const { return *FFill; }
    TBitmap& Buffer() { return *FBuffer; }
    TArtFont* Owner() const { return FOwner; }

private:
    // The shared body of both blends; Source is Fill or nullptr for a colour,
    // k the blend's factor (OpacityFactor).
    void BlendThrough(int32_t X, int32_t Y, uint32_t RGBColor, const TBitmap* Source, int32_t k, const TArtMask& Mask);
    // BlendThrough for a target that is not 24-bit: compose in FBuffer.
    void BlendThroughBuffer(int32_t X, int32_t Y, uint32_t RGBColor, const TBitmap* Source, int32_t k,
                            const TArtMask& Mask);
    // The same onto FAlphaTarget.
    void BlendOverAlpha(int32_t X, int32_t Y, uint32_t RGBColor, const TBitmap* Source, int32_t k,
                        const TArtMask& Mask);

    std::unique_ptr<TBitmap> FFill;
    std::unique_ptr<TBitmap> FBuffer;
    TArtFont* FOwner;
    TRgbaImage* FAlphaTarget = nullptr;
};

// Opacity 0..100 as the factor k of a blend: k = Alpha * 256 / 100, so 100
// gives 256 and a full mask byte then weighs 255.
constexpr int32_t OpacityFactor(uint8_t Alpha) { return (int32_t(Alpha) * 256) / 100; }
// The same with a colour's alpha of 0..255 besides: that factor times
// ColorAlpha / 255, rounded; an opaque colour leaves it as it is.
constexpr int32_t OpacityFactor(uint8_t Alpha, uint8_t ColorAlpha) {
    const int32_t k = OpacityFactor(Alpha);
    return ColorAlpha == 255 ? k : (k * ColorAlpha + 127) / 255;
}

// The weight of mask byte M at factor K: 0 leaves the pixel, 255 replaces it,
// 1..254 move it by BlendChannel.
constexpr int32_t BlendWeight(uint8_t M, int32_t K) { return (int32_t(M) * K) >> 8; }

// One channel moved from D toward S by weight W (1..254): D + floor((S - D) * W / 256).
constexpr uint8_t BlendChannel(uint8_t D, uint8_t S, int32_t W) {
    return static_cast<uint8_t>(D + (((int32_t(S) - int32_t(D)) * W) >> 8));
}

// One straight-alpha pixel P (R, G, B, A) with source colour R, G, B composed
// over it at weight W (1..255; more, from an opacity above 100, replaces as
// 255 does). The alpha is a channel blended toward 255: A + floor((255 - A) *
// W / 256), so it reaches 255 only where a blend replaces. An opaque pixel's
// colour takes BlendChannel itself and so matches the 24-bit path byte for
// byte; a pixel of nothing takes the source colour. Between, the colour is the
// mix of the two weighed by what each contributes, A * (256 - W) and 255 * W,
// rounded once.
inline void BlendOver(uint8_t* P, uint8_t R, uint8_t G, uint8_t B, int32_t W) {
    const int32_t A = P[3];
    if (W >= 255) {
        P[0] = R, P[1] = G, P[2] = B, P[3] = 255;
    } else if (A == 255) {
        P[0] = BlendChannel(P[0], R, W), P[1] = BlendChannel(P[1], G, W), P[2] = BlendChannel(P[2], B, W);
    } else if (const int32_t Next = A + (((255 - A) * W) >> 8); A == 0) {
        // A weight too small to move black leaves nothing here either.
        if (Next > 0) P[0] = R, P[1] = G, P[2] = B, P[3] = uint8_t(Next);
    } else {
        const int32_t Kept = A * (256 - W), Added = 255 * W, Sum = Kept + Added;
        P[0] = uint8_t((P[0] * Kept + R * Added + Sum / 2) / Sum);
        P[1] = uint8_t((P[1] * Kept + G * Added + Sum / 2) / Sum);
        P[2] = uint8_t((P[2] * Kept + B * Added + Sum / 2) / Sum);
        P[3] = uint8_t(Next);
    }
}

}  // namespace kalvero
