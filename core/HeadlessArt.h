// A preview label without a window, for kalvero-render and batch jobs: the
// label is configured as the editor configures its preview, takes settings
// exactly as the editor's UpdateArt gives them, and exports what it shows.
//
// The image is the label's client area. A dimension given in TCanvasSize is
// fixed; one left out follows the text: the label sizes itself (AutoSize) to
// the text's extent plus its Border on both sides at every render.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ArtSettings.h"
#include "platform/raster/Graphics.h"

namespace kalvero {

class TWinControl;

// The pixels around a fitted text, on every side.
constexpr int32_t DefaultCanvasPadding = 8;

// The size of the image, in pixels. Width and height given: the preview's
// layout at that size (the text centred, cut where it does not fit; with the
// settings' Fit, the text as large as fits inside Padding). Either left out:
// that dimension is the text's extent plus Padding on both sides.
struct TCanvasSize {
    std::optional<int32_t> Width;
    std::optional<int32_t> Height;
    int32_t Padding = DefaultCanvasPadding;
    bool Fixed() const { return Width && Height; }
};

// How an export encodes, and the colour that a transparent label's JPEG, GIF
// and BMP show behind the text (the preview panel's, as the window exports).
struct TExportOptions {
    TImageWriteOptions Writer;
    TColor Matte = clBtnFace;
};

class THeadlessArt {
public:
    // A label of Width x Height pixels with the editor's start-up configuration.
    THeadlessArt(int32_t Width, int32_t Height);
    explicit THeadlessArt(const TCanvasSize& Size);
    ~THeadlessArt();
    THeadlessArt(const THeadlessArt&) = delete;
    THeadlessArt& operator=(const THeadlessArt&) = delete;

    TArtLabel& Label() { return *FLabel; }

    // Applies S to the label and renders once, at the size the text needs
    // when the canvas fits it. When S has the texture on and names a picture,
    // the picture is loaded first (kept between calls while the path stays); a
    // missing or unreadable picture raises EFileError or EInvalidGraphic
    // naming the file, and the label keeps an empty texture. A fitted canvas
    // with no pixels (an empty text and no padding) raises Exception, and so
    // does a render that runs out of memory (OutOfMemoryMessage, at the
    // label's size).
    void Apply(const TArtSettings& S);

    // The extent of the caption as the label lays it out (rotation, italic and
    // shadow offsets included), without the border.
    TSize TextSize();

    // What the last Apply could not show as asked, one sentence each: what the
    // text engine could not honour for the font, text and setting
    // (TextWarnings, TextSettingWarnings), and a
    // text larger than a given canvas ("the text is 812 x 74 but the image is
    // 592 x 163; it is cut"). Empty when all is well.
    std::vector<std::string> Warnings();
    // The two parts of Warnings: what the text engine could not honour, and
    // the sentence of a cut text (empty when the text fits).
    std::vector<std::string> FontWarnings();
    std::string CutWarning();

    // Writes what the label shows (see ExportLabel); running out of memory
    // raises Exception as Apply does.
    void Export(const std::string& FileName, TExportFormat Format, const TExportOptions& Options = {});

private:
    std::unique_ptr<TWinControl> FPanel;
    std::unique_ptr<TArtLabel> FLabel;
    std::string FTextureFile;                 // the picture now in the label's texture
    bool FFitted = false;                     // the label sizes itself to the text
    int32_t FPadding = DefaultCanvasPadding;  // the border a text fitted into a fixed canvas keeps
};

}  // namespace kalvero
