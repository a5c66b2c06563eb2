// The stroke mask: the text's glyph outlines stroked at the work scale.
#include "render/ArtMask.h"
#include "render/ArtParams.h"

namespace kalvero {

void TArtMask::RasterizeStroke(const std::u16string& Text, TSize Extent, TPoint Origin, int32_t Width,
                               TStrokePosition Position) {
    (void)Text, (void)Origin, (void)Width, (void)Position;
    Clear(Extent);
}

}  // namespace kalvero
