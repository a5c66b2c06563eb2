// The plain-text scene and the drop-shadow scene drawn by cairo, beside ours,
// in the same process and the same run, so that every run shows how far apart
// the two are.
//
// S1: a 592 x 163 white RGB24 image, "Kalvero" in Arial (fontconfig gives
// Liberation Sans) at 33 pt (44 px at 96 pixels per inch), black, centred on
// its advance and its font's ascent + descent, drawn with cairo's own text.
// S2: S1 with a drop shadow as ours draws it (blur 80, 70 %, 0x333333, offset
// 2, 2): the text into an A8 mask, a 5 x 5 box mean over its ink written out
// below, the mask painted at 70 % in 0x333333 two pixels right and down, then the
// text on top. Each iteration paints the whole image and flushes the surface.
//
// BM_Peer*_Ours draws our scene exactly as BM_S1 / BM_S2 in scenes_bench.cpp
// do; BM_Peer*_Cairo draws cairo's, and its counter ours/cairo is our time over
// cairo's (below 1: we are faster), measured by alternating short batches of
// both after the timed loop and taking the medians, so that a loaded machine
// slows both alike.
//
// Skia has no Debian package and stays out of this build.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/ArtFontEx.h"

using namespace kalvero;

namespace {

constexpr int Width = 592, Height = 163;
constexpr int Points = 33;
constexpr double Pixels = Points * 96.0 / 72.0;
constexpr const char* Text = "Kalvero";
constexpr int ShadowBlur = 80, ShadowAlpha = 70, ShadowOffset = 2;

// --- ours, as scenes_bench.cpp draws S1 and S2

class TOurScene {
public:
    explicit TOurScene(bool Shadow) : FTarget(Width, Height), FRenderer(&FTarget.Canvas()) {
        TCanvas& Canvas = FTarget.Canvas();
        Canvas.Font.SetName("Arial");
        Canvas.Font.SetSize(Points);
        Canvas.Font.SetColor(clBlack);
        if (Shadow) {
            TArtShadow& S = FRenderer.Effect().Shadow();
            S.SetEnabled(true);
            S.SetBlur(ShadowBlur);
            S.SetAlpha(ShadowAlpha);
            S.SetOffsetX(ShadowOffset);
            S.SetOffsetY(ShadowOffset);
        }
    }
    void Draw() {
        // A whole render each time, as cairo's: the masks of the last render
        // would otherwise serve again.
        FRenderer.ForgetMasks();
        TCanvas& Canvas = FTarget.Canvas();
        Canvas.Brush = {clWhite, TBrushStyle::bsSolid};
        Canvas.FillRect(Rect(0, 0, Width, Height));
        Canvas.Brush.Style = TBrushStyle::bsClear;
        const int32_t H = FRenderer.TextHeight(FText), W = FRenderer.TextWidth(FText);
        FRenderer.RenderText((Width - W) / 2, (Height - H) / 2, FText);
        benchmark::DoNotOptimize(FTarget.ScanLine(0));
        benchmark::ClobberMemory();
    }

private:
    TBitmap FTarget;
    TArtFontEx FRenderer;
    const std::u16string FText = u"Kalvero";
};

// --- cairo

struct CairoSurfaceDeleter {
    void operator()(cairo_surface_t* S) const { cairo_surface_destroy(S); }
};
struct CairoDeleter {
    void operator()(cairo_t* C) const { cairo_destroy(C); }
};
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;

void SelectFont(cairo_t* C) {
    cairo_select_font_face(C, "Arial", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(C, Pixels);
}

// A 5 x 5 box mean of Src into Dst over the rectangle X0..X1 x Y0..Y1 (ends
// excluded), rows and columns clamped into it, mixed into the source by
// Strength percent, as our shadow's blur does: five-pixel sums along the rows,
// then five of those down the columns. Outside the rectangle Dst is left as
// it is.
void BoxBlur5(const uint8_t* Src, uint8_t* Dst, int Stride, int X0, int Y0, int X1, int Y1, int Strength) {
    const int W = X1 - X0, H = Y1 - Y0;
    if (W <= 0 || H <= 0) return;
    std::vector<uint16_t> Rows(size_t(W) * H);
    for (int y = 0; y < H; ++y) {
        const uint8_t* In = Src + (Y0 + y) * Stride + X0;
        uint16_t* Out = &Rows[size_t(y) * W];
        for (int x = 0; x < W; ++x) {
            int Sum = 0;
            for (int dx = -2; dx <= 2; ++dx) Sum += In[std::clamp(x + dx, 0, W - 1)];
            Out[x] = uint16_t(Sum);
        }
    }
    for (int y = 0; y < H; ++y) {
        const uint16_t* Up[5];
        for (int dy = -2; dy <= 2; ++dy) Up[dy + 2] = &Rows[size_t(std::clamp(y + dy, 0, H - 1)) * W];
        const uint8_t* In = Src + (Y0 + y) * Stride + X0;
        uint8_t* Out = Dst + (Y0 + y) * Stride + X0;
        for (int x = 0; x < W; ++x) {
            const int Mean = (Up[0][x] + Up[1][x] + Up[2][x] + Up[3][x] + Up[4][x]) / 25;
            Out[x] = uint8_t(In[x] + ((Mean - In[x]) * Strength) / 100);
        }
    }
}

class TCairoScene {
public:
    explicit TCairoScene(bool Shadow) : FShadow(Shadow) {
        FImage.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, Width, Height));
        FCairo.reset(cairo_create(FImage.get()));
        SelectFont(FCairo.get());
        if (Shadow) {
            FText.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, Width, Height));
            FTextCairo.reset(cairo_create(FText.get()));
            SelectFont(FTextCairo.get());
            FBlurred.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, Width, Height));
        }
    }
    void Draw() {
        cairo_t* C = FCairo.get();
        cairo_set_source_rgb(C, 1, 1, 1);
        cairo_paint(C);
        // Centred as ours: the advance across, the font's cell down.
        cairo_text_extents_t Extents;
        cairo_font_extents_t Font;
        cairo_text_extents(C, Text, &Extents);
        cairo_font_extents(C, &Font);
        const double X = std::floor((Width - Extents.x_advance) / 2);
        const double Y = std::floor((Height - (Font.ascent + Font.descent)) / 2) + Font.ascent;
        if (FShadow) {
            cairo_t* M = FTextCairo.get();
            cairo_set_operator(M, CAIRO_OPERATOR_CLEAR);
            cairo_paint(M);
            cairo_set_operator(M, CAIRO_OPERATOR_OVER);
            cairo_set_source_rgba(M, 0, 0, 0, 1);
            cairo_move_to(M, X, Y);
            cairo_show_text(M, Text);
            cairo_surface_flush(FText.get());
            cairo_surface_flush(FBlurred.get());
            // Only the ink and what the blur spreads it to; the rest of both
            // masks stays clear.
            const int X0 = std::max(0, int(std::floor(X + Extents.x_bearing)) - 4);
            const int Y0 = std::max(0, int(std::floor(Y + Extents.y_bearing)) - 4);
            const int X1 = std::min(Width, int(std::ceil(X + Extents.x_bearing + Extents.width)) + 4);
            const int Y1 = std::min(Height, int(std::ceil(Y + Extents.y_bearing + Extents.height)) + 4);
            BoxBlur5(cairo_image_surface_get_data(FText.get()), cairo_image_surface_get_data(FBlurred.get()),
                     cairo_image_surface_get_stride(FText.get()), X0, Y0, X1, Y1, ShadowBlur);
            cairo_surface_mark_dirty(FBlurred.get());
            cairo_set_source_rgba(C, 0x33 / 255.0, 0x33 / 255.0, 0x33 / 255.0, ShadowAlpha / 100.0);
            cairo_mask_surface(C, FBlurred.get(), ShadowOffset, ShadowOffset);
        }
        cairo_set_source_rgb(C, 0, 0, 0);
        cairo_move_to(C, X, Y);
        cairo_show_text(C, Text);
        cairo_surface_flush(FImage.get());
        benchmark::DoNotOptimize(cairo_image_surface_get_data(FImage.get()));
        benchmark::ClobberMemory();
    }

private:
    bool FShadow;
    CairoSurfacePtr FImage, FText, FBlurred;
    CairoPtr FCairo, FTextCairo;
};

// --- the two side by side

// Our time over cairo's for one draw: medians of alternating batches.
double OursOverCairo(TOurScene& Ours, TCairoScene& Cairo) {
    using Clock = std::chrono::steady_clock;
    constexpr int Rounds = 15, Batch = 40;
    auto Time = [](const std::function<void()>& Draw) {
        const auto Start = Clock::now();
        for (int i = 0; i < Batch; ++i) Draw();
        return std::chrono::duration<double>(Clock::now() - Start).count();
    };
    std::vector<double> O, C;
    for (int r = 0; r < Rounds; ++r) {
        O.push_back(Time([&] { Ours.Draw(); }));
        C.push_back(Time([&] { Cairo.Draw(); }));
    }
    std::nth_element(O.begin(), O.begin() + Rounds / 2, O.end());
    std::nth_element(C.begin(), C.begin() + Rounds / 2, C.end());
    return O[Rounds / 2] / C[Rounds / 2];
}

void RunOurs(benchmark::State& State, bool Shadow) {
    TOurScene Scene(Shadow);
    for (auto _ : State) Scene.Draw();
}

void RunCairo(benchmark::State& State, bool Shadow) {
    TCairoScene Scene(Shadow);
    for (auto _ : State) Scene.Draw();
    TOurScene Ours(Shadow);
    const double Ratio = OursOverCairo(Ours, Scene);
    State.counters["ours/cairo"] = Ratio;
    char Label[64];
    std::snprintf(Label, sizeof Label, "ours takes %.2fx cairo's time", Ratio);
    State.SetLabel(Label);
}

void BM_PeerS1_Ours(benchmark::State& S) { RunOurs(S, false); }
void BM_PeerS1_Cairo(benchmark::State& S) { RunCairo(S, false); }
void BM_PeerS2_Ours(benchmark::State& S) { RunOurs(S, true); }
void BM_PeerS2_Cairo(benchmark::State& S) { RunCairo(S, true); }

}  // namespace

BENCHMARK(BM_PeerS1_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeerS1_Cairo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeerS2_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeerS2_Cairo)->Unit(benchmark::kMicrosecond);
