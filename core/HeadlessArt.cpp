#include "core/HeadlessArt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "platform/base/Exceptions.h"
#include "platform/controls/Controls.h"
#include "platform/io/FileRead.h"
#include "platform/raster/Font.h"
#include "render/ArtLabel.h"
#include "render/ArtMask.h"

namespace kalvero {

int32_t ScaledLength(int32_t Length, double Scale) {
    if (Scale == 1) return Length;
    return int32_t(std::clamp<double>(std::round(double(Length) * Scale), INT32_MIN, INT32_MAX));
}

THeadlessArt::THeadlessArt(int32_t Width, int32_t Height) : THeadlessArt(TCanvasSize{Width, Height}) {}

THeadlessArt::THeadlessArt(const TCanvasSize& Size)
    : FPanel(std::make_unique<TWinControl>()), FLabel(std::make_unique<TArtLabel>(nullptr)) {
    FScale = std::isnan(Size.Scale) ? 1 : std::clamp(Size.Scale, MinImageScale, MaxImageScale);
    FPadding = ScaledLength(Size.Padding, FScale);
    // The preview panel: its colour is what a transparent label shows through.
    // A dimension that fits the text starts at the preview's and follows the
    // label from its first render on.
    FPanel->SetColor(clBtnFace);
    FPanel->SetClientRect(Rect(0, 0, ScaledLength(Size.Width.value_or(DefaultPreviewWidth), FScale),
                               ScaledLength(Size.Height.value_or(DefaultPreviewHeight), FScale)));
    FLabel->SetParent(FPanel.get());
    SetupPreviewLabel(*FLabel);
    if (Size.Fixed()) return;
    // The label's own auto size: the client area becomes the text's extent
    // plus the border on both sides, in the dimensions its alignment leaves
    // free. A given width keeps the panel's width (alTop), a given height its
    // height (alLeft); the text stays centred in the given dimension.
    FFitted = true;
    FLabel->SetAutoSize(true);
    FLabel->SetBorder(FPadding);
    FLabel->SetAlign(Size.Width ? alTop : Size.Height ? alLeft : alNone);
}

THeadlessArt::~THeadlessArt() = default;

void THeadlessArt::Apply(const TArtSettings& S) {
    TArtTexture& Texture = FLabel->Effect().FontEffect().Texture();
    const std::string Wanted = S.Texture ? S.TextureFile : std::string();
    if (Wanted != FTextureFile) {
        // The picture's notifications wait for the one render below.
        FLabel->BeginUpdate();
        struct TUnlock {
            TArtLabel& Label;
            ~TUnlock() { Label.EndUpdate(); }
        } Unlock{*FLabel};
        Texture.SetPicture(nullptr);
        FTextureFile.clear();
        if (!Wanted.empty()) {
            if (const TReadResult Check = CheckRegularFile(Wanted); !Check)
                throw EFileError("Cannot load texture " + ShortName(Wanted) + ": " + Check.Reason);
            Texture.Picture().LoadFromFile(Wanted);
            FTextureFile = Wanted;
        }
    }
    try {
        // A fixed canvas keeps its padding free only for a text fitted into it.
        if (!FFitted) FLabel->SetBorder(S.Typeset.Fit ? FPadding : 0);
        if (FScale != 1) {
            // Measured before the render, which would take the memory first.
            FLabel->BeginUpdate();
            struct TUnlock {
                TArtLabel& Label;
                ~TUnlock() { Label.EndUpdate(); }
            } Unlock{*FLabel};
            ApplySettingsToLabel(S, *FLabel, FScale);
            CheckScaledSize();
        }
        ApplySettingsToLabel(S, *FLabel, FScale);
        // A label renders for the first time at its first repaint. A
        // transparent label lays its text out only while painting, so a
        // fitted one takes its size from a repaint too.
        if (FLabel->RenderCount() == 0 || (FFitted && FLabel->Effect().SeeThrough())) {
            TBitmap Surface;
            FLabel->PrepareSurface(Surface);
            FLabel->PaintTo(Surface);
        }
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(OutOfMemoryMessage(FLabel->Width(), FLabel->Height()));
    }
    if (!FFitted) return;
    FPanel->SetClientRect(FLabel->BoundsRect());
    if (FLabel->Width() <= 0 || FLabel->Height() <= 0)
        throw Exception("the image would be " + std::to_string(FLabel->Width()) + " x " +
                        std::to_string(FLabel->Height()) + " pixels: the text takes no room and the padding is 0");
}

void THeadlessArt::CheckScaledSize() {
    const TSize Text = TextSize();
    const int64_t Width = FFitted && FLabel->Align() != alTop ? int64_t(Text.cx) + 2 * FPadding : FLabel->Width();
    const int64_t Height = FFitted && FLabel->Align() != alLeft ? int64_t(Text.cy) + 2 * FPadding : FLabel->Height();
    char At[48];
    std::snprintf(At, sizeof At, "at a scale of %g ", FScale);
    const std::string Size = std::to_string(Width) + " x " + std::to_string(Height);
    if (Width > MaxImageSide || Height > MaxImageSide)
        throw EImageTooLarge(
            At + ("the image would be " + Size + " pixels, more than " + std::to_string(MaxImageSide) + " on a side"));
    // The text is drawn at three times its size in each direction first,
    // whatever part of it the image shows.
    const int64_t Work = 9 * int64_t(Text.cx) * int64_t(Text.cy);
    if (Work > MaxWorkBitmapBytes)
        throw EImageTooLarge(At + std::string("the text would be ") + std::to_string(Text.cx) + " x " +
                             std::to_string(Text.cy) + " pixels, more than can be drawn (about " +
                             std::to_string(MaxWorkBitmapBytes / 9 / 1000000) + " million pixels)");
}

TSize THeadlessArt::TextSize() {
    // Measured as the label measures at each render: the renderer on a canvas
    // that carries the label's font. The renderer's canvas is put back.
    TArtFontEx& Renderer = FLabel->Renderer();
    TCanvas Measure;
    Measure.Font.Assign(&FLabel->Font());
    if (FLabel->FittedSize() > 0) Measure.Font.SetSize(FLabel->FittedSize());
    struct TRestore {
        TArtFontEx& Renderer;
        TCanvas* Canvas;
        ~TRestore() { Renderer.SetCanvas(Canvas); }
    } Restore{Renderer, Renderer.Canvas()};
    Renderer.SetCanvas(&Measure);
    TSize Extent;
    Renderer.TextExtent(FLabel->Caption(), Extent);
    return Extent;
}

std::vector<std::string> THeadlessArt::Warnings() {
    std::vector<std::string> Out = FontWarnings();
    if (std::string Cut = CutWarning(); !Cut.empty()) Out.push_back(std::move(Cut));
    return Out;
}

std::vector<std::string> THeadlessArt::FontWarnings() {
    std::vector<std::string> Out = TextWarnings(FLabel->Font().LogFont(), FLabel->Caption());
    const TArtEffect& Effect = FLabel->Effect().FontEffect();
    for (std::string& Sentence : TextSettingWarnings(FLabel->Font().LogFont(), FLabel->Caption(),
                                                     Effect.Typeset().TextSetting(), Effect.Extra().LetterSpacing()))
        Out.push_back(std::move(Sentence));
    // An image that takes its size from the text leaves fitting nothing to fit.
    if (FFitted && FLabel->Align() == alNone && Effect.Typeset().Fit())
        Out.push_back("fitting needs a width or a height to fit the text into; without either it keeps its size");
    return Out;
}

std::string THeadlessArt::CutWarning() {
    const TSize Text = TextSize();
    if (Text.cx <= FLabel->Width() && Text.cy <= FLabel->Height()) return {};
    // Fitted, the text is at the smallest size it may take.
    const std::string At = FLabel->FittedSize() > 0
                               ? " at its smallest size, " + std::to_string(FLabel->FittedSize()) + " pt,"
                               : std::string();
    return "the text is " + std::to_string(Text.cx) + " x " + std::to_string(Text.cy) + At + " but the image is " +
           std::to_string(FLabel->Width()) + " x " + std::to_string(FLabel->Height()) + "; it is cut";
}

void THeadlessArt::Export(const std::string& FileName, TExportFormat Format, const TExportOptions& Options) {
    try {
        ExportLabel(*FLabel, FileName, Format, Options.Writer, Options.Matte);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(OutOfMemoryMessage(FLabel->Width(), FLabel->Height()));
    }
}

}  // namespace kalvero
