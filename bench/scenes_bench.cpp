// Whole renders through the effect renderer into a 24-bit bitmap, and each
// mask filter alone.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

#include "platform/base/Random.h"
#include "platform/codecs/ImageWriters.h"
#include "render/ArtFontEx.h"

using namespace kalvero;

namespace {

struct TScene {
    int32_t Width = 592, Height = 163;
    int32_t Points = 33;
    std::function<void(TArtEffect&)> Setup;
    std::u16string Text = u"Kalvero";
};

void EnableShadow(TArtEffect& E) {
    TArtShadow& S = E.Shadow();
    S.SetEnabled(true);
    S.SetBlur(80);
    S.SetAlpha(70);
    S.SetOffsetX(2);
    S.SetOffsetY(2);
}

void RunScene(benchmark::State& State, const TScene& Scene) {
    TBitmap Target(Scene.Width, Scene.Height);
    TCanvas& Canvas = Target.Canvas();
    Canvas.Font.SetName("Arial");
    Canvas.Font.SetSize(Scene.Points);
    Canvas.Font.SetColor(clBlack);
    TArtFontEx Renderer(&Canvas);
    if (Scene.Setup) Scene.Setup(Renderer.Effect());
    const std::u16string& Text = Scene.Text;
    for (auto _ : State) {
        // What a label does per render: background, measure, centre, draw;
        // the masks drawn afresh each time (BM_S2ColorChange measures reuse).
        Renderer.ForgetMasks();
        Canvas.Brush = {clWhite, TBrushStyle::bsSolid};
        Canvas.FillRect(Rect(0, 0, Scene.Width, Scene.Height));
        Canvas.Brush.Style = TBrushStyle::bsClear;
        const int32_t H = Renderer.TextHeight(Text), W = Renderer.TextWidth(Text);
        Renderer.RenderText((Scene.Width - W) / 2, (Scene.Height - H) / 2, Text);
        benchmark::DoNotOptimize(Target.ScanLine(0));
    }
}

// A 64 x 64 checker texture.
const TBitmap& Checker() {
    static const std::unique_ptr<TBitmap> B = [] {
        auto T = std::make_unique<TBitmap>(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) T->SetPixel(x, y, ((x / 8 + y / 8) & 1) ? RGB(200, 30, 30) : RGB(30, 30, 200));
        return T;
    }();
    return *B;
}

void BM_S1(benchmark::State& S) { RunScene(S, {}); }
void BM_S2(benchmark::State& S) { RunScene(S, {592, 163, 33, EnableShadow}); }
void BM_S3(benchmark::State& S) {
    RunScene(S, {592, 163, 33, [](TArtEffect& E) {
                     EnableShadow(E);
                     E.SetBlur(50);
                     E.SetAngle(15);
                     E.SetNoise(20);
                     E.Gradual().SetEnabled(true);
                     E.Gradual().SetStyle(gsCenterToLR);
                 }});
}
void BM_S4(benchmark::State& S) {
    RunScene(S, {592, 163, 33, [](TArtEffect& E) {
                     E.SetSpray(10);
                     E.SetOutline(true);
                     E.SetHorzMirror(true);
                     E.SetVertMirror(true);
                 }});
}
void BM_S5(benchmark::State& S) {
    RunScene(S, {592, 163, 33, [](TArtEffect& E) {
                     E.Texture().SetEnabled(true);
                     E.Texture().SetMode(tmTiled);
                     E.Texture().Picture().SetGraphic(&Checker());
                     E.SetNoise(20);
                 }});
}
void BM_S6(benchmark::State& S) {
    RunScene(S, {1280, 720, 120, [](TArtEffect& E) {
                     E.SetAngle(30);
                     EnableShadow(E);
                     E.SetBlur(30);
                     E.Gradual().SetEnabled(true);
                 }});
}
// The label's default scene with Latin, Hebrew and digits: bidi levels, runs
// in two directions and a fallback-free face (Liberation Sans has Hebrew).
void BM_BidiMixed(benchmark::State& S) { RunScene(S, {592, 163, 33, nullptr, u"Hello שלום 123"}); }
// S2 as the editor draws it while a colour slider moves: only the text colour
// changes between renders, so the renderer takes its masks from the last one.
void BM_S2ColorChange(benchmark::State& State) {
    TBitmap Target(592, 163);
    TCanvas& Canvas = Target.Canvas();
    Canvas.Font.SetName("Arial");
    Canvas.Font.SetSize(33);
    TArtFontEx Renderer(&Canvas);
    EnableShadow(Renderer.Effect());
    const std::u16string Text = u"Kalvero";
    bool Odd = false;
    for (auto _ : State) {
        Canvas.Font.SetColor(Odd ? RGB(200, 30, 30) : clBlack);
        Odd = !Odd;
        Canvas.Brush = {clWhite, TBrushStyle::bsSolid};
        Canvas.FillRect(Rect(0, 0, 592, 163));
        Canvas.Brush.Style = TBrushStyle::bsClear;
        const int32_t H = Renderer.TextHeight(Text), W = Renderer.TextWidth(Text);
        Renderer.RenderText((592 - W) / 2, (163 - H) / 2, Text);
        benchmark::DoNotOptimize(Target.ScanLine(0));
    }
}
// S2 as a transparent PNG draws it: the shadow and the text composed over
// nothing into a straight-alpha image; the target canvas lends only its brush.
void BM_S2Transparent(benchmark::State& State) {
    TBitmap Target(592, 163);
    TCanvas& Canvas = Target.Canvas();
    Canvas.Font.SetName("Arial");
    Canvas.Font.SetSize(33);
    Canvas.Font.SetColor(clBlack);
    Canvas.Brush.Style = TBrushStyle::bsClear;
    TArtFontEx Renderer(&Canvas);
    EnableShadow(Renderer.Effect());
    TRgbaImage Image;
    Image.Width = 592, Image.Height = 163;
    Renderer.Blend().SetAlphaTarget(&Image);
    const std::u16string Text = u"Kalvero";
    for (auto _ : State) {
        Renderer.ForgetMasks();
        Image.Pixels.assign(size_t(Image.Width) * size_t(Image.Height) * 4, 0);
        const int32_t H = Renderer.TextHeight(Text), W = Renderer.TextWidth(Text);
        Renderer.RenderText((Image.Width - W) / 2, (Image.Height - H) / 2, Text);
        benchmark::DoNotOptimize(Image.Pixels.data());
    }
}
BENCHMARK(BM_S1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_S2Transparent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BidiMixed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_S2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_S2ColorChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_S3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_S4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_S5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_S6)->Unit(benchmark::kMicrosecond);

// S6 with a 4 px outside stroke: a second rasterisation of the turned text at
// the work scale, stroked by FreeType, and one more blend.
void BM_Stroke4(benchmark::State& S) {
    RunScene(S, {1280, 720, 120, [](TArtEffect& E) {
                     E.SetAngle(30);
                     EnableShadow(E);
                     E.SetBlur(30);
                     E.Gradual().SetEnabled(true);
                     E.Extra().SetStrokeWidth(4);
                     E.Extra().SetStrokePosition(spOutside);
                 }});
}
BENCHMARK(BM_Stroke4)->Unit(benchmark::kMicrosecond);

// The layer-style softening on S6's canvas and size: the cost of a radius
// should barely grow with it.
void BM_Glow20(benchmark::State& S) {
    RunScene(S, {1280, 720, 120, [](TArtEffect& E) { E.Extra().SetGlowRadius(20); }});
}
void SoftShadow(benchmark::State& S, int Radius) {
    RunScene(S, {1280, 720, 120, [Radius](TArtEffect& E) {
                     EnableShadow(E);
                     E.Extra().SetShadowRadius(Radius);
                 }});
}
void BM_ShadowRadius5(benchmark::State& S) { SoftShadow(S, 5); }
void BM_ShadowRadius50(benchmark::State& S) { SoftShadow(S, 50); }
BENCHMARK(BM_Glow20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShadowRadius5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShadowRadius50)->Unit(benchmark::kMicrosecond);

// The styles that shade and sweep the letters, each on top of S6; each should
// cost at most S6 again.
void S6With(benchmark::State& S, const std::function<void(TArtEffect&)>& Style) {
    RunScene(S, {1280, 720, 120, [Style](TArtEffect& E) {
                     E.SetAngle(30);
                     EnableShadow(E);
                     E.SetBlur(30);
                     E.Gradual().SetEnabled(true);
                     Style(E);
                 }});
}
void BM_InnerShadow(benchmark::State& S) {
    S6With(S, [](TArtEffect& E) { E.Extra().SetInnerShadowRadius(8); });
}
void BM_Stroke2(benchmark::State& S) {
    S6With(S, [](TArtEffect& E) { E.Extra().SetStroke2Width(4); });
}
void BM_StrokeGradient(benchmark::State& S) {
    S6With(S, [](TArtEffect& E) {
        E.Extra().SetStrokeWidth(4);
        E.Extra().SetStrokeGradient(true);
        E.Extra().SetStrokeGradientStyle(gsTopToBottom);
    });
}
// The extrusion's running maximum: 200 pixels should cost little more than 20.
void BM_Extrude(benchmark::State& S) {
    S6With(S, [&](TArtEffect& E) { E.Extra().SetExtrudeLength(int(S.range(0))); });
}
void BM_Bevel(benchmark::State& S) {
    S6With(S, [](TArtEffect& E) { E.Extra().SetBevelSize(8); });
}
// S6 with a stroke, a glow and a bevel as the editor draws it while a colour
// slider moves: every mask comes from the last render, so only the blends
// are drawn (BM_StyledFull draws the same afresh each time).
void StyledSetup(TArtEffect& E) {
    E.SetAngle(30);
    EnableShadow(E);
    E.SetBlur(30);
    E.Gradual().SetEnabled(true);
    E.Extra().SetStrokeWidth(4);
    E.Extra().SetGlowRadius(20);
    E.Extra().SetBevelSize(8);
}
void BM_StyledFull(benchmark::State& S) { RunScene(S, {1280, 720, 120, StyledSetup}); }
void BM_StyledColorChange(benchmark::State& State) {
    TBitmap Target(1280, 720);
    TCanvas& Canvas = Target.Canvas();
    Canvas.Font.SetName("Arial");
    Canvas.Font.SetSize(120);
    TArtFontEx Renderer(&Canvas);
    StyledSetup(Renderer.Effect());
    const std::u16string Text = u"Kalvero";
    bool Odd = false;
    for (auto _ : State) {
        Renderer.Effect().Extra().SetGlowColor(Odd ? RGB(200, 30, 30) : clYellow);
        Canvas.Font.SetColor(Odd ? RGB(20, 90, 200) : clBlack);
        Odd = !Odd;
        Canvas.Brush = {clWhite, TBrushStyle::bsSolid};
        Canvas.FillRect(Rect(0, 0, 1280, 720));
        Canvas.Brush.Style = TBrushStyle::bsClear;
        const int32_t H = Renderer.TextHeight(Text), W = Renderer.TextWidth(Text);
        Renderer.RenderText((1280 - W) / 2, (720 - H) / 2, Text);
        benchmark::DoNotOptimize(Target.ScanLine(0));
    }
}
BENCHMARK(BM_InnerShadow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bevel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StyledFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StyledColorChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Extrude)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Stroke2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StrokeGradient)->Unit(benchmark::kMicrosecond);

// Each filter on a 400 x 100 mask of random coverage.
void RunFilter(benchmark::State& State, const std::function<void(TArtMask&)>& Filter) {
    TBitmap Target(1, 1);
    TArtFont Renderer(&Target.Canvas());
    TArtMask& M = Renderer.Mask();
    M.RasterizeText(u"", {400, 100}, {0, 0});
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 400; ++x) M.ScanLine(y)[x] = uint8_t(Random(255));
    for (auto _ : State) {
        Filter(M);
        benchmark::DoNotOptimize(M.Bits());
    }
    State.SetItemsProcessed(State.iterations() * 400 * 100);
    State.SetLabel("items = mask pixels");
}
void BM_ApplyBlur(benchmark::State& S) {
    RunFilter(S, [](TArtMask& M) { M.ApplyBlur(50); });
}
void BM_ApplyOutline(benchmark::State& S) {
    RunFilter(S, [](TArtMask& M) { M.ApplyOutline(); });
}
void BM_ApplySpray(benchmark::State& S) {
    RunFilter(S, [](TArtMask& M) { M.ApplySpray(10); });
}
void BM_ApplySoftBlur(benchmark::State& S) {
    RunFilter(S, [&](TArtMask& M) { M.ApplySoftBlur(int32_t(S.range(0))); });
}
void BM_Spread(benchmark::State& S) {
    RunFilter(S, [&](TArtMask& M) { M.Spread(int32_t(S.range(0))); });
}
void BM_FlipHorz(benchmark::State& S) {
    RunFilter(S, [](TArtMask& M) { M.FlipHorz(); });
}
void BM_FlipVert(benchmark::State& S) {
    RunFilter(S, [](TArtMask& M) { M.FlipVert(); });
}
BENCHMARK(BM_ApplyBlur);
BENCHMARK(BM_ApplyOutline);
BENCHMARK(BM_ApplySpray);
BENCHMARK(BM_ApplySoftBlur)->Arg(5)->Arg(50);
BENCHMARK(BM_Spread)->Arg(5)->Arg(25);
BENCHMARK(BM_FlipHorz);
BENCHMARK(BM_FlipVert);

}  // namespace
