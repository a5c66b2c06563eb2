// The plain render call, on a windowless label of its own.
#include "core/Render.h"

#include <new>

#include "platform/base/Exceptions.h"
#include "platform/base/Random.h"
#include "render/ArtLabel.h"

namespace kalvero {

TCanvasSize ExportCanvas(const TExportSize& Size, int32_t PreviewWidth, int32_t PreviewHeight) {
    TCanvasSize Canvas;
    Canvas.Scale = Size.Scale;
    switch (Size.Mode) {
        case TExportSizeMode::esPreview: Canvas.Width = PreviewWidth, Canvas.Height = PreviewHeight; break;
        case TExportSizeMode::esGiven: Canvas.Width = Size.Width, Canvas.Height = Size.Height; break;
        case TExportSizeMode::esFitted: break;
    }
    return Canvas;
}

TRenderResult RenderArt(const TArtSettings& S, const TRenderOptions& Options) {
    THeadlessArt Art(Options.Canvas);
    // What is drawn depends on nothing drawn before: the draws start afresh.
    RandSeed() = Options.Seed;
    TArtLabel& Label = Art.Label();
    Label.Effect().SetAlignment(Options.Align);
    Art.Apply(S);
    TRenderResult Result;
    Result.Warnings = Art.FontWarnings();
    Result.Cut = Art.CutWarning();
    if (!Result.Cut.empty()) Result.Warnings.push_back(Result.Cut);
    Result.Transparent = Label.Effect().NoBackground();
    // The capture of a transparent art renders once more, continuing the
    // draws of the render above, as an export of the preview does.
    try {
        if (Label.Effect().SeeThrough() && Options.Alpha) {
            Result.Rgba = CaptureLabelWithAlpha(Label);
        } else {
            Result.Bitmap = std::make_unique<TBitmap>();
            CaptureLabel(Label, *Result.Bitmap, Options.Matte);
        }
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(OutOfMemoryMessage(Label.Width(), Label.Height()));
    }
    return Result;
}

void WriteRenderedImage(const TRenderResult& Image, const std::string& FileName, TExportFormat Format,
                        const TImageWriteOptions& Options) {
    try {
        if (Image.Rgba)
            ExportImage(*Image.Rgba, FileName, Format, Options);
        else
            ExportImage(*Image.Bitmap, FileName, Format, Image.Transparent, Options);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(OutOfMemoryMessage(Image.Width(), Image.Height()));
    }
}

}  // namespace kalvero
