// The settings on a label: the start-up configuration of the preview, the copy
// of every control value into the label (ApplyControlsToArt), the copy back
// (LoadControlsFromArt), and capturing what the label shows for export.
#include <algorithm>
#include <cstring>

#include "core/ArtSettings.h"
#include "platform/Font.h"
#include "render/ArtLabel.h"

namespace kalvero {

namespace {

TFontStyles WithStyle(TFontStyles Styles, TFontStyle Style, bool On) {
    return On ? TFontStyles(Styles | Style) : TFontStyles(Styles & ~Style);
}

TStrokePosition StrokePositionFromIndex(int32_t Index) {
    return Index == 1 ? spCenter : Index == 2 ? spInside : spOutside;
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
    // The layer effects, after the window's own rows; at their start-up
    // values they change nothing, so nothing is reported.
    TArtExtra& Extra = FontEffect.Extra();
    Extra.SetStrokeWidth(S.Extra.StrokeWidth);
    Extra.SetStrokeColor(S.Extra.StrokeColor);
    Extra.SetStrokePosition(StrokePositionFromIndex(S.Extra.StrokePosition));
    Extra.SetGlowRadius(S.Extra.GlowRadius);
    Extra.SetGlowColor(S.Extra.GlowColor);
    Extra.SetGlowAlpha(S.Extra.GlowAlpha);
    Extra.SetShadowRadius(S.Extra.ShadowRadius);
    Extra.SetLetterSpacing(S.Extra.LetterSpacing);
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
    const TArtExtra& X = E.Extra();
    S.Extra = {X.StrokeWidth(), X.StrokeColor(), int32_t(X.StrokePosition()), X.GlowRadius(), X.GlowColor(),
               X.GlowAlpha(),   X.ShadowRadius(), X.LetterSpacing()};
    // The three switches run their handlers, changed or not.
    SwitchSwatch(S.ShadowColor, S.ShadowColorTag, S.Shadow);
    SwitchSwatch(S.StartColor, S.StartColorTag, S.Gradual);
    SwitchSwatch(S.EndColor, S.EndColorTag, S.Gradual);
    if (!S.Texture) S.TextureFile.clear();
    return S;
}

void CaptureLabel(TArtLabel& Label, TBitmap& Pixels, TColor Matte) {
    if (Label.Effect().Transparent()) {
        // What the panel shows: its colour, with the text rendered over it.
        Label.PrepareSurface(Pixels);
        Pixels.Canvas().Brush = {Matte, TBrushStyle::bsSolid};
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

    // One render over nothing through the blender's alpha-carrying path.
    Label.PaintWithAlpha(Image);
    return Image;
}

void ExportLabel(TArtLabel& Label, const std::string& FileName, TExportFormat Format,
                 const TImageWriteOptions& Options, TColor Matte) {
    const bool Transparent = Label.Effect().Transparent();
    if (Transparent && ExportKeepsAlpha(Format)) {
        ExportImage(CaptureLabelWithAlpha(Label), FileName, Format, Options);
        return;
    }
    TBitmap Pixels;
    CaptureLabel(Label, Pixels, Matte);
    ExportImage(Pixels, FileName, Format, Transparent, Options);
}

}  // namespace kalvero
