// The coverage mask: one line of text, in the font of the owner's target
// canvas, reduced to one byte of coverage per pixel, and the filters that
// change those bytes in place.
//
// Two pixel spaces meet here. Mask pixels are the final image pixels. Work
// pixels belong to the supersampled work bitmap, Scale (3) times larger on each
// axis: the text is drawn white on black there and every 3 x 3 block of work
// pixels becomes one mask pixel. Most texts skip the work bitmap: where no
// glyph's ink touches another's, each glyph's block sums are its own, made
// once and kept, and the mask is their sum shifted once (ArtMaskGlyphs.cpp).
//
// Storage: Bits holds Stride * Height bytes, Stride = Width rounded up to a
// multiple of 4; pixel (x, y), y = 0 the top row, is
// Bits[(Height - 1 - y) * Stride + x], so rows lie bottom-up in memory.
// 0 = not covered, 254 = fully covered as rasterised; 255 is allowed and counts
// as full coverage. The alignment bytes at the end of a row mean nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Persistent.h"
#include "platform/raster/Graphics.h"

namespace kalvero {

class TArtFont;
enum TStrokePosition : uint8_t;  // render/ArtParams.h

// The largest work bitmap a rasterisation may use; a larger text raises
// Exception("Text too large to render") and leaves the mask as it was.
constexpr int64_t MaxWorkBitmapBytes = int64_t(256) << 20;

// The grey palette of every work bitmap: entry i is (i, i, i), so a work byte
// is directly a grey level.
const TPalette& GreyPalette();

// The bounding box of a W x H box turned counter-clockwise on screen by Angle
// (radians), and where the box's top-left corner lies inside it.
void RotatedExtent(TSize Size, double Angle, TSize& Extent, TPoint& Offset);

class TArtMask : public TPersistent {
public:
    explicit TArtMask(TArtFont* Owner);
    ~TArtMask() override;

    // Copies geometry and bytes of another mask; Scale, Owner and the work
    // bitmap stay. Any other source is refused.
    void Assign(const TPersistent* Source) override;
    std::string ClassName() const override { return "TArtMask"; }

    // Measures Text and rasterises it at the origin; the normal entry.
    // ColorGlyphs as for RasterizeText.
    void Rasterize(const std::u16string& Text, TColorGlyphs* ColorGlyphs = nullptr);
    // Sets the geometry to Extent (mask pixels) and fills the mask from the text
    // drawn at Origin (mask pixels). Without an owner canvas nothing changes.
    // ColorGlyphs, when given, receives the colour glyphs in their colours, in
    // mask pixels, and the mask then leaves them out (see DrawText).
    void RasterizeText(const std::u16string& Text, TSize Extent, TPoint Origin, TColorGlyphs* ColorGlyphs = nullptr);
    // The mask size Text needs; for rotated text also where the text's
    // top-left reference corner lies inside it (Offset untouched otherwise).
    void CalcExtent(const std::u16string& Text, TPoint& Offset, TSize& Extent);
    void GetExtent(const std::u16string& Text, TSize& Extent);

    // Row Y (0 = top); nullptr outside 0 .. Height - 1.
    uint8_t* ScanLine(int32_t Y);
    const uint8_t* ScanLine(int32_t Y) const;
    // The same row rule on a block of Stride * Height bytes, without a range check.
    uint8_t* ScanLineOf(int32_t Y, uint8_t* Data) const;
    const uint8_t* ScanLineOf(int32_t Y, const uint8_t* Data) const;

    // Rasterises the stroke of Text's glyph outlines, Width mask pixels wide,
    // into a mask of Extent with the text drawn at Origin (as RasterizeText):
    // outside, the text grown by Width (its inside included); centre, a band
    // of Width across the edge; inside, the text less the text shrunk by
    // Width. Width 0 gives an empty mask of that extent.
    void RasterizeStroke(const std::u16string& Text, TSize Extent, TPoint Origin, int32_t Width,
                         TStrokePosition Position);

    // Zeroed bytes of a new geometry.
    void Clear(TSize Extent);
    // A new geometry whose bytes are left as they come (whatever the storage
    // held), for a mask about to be written whole.
    void Resize(TSize Extent);
    // Source surrounded by Margin empty pixels on every side.
    void AssignPadded(const TArtMask& Source, int32_t Margin);
    // Each pixel the larger of its own and Source's pixel, Source's (0, 0)
    // lying at At; the part of Source outside this mask is dropped.
    void MaxWith(const TArtMask& Source, TPoint At);

    // Filters; each keeps the geometry and changes bytes in place.
    void ApplyOutline();
    void ApplyBlur(uint8_t Strength);
    void ApplySpray(int32_t Range);
    // A Gaussian-looking blur (three box passes per axis, sigma about
    // Radius / 3) that reaches exactly Radius pixels and moves nothing;
    // pixels beyond the mask count as empty, so pad the mask by Radius to keep
    // all of it. The cost per pixel does not grow with the radius. Radius 0
    // or less changes nothing; above 6000 it acts as 6000.
    void ApplySoftBlur(int32_t Radius);
    // Each pixel takes the largest coverage within a disc of radius Amount
    // (+ 1/2) around it: the coverage grows outward by Amount pixels with its
    // antialiased edge, for a glow's body. Only the ink's rectangle grown by
    // Amount is visited, row by row; the cost per pixel of it grows with
    // Amount (about 4 * Amount byte maxima).
    void Spread(int32_t Amount);
    void FlipHorz();
    void FlipVert();

    uint8_t* Bits() { return FBits.empty() ? nullptr : FBits.data(); }
    const uint8_t* Bits() const { return FBits.empty() ? nullptr : FBits.data(); }
    int32_t Height() const { return FHeight; }
    int32_t Width() const { return FWidth; }
    int32_t WorkStride() const { return FWorkStride; }
    int32_t Stride() const { return FStride; }
    int32_t Scale() const { return FScale; }
    TArtFont* Owner() const { return FOwner; }
    const TBitmap* WorkBitmap() const { return FWorkBitmap.get(); }

    // Reduces a work drawing into mask rows: mask pixel (x, y) takes the nine
    // work bytes of rows 3y .. 3y+2 and columns 3x .. 3x+2 (Work rows top first,
    // WorkStride apart), the top-right and bottom-left samples at half weight,
    // the sum shifted right by 3. Exposed for tests and benchmarks.
    static void Reduce(const uint8_t* Work, int32_t WorkStride, int32_t Width, int32_t Height, uint8_t* MaskBits,
                       int32_t MaskStride);

private:
    void AllocWorkBitmap();
    void FreeWorkBitmap();
    // RasterizeText's drawing (FWidth x FHeight already set), made from the
    // glyphs' own block sums instead of a work bitmap wherever that gives the
    // same bytes (ArtMaskGlyphs.cpp); false, with the mask's bytes undefined,
    // when the text needs the work bitmap.
    bool ComposeGlyphs(const TLogFont& Font, const std::u16string& Text, int32_t X, int32_t Y, TAlignment Align,
                       int32_t LetterSpacing, const TTextStroke& Stroke, const TTextSetting& Setting = {},
                       TColorGlyphs* ColorGlyphs = nullptr);

    std::vector<uint8_t> FBits;
    int32_t FHeight = 0;
    int32_t FWidth = 0;
    int32_t FWorkStride = 0;
    int32_t FStride = 0;
    const int32_t FScale = 3;
    TArtFont* FOwner;
    std::unique_ptr<TBitmap> FWorkBitmap;
};

}  // namespace kalvero
