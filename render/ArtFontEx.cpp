#include "render/ArtFontEx.h"

#include <cstdlib>

namespace kalvero {

namespace {

// Installs the canvas font turned by Angle degrees and puts the original back
// when it goes out of scope, on every path. With Angle 0 the font is untouched.
class TRotatedFont {
public:
    TRotatedFont(TCanvas* Canvas, int32_t Angle) {
        if (!Canvas || Angle == 0) return;
        FCanvas = Canvas;
        FSaved.Assign(&Canvas->Font);
        TLogFont F = Canvas->Font.LogFont();
        F.lfEscapement = Angle * 10;
        Canvas->Font.SetLogFont(F);
    }
    ~TRotatedFont() {
        if (FCanvas) FCanvas->Font.Assign(&FSaved);
    }
    TRotatedFont(const TRotatedFont&) = delete;
    TRotatedFont& operator=(const TRotatedFont&) = delete;

private:
    TCanvas* FCanvas = nullptr;
    TFont FSaved;
};

// Puts the brush style back on every path.
class TBrushStyleKeeper {
public:
    explicit TBrushStyleKeeper(TCanvas& Canvas) : FCanvas(Canvas), FStyle(Canvas.Brush.Style) {}
    ~TBrushStyleKeeper() { FCanvas.Brush.Style = FStyle; }
    TBrushStyleKeeper(const TBrushStyleKeeper&) = delete;
    TBrushStyleKeeper& operator=(const TBrushStyleKeeper&) = delete;

private:
    TCanvas& FCanvas;
    TBrushStyle FStyle;
};

}  // namespace

TArtFontEx::TArtFontEx(TCanvas* Canvas) : TArtFont(Canvas), FEffect(std::make_unique<TArtEffect>()) {}

TArtFontEx::~TArtFontEx() = default;

void TArtFontEx::TextExtent(const std::u16string& Text, TSize& Extent) {
    {
        const TRotatedFont Rotated(Canvas(), FEffect->Angle());
        TArtFont::TextExtent(Text, Extent);
    }
    const TArtShadow& Shadow = FEffect->Shadow();
    if (Shadow.Enabled()) {
        Extent.cx += std::abs(int32_t(Shadow.OffsetX()));
        Extent.cy += std::abs(int32_t(Shadow.OffsetY()));
    }
}

void TArtFontEx::ShadowOffset(TPoint& P) const {
    const TArtShadow& Shadow = FEffect->Shadow();
    P = {0, 0};
    if (!Shadow.Enabled()) return;
    P.X = Shadow.OffsetX() > 0 ? Shadow.OffsetX() : 0;
    P.Y = Shadow.OffsetY() > 0 ? Shadow.OffsetY() : 0;
}

void TArtFontEx::TextOffset(TPoint& P) const {
    const TArtShadow& Shadow = FEffect->Shadow();
    P = {0, 0};
    if (!Shadow.Enabled()) return;
    P.X = Shadow.OffsetX() < 0 ? -Shadow.OffsetX() : 0;
    P.Y = Shadow.OffsetY() < 0 ? -Shadow.OffsetY() : 0;
}

void TArtFontEx::RenderText(int32_t X, int32_t Y, const std::u16string& Text) {
    TCanvas* Target = Canvas();
    if (!Target || Text.empty()) return;
    const TArtEffect& E = *FEffect;
    const TArtShadow& Shadow = E.Shadow();
    const TRotatedFont Rotated(Target, E.Angle());

    TPoint TextPos{X, Y}, ShadowPos{X, Y};
    if (Shadow.Enabled()) {
        TPoint P;
        TextOffset(P);
        TextPos = {X + P.X, Y + P.Y};
        ShadowOffset(P);
        ShadowPos = {X + P.X, Y + P.Y};
    }

    TArtMask& TextMask = Mask();
    TextMask.Rasterize(Text);
    if (E.Outline()) TextMask.ApplyOutline();
    if (E.Spray() > 0) TextMask.ApplySpray(E.Spray());
    if (E.HorzMirror()) TextMask.FlipHorz();
    if (E.VertMirror()) TextMask.FlipVert();

    // The brush style is put back only when the shadow changed it, as the
    // pipeline promises; the keeper also covers a failure in between.
    std::unique_ptr<TBrushStyleKeeper> BrushStyle;
    if (Shadow.Enabled()) {
        BrushStyle = std::make_unique<TBrushStyleKeeper>(*Target);
        {
            TArtMask ShadowMask(this);
            ShadowMask.Assign(&TextMask);
            if (Shadow.Blur() > 0) ShadowMask.ApplyBlur(Shadow.Blur());
            Blend().BlendColor(ShadowPos.X, ShadowPos.Y, Shadow.Color(),
                               uint8_t((int32_t(Shadow.Alpha()) * int32_t(E.Alpha())) / 100), ShadowMask);
        }
        // The text starts from the target's pixels, shadow included.
        Target->Brush.Style = TBrushStyle::bsClear;
    }

    if (E.Blur() > 0) TextMask.ApplyBlur(E.Blur());

    const TArtTexture& Texture = E.Texture();
    const TGraphic* Picture = Texture.Picture().Graphic();
    if (Texture.Enabled() && Picture && !Picture->Empty()) {
        MakeTexture();
        if (E.Noise() > 0) AddNoise(E.Noise());
        Blend().BlendFill(TextPos.X, TextPos.Y, E.Alpha(), TextMask);
    } else if (E.Gradual().Enabled()) {
        MakeGradient();
        if (E.Noise() > 0) AddNoise(E.Noise());
        Blend().BlendFill(TextPos.X, TextPos.Y, E.Alpha(), TextMask);
    } else if (E.Noise() > 0) {
        MakeNoiseFill();
        Blend().BlendFill(TextPos.X, TextPos.Y, E.Alpha(), TextMask);
    } else {
        Blend().BlendColor(TextPos.X, TextPos.Y, Target->Font.Color(), E.Alpha(), TextMask);
    }
}

}  // namespace kalvero
