// The 2D drawing layer the engine paints with: geometry, brushes, bitmaps with
// per-row access, canvases, and the graphic base that pictures derive from.
//
// Coordinates are pixels with y pointing down. A TBitmap stores its rows top
// first: ScanLine(0) is the top row, rows are Stride() bytes apart and every row
// is padded to a multiple of 4 bytes. 24-bit pixels are blue, green, red; 8-bit
// pixels are indices into the bitmap's own 256-entry palette.
//
// A TCanvas draws on one bitmap (its surface), which it does not own; drawing
// is clipped to the surface. A canvas without a surface can still measure text.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Color.h"
#include "platform/base/Persistent.h"
#include "platform/raster/Font.h"

namespace kalvero {

struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;
};

struct TSize {
    int32_t cx = 0;
    int32_t cy = 0;
    friend bool operator==(const TSize&, const TSize&) = default;
};

struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

constexpr TRect Rect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) { return {Left, Top, Right, Bottom}; }
// The intersection of two rectangles; empty (Right <= Left or Bottom <= Top) when they miss.
TRect IntersectRect(const TRect& A, const TRect& B);

enum class TBrushStyle : uint8_t {
    bsSolid,
    bsClear,
    bsHorizontal,
    bsVertical,
    bsFDiagonal,
    bsBDiagonal,
    bsCross,
    bsDiagCross,
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
    void Assign(const TBrush& Source) { *this = Source; }
};

struct TPaletteEntry {
    uint8_t peRed = 0;
    uint8_t peGreen = 0;
    uint8_t peBlue = 0;
    uint8_t peFlags = 0;
    friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};
using TPalette = std::array<TPaletteEntry, 256>;

// Entry i is (i, i, i): the palette of a new 8-bit bitmap, in which a byte is
// directly a grey level.
const TPalette& GreyRamp();

class TCanvas;

// Something that can be drawn: a bitmap, a decoded picture, an icon.
class TGraphic : public TPersistent {
public:
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    virtual bool Empty() const { return Width() <= 0 || Height() <= 0; }
    // Icons draw only at their own size and may have transparent pixels.
    virtual bool IsIcon() const { return false; }
    // Draws at its own size with its top-left at (X, Y), honouring its own
    // transparency (transparent pixels leave what is beneath).
    virtual void Draw(TCanvas& Target, int32_t X, int32_t Y) const = 0;
    // Draws scaled into Dest with smoothing.
    virtual void StretchDraw(TCanvas& Target, const TRect& Dest) const = 0;
    virtual std::unique_ptr<TGraphic> Clone() const = 0;
    std::string ClassName() const override { return "TGraphic"; }
};

enum class TPixelFormat : uint8_t { pf8bit, pf24bit };

class TBitmap : public TGraphic {
public:
    // An empty 24-bit bitmap.
    TBitmap();
    TBitmap(int32_t Width, int32_t Height, TPixelFormat Format = TPixelFormat::pf24bit);
    ~TBitmap() override;

    int32_t Width() const override { return FWidth; }
    int32_t Height() const override { return FHeight; }
    TPixelFormat PixelFormat() const { return FFormat; }
    int BytesPerPixel() const { return FFormat == TPixelFormat::pf24bit ? 3 : 1; }
    int32_t Stride() const { return FStride; }

    // Changing the format or the size keeps no pixels: the new bitmap is zeroed.
    // Sizes below 0 count as 0. A size that would need more than 1 GiB raises.
    void SetPixelFormat(TPixelFormat Format);
    void SetSize(int32_t Width, int32_t Height);
    void SetWidth(int32_t Width) { SetSize(Width, FHeight); }
    void SetHeight(int32_t Height) { SetSize(FWidth, Height); }

    // Row Y, top row 0; nullptr outside 0 .. Height - 1.
    uint8_t* ScanLine(int32_t Y);
    const uint8_t* ScanLine(int32_t Y) const;

    // The palette of an 8-bit bitmap (grey ramp by default); unused at 24 bits.
    TPalette& Palette() { return FPalette; }
    const TPalette& Palette() const { return FPalette; }

    // The pixel at (X, Y) as 0x00BBGGRR (palette resolved); 0 outside.
    uint32_t Pixel(int32_t X, int32_t Y) const;
    void SetPixel(int32_t X, int32_t Y, TColor Color);

    // The canvas that draws on this bitmap.
    TCanvas& Canvas();

    void Draw(TCanvas& Target, int32_t X, int32_t Y) const override;
    void StretchDraw(TCanvas& Target, const TRect& Dest) const override;
    std::unique_ptr<TGraphic> Clone() const override;
    // Copies size, format, palette and pixels of another bitmap.
    void Assign(const TPersistent* Source) override;
    std::string ClassName() const override { return "TBitmap"; }

    // The palette index closest to Color (exact for grey palettes).
    uint8_t NearestIndex(TColor Color) const;

private:
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    int32_t FStride = 0;
    TPixelFormat FFormat = TPixelFormat::pf24bit;
    std::vector<uint8_t> FBits;
    TPalette FPalette;
    std::unique_ptr<TCanvas> FCanvas;
};

class TCanvas {
public:
    explicit TCanvas(TBitmap* Surface = nullptr) : FSurface(Surface) {}
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TBrush Brush;
    TFont Font;
    // How the lines of a several-line text align within their block.
    TAlignment TextAlign = taLeftJustify;
    // Pixels of this canvas added between grapheme clusters by TextOut and
    // TextExtent; 0 = the font's own spacing (see MeasureText in Font.h).
    int32_t LetterSpacing = 0;
    // TextOut strokes the glyph outlines instead of filling them when on.
    TTextStroke TextStroke;
    // How TextOut and TextExtent set the text beyond its font (wrapping and
    // more), in this canvas's pixels; see TTextSetting in Font.h.
    TTextSetting TextSetting;

    TBitmap* Surface() const { return FSurface; }
    void SetSurface(TBitmap* Surface) { FSurface = Surface; }

    // Fills Rect with the brush: solid colour, nothing for a clear brush, hatch
    // lines in the brush colour (the pixels between them kept) for a hatched one.
    void FillRect(const TRect& Rect);
    // Block copy of SourceRect of Source to Dest (same size; no stretching),
    // clipped to both surfaces. Converts between 8 and 24 bits when they differ.
    void CopyRect(const TRect& Dest, const TCanvas& Source, const TRect& SourceRect);
    // Draws a graphic at its own size, or scaled into a rectangle.
    void Draw(int32_t X, int32_t Y, const TGraphic* Graphic);
    void StretchDraw(const TRect& Dest, const TGraphic* Graphic);

    // Text in the canvas font and its colour, top-left of the text cell at
    // (X, Y), turned about that point by the font's escapement.
    void TextOut(int32_t X, int32_t Y, const std::u16string& Text);
    // Unrotated advance width and cell height of Text in the canvas font.
    TSize TextExtent(const std::u16string& Text) const;

private:
    TBitmap* FSurface;
};

}  // namespace kalvero
