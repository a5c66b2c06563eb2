#include "render/ArtFontEx.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "render/ArtColorLayer.h"
#include "render/ArtLayerStyles.h"
#include "render/ArtMaskCache.h"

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

// Sets the canvas's letter spacing (canvas pixels) and puts the old one back
// when it goes out of scope, on every path.
class TLetterSpacing {
public:
    TLetterSpacing(TCanvas* Canvas, int32_t Spacing) : FCanvas(Canvas) {
        if (!FCanvas) return;
        FSaved = FCanvas->LetterSpacing;
        FCanvas->LetterSpacing = Spacing;
    }
    ~TLetterSpacing() {
        if (FCanvas) FCanvas->LetterSpacing = FSaved;
    }
    TLetterSpacing(const TLetterSpacing&) = delete;
    TLetterSpacing& operator=(const TLetterSpacing&) = delete;

private:
    TCanvas* FCanvas;
    int32_t FSaved = 0;
};

// Sets how the canvas sets text and puts the old setting back when it goes
// out of scope, on every path.
class TTypesetting {
public:
    TTypesetting(TCanvas* Canvas, const TTextSetting& Setting) : FCanvas(Canvas) {
        if (!FCanvas) return;
        FSaved = FCanvas->TextSetting;
        FCanvas->TextSetting = Setting;
    }
    ~TTypesetting() {
        if (FCanvas) FCanvas->TextSetting = FSaved;
    }
    TTypesetting(const TTypesetting&) = delete;
    TTypesetting& operator=(const TTypesetting&) = delete;

private:
    TCanvas* FCanvas;
    TTextSetting FSaved;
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

TArtFontEx::TArtFontEx(TCanvas* Canvas)
    : TArtFont(Canvas), FEffect(std::make_unique<TArtEffect>()), FMaskCache(std::make_unique<TArtMaskCache>(this)) {}

TArtFontEx::~TArtFontEx() = default;

void TArtFontEx::ForgetMasks() { FMaskCache->Clear(); }

void TArtFontEx::TextExtent(const std::u16string& Text, TSize& Extent) {
    {
        const TRotatedFont Rotated(Canvas(), FEffect->Angle());
        const TLetterSpacing Spacing(Canvas(), FEffect->Extra().Px(FEffect->Extra().LetterSpacing()));
        const TTypesetting Setting(Canvas(), TextSetting());
        TArtFont::TextExtent(Text, Extent);
    }
    if (FEffect->Shadow().Enabled()) {
        const TPoint Shift = ShadowShift();
        Extent.cx += std::abs(Shift.X);
        Extent.cy += std::abs(Shift.Y);
    }
    const TPoint Move = FEffect->Extra().ExtrudeMove();
    Extent.cx += std::abs(Move.X);
    Extent.cy += std::abs(Move.Y);
    const int32_t M = EffectMargin();
    Extent.cx += 2 * M;
    Extent.cy += 2 * M;
}

int32_t TArtFontEx::FirstStrokeReach() const {
    const TArtExtra& X = FEffect->Extra();
    const int32_t Width = StrokeWidthPx();
    switch (Width == 0 ? spInside : X.StrokePosition()) {
        case spOutside: return Width;
        case spCenter: return (Width + 1) / 2;
        default: return 0;
    }
}

int32_t TArtFontEx::StrokeMargin() const {
    return FirstStrokeReach() + FEffect->Extra().AmountPx(FEffect->Extra().Stroke2Width());
}

int32_t TArtFontEx::EffectMargin() const {
    const TArtExtra& X = FEffect->Extra();
    const int32_t Soft = FEffect->Shadow().Enabled() ? X.AmountPx(X.ShadowRadius()) : 0;
    return std::max(StrokeMargin() + std::max<int32_t>(X.AmountPx(X.GlowRadius()), Soft), X.BevelReach());
}

int32_t TArtFontEx::StrokeWidthPx() const { return FEffect->Extra().AmountPx(FEffect->Extra().StrokeWidth()); }

TPoint TArtFontEx::ShadowShift() const {
    const TArtShadow& Shadow = FEffect->Shadow();
    return {FEffect->Extra().Px(Shadow.OffsetX()), FEffect->Extra().Px(Shadow.OffsetY())};
}

void TArtFontEx::BlurMask(TArtMask& Target, uint8_t Strength) const {
    BlurPasses(Strength, [&](uint8_t Pass) { Target.ApplyBlur(Pass); });
}

void TArtFontEx::BlurPasses(uint8_t Strength, const std::function<void(uint8_t)>& Pass) const {
    // The 5 x 5 box spreads as far as the scale asks when it runs Scale²
    // times; below a scale of 1 it runs once, weaker by as much.
    const double Scale = FEffect->Extra().Scale();
    if (Scale == 1) return Pass(Strength);
    const double Area = Scale * Scale;
    if (Area < 1) return Pass(uint8_t(std::max<long>(1, std::lround(Strength * Area))));
    for (long N = std::lround(Area); N > 0; --N) Pass(Strength);
}

TTextSetting TArtFontEx::TextSetting() const {
    // The text engine's lengths are pixels of the render, at its scale.
    TTextSetting Setting = FEffect->Typeset().TextSetting();
    Setting.Wrap = FEffect->Extra().AmountPx(Setting.Wrap);
    return Setting;
}

void TArtFontEx::ShadowOffset(TPoint& P) const {
    P = {0, 0};
    if (!FEffect->Shadow().Enabled()) return;
    const TPoint Shift = ShadowShift();
    P.X = Shift.X > 0 ? Shift.X : 0;
    P.Y = Shift.Y > 0 ? Shift.Y : 0;
}

void TArtFontEx::TextOffset(TPoint& P) const {
    P = {0, 0};
    if (!FEffect->Shadow().Enabled()) return;
    const TPoint Shift = ShadowShift();
    P.X = Shift.X < 0 ? -Shift.X : 0;
    P.Y = Shift.Y < 0 ? -Shift.Y : 0;
}

void TArtFontEx::RenderText(int32_t X, int32_t Y, const std::u16string& Text) {
    TCanvas* Target = Canvas();
    if (!Target || Text.empty()) return;
    const TArtEffect& E = *FEffect;
    const TArtShadow& Shadow = E.Shadow();
    const TArtExtra& Extra = E.Extra();
    const TRotatedFont Rotated(Target, E.Angle());
    const TLetterSpacing Spacing(Target, Extra.Px(Extra.LetterSpacing()));
    const TTypesetting Setting(Target, TextSetting());

    // The layer-style effects reach past the text by Margin on every side;
    // with them off Margin is 0 and nothing below differs from the plain path.
    // The extrusion's block takes the room its move needs on its side.
    const int32_t Margin = EffectMargin();
    const TPoint Move = Extra.ExtrudeMove();
    X += Margin + std::max(0, -Move.X);
    Y += Margin + std::max(0, -Move.Y);
    TPoint TextPos{X, Y}, ShadowPos{X, Y};
    if (Shadow.Enabled()) {
        TPoint P;
        TextOffset(P);
        TextPos = {X + P.X, Y + P.Y};
        ShadowOffset(P);
        ShadowPos = {X + P.X, Y + P.Y};
    }

    // The masks of the last render serve again when nothing that shapes them
    // changed; the layers' masks are built where the cache keeps them, and a
    // render that cannot be kept frees them when it is done.
    const std::optional<TArtMaskKey> Key = ArtMaskKey(*Target, E, Text);
    const bool Reuse = Key && FMaskCache->Holds(*Key);
    struct TReleaseUnkept {
        TArtMaskCache& Cache;
        bool Kept;
        ~TReleaseUnkept() {
            if (!Kept) Cache.Release();
        }
    } const ReleaseUnkept{*FMaskCache, Key.has_value()};
    TArtMask& TextMask = Mask();
    // Colour glyphs in colour: the fill goes through the mask of the letters
    // (FillMask), the colour glyphs' layer lies over it, and the text mask
    // takes their silhouettes too, for what the ink casts. An outline or a
    // spray remakes the mask's pixels, and then they stay silhouettes in it.
    // Such a render is not kept (the entry holds no layer), so it never
    // reuses one.
    std::unique_ptr<TArtMask> FillMask;
    std::unique_ptr<TArtColorLayer> Colour;
    if (Reuse) {
        TextMask.Assign(&FMaskCache->TextMask());
    } else {
        FMaskCache->Clear();
        if (E.Typeset().Emoji() == esColor && !E.Outline() && E.Spray() == 0) {
            TColorGlyphs Glyphs;
            TextMask.Rasterize(Text, &Glyphs);
            Colour = std::make_unique<TArtColorLayer>(this);
            // Room around the glyphs for the blur to spread into.
            int32_t Reach = 0;
            if (E.Blur() > 0) BlurPasses(E.Blur(), [&](uint8_t) { Reach += 2; });
            if (Colour->Take(Glyphs, TextMask, Reach)) {
                FillMask = std::make_unique<TArtMask>(this);
                FillMask->Assign(&TextMask);
                Colour->AddTo(TextMask);
            } else {
                Colour.reset();
            }
        } else {
            TextMask.Rasterize(Text);
        }
        if (E.Outline()) TextMask.ApplyOutline();
        if (E.Spray() > 0) TextMask.ApplySpray(Extra.AmountPx(E.Spray()));
        if (E.HorzMirror()) {
            TextMask.FlipHorz();
            if (Colour) FillMask->FlipHorz(), Colour->FlipHorz();
        }
        if (E.VertMirror()) {
            TextMask.FlipVert();
            if (Colour) FillMask->FlipVert(), Colour->FlipVert();
        }
    }

    // The strokes, StrokeMargin larger than the text on every side, mirrored
    // as the text is. Spray stays the text's own: it would draw numbers. The
    // second is the text with the first grown by its width, a disc's spread
    // rather than a stroke of the outlines: the same round offset of the
    // letters' edge, without another rasterisation. The first covers the part
    // of it that is not its own.
    const int32_t SM = StrokeMargin();
    const int32_t StrokeWidth = StrokeWidthPx(), Stroke2Width = Extra.AmountPx(Extra.Stroke2Width());
    const bool Stroked = StrokeWidth > 0 || Stroke2Width > 0;
    TArtMask& StrokeMask = FMaskCache->Layer(TArtLayer::alStroke);
    TArtMask& Stroke2Mask = FMaskCache->Layer(TArtLayer::alStroke2);
    const auto MakeStroke = [&](TArtMask& Stroke, int32_t Width, TStrokePosition Position) {
        Stroke.RasterizeStroke(Text, {TextMask.Width() + 2 * SM, TextMask.Height() + 2 * SM}, {SM, SM}, Width,
                               Position);
        if (E.HorzMirror()) Stroke.FlipHorz();
        if (E.VertMirror()) Stroke.FlipVert();
    };
    if (!Reuse) {
        if (StrokeWidth > 0) MakeStroke(StrokeMask, StrokeWidth, Extra.StrokePosition());
        if (Stroke2Width > 0) {
            Stroke2Mask.AssignPadded(TextMask, SM);
            if (StrokeWidth > 0) Stroke2Mask.MaxWith(StrokeMask, {0, 0});
            Stroke2Mask.Spread(Stroke2Width);
        }
    }
    // The ink that casts the shadow and the glow: the text with its strokes,
    // the strokes' geometry, its pixel (0, 0) at text pixel (-SM, -SM). Only a
    // render that does not reuse the entry makes it, from the unblurred text.
    const auto MakeInk = [&](TArtMask& Ink, int32_t Pad) {
        Ink.AssignPadded(TextMask, SM + Pad);
        if (StrokeWidth > 0) Ink.MaxWith(StrokeMask, {Pad, Pad});
        if (Stroke2Width > 0) Ink.MaxWith(Stroke2Mask, {Pad, Pad});
    };

    // The brush style is put back only when the shadow changed it, as the
    // pipeline promises; the keeper also covers a failure in between.
    std::unique_ptr<TBrushStyleKeeper> BrushStyle;
    if (Shadow.Enabled()) {
        BrushStyle = std::make_unique<TBrushStyleKeeper>(*Target);
        TArtMask& ShadowMask = FMaskCache->Layer(TArtLayer::alShadow);
        const uint8_t ShadowAlpha = uint8_t((int32_t(Shadow.Alpha()) * int32_t(E.Alpha())) / 100);
        if (Extra.ShadowRadius() > 0 || Stroked) {
            const int32_t Pad = Extra.AmountPx(Extra.ShadowRadius());
            if (!Reuse) {
                MakeInk(ShadowMask, Pad);
                if (Pad > 0)
                    ShadowMask.ApplySoftBlur(Pad);
                else if (Shadow.Blur() > 0)
                    BlurMask(ShadowMask, Shadow.Blur());
            }
            Blend().BlendColor(ShadowPos.X - SM - Pad, ShadowPos.Y - SM - Pad, Shadow.Color(), ShadowAlpha, ShadowMask,
                               Extra.ShadowColorAlpha());
        } else {
            if (!Reuse) {
                ShadowMask.Assign(&TextMask);
                if (Shadow.Blur() > 0) BlurMask(ShadowMask, Shadow.Blur());
            }
            Blend().BlendColor(ShadowPos.X, ShadowPos.Y, Shadow.Color(), ShadowAlpha, ShadowMask,
                               Extra.ShadowColorAlpha());
        }
        // The text starts from the target's pixels, shadow included.
        Target->Brush.Style = TBrushStyle::bsClear;
    }

    // The glow: the ink spread by a quarter of the radius for a dense body,
    // then softened over the rest, so that it ends GlowRadius past the ink.
    if (Extra.GlowRadius() > 0) {
        if (!BrushStyle) BrushStyle = std::make_unique<TBrushStyleKeeper>(*Target);
        const int32_t Pad = Extra.AmountPx(Extra.GlowRadius());
        TArtMask& GlowMask = FMaskCache->Layer(TArtLayer::alGlow);
        if (!Reuse) {
            MakeInk(GlowMask, Pad);
            GlowMask.Spread(Pad / 4);
            GlowMask.ApplySoftBlur(Pad - Pad / 4);
        }
        Blend().BlendColor(TextPos.X - SM - Pad, TextPos.Y - SM - Pad, Extra.GlowColor(),
                           uint8_t((int32_t(Extra.GlowAlpha()) * int32_t(E.Alpha())) / 100), GlowMask,
                           Extra.GlowColorAlpha());
        Target->Brush.Style = TBrushStyle::bsClear;
    }

    // The extrusion: the ink swept along the move, behind everything of the
    // letters' own.
    if (Extra.ExtrudeLength() > 0) {
        if (!BrushStyle) BrushStyle = std::make_unique<TBrushStyleKeeper>(*Target);
        TArtMask& Block = FMaskCache->Layer(TArtLayer::alExtrude);
        TArtMask& Depth = FMaskCache->Layer(TArtLayer::alExtrudeDepth);
        if (!Reuse) {
            // The ink is the text itself where there are no strokes. The
            // depths only where they shade the block.
            TArtMask Ink(this);
            if (SM > 0 || Stroked) MakeInk(Ink, 0);
            SweepMask(SM > 0 || Stroked ? Ink : TextMask, Move.X, Move.Y, Block,
                      Extra.ExtrudeShade() > 0 ? &Depth : nullptr);
        }
        // The block in its colour, then its shade in black over it.
        const int32_t BX = TextPos.X - SM - std::max(0, -Move.X), BY = TextPos.Y - SM - std::max(0, -Move.Y);
        Blend().BlendColor(BX, BY, Extra.ExtrudeColor(), E.Alpha(), Block, Extra.ExtrudeColorAlpha());
        Target->Brush.Style = TBrushStyle::bsClear;
        if (Extra.ExtrudeShade() > 0) {
            TArtMask& Shade = FMaskCache->Layer(TArtLayer::alExtrudeShade);
            ShadeMask(Block, Depth, Extra.ExtrudeShade(), Shade);
            Blend().BlendColor(BX, BY, clBlack, E.Alpha(), Shade, Extra.ExtrudeColorAlpha());
        }
    }

    // The first stroke in its colour or its gradient, laid across its own
    // reach: the stroke's geometry less the second stroke's width.
    const auto PaintStroke = [&] {
        if (!Extra.StrokeGradient()) {
            Blend().BlendColor(TextPos.X - SM, TextPos.Y - SM, Extra.StrokeColor(), E.Alpha(), StrokeMask,
                               Extra.StrokeColorAlpha());
            return;
        }
        const int32_t In = Stroke2Width, W = StrokeMask.Width(), H = StrokeMask.Height();
        FillGradient(Blend().Fill(), {W, H}, Rect(In, In, W - In, H - In), Extra.StrokeGradientStyle(),
                     Extra.StrokeStartColor(), Extra.StrokeEndColor());
        Blend().BlendFill(TextPos.X - SM, TextPos.Y - SM, E.Alpha(), StrokeMask, Extra.StrokeColorAlpha());
    };

    // The second stroke lies under the first.
    if (Stroke2Width > 0) {
        if (!BrushStyle) BrushStyle = std::make_unique<TBrushStyleKeeper>(*Target);
        Blend().BlendColor(TextPos.X - SM, TextPos.Y - SM, Extra.Stroke2Color(), E.Alpha(), Stroke2Mask,
                           Extra.Stroke2ColorAlpha());
        Target->Brush.Style = TBrushStyle::bsClear;
    }

    // An outside stroke lies under the fill, the others over it.
    const bool StrokeOver = StrokeWidth > 0 && Extra.StrokePosition() != spOutside;
    if (StrokeWidth > 0 && !StrokeOver) {
        if (!BrushStyle) BrushStyle = std::make_unique<TBrushStyleKeeper>(*Target);
        PaintStroke();
        Target->Brush.Style = TBrushStyle::bsClear;
    }

    // The fill's own mask is what the blur softens.
    if (!Reuse && E.Blur() > 0) {
        if (Colour) {
            BlurMask(*FillMask, E.Blur());
            BlurPasses(E.Blur(), [&](uint8_t Strength) { Colour->ApplyBlur(Strength); });
        } else {
            BlurMask(TextMask, E.Blur());
        }
    }
    const TArtMask& FillThrough = FillMask ? *FillMask : TextMask;

    // The text colour's alpha weighs every fill of the text, as its Alpha does.
    const uint8_t FillAlpha = Extra.TextColorAlpha();
    const TArtTexture& Texture = E.Texture();
    const TGraphic* Picture = Texture.Picture().Graphic();
    if (Texture.Enabled() && Picture && !Picture->Empty()) {
        MakeTexture();
        if (E.Noise() > 0) AddNoise(E.Noise());
        Blend().BlendFill(TextPos.X, TextPos.Y, E.Alpha(), FillThrough, FillAlpha);
    } else if (E.Gradual().Enabled()) {
        MakeGradient();
        if (E.Noise() > 0) AddNoise(E.Noise());
        if (Extra.StartColorAlpha() == 255 && Extra.EndColorAlpha() == 255) {
            Blend().BlendFill(TextPos.X, TextPos.Y, E.Alpha(), FillThrough, FillAlpha);
        } else {
            // The gradient's alphas fade the coverage along the gradient.
            TArtMask Faded(this);
            Faded.Assign(&FillThrough);
            FadeByGradient(Faded);
            Blend().BlendFill(TextPos.X, TextPos.Y, E.Alpha(), Faded, FillAlpha);
        }
    } else if (E.Noise() > 0) {
        MakeNoiseFill();
        Blend().BlendFill(TextPos.X, TextPos.Y, E.Alpha(), FillThrough, FillAlpha);
    } else {
        Blend().BlendColor(TextPos.X, TextPos.Y, Target->Font.Color(), E.Alpha(), FillThrough, FillAlpha);
    }
    if (Colour) BlendColorLayer(Blend(), TextPos.X, TextPos.Y, E.Alpha(), *Colour);

    // The inner shadow, over the fill and clipped to the finished letters.
    if (Extra.InnerShadowRadius() > 0) {
        if (!BrushStyle) BrushStyle = std::make_unique<TBrushStyleKeeper>(*Target);
        Target->Brush.Style = TBrushStyle::bsClear;
        TArtMask& Inner = FMaskCache->Layer(TArtLayer::alInnerShadow);
        if (!Reuse)
            MakeInnerShadow(TextMask, Extra.AmountPx(Extra.InnerShadowRadius()),
                            {Extra.Px(Extra.InnerShadowOffsetX()), Extra.Px(Extra.InnerShadowOffsetY())}, Inner);
        Blend().BlendColor(TextPos.X, TextPos.Y, Extra.InnerShadowColor(),
                           uint8_t((int32_t(Extra.InnerShadowAlpha()) * int32_t(E.Alpha())) / 100), Inner,
                           Extra.InnerShadowColorAlpha());
    }

    // The bevel's light and shade, over the fill and the inner shadow.
    if (Extra.BevelSize() > 0) {
        if (!BrushStyle) BrushStyle = std::make_unique<TBrushStyleKeeper>(*Target);
        Target->Brush.Style = TBrushStyle::bsClear;
        TArtMask& Light = FMaskCache->Layer(TArtLayer::alBevelLight);
        TArtMask& Dark = FMaskCache->Layer(TArtLayer::alBevelShade);
        if (!Reuse)
            MakeBevel(TextMask, Extra.AmountPx(Extra.BevelSize()), Extra.BevelDepth(), Extra.BevelLightAngle(),
                      Extra.BevelLightAltitude(), Extra.BevelStyle() == bvEmboss, Light, Dark);
        const int32_t Pad = Extra.AmountPx(Extra.BevelSize()) + 1;
        const uint8_t Alpha = uint8_t((int32_t(TArtExtra::BevelAlpha) * int32_t(E.Alpha())) / 100);
        Blend().BlendColor(TextPos.X - Pad, TextPos.Y - Pad, Extra.BevelShadowColor(), Alpha, Dark,
                           Extra.BevelShadowColorAlpha());
        Blend().BlendColor(TextPos.X - Pad, TextPos.Y - Pad, Extra.BevelHighlightColor(), Alpha, Light,
                           Extra.BevelHighlightColorAlpha());
    }

    if (StrokeOver) {
        if (!BrushStyle) BrushStyle = std::make_unique<TBrushStyleKeeper>(*Target);
        Target->Brush.Style = TBrushStyle::bsClear;
        PaintStroke();
    }

    if (Key && !Reuse && !Colour) FMaskCache->Store(*Key, TextMask);
}

}  // namespace kalvero
