// The settings on a label: the start-up configuration of the preview, the copy
// of every control value into the label (ApplyControlsToArt), the copy back
// (LoadControlsFromArt), and capturing what the label shows for export.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "editor/core/ArtSettings.h"
#include "platform/Font.h"
#include "platform/Random.h"
#include "render/ArtLabel.h"

namespace kalvero {

namespace {

TFontStyles WithStyle(TFontStyles Styles, TFontStyle Style, bool On) {
    return On ? TFontStyles(Styles | Style) : TFontStyles(Styles & ~Style);
}

// The copy itself, row by row in the window's order.
void ApplyRows(const TArtSettings& S, TArtLabel& Label) {
    TArtFontEffect& Effect = Label.Effect();
    TArtEffect& FontEffect = Effect.FontEffect();
    TFont& Font = Label.Font();
    Label.SetCaption(Utf8ToUtf16(S.Text));                                // 1
    Font.SetSize(S.Size);                                                 // 2
    if (!S.FontName.empty()) Font.SetName(S.FontName);                    // 3
    Font.SetColor(S.TextColor);                                           // 4
    Effect.SetBackColor(S.BackgroundColor);                               // 5
    Effect.SetTransparent(S.Transparent);                                 // 6
    Font.SetStyle(WithStyle(Font.Style(), fsBold, S.Bold));               // 7
    Font.SetStyle(WithStyle(Font.Style(), fsItalic, S.Italic));           // 8
    Font.SetStyle(WithStyle(Font.Style(), fsUnderline, S.Underline));     // 9
    Font.SetStyle(WithStyle(Font.Style(), fsStrikeOut, S.StrikeOut));     // 10
    FontEffect.Shadow().SetEnabled(S.Shadow);                             // 11
    FontEffect.Shadow().SetBlur(S.ShadowBlur);                            // 12
    FontEffect.Shadow().SetColor(S.ShadowColor);                          // 13
    FontEffect.Shadow().SetAlpha(S.ShadowAlpha);                          // 14
    FontEffect.Shadow().SetOffsetX(S.OffsetX);                            // 15
    FontEffect.Shadow().SetOffsetY(S.OffsetY);                            // 16
    FontEffect.Gradual().SetEnabled(S.Gradual);                           // 17
    FontEffect.Gradual().SetStartColor(S.StartColor);                     // 18
    FontEffect.Gradual().SetEndColor(S.EndColor);                         // 19
    FontEffect.Gradual().SetStyle(TGradualStyle(GradualStyleFromIndex(S.GradualLayout)));  // 20
    FontEffect.Texture().SetEnabled(S.Texture);                           // 21
    FontEffect.Texture().SetMode(TTextureMode(TextureModeFromIndex(S.TextureStyle)));      // 22
    FontEffect.SetBlur(S.Blur);                                           // 23
    FontEffect.SetAlpha(S.Alpha);                                         // 24
    FontEffect.SetAngle(S.Angle);                                         // 25
    FontEffect.SetNoise(S.Noise);                                         // 26
    FontEffect.SetSpray(S.Spray);                                         // 27
    FontEffect.SetOutline(S.Outline);                                     // 28
    FontEffect.SetHorzMirror(S.HorzMirror);                               // 29
    FontEffect.SetVertMirror(S.VertMirror);                               // 30
}

// A switch check box's handler run as it is, whether or not the state changed.
void RunSwatchSwitch(TColor& Shown, TColor& Memory, bool Checked) {
    if (Checked) {
        Shown = Memory;
    } else {
        Memory = Shown;
        Shown = clBtnFace;
    }
}

// The grey backgrounds a transparent label is rendered over to recover its
// alpha; black and white come first. Each backdrop puts the rounding steps of
// the blend at another place, so together they tell close colours apart even
// at low coverage; steps of 17 spread those places evenly for most weights.
constexpr uint8_t AlphaBackdrops[] = {0, 255, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238};
using TSamples = std::array<std::array<uint8_t, 3>, std::size(AlphaBackdrops)>;  // [backdrop][B, G, R]

struct TStraightPixel {
    std::array<uint8_t, 3> Rgb{};  // B, G, R
    uint8_t Alpha = 0;
};

// The colour of one channel blended with weight W that gives every sample,
// or -1. Of several such colours the middle one.
int32_t SolveChannel(const TSamples& R, int C, int32_t W) {
    const int32_t R0 = R[0][C];  // over black: floor(S * W / 256)
    const int32_t Lo = (256 * R0 + W - 1) / W, Hi = std::min(255, (256 * R0 + 255) / W);
    int32_t First = -1, Last = -1;
    for (int32_t S = Lo; S <= Hi; ++S) {
        bool Fits = true;
        for (size_t J = 1; J < R.size() && Fits; ++J) {
            const int32_t D = AlphaBackdrops[J];
            Fits = D + (((S - D) * W) >> 8) == R[J][C];
        }
        if (Fits) {
            if (First < 0) First = S;
            Last = S;
        }
    }
    return First < 0 ? -1 : (First + Last) / 2;
}

TStraightPixel SolvePixel(const TSamples& R) {
    TStraightPixel P;
    bool Untouched = true, Opaque = true;
    for (size_t J = 0; J < R.size(); ++J)
        for (int C = 0; C < 3; ++C) {
            Untouched = Untouched && R[J][C] == AlphaBackdrops[J];
            Opaque = Opaque && R[J][C] == R[0][C];
        }
    if (Untouched) return P;
    if (Opaque) {
        P.Rgb = R[0];
        P.Alpha = 255;
        return P;
    }
    // Over black C * a, over white C * a + 255 * (1 - a).
    int32_t Sum = 0;
    for (int C = 0; C < 3; ++C) Sum += 255 - std::clamp(int32_t(R[1][C]) - int32_t(R[0][C]), 0, 255);
    const int32_t A = std::clamp((Sum + 1) / 3, 1, 255);
    const int32_t Guess = (A * 256 + 127) / 255;
    for (int32_t Step = 0; Step <= 6; ++Step)
        for (const int32_t W : {Guess - Step, Guess + Step}) {
            if (W < 1 || W > 254 || (Step == 0 && W != Guess - Step)) continue;
            std::array<int32_t, 3> S{};
            bool Fits = true;
            for (int C = 0; C < 3 && Fits; ++C) Fits = (S[C] = SolveChannel(R, C, W)) >= 0;
            if (!Fits) continue;
            for (int C = 0; C < 3; ++C) P.Rgb[C] = uint8_t(S[C]);
            P.Alpha = uint8_t((W * 255 + 128) / 256);
            return P;
        }
    // Both renders estimate C * a with a floor error of up to one step; their
    // mean halves it.
    for (int C = 0; C < 3; ++C) {
        const int32_t Twice = int32_t(R[0][C]) + int32_t(R[1][C]) - 255 + A;  // about 2 * C * a / 255
        P.Rgb[C] = uint8_t(std::clamp(((Twice + 1) * 255 + A) / (2 * A), 0, 255));
    }
    P.Alpha = uint8_t(A);
    return P;
}

}  // namespace

void SetupPreviewLabel(TArtLabel& Label) {
    Label.SetAutoSize(false);
    Label.SetAlign(alClient);
    Label.SetCaption(Utf8ToUtf16(ApplicationTitle));
    TFont& Font = Label.Font();
    Font.SetCharset(DEFAULT_CHARSET);
    Font.SetSize(DefaultFontSize);
    Font.SetName(DefaultFontName);
    Font.SetStyle(0);
    Label.Effect().SetLayout(tlCenter);
    Label.Effect().SetAlignment(taCenter);
    Font.SetColor(clBlack);
    Label.Effect().SetBackColor(clWhite);
}

void ApplySettingsToLabel(const TArtSettings& S, TArtLabel& Label) {
    Label.BeginUpdate();
    try {
        ApplyRows(S, Label);
    } catch (...) {
        // The copy's error is the one to report; the lock is released and the
        // label renders what it got, as after a complete copy.
        Label.EndUpdate();
        try {
            Label.ArtChanged();
        } catch (...) {
        }
        throw;
    }
    Label.EndUpdate();
    Label.ArtChanged();
}

TArtSettings SettingsFromLabel(const TArtLabel& Label, const TArtSettings& Base) {
    const TArtEffect& E = Label.Effect().FontEffect();
    TArtSettings S = Base;
    S.Shadow = E.Shadow().Enabled();
    S.ShadowBlur = E.Shadow().Blur();
    S.ShadowColor = E.Shadow().Color();
    S.ShadowAlpha = E.Shadow().Alpha();
    S.OffsetX = E.Shadow().OffsetX();
    S.OffsetY = E.Shadow().OffsetY();
    S.Gradual = E.Gradual().Enabled();
    S.StartColor = E.Gradual().StartColor();
    S.EndColor = E.Gradual().EndColor();
    if (const int32_t Index = IndexFromGradualStyle(E.Gradual().Style()); Index >= 0) S.GradualLayout = Index;
    S.Texture = E.Texture().Enabled();
    S.TextureStyle = IndexFromTextureMode(E.Texture().Mode());
    S.Blur = E.Blur();
    S.Alpha = E.Alpha();
    S.Angle = E.Angle();
    S.Noise = E.Noise();
    S.Spray = E.Spray();
    S.Outline = E.Outline();
    S.HorzMirror = E.HorzMirror();
    S.VertMirror = E.VertMirror();
    // The three switches run their handlers, changed or not.
    RunSwatchSwitch(S.ShadowColor, S.ShadowColorTag, S.Shadow);
    RunSwatchSwitch(S.StartColor, S.StartColorTag, S.Gradual);
    RunSwatchSwitch(S.EndColor, S.EndColorTag, S.Gradual);
    if (!S.Texture) S.TextureFile.clear();
    return S;
}

void CaptureLabel(TArtLabel& Label, TBitmap& Pixels) {
    if (Label.Effect().Transparent()) {
        // What the panel shows: its colour, with the text rendered over it.
        Label.PrepareSurface(Pixels);
        Pixels.Canvas().Brush = {clBtnFace, TBrushStyle::bsSolid};
        Pixels.Canvas().FillRect(Rect(0, 0, Pixels.Width(), Pixels.Height()));
        Label.PaintTo(Pixels);
        return;
    }
    // The buffer as painted: a block copy of the label's size; a buffer not yet
    // rendered to that size leaves the rest black.
    Pixels.SetPixelFormat(TPixelFormat::pf24bit);
    Pixels.SetSize(Label.Width(), Label.Height());
    const TBitmap& Buffer = Label.Buffer();
    const int32_t Rows = std::min(Pixels.Height(), Buffer.Height());
    const size_t RowBytes = size_t(std::min(Pixels.Width(), Buffer.Width())) * 3;
    if (Buffer.PixelFormat() != TPixelFormat::pf24bit) return;
    for (int32_t Y = 0; Y < Rows; ++Y) std::memcpy(Pixels.ScanLine(Y), Buffer.ScanLine(Y), RowBytes);
}

TRgbaImage CaptureLabelWithAlpha(TArtLabel& Label) {
    TRgbaImage Image;
    if (!Label.Effect().Transparent()) {
        TBitmap Pixels;
        CaptureLabel(Label, Pixels);
        Image.Width = Pixels.Width();
        Image.Height = Pixels.Height();
        Image.Pixels.resize(size_t(Image.Width) * size_t(Image.Height) * 4);
        uint8_t* Out = Image.Pixels.data();
        for (int32_t Y = 0; Y < Image.Height; ++Y) {
            const uint8_t* Row = Pixels.ScanLine(Y);
            for (int32_t X = 0; X < Image.Width; ++X, Row += 3, Out += 4) {
                Out[0] = Row[2];
                Out[1] = Row[1];
                Out[2] = Row[0];
                Out[3] = 255;
            }
        }
        return Image;
    }

    // The same render over several grey backgrounds, each from the same point
    // of the random sequence. A pixel the text blended once moved each
    // background D to D + floor((S - D) * w / 256) with one weight w for its
    // three channels: the set of results pins w and the colour S down exactly.
    // Pixels blended more than once (text over its shadow) fall back to the
    // estimate from black and white alone.
    std::array<TBitmap, std::size(AlphaBackdrops)> Renders;
    const uint32_t Seed = RandSeed();
    for (size_t J = 0; J < Renders.size(); ++J) {
        TBitmap& Surface = Renders[J];
        Label.PrepareSurface(Surface);
        const uint8_t Grey = AlphaBackdrops[J];
        Surface.Canvas().Brush = {RGB(Grey, Grey, Grey), TBrushStyle::bsSolid};
        Surface.Canvas().FillRect(Rect(0, 0, Surface.Width(), Surface.Height()));
        RandSeed() = Seed;
        Label.PaintTo(Surface);
    }
    Image.Width = Renders[0].Width();
    Image.Height = Renders[0].Height();
    Image.Pixels.resize(size_t(Image.Width) * size_t(Image.Height) * 4);
    uint8_t* Out = Image.Pixels.data();
    std::array<const uint8_t*, std::size(AlphaBackdrops)> Rows{};
    for (int32_t Y = 0; Y < Image.Height; ++Y) {
        for (size_t J = 0; J < Rows.size(); ++J) Rows[J] = Renders[J].ScanLine(Y);
        for (int32_t X = 0; X < Image.Width; ++X, Out += 4) {
            TSamples R;
            for (size_t J = 0; J < Rows.size(); ++J)
                for (int C = 0; C < 3; ++C) R[J][C] = Rows[J][3 * X + C];
            const TStraightPixel P = SolvePixel(R);
            Out[0] = P.Rgb[2];
            Out[1] = P.Rgb[1];
            Out[2] = P.Rgb[0];
            Out[3] = P.Alpha;
        }
    }
    return Image;
}

void ExportLabel(TArtLabel& Label, const std::string& FileName, TExportFormat Format) {
    const bool Transparent = Label.Effect().Transparent();
    if (Format == TExportFormat::efPng && Transparent) {
        SaveAsPng(CaptureLabelWithAlpha(Label), FileName);
        return;
    }
    TBitmap Pixels;
    CaptureLabel(Label, Pixels);
    ExportImage(Pixels, FileName, Format, Transparent);
}

}  // namespace kalvero
