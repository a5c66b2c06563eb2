// The art label: a windowless control that shows one line of rendered art text.
//
// TArtGraphicControl owns an effect renderer and turns every change into a
// re-render: the renderer's TArtEffect, the platform notifications (colour,
// font, text), a real size change and Border all end in ArtChanged, which
// renders once the control has been initialised (Loaded or its first Paint),
// while no blocking component state is set and while the update lock is 0.
// A caller that changes many values brackets them with BeginUpdate/EndUpdate
// and then calls ArtChanged once; EndUpdate itself never renders.
//
// TArtLabel lays the caption out inside its client area (alignment, layout,
// border, auto size), draws the background colour or picture and the text
// into its 24-bit buffer, and paints by copying that buffer in one block. In
// transparent mode, and with a background colour that is not opaque, it keeps
// no buffer: every repaint renders the text straight onto the surface the host
// prepared, over whatever the parent shows there (and the background colour
// laid over that at its alpha), or, for an image with real alpha, over
// nothing (PaintWithAlpha).
//
// Ownership: the control owns its renderer, the label its TArtFontEffect and
// its buffer; all are created by the constructors and never replaced.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/controls/Controls.h"
#include "platform/raster/Graphics.h"
#include "render/ArtFontEx.h"
#include "render/ArtParams.h"

namespace kalvero {

struct TRgbaImage;

class TArtGraphicControl : public TGraphicControl {
public:
    explicit TArtGraphicControl(TComponent* Owner);
    ~TArtGraphicControl() override;

    TArtFontEx& Renderer() { return *FRenderer; }
    const TArtFontEx& Renderer() const { return *FRenderer; }

    // The update lock: a counter, not a flag. An unbalanced EndUpdate leaves
    // it below 0, and rendering stays blocked until the calls balance again.
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate() { --FUpdateCount; }
    // Renders when initialised, not loading, reading, writing, destroying or
    // updating, and not locked; otherwise does nothing and remembers nothing.
    void ArtChanged();

    TBorderWidth Border() const { return FBorder; }
    void SetBorder(TBorderWidth Value);

    // How many renders ArtChanged has let through so far.
    int RenderCount() const { return FRenderCount; }

    TNotifyEvent OnMouseLeave;
    TNotifyEvent OnMouseEnter;

    std::string ClassName() const override { return "TArtGraphicControl"; }

protected:
    void Loaded() override;
    void WndProc(TMessage& Message) override;
    void Paint() override;
    void Resize() override;

    // Draws the art onto Canvas while painting. The base draws nothing.
    virtual void DrawArt() {}
    // The first start; the base asks for a render.
    virtual void InitArt() { ArtChanged(); }
    // Re-renders and asks for a repaint; the base only asks for the repaint.
    virtual void RenderArt() { Invalidate(); }

private:
    // The states in which the control neither renders nor paints.
    static constexpr TComponentState BlockingStates = csLoading | csReading | csWriting | csDestroying | csUpdating;

    std::unique_ptr<TArtFontEx> FRenderer;
    int32_t FUpdateCount = 0;
    TBorderWidth FBorder = 0;
    bool FInitialized = false;
    bool FPainting = false;
    int32_t FLastHeight = 0;
    int32_t FLastWidth = 0;
    int FRenderCount = 0;
};

class TArtLabel : public TArtGraphicControl, public TArtParamOwner {
public:
    explicit TArtLabel(TComponent* Owner);
    ~TArtLabel() override;

    // The label-level parameters. Writing copies Value into the owned object.
    TArtFontEffect& Effect() { return *FEffect; }
    const TArtFontEffect& Effect() const { return *FEffect; }
    void SetEffect(const TArtFontEffect* Value) { FEffect->Assign(Value); }

    // The rendered art at the client size; unused (and left alone) in
    // transparent mode.
    const TBitmap& Buffer() const { return *FBuffer; }

    // One repaint into Image instead of a surface, sized to the control. In
    // transparent mode (and over a background colour that is not opaque,
    // which starts each pixel as that colour at its alpha) the text is
    // blended over nothing through the blender's
    // alpha target: each pixel's alpha is the coverage its blends gave it, its
    // colour the colour blended there, and where the alpha is 255 the colour
    // is what PaintTo draws over any parent. Otherwise Image is the buffer,
    // opaque. Painting's own rules hold (a blocked or invisible control leaves
    // Image clear).
    void PaintWithAlpha(TRgbaImage& Image);

    // The size in points the last render drew the text at when the effect's
    // Fit chose it (see TArtTypeset::Fit), else 0.
    int32_t FittedSize() const { return FFittedSize; }

    // What the parameter object reads and writes of this label.
    TColor OwnerColor() const override { return Color(); }
    void SetOwnerColor(TColor Value) override { SetColor(Value); }
    bool OwnerParentColor() const override { return ParentColor(); }
    TArtEffect& OwnerEffect() override { return Renderer().Effect(); }

    std::string ClassName() const override { return "TArtLabel"; }

protected:
    void DrawArt() override;
    void RenderArt() override;

    // Lays out, draws the background and renders the text into the buffer.
    void RenderBuffer();
    // Renders the text onto the control's canvas, over a background colour
    // that is not opaque, or without one (Transparent).
    void RenderDirect();
    // That background: the colour at its alpha over the surface, or as the
    // alpha image's pixels.
    void LayBackground();
    // Fills Rect with the brush colour, then draws Graphic in Mode; parts
    // outside the target's surface are cut off.
    void DrawBackGround(TCanvas& Canvas, const TRect& Rect, const TGraphic* Graphic, TBackGroundMode Mode);

private:
    // Measures the caption on the renderer's canvas, applies AutoSize and
    // returns the top-left corner of the art block in client coordinates.
    TPoint PlaceText();
    // With Fit on, sets the renderer's canvas font to the size that fits.
    void FitText();

    std::unique_ptr<TArtFontEffect> FEffect;
    std::unique_ptr<TBitmap> FBuffer;
    TRgbaImage* FAlphaImage = nullptr;  // while PaintWithAlpha paints
    int32_t FFittedSize = 0;
};

}  // namespace kalvero
