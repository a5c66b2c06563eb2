// The text renderer: a target canvas, the coverage mask and the blender that
// reach that canvas through this object, and text measuring through the mask.
// The canvas font (face, size, style, colour) is the text font; the canvas
// brush decides how the blender takes the background.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/raster/Graphics.h"
#include "render/ArtBlend.h"
#include "render/ArtMask.h"

namespace kalvero {

class TArtFont {
public:
    explicit TArtFont(TCanvas* Canvas);
    TArtFont(const TArtFont&) = delete;
    TArtFont& operator=(const TArtFont&) = delete;
    virtual ~TArtFont();

    // Not owned; may be absent, and may be replaced between calls.
    TCanvas* Canvas() const { return FCanvas; }
    void SetCanvas(TCanvas* Value) { FCanvas = Value; }

    TArtMask& Mask() { return *FMask; }
    TArtBlend& Blend() { return *FBlend; }

    // The size Text needs in pixels; (0, 0) without a canvas.
    virtual void TextExtent(const std::u16string& Text, TSize& Extent);
    virtual int32_t TextHeight(const std::u16string& Text);
    virtual int32_t TextWidth(const std::u16string& Text);

private:
    TCanvas* FCanvas;
    std::unique_ptr<TArtMask> FMask;
    std::unique_ptr<TArtBlend> FBlend;
};

}  // namespace kalvero
