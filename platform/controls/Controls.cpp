/*
 * Keeps a parent and its graphic controls in step: colours pass down, alignment shares out the
 * client area, and repaint requests go up. A control attaches and detaches itself through
 * SetParent or its destructor, and both sides hold plain pointers that the one destroyed first
 * must clear. Setters store the new value first, then notify synchronously through Perform and
 * WndProc or ask the parent to align. Layout calls SetBounds, which asks for layout again;
 * FAligning ends that loop.
 */
#include "platform/controls/Controls.h"

#include <algorithm>

namespace kalvero {

// ---- TComponent -------------------------------------------------------------

void TComponent::SetComponentState(TComponentState States, bool On) {
    if (On)
        FComponentState |= States;
    else
        FComponentState &= TComponentState(~States);
}

void TComponent::BeginLoading() { FComponentState |= csLoading | csReading; }

// csReading goes first, so Loaded starts with csLoading still set and clears it itself.
void TComponent::EndLoading() {
    FComponentState &= TComponentState(~csReading);
    Loaded();
}

void TComponent::Loaded() { FComponentState &= TComponentState(~csLoading); }

// ---- TWinControl ------------------------------------------------------------

TWinControl::~TWinControl() {
    // The controls are not deleted here; clearing their pointer keeps a later destructor or
    // Invalidate from calling a parent that is gone.
    for (TGraphicControl* Control : FControls) Control->FParent = nullptr;
}

void TWinControl::SetColor(TColor Value) {
    if (FColor == Value) return;
    FColor = Value;
    // A control may leave or rearrange the list while it handles the message.
    const std::vector<TGraphicControl*> Controls = FControls;
    for (TGraphicControl* Control : Controls) Control->Perform(CM_PARENTCOLORCHANGED);
}

void TWinControl::SetClientRect(const TRect& Value) {
    if (FClientRect == Value) return;
    FClientRect = Value;
    AlignControls();
}

// Each aligned control takes a strip off R and the next gets what is left. In a 200 x 100 area, an
// alTop control 20 high gets 200 x 20 at (0, 0), an alLeft one 50 wide gets 50 x 80 at (0, 20),
// and alClient gets 150 x 80 at (50, 20).
void TWinControl::AlignControls() {
    if (FAligning) return;
    FAligning = true;
    // Clears the flag even when a resize handler throws; otherwise layout would stay off for good.
    struct TReset {
        bool& Flag;
        ~TReset() { Flag = false; }
    } Reset{FAligning};

    TRect R = FClientRect;
    const std::vector<TGraphicControl*> Controls = FControls;
    // Top and bottom go before left and right, so they span the full width. Within one kind, the
    // order of attaching decides.
    for (TAlign Kind : {alTop, alBottom, alLeft, alRight, alClient}) {
        for (TGraphicControl* C : Controls) {
            if (C->Align() != Kind) continue;
            if (!C->Visible() && !C->InState(csDesigning)) continue;
            // R turns inside out once the strips exceed the area; later controls then get size 0,
            // not a negative one.
            const int32_t W = std::max(R.Width(), 0);
            const int32_t H = std::max(R.Height(), 0);
            switch (Kind) {
                case alTop:
                    C->SetBounds(R.Left, R.Top, W, C->Height());
                    R.Top += C->Height();
                    break;
                case alBottom:
                    C->SetBounds(R.Left, R.Bottom - C->Height(), W, C->Height());
                    R.Bottom -= C->Height();
                    break;
                case alLeft:
                    C->SetBounds(R.Left, R.Top, C->Width(), H);
                    R.Left += C->Width();
                    break;
                case alRight:
                    C->SetBounds(R.Right - C->Width(), R.Top, C->Width(), H);
                    R.Right -= C->Width();
                    break;
                // R is not reduced, so several alClient controls share the same rectangle.
                default: C->SetBounds(R.Left, R.Top, W, H); break;
            }
        }
    }
}

void TWinControl::InvalidateRect(const TRect& Rect) {
    if (OnInvalidate) OnInvalidate(Rect);
}

void TWinControl::InsertControl(TGraphicControl* Control) { FControls.push_back(Control); }

void TWinControl::RemoveControl(TGraphicControl* Control) { std::erase(FControls, Control); }

void TWinControl::RequestAlign() {
    if (!FAligning) AlignControls();
}

// ---- TGraphicControl --------------------------------------------------------

TGraphicControl::TGraphicControl(TComponent* Owner) : TComponent(Owner) {
    FFont.OnChange = [this] { Perform(CM_FONTCHANGED); };
}

TGraphicControl::~TGraphicControl() {
    Destroying();
    // The callback captures this, so it must not outlive the control.
    FFont.OnChange = nullptr;
    if (FParent) FParent->RemoveControl(this);
}

void TGraphicControl::SetParent(TWinControl* Value) {
    if (FParent == Value) return;
    if (FParent) {
        TWinControl* Old = FParent;
        // Detached before the old parent aligns, so the remaining controls can close the gap.
        FParent = nullptr;
        Old->RemoveControl(this);
        Old->RequestAlign();
    }
    FParent = Value;
    if (!FParent) return;
    FParent->InsertControl(this);
    if (FParentColor) Perform(CM_PARENTCOLORCHANGED);
    if (FAlign != alNone && FAlign != alCustom) FParent->RequestAlign();
}

void TGraphicControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    // Compared after clamping, so a width of -5 on a control of width 0 is no change.
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    // The parent may override the bounds just set: an alTop control given width 50 in a 200 wide
    // parent is back at 200 before the Resize below runs.
    if (FParent && FAlign != alNone && FAlign != alCustom) FParent->RequestAlign();
    if (!InState(csLoading)) Resize();
}

void TGraphicControl::SetAlign(TAlign Value) {
    if (FAlign == Value) return;
    FAlign = Value;
    // Needed for alNone too, since the strip given up goes to the other controls.
    if (FParent) FParent->RequestAlign();
}

void TGraphicControl::SetColor(TColor Value) {
    // Precedes the comparison: setting even the current colour stops the control following its
    // parent.
    FParentColor = false;
    if (FColor == Value) return;
    FColor = Value;
    Perform(CM_COLORCHANGED);
}

void TGraphicControl::SetParentColor(bool Value) {
    if (FParentColor == Value) return;
    FParentColor = Value;
    if (FParentColor && FParent) Perform(CM_PARENTCOLORCHANGED);
}

void TGraphicControl::SetCaption(const std::u16string& Value) {
    if (FCaption == Value) return;
    FCaption = Value;
    Perform(CM_TEXTCHANGED);
}

void TGraphicControl::SetVisible(bool Value) {
    if (FVisible == Value) return;
    FVisible = Value;
    Perform(CM_VISIBLECHANGED);
}

void TGraphicControl::SetName(const std::string& Value) {
    // Must be decided while the old name is still there. Renaming "Label1" to "Title" changes a
    // caption "Label1" but leaves "Total" alone.
    const bool Follow = (FControlStyle & csSetCaption) && !InState(csLoading) && Utf8ToUtf16(Name()) == FCaption;
    TComponent::SetName(Value);
    if (Follow) SetCaption(Utf8ToUtf16(Value));
}

intptr_t TGraphicControl::Perform(uint32_t Msg, intptr_t WParam, intptr_t LParam) {
    TMessage Message{Msg, WParam, LParam, 0};
    WndProc(Message);
    return Message.Result;
}

void TGraphicControl::WndProc(TMessage& Message) {
    switch (Message.Msg) {
        case CM_PARENTCOLORCHANGED:
            // Taking the parent's colour keeps ParentColor set.
            if (FParentColor && FParent && FColor != FParent->Color()) {
                FColor = FParent->Color();
                Perform(CM_COLORCHANGED);
            }
            break;
        case CM_VISIBLECHANGED:
            if (FParent && FAlign != alNone && FAlign != alCustom) FParent->RequestAlign();
            // Comes after the alignment, so the parent is told the new bounds.
            Invalidate();
            break;
        default: break;
    }
}

void TGraphicControl::Resize() { OnResize(this); }

void TGraphicControl::PrepareSurface(TBitmap& Surface) const {
    if (Surface.PixelFormat() != TPixelFormat::pf24bit) Surface.SetPixelFormat(TPixelFormat::pf24bit);
    Surface.SetSize(FWidth, FHeight);
    TCanvas& C = Surface.Canvas();
    const TBrush Saved = C.Brush;
    // Pixels that Paint leaves alone show the parent's colour.
    C.Brush.Color = FParent ? FParent->Color() : FColor;
    C.Brush.Style = TBrushStyle::bsSolid;
    C.FillRect(Rect(0, 0, FWidth, FHeight));
    C.Brush = Saved;
}

// Borrows Surface for one Paint call and puts the previous one back even if Paint throws. It
// neither sizes nor clears Surface; PrepareSurface does that.
void TGraphicControl::PaintTo(TBitmap& Surface) {
    struct TRestore {
        TCanvas& Canvas;
        TBitmap* Old;
        ~TRestore() { Canvas.SetSurface(Old); }
    } Restore{FCanvas, FCanvas.Surface()};
    FCanvas.SetSurface(&Surface);
    Paint();
}

// A handler on the control replaces the report to the parent; with neither, the request is
// dropped.
void TGraphicControl::Invalidate() {
    if (OnInvalidate)
        OnInvalidate();
    else if (FParent)
        FParent->InvalidateRect(BoundsRect());
}

}  // namespace kalvero
