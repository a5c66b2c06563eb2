/*
 * Renders a caption with its effects and shows it by one of two routes. Normally a change leads
 * through ArtChanged to RenderBuffer, which draws background and text into an off-screen bitmap
 * that painting merely copies. A see-through label keeps no such picture and renders onto its own
 * canvas at each paint. Both routes point the shared renderer at their canvas, reload the font,
 * and let PlaceText fit, measure and possibly resize before anything is drawn. For output with
 * alpha, PaintWithAlpha diverts the same painting into an RGBA image.
 */
#include "render/ArtLabel.h"

#include <algorithm>

#include "platform/codecs/ImageWriters.h"

namespace kalvero {

// ---- TArtGraphicControl -----------------------------------------------------

TArtGraphicControl::TArtGraphicControl(TComponent* Owner)
    : TGraphicControl(Owner), FRenderer(std::make_unique<TArtFontEx>(&Canvas())) {
    // The callback holds a raw this, so the destructor clears it before the renderer is torn down.
    FRenderer->Effect().OnChange = [this](TPersistent*) { ArtChanged(); };
}

TArtGraphicControl::~TArtGraphicControl() {
    Destroying();
    FRenderer->Effect().OnChange = nullptr;
}

// The gate for automatic renders. A change that arrives before initialisation, in a blocking state
// or while FUpdateCount is not 0 is dropped here, not queued, so whoever ends such a phase has to
// ask for a render.
void TArtGraphicControl::ArtChanged() {
    if (!FInitialized || InState(BlockingStates) || FUpdateCount != 0) return;
    // Counted before the call, so a nested render started by a resize inside RenderArt gets its
    // own count.
    ++FRenderCount;
    RenderArt();
}

void TArtGraphicControl::SetBorder(TBorderWidth Value) {
    if (FBorder == Value) return;
    FBorder = Value;
    ArtChanged();
}

void TArtGraphicControl::Loaded() {
    TGraphicControl::Loaded();
    // Set before InitArt, so that a change reported during it passes the gate in ArtChanged.
    FInitialized = true;
    InitArt();
}

// The render runs before the base class sees the message, so whatever the base does in response
// finds the new picture.
void TArtGraphicControl::WndProc(TMessage& Message) {
    switch (Message.Msg) {
        case CM_COLORCHANGED:
        case CM_FONTCHANGED:
        case CM_TEXTCHANGED: ArtChanged(); break;
        case CM_MOUSEENTER: OnMouseEnter(this); break;
        case CM_MOUSELEAVE: OnMouseLeave(this); break;
        default: break;
    }
    TGraphicControl::WndProc(Message);
}

void TArtGraphicControl::Paint() {
    if (InState(BlockingStates)) return;
    if (!FInitialized) {
        // A control created at run time renders for the first time here.
        FInitialized = true;
        InitArt();
    }
    // In the designer a hidden control is still drawn. FPainting stops re-entry: drawing a
    // see-through label can resize it, and a paint triggered by that must not start a second
    // drawing inside the first.
    if ((!Visible() && !InState(csDesigning)) || FPainting) return;
    FPainting = true;
    // Lowers the flag even when DrawArt throws; otherwise the control would never paint again.
    struct TClear {
        bool& Flag;
        ~TClear() { Flag = false; }
    } Clear{FPainting};
    DrawArt();
}

void TArtGraphicControl::Resize() {
    // The new size is stored before rendering. An auto-sized render may resize the control again,
    // and the nesting ends once a call finds the size unchanged.
    if (Height() != FLastHeight || Width() != FLastWidth) {
        FLastHeight = Height();
        FLastWidth = Width();
        ArtChanged();
    }
    TGraphicControl::Resize();
}

// ---- TArtLabel --------------------------------------------------------------

TArtLabel::TArtLabel(TComponent* Owner) : TArtGraphicControl(Owner) {
    FBuffer = std::make_unique<TBitmap>();
    // DrawArt reads this bitmap as three bytes a pixel, so the format has to stay 24-bit.
    FBuffer->SetPixelFormat(TPixelFormat::pf24bit);
    FEffect = std::make_unique<TArtFontEffect>(this, [this](TPersistent*) { ArtChanged(); });
    SetControlStyle(ControlStyle() | csSetCaption | csReplicatable);
    SetWidth(46);
    SetHeight(12);
}

TArtLabel::~TArtLabel() {
    // The base destructor also does this, but runs only after the label's own members are gone, so
    // the state must be set here first.
    Destroying();
    FEffect.reset();
    FBuffer.reset();
}

void TArtLabel::RenderArt() {
    if (!FEffect->SeeThrough()) RenderBuffer();
    TArtGraphicControl::RenderArt();
}

void TArtLabel::DrawArt() {
    if (FEffect->SeeThrough()) {
        RenderDirect();
        return;
    }
    if (FAlphaImage) {
        // The buffer as CopyRect would put it, opaque.
        TRgbaImage& Image = *FAlphaImage;
        // Buffer and image may differ in size; only the shared part is copied, and the rest of the
        // image stays transparent.
        const int32_t Rows = std::min(Image.Height, FBuffer->Height());
        const int32_t Columns = std::min(Image.Width, FBuffer->Width());
        for (int32_t y = 0; y < Rows; ++y) {
            const uint8_t* S = FBuffer->ScanLine(y);
            uint8_t* D = Image.Pixels.data() + size_t(y) * size_t(Image.Width) * 4;
            for (int32_t x = 0; x < Columns; ++x, S += 3, D += 4) D[0] = S[2], D[1] = S[1], D[2] = S[0], D[3] = 255;
        }
        return;
    }
    const TRect R = Rect(0, 0, Width(), Height());
    Canvas().CopyRect(R, FBuffer->Canvas(), R);
}

void TArtLabel::PaintWithAlpha(TRgbaImage& Image) {
    Image.Width = std::max(Width(), 0);
    Image.Height = std::max(Height(), 0);
    // All zero is fully transparent. The factors are widened before multiplying so that a large
    // image does not overflow 32 bits.
    Image.Pixels.assign(size_t(Image.Width) * size_t(Image.Height) * 4, 0);
    // No surface: the canvas only carries font and brush while RenderDirect
    // blends into Image. The surface is put back on every path.
    struct TRestore {
        // Built while Surface() still returns the real bitmap, so it must come before
        // SetSurface(nullptr).
        TArtLabel& Label;
        TBitmap* Surface;
        ~TRestore() {
            Label.FAlphaImage = nullptr;
            Label.SetSurface(Surface);
        }
    } Restore{*this, Surface()};
    SetSurface(nullptr);
    FAlphaImage = &Image;
    PaintControl();
}

// Shrinks the canvas font, never the control's Font, until the text fits. The caller must have
// just assigned Font() to the canvas, since the first test measures at whatever size is there.
// FFittedSize ends as the size in use, or 0 when no fitting took place.
void TArtLabel::FitText() {
    FFittedSize = 0;
    const TArtTypeset& Typeset = Renderer().Effect().Typeset();
    TCanvas* Target = Renderer().Canvas();
    if (!Typeset.Fit() || !Target) return;
    // The dimensions that AutoSize does not set from the text.
    const bool Across = !AutoSize() || !(Align() == alNone || Align() == alLeft || Align() == alRight);
    const bool Down = !AutoSize() || !(Align() == alNone || Align() == alTop || Align() == alBottom);
    // With AutoSize and alNone both dimensions follow the text, so there is nothing to fit into.
    // With alTop the width is still given from outside and only Across applies.
    if (!Across && !Down) return;
    // A wide border can make the room negative; then no size fits and the floor is used.
    const int32_t RoomX = ClientWidth() - 2 * Border(), RoomY = ClientHeight() - 2 * Border();
    const std::u16string& Text = Caption();
    // TextExtent counts rotation, shadow and effect margins, so the whole art block has to fit,
    // not just the letters.
    auto FitsNow = [&] {
        TSize Extent;
        Renderer().TextExtent(Text, Extent);
        return (!Across || Extent.cx <= RoomX) && (!Down || Extent.cy <= RoomY);
    };
    auto Fits = [&](int32_t Points) {
        Target->Font.SetSize(Points);
        return FitsNow();
    };
    FFittedSize = Font().Size();
    if (FitsNow()) return;
    // The largest size that fits, by halving the range between the floor and
    // the font's own size: a larger size never measures smaller.
    const int32_t Floor = std::clamp(Typeset.MinSize(), 1, std::max(FFittedSize, 1));
    int32_t Low = Floor, High = FFittedSize - 1, Size = Floor;
    // The font's own size has already failed, so High starts one below it. With size 24, floor 8
    // and 17 the largest that fits, Mid runs 15 (fits), 19 (too big), 17 (fits), 18 (too big),
    // leaving Size at 17. If even the floor is too big, Size remains the floor and the text
    // overflows.
    while (Low <= High) {
        const int32_t Mid = Low + (High - Low) / 2;
        if (Fits(Mid))
            Size = Mid, Low = Mid + 1;
        else
            High = Mid - 1;
    }
    // The last probe may have been a size that failed, so the chosen one is set again.
    Target->Font.SetSize(Size);
    FFittedSize = Size;
}

// Returns the art block's corner in client coordinates. The text is measured after fitting, and
// the client size is read again below because AutoSize may have changed it.
TPoint TArtLabel::PlaceText() {
    FitText();
    const std::u16string& Text = Caption();
    const int32_t H = Renderer().TextHeight(Text);
    const int32_t W = Renderer().TextWidth(Text);
    const int32_t B = Border();

    // Width first. Either may resize the control, which renders again, nested,
    // and finds that size already right.
    if (AutoSize() && (Align() == alNone || Align() == alLeft || Align() == alRight)) SetClientWidth(W + 2 * B);
    // These two tests are the exact opposites of Across and Down in FitText: a dimension is either
    // set from the text or fitted to, not both. Change them together.
    if (AutoSize() && (Align() == alNone || Align() == alTop || Align() == alBottom)) SetClientHeight(H + 2 * B);

    // Centring ignores the border and truncates toward zero: a text 3 pixels
    // wider than the client area starts at -1.
    TPoint P{B, B};
    // In a client width of 200 with border 4, a text 150 wide starts at 46. A text too wide gets a
    // negative start and loses its beginning, not its end.
    switch (FEffect->Alignment()) {
        case taRightJustify: P.X = ClientWidth() - B - W; break;
        case taCenter:
        case taJustify: P.X = (ClientWidth() - W) / 2; break;
        default: break;
    }
    switch (FEffect->Layout()) {
        case tlCenter: P.Y = (ClientHeight() - H) / 2; break;
        case tlBottom: P.Y = ClientHeight() - B - H; break;
        default: break;
    }
    return P;
}

void TArtLabel::RenderBuffer() {
    TCanvas& Target = FBuffer->Canvas();
    // Needed before PlaceText, which measures through the renderer's canvas; RenderDirect may have
    // left it on the control's own.
    Renderer().SetCanvas(&Target);
    // Also undoes the smaller size that an earlier FitText left on this canvas.
    Target.Font.Assign(&Font());
    Target.TextAlign = Effect().Alignment();

    const TPoint P = PlaceText();

    // Sized only after PlaceText, which may have changed the client area.
    FBuffer->SetHeight(ClientHeight());
    FBuffer->SetWidth(ClientWidth());

    // DrawBackGround fills with the brush colour it finds, so this has to be set first.
    Target.Brush.Color = Color();
    Target.Brush.Style = TBrushStyle::bsSolid;
    if (FEffect->IsBackGroundEmpty())
        Target.FillRect(Rect(0, 0, ClientWidth(), ClientHeight()));
    else
        DrawBackGround(Target, Rect(0, 0, FBuffer->Width(), FBuffer->Height()), FEffect->BackGround().Graphic(),
                       FEffect->BackGroundMode());

    // The text is blended over the background just drawn.
    Target.Brush.Style = TBrushStyle::bsClear;
    Renderer().RenderText(P.X, P.Y, Caption());
}

void TArtLabel::RenderDirect() {
    TCanvas& Target = Canvas();
    Renderer().SetCanvas(&Target);
    Target.Font.Assign(&Font());
    Target.TextAlign = Effect().Alignment();

    const TPoint P = PlaceText();
    // After PlaceText, so that the background covers the final client size.
    if (!FEffect->NoBackground()) LayBackground();

    Target.Brush.Color = Color();
    Target.Brush.Style = TBrushStyle::bsClear;
    // Only the text's own blends go to the alpha image, never a render that
    // a resize above might have started.
    struct TTarget {
        TArtBlend& Blend;
        ~TTarget() { Blend.SetAlphaTarget(nullptr); }
    } AlphaTarget{Renderer().Blend()};
    // Null in an ordinary paint, which leaves the blends on the canvas.
    Renderer().Blend().SetAlphaTarget(FAlphaImage);
    Renderer().RenderText(P.X, P.Y, Caption());
}

void TArtLabel::LayBackground() {
    const uint32_t Back = ColorToRGB(Color());
    const uint8_t R = GetRValue(Back), G = GetGValue(Back), B = GetBValue(Back);
    const int32_t A = FEffect->BackAlpha();
    if (FAlphaImage) {
        // Over nothing: the colour itself, at its alpha.
        TRgbaImage& Image = *FAlphaImage;
        const int32_t Rows = std::min(Image.Height, ClientHeight()), Columns = std::min(Image.Width, ClientWidth());
        for (int32_t y = 0; y < Rows; ++y) {
            uint8_t* D = Image.Pixels.data() + size_t(y) * size_t(Image.Width) * 4;
            // Plain overwriting is enough because PaintWithAlpha has just zeroed the image. The
            // colour is stored unmultiplied by its alpha.
            for (int32_t x = 0; x < Columns; ++x, D += 4) D[0] = R, D[1] = G, D[2] = B, D[3] = uint8_t(A);
        }
        return;
    }
    TBitmap* Surface = this->Surface();
    // The loop below steps three bytes a pixel, so with no surface or another format no background
    // is laid.
    if (!Surface || Surface->PixelFormat() != TPixelFormat::pf24bit) return;
    // Over what the parent shows: each channel moved toward the colour by A / 255.
    const auto Mix = [A](uint8_t D, uint8_t S) { return uint8_t(D + ((int32_t(S) - int32_t(D)) * A + 127) / 255); };
    const int32_t Rows = std::min(Surface->Height(), ClientHeight());
    const int32_t Columns = std::min(Surface->Width(), ClientWidth());
    for (int32_t y = 0; y < Rows; ++y) {
        uint8_t* D = Surface->ScanLine(y);
        // Scan lines hold blue first, hence B, G, R here against R, G, B in the alpha image.
        for (int32_t x = 0; x < Columns; ++x, D += 3) D[0] = Mix(D[0], B), D[1] = Mix(D[1], G), D[2] = Mix(D[2], R);
    }
}

void TArtLabel::DrawBackGround(TCanvas& Canvas, const TRect& R, const TGraphic* Graphic, TBackGroundMode Mode) {
    const TBrushStyle Style = Canvas.Brush.Style;
    Canvas.Brush.Style = TBrushStyle::bsSolid;
    // Filled even when a picture follows, since a centred or unscaled one may leave parts of R
    // uncovered.
    Canvas.FillRect(R);
    Canvas.Brush.Style = Style;

    if (!Graphic) return;
    // A centred picture larger than R is cut equally on both sides: 140 wide in 0 to 100 starts at
    // -20. Stretching passes the brush colour as backdrop, so an icon's see-through parts match
    // the fill.
    switch (Mode) {
        case bmTiled: Renderer().TileGraphic(Canvas, R, Graphic); break;
        case bmStretched: StretchDrawGraphic(Canvas, R, Graphic, Canvas.Brush.Color); break;
        case bmCenter:
            Canvas.Draw((R.Left + R.Right - Graphic->Width()) / 2, (R.Top + R.Bottom - Graphic->Height()) / 2, Graphic);
            break;
        case bmNormal: Canvas.Draw(R.Left, R.Top, Graphic); break;
        default: break;
    }
}

}  // namespace kalvero
