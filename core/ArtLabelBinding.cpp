// The settings on a label: the start-up configuration of the preview, the copy
// of every control value into the label (ApplyControlsToArt), the copy back
// (LoadControlsFromArt), and capturing what the label shows for export. What
// each setting sets on the label is its row's (SettingsTable.h).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/ArtSettings.h"
#include "core/SettingsTable.h"
#include "platform/raster/Font.h"
#include "render/ArtLabel.h"

namespace kalvero {

namespace {

// The copy itself, row by row in the table's order.
void ApplyRows(const TArtSettings& S, TArtLabel& Label) {
    for (const TSettingRow& Row : SettingRows())
        if (Row.ToLabel) Row.ToLabel(Label, Row.Field.Get(S));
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

void ApplySettingsToLabel(const TArtSettings& S, TArtLabel& Label, double Scale) {
    Label.BeginUpdate();
    try {
        ApplyRows(S, Label);
        TArtExtra& Extra = Label.Effect().FontEffect().Extra();
        Extra.SetScale(Scale);
        // The height the rows gave, in pixels, times the scale as the effect takes it.
        if (Extra.Scale() != 1) {
            const int32_t Height = Label.Font().Height();
            const int32_t Scaled = int32_t(std::lround(std::abs(double(Height)) * Extra.Scale()));
            Label.Font().SetHeight(Height < 0 ? -std::max(Scaled, 1) : std::max(Scaled, 1));
        }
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
    TArtSettings S = Base;
    for (const TSettingRow& Row : SettingRows())
        if (Row.FromLabel)
            if (const std::optional<TSettingValue> Value = Row.FromLabel(Label)) Row.Field.Set(S, *Value);
    // The three switches run their handlers, changed or not.
    SwitchSwatch(S.ShadowColor, S.ShadowColorTag, S.Shadow);
    SwitchSwatch(S.StartColor, S.StartColorTag, S.Gradual);
    SwitchSwatch(S.EndColor, S.EndColorTag, S.Gradual);
    if (!S.Texture) S.TextureFile.clear();
    return S;
}

void CaptureLabel(TArtLabel& Label, TBitmap& Pixels, TColor Matte) {
    if (Label.Effect().SeeThrough()) {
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
    if (!Label.Effect().SeeThrough()) {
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

void ExportLabel(TArtLabel& Label, const std::string& FileName, TExportFormat Format, const TImageWriteOptions& Options,
                 TColor Matte) {
    if (Label.Effect().SeeThrough() && ExportKeepsAlpha(Format)) {
        ExportImage(CaptureLabelWithAlpha(Label), FileName, Format, Options);
        return;
    }
    TBitmap Pixels;
    CaptureLabel(Label, Pixels, Matte);
    ExportImage(Pixels, FileName, Format, Label.Effect().NoBackground(), Options);
}

}  // namespace kalvero
