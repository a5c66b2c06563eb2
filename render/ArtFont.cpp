/*
 * Creates the mask and the blender, handing both a pointer back to this object, and leaves text
 * measuring to the mask; width and height are two sides of one extent.
 */
#include "render/ArtFont.h"

namespace kalvero {

TArtFont::TArtFont(TCanvas* Canvas)
    : FCanvas(Canvas), FMask(std::make_unique<TArtMask>(this)), FBlend(std::make_unique<TArtBlend>(this)) {}

TArtFont::~TArtFont() = default;

void TArtFont::TextExtent(const std::u16string& Text, TSize& Extent) { FMask->GetExtent(Text, Extent); }

int32_t TArtFont::TextHeight(const std::u16string& Text) {
    TSize Extent;
    TextExtent(Text, Extent);
    return Extent.cy;
}

int32_t TArtFont::TextWidth(const std::u16string& Text) {
    TSize Extent;
    TextExtent(Text, Extent);
    return Extent.cx;
}

}  // namespace kalvero
