// The stroke mask: the text's glyph outlines stroked by FreeType at the work
// scale, then reduced as the text is. Outlines and not a distance transform of
// the coverage: the stroke follows the true curves at the work scale and is
// antialiased by the same reduction as the text, at the cost of a second
// rasterisation.
#include <cassert>

#include "render/ArtMask.h"
#include "render/ArtParams.h"

namespace kalvero {

namespace {

// The stroke in work pixels (26.6) for a Width mask pixels wide: outside and
// inside reach Width from the outline, the centre band Width / 2 each way.
TTextStroke WorkStroke(int32_t Width, TStrokePosition Position, int32_t Scale) {
    TTextStroke S;
    S.Radius = Scale * Width * 64;
    switch (Position) {
        case spCenter:
            S.Kind = TStrokeKind::Center;
            S.Radius /= 2;
            break;
        case spInside: S.Kind = TStrokeKind::Inside; break;
        default: S.Kind = TStrokeKind::Outside; break;
    }
    return S;
}

}  // namespace

void TArtMask::RasterizeStroke(const std::u16string& Text, TSize Extent, TPoint Origin, int32_t Width,
                               TStrokePosition Position) {
    if (Width <= 0) {
        Clear(Extent);
        return;
    }
    // RasterizeText draws on the work bitmap it finds and frees it when done;
    // the stroke set here goes with it, on every path.
    AllocWorkBitmap();
    FWorkBitmap->Canvas().TextStroke = WorkStroke(Width, Position, FScale);
    try {
        RasterizeText(Text, Extent, Origin);
    } catch (...) {
        FreeWorkBitmap();
        throw;
    }
    FreeWorkBitmap();
    assert(!FWorkBitmap);
}

}  // namespace kalvero
