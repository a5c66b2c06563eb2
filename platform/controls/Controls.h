// The windowless control layer: placement values shared by controls, a small
// component base, the parent that hosts controls, and TGraphicControl, the
// windowless control that paints onto its parent's surface.
//
// Coordinates: a control's bounds (Left, Top, Width, Height) are in its
// parent's client coordinates; its client area is the whole control, so its
// own canvas has (0, 0) at the control's top-left corner.
//
// Ownership: nothing here owns another control. The Owner of a component is a
// link (who created it); whoever creates a control holds it (a unique_ptr in
// the window). A parent only lists the controls placed on it; a control leaves
// its parent when it is destroyed, and a parent that goes first detaches its
// controls.
//
// How a host (a toolkit widget standing for the parent's surface) drives a
// TGraphicControl:
//   1. Size: call SetBounds with the place the toolkit gives the control. When
//      the control sits on a TWinControl, setting the parent's client rectangle
//      lays out the aligned controls instead (alClient fills it).
//   2. Repaint requests: set OnInvalidate; the control calls it whenever it
//      wants to be repainted (without it, the request goes to the parent's
//      OnInvalidate with the control's bounds). Calls may arrive from inside a
//      repaint; a host that coalesces them (a toolkit's deferred update) is fine.
//   3. Repaint: keep a TBitmap standing for the parent's surface at the
//      control's place, call PrepareSurface(Bitmap) (sizes it to the control
//      and fills it with the parent's colour, which is what a transparent
//      control draws over), then PaintTo(Bitmap), then show the bitmap's pixels
//      in one block. Exceptions from painting propagate to the host.
//   4. Mouse: Perform(CM_MOUSEENTER) and Perform(CM_MOUSELEAVE) when the
//      pointer enters and leaves the control.
// Streaming (a document or form reader) brackets its property writes with
// BeginLoading and EndLoading; EndLoading runs Loaded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/Color.h"
#include "platform/base/Persistent.h"
#include "platform/raster/Font.h"
#include "platform/raster/Graphics.h"

namespace kalvero {

// Vertical layout of a control's text; the horizontal alignment, TAlignment,
// lives with the fonts (it also aligns the lines of a several-line text).
// Stored in one byte; values outside the named ones can be held (a document
// may carry them) and mean what the reader decides.
enum TTextLayout : uint8_t {
    tlTop,
    tlCenter,
    tlBottom,
};

// How a control sits in its parent's client area. alCustom is left where it is.
enum TAlign : uint8_t {
    alNone,
    alTop,
    alBottom,
    alLeft,
    alRight,
    alClient,
    alCustom,
};

// A border width in pixels, 0 and up.
using TBorderWidth = int32_t;

// Component states, a bit set.
enum TComponentStateFlag : uint16_t {
    csLoading = 1 << 0,     // between BeginLoading and Loaded
    csReading = 1 << 1,     // properties being read by streaming
    csWriting = 1 << 2,     // properties being written by streaming
    csDestroying = 1 << 3,  // the destructor has begun
    csDesigning = 1 << 4,   // shown in a designer
    csUpdating = 1 << 5,    // being updated as part of a larger change
};
using TComponentState = uint16_t;

// Control style flags, a bit set.
enum TControlStyleFlag : uint16_t {
    csSetCaption = 1 << 0,    // the caption follows the name while the two are equal
    csReplicatable = 1 << 1,  // may be painted as a copy into other surfaces
};
using TControlStyle = uint16_t;

// Notifications a control receives through Perform.
constexpr uint32_t CM_BASE = 0xB000;
constexpr uint32_t CM_COLORCHANGED = CM_BASE + 1;
constexpr uint32_t CM_FONTCHANGED = CM_BASE + 2;
constexpr uint32_t CM_TEXTCHANGED = CM_BASE + 3;
constexpr uint32_t CM_MOUSEENTER = CM_BASE + 4;
constexpr uint32_t CM_MOUSELEAVE = CM_BASE + 5;
constexpr uint32_t CM_VISIBLECHANGED = CM_BASE + 6;
constexpr uint32_t CM_PARENTCOLORCHANGED = CM_BASE + 7;

struct TMessage {
    uint32_t Msg = 0;
    intptr_t WParam = 0;
    intptr_t LParam = 0;
    intptr_t Result = 0;
};

// A named object with an owner link and component states.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* Owner) : FOwner(Owner) {}

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    virtual void SetName(const std::string& Value) { FName = Value; }

    TComponentState ComponentState() const { return FComponentState; }
    // True when any of States is set.
    bool InState(TComponentState States) const { return (FComponentState & States) != 0; }
    // Sets or clears flags directly (a designer sets csDesigning, a batch csUpdating).
    void SetComponentState(TComponentState States, bool On);

    // Streaming: BeginLoading sets csLoading and csReading; EndLoading clears
    // csReading and runs Loaded, which clears csLoading.
    void BeginLoading();
    void EndLoading();

    std::string ClassName() const override { return "TComponent"; }

protected:
    // Called once after loading; the base clears csLoading. Overrides run the
    // base first.
    virtual void Loaded();
    // Marks the component as being destroyed; destructors call it first.
    void Destroying() { FComponentState |= csDestroying; }

private:
    TComponent* FOwner;
    std::string FName;
    TComponentState FComponentState = 0;
};

class TGraphicControl;

// The parent of windowless controls: a client rectangle that aligned controls
// fill, a background colour that controls with ParentColor take, and a repaint
// request for a part of its surface.
class TWinControl {
public:
    TWinControl() = default;
    TWinControl(const TWinControl&) = delete;
    TWinControl& operator=(const TWinControl&) = delete;
    virtual ~TWinControl();

    TColor Color() const { return FColor; }
    // Controls with ParentColor take the new colour.
    void SetColor(TColor Value);

    // The area aligned controls share, in this parent's coordinates.
    const TRect& ClientRect() const { return FClientRect; }
    void SetClientRect(const TRect& Value);
    int32_t ClientWidth() const { return FClientRect.Width(); }
    int32_t ClientHeight() const { return FClientRect.Height(); }

    const std::vector<TGraphicControl*>& Controls() const { return FControls; }

    // Lays out the visible aligned controls: alTop, alBottom, alLeft, alRight
    // in that order, each kind in the order the controls were placed, and
    // alClient in what is left. alNone and alCustom keep their bounds.
    void AlignControls();

    // A request to repaint Rect of this parent's surface.
    void InvalidateRect(const TRect& Rect);
    std::function<void(const TRect&)> OnInvalidate;

private:
    friend class TGraphicControl;
    void InsertControl(TGraphicControl* Control);
    void RemoveControl(TGraphicControl* Control);
    void RequestAlign();

    TColor FColor = clBtnFace;
    TRect FClientRect;
    std::vector<TGraphicControl*> FControls;
    bool FAligning = false;
};

// A windowless control: bounds, alignment, colour, font, caption, visibility,
// a canvas over the surface the host provides, and the hooks a control
// overrides (WndProc, Paint, Resize, Loaded).
class TGraphicControl : public TComponent {
public:
    explicit TGraphicControl(TComponent* Owner);
    ~TGraphicControl() override;

    TWinControl* Parent() const { return FParent; }
    // Moves the control onto Value (nullptr: onto nothing). A control with
    // ParentColor takes the new parent's colour; aligned controls are laid out.
    void SetParent(TWinControl* Value);

    int32_t Left() const { return FLeft; }
    int32_t Top() const { return FTop; }
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    void SetLeft(int32_t Value) { SetBounds(Value, FTop, FWidth, FHeight); }
    void SetTop(int32_t Value) { SetBounds(FLeft, Value, FWidth, FHeight); }
    void SetWidth(int32_t Value) { SetBounds(FLeft, FTop, Value, FHeight); }
    void SetHeight(int32_t Value) { SetBounds(FLeft, FTop, FWidth, Value); }
    // Stores the new bounds (sizes below 0 count as 0), lets an aligning
    // parent correct them, and then, outside loading, runs Resize
    // synchronously, also for a move without a size change. Equal bounds do
    // nothing.
    virtual void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
    TRect BoundsRect() const { return Rect(FLeft, FTop, FLeft + FWidth, FTop + FHeight); }

    // The client area is the whole control.
    int32_t ClientWidth() const { return FWidth; }
    int32_t ClientHeight() const { return FHeight; }
    void SetClientWidth(int32_t Value) { SetWidth(Value); }
    void SetClientHeight(int32_t Value) { SetHeight(Value); }
    TRect ClientRect() const { return Rect(0, 0, FWidth, FHeight); }

    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign Value);
    // Only stored: what it means is up to the control.
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value) { FAutoSize = Value; }

    TColor Color() const { return FColor; }
    // Clears ParentColor; a different colour sends CM_COLORCHANGED.
    void SetColor(TColor Value);
    // While true the control takes its parent's colour.
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool Value);

    // Every change of the font sends CM_FONTCHANGED.
    TFont& Font() { return FFont; }
    const TFont& Font() const { return FFont; }
    void SetFont(const TFont* Value) { FFont.Assign(Value); }

    const std::u16string& Caption() const { return FCaption; }
    // A different text sends CM_TEXTCHANGED.
    void SetCaption(const std::u16string& Value);

    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);

    TControlStyle ControlStyle() const { return FControlStyle; }
    // With csSetCaption, a caption equal to the old name follows the new one.
    void SetName(const std::string& Value) override;

    // Sends a notification through WndProc and returns its result.
    intptr_t Perform(uint32_t Msg, intptr_t WParam = 0, intptr_t LParam = 0);

    // The canvas that draws on the surface given by SetSurface or PaintTo, with
    // (0, 0) at the control's top-left corner. Without a surface it measures
    // text and draws nothing.
    TCanvas& Canvas() { return FCanvas; }
    TBitmap* Surface() const { return FCanvas.Surface(); }
    void SetSurface(TBitmap* Value) { FCanvas.SetSurface(Value); }

    // Sizes Surface (24 bits) to the control and fills it with the parent's
    // colour, or the control's own without a parent.
    void PrepareSurface(TBitmap& Surface) const;
    // One repaint onto the surface set by SetSurface.
    void PaintControl() { Paint(); }
    // One repaint onto Surface; the previous surface is put back afterwards.
    void PaintTo(TBitmap& Surface);

    // Asks for a repaint: OnInvalidate when set, else the parent's.
    void Invalidate();
    std::function<void()> OnInvalidate;
    // Fired by Resize.
    TNotifyEvent OnResize;

    std::string ClassName() const override { return "TGraphicControl"; }

protected:
    // Handles the notifications of this layer; overrides pass every message on
    // to it after their own handling.
    virtual void WndProc(TMessage& Message);
    // Draws the control on Canvas. The base draws nothing.
    virtual void Paint() {}
    // Runs after every change of the bounds outside loading; fires OnResize.
    virtual void Resize();
    void SetControlStyle(TControlStyle Value) { FControlStyle = Value; }

private:
    friend class TWinControl;

    TWinControl* FParent = nullptr;
    int32_t FLeft = 0;
    int32_t FTop = 0;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    TAlign FAlign = alNone;
    bool FAutoSize = false;
    TColor FColor = clWindow;
    bool FParentColor = true;
    TFont FFont;
    std::u16string FCaption;
    bool FVisible = true;
    TControlStyle FControlStyle = 0;
    TCanvas FCanvas;
};

}  // namespace kalvero
