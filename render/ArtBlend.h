// The blender: paints through a coverage mask onto the owner's target canvas,
// either one solid colour or, pixel by pixel, the 24-bit fill image, weighted
// by the mask and by an opacity of 0..100.
//
// Each blend composes in Buffer, a 24-bit image of the mask's size whose pixel
// (x, y) is mask pixel (x, y) and target pixel (X + x, Y + y). Buffer starts as
// the target's pixels (brush not solid) or the brush colour (solid brush) and is
// copied back to the target in one block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Graphics.h"
#include "platform/Persistent.h"

namespace kalvero {

class TArtFont;
class TArtMask;

class TArtBlend : public TPersistent {
public:
    explicit TArtBlend(TArtFont* Owner);
    ~TArtBlend() override;

    // Fill becomes a copy of the source's Fill; Buffer and Owner stay.
    void Assign(const TPersistent* Source) override;
    std::string ClassName() const override { return "TArtBlend"; }

    // Paints Color through Mask with its pixel (0, 0) at target pixel (X, Y).
    void BlendColor(int32_t X, int32_t Y, TColor Color, uint8_t Alpha, const TArtMask& Mask);
    // Paints Fill through Mask; does nothing unless Fill is 24-bit and exactly
    // the mask's size.
    void BlendFill(int32_t X, int32_t Y, uint8_t Alpha, const TArtMask& Mask);

    TBitmap& Fill() { return *FFill; }
    const TBitmap& Fill() const { return *FFill; }
    TBitmap& Buffer() { return *FBuffer; }
    TArtFont* Owner() const { return FOwner; }

private:
    // The shared body of both blends; Source is Fill or nullptr for a colour.
    void BlendThrough(int32_t X, int32_t Y, uint32_t RGBColor, const TBitmap* Source, uint8_t Alpha,
                      const TArtMask& Mask);

    std::unique_ptr<TBitmap> FFill;
    std::unique_ptr<TBitmap> FBuffer;
    TArtFont* FOwner;
};

// One channel moved from D toward S by weight W (1..254): D + floor((S - D) * W / 256).
constexpr uint8_t BlendChannel(uint8_t D, uint8_t S, int32_t W) {
    return static_cast<uint8_t>(D + (((int32_t(S) - int32_t(D)) * W) >> 8));
}

}  // namespace kalvero
