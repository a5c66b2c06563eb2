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
#include "platform/base/Exceptions.h"
#include "platform/raster/Graphics.h"

namespace kalvero {

class TWinControl;

// The pixels around a fitted text, on every side.
constexpr int32_t DefaultCanvasPadding = 8;

// The size of the image, in pixels. Width and height given: the preview's
// layout at that size (the text centred, cut where it does not fit; with the
// settings' Fit, the text as large as fits inside Padding). Either left out:
// that dimension is the text's extent plus Padding on both sides.
//
// Scale (0.25..8) renders the same art that many times larger: the text, its
// effects (ApplySettingsToLabel), the padding and a given width and height,
// each to the nearest pixel.
struct TCanvasSize {
    std::optional<int32_t> Width;
    std::optional<int32_t> Height;
    int32_t Padding = DefaultCanvasPadding;
    double Scale = 1;
    bool Fixed() const { return Width && Height; }
};

// The scales an image takes, and the most pixels it may have on a side.
constexpr double MinImageScale = 0.25;
constexpr double MaxImageScale = 8;
constexpr int32_t MaxImageSide = 16384;

// Length (a size, a padding) times Scale, to the nearest pixel.
int32_t ScaledLength(int32_t Length, double Scale);

// An image that a scale makes larger than an image may be: more than
// MaxImageSide pixels on a side, or a text too large to draw at all. Its
// message says how large it would be.
class EImageTooLarge : public Exception {
public:
    using Exception::Exception;
};

// How an export encodes, and the colour that a transparent label's JPEG, GIF
// and BMP show behind the text (the preview panel's, as the window exports).
struct TExportOptions {
    TImageWriteOptions Writer;
    TColor Matte = clBtnFace;
};

// A render or an export that could not get its memory; the message tells the
// size of the image (OutOfMemoryMessage).
class EOutOfMemory : public Exception {
public:
    using Exception::Exception;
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
    // when the canvas fits it, at the canvas's scale. At a scale other than 1,
    // an image that would be too large raises EImageTooLarge before anything
    // is drawn. When S has the texture on and names a picture,
    // the picture is loaded first (kept between calls while the path stays); a
    // missing or unreadable picture raises EFileError or EInvalidGraphic
    // naming the file, and the label keeps an empty texture. A fitted canvas
    // with no pixels (an empty text and no padding) raises Exception, a
    // render that runs out of memory EOutOfMemory (OutOfMemoryMessage, at
    // the label's size).
    void Apply(const TArtSettings& S);

    // The extent of the caption as the label lays it out (rotation, italic and
    // shadow offsets included), without the border.
    TSize TextSize();

    // What the last Apply could not show as asked, one sentence each: what the
    // text engine could not honour for the font, text and setting
    // (TextWarnings, TextSettingWarnings), a fit asked of an image that has
    // neither width nor height to fit into, and a text larger than a given
    // canvas ("the text is 812 x 74 but the image is
    // 592 x 163; it is cut"). Empty when all is well.
    std::vector<std::string> Warnings();
    // The two parts of Warnings: what the text engine (or fitting) could not
    // honour, and the sentence of a cut text (empty when the text fits).
    std::vector<std::string> FontWarnings();
    std::string CutWarning();

    // Writes what the label shows (see ExportLabel); running out of memory
    // raises EOutOfMemory as Apply does.
    void Export(const std::string& FileName, TExportFormat Format, const TExportOptions& Options = {});

private:
    // Raises EImageTooLarge for an image too large at the scale, as the
    // label's settings now lay it out.
    void CheckScaledSize();

    std::unique_ptr<TWinControl> FPanel;
    std::unique_ptr<TArtLabel> FLabel;
    std::string FTextureFile;  // the picture now in the label's texture
    bool FFitted = false;      // the label sizes itself to the text
    int32_t FPadding = 0;      // at the scale: of a fitted image, and of a fixed one its text is fitted into
    double FScale = 1;
};

}  // namespace kalvero
