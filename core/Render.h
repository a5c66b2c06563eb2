// The plain render call: settings (the text among them) in, an image and its
// warnings out. kalvero-render, its batches and whatever else draws art
// without a window call this; it renders on a label of its own exactly as
// the editor's preview does, so with the preview's size (--width 592
// --height 163) and seed the pixels are the preview's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ArtSettings.h"
#include "core/HeadlessArt.h"
#include "platform/codecs/ImageWriters.h"
#include "platform/raster/Graphics.h"

namespace kalvero {

struct TRenderOptions {
    TCanvasSize Canvas;           // fitted to the text unless given
    TAlignment Align = taCenter;  // the lines of the text, and the text in a given width
    uint32_t Seed = 0;            // where the random draws of noise and spray start
    // A transparent art as RGBA over nothing, each pixel's alpha the coverage
    // of the text (for PNG); without it, the 24-bit bitmap over Matte.
    bool Alpha = false;
    TColor Matte = clBtnFace;  // what a transparent art shows behind the text in the bitmap
};

struct TRenderResult {
    // The image: Rgba when the art is transparent (or its background not
    // opaque) and alpha was asked for, else Bitmap (24 bits, B,G,R).
    std::optional<TRgbaImage> Rgba;
    std::unique_ptr<TBitmap> Bitmap;
    // The art has no background (transparent, or a background of alpha 0):
    // a GIF of the bitmap gets a transparent colour (the bottom-left pixel's).
    bool Transparent = false;
    // What the render could not show as asked, one sentence each
    // (THeadlessArt::Warnings); the sentence of a cut text, when there is
    // one, comes last and is also Cut.
    std::vector<std::string> Warnings;
    std::string Cut;

    int32_t Width() const { return Rgba ? Rgba->Width : Bitmap->Width(); }
    int32_t Height() const { return Rgba ? Rgba->Height : Bitmap->Height(); }
};

// The size of an image that the window's "Save as Image ..." writes: as the
// preview shows it (its size; at a scale of 1 its very pixels), fitted to the
// text with the padding kalvero-render gives, or Width x Height as
// kalvero-render's --width and --height lay it out; each at Scale.
enum class TExportSizeMode : uint8_t { esPreview, esFitted, esGiven };

struct TExportSize {
    TExportSizeMode Mode = TExportSizeMode::esPreview;
    int32_t Width = DefaultPreviewWidth;
    int32_t Height = DefaultPreviewHeight;
    double Scale = 1;
    friend bool operator==(const TExportSize&, const TExportSize&) = default;

    // Whether the export copies what the preview label shows.
    bool AsShown() const { return Mode == TExportSizeMode::esPreview && Scale == 1; }
};

// The canvas of that image, for a preview label of PreviewWidth x
// PreviewHeight pixels.
TCanvasSize ExportCanvas(const TExportSize& Size, int32_t PreviewWidth, int32_t PreviewHeight);

// Renders S once, its random draws starting from Options.Seed, at the
// canvas's scale. Raises what THeadlessArt::Apply raises (a texture that
// cannot be loaded, a fitted canvas without pixels, "Text too large to
// render", EImageTooLarge for an image that a scale makes too large, running
// out of memory as OutOfMemoryMessage at the canvas's size).
TRenderResult RenderArt(const TArtSettings& S, const TRenderOptions& Options = {});

// Writes Image in Format: the bitmap in any format (a transparent one gives
// a GIF its transparent colour), the RGBA image in the formats that keep
// alpha (ExportKeepsAlpha; Exception otherwise). The bytes are those of the
// editor's export of the same image.
void WriteRenderedImage(const TRenderResult& Image, const std::string& FileName, TExportFormat Format,
                        const TImageWriteOptions& Options = {});

}  // namespace kalvero
