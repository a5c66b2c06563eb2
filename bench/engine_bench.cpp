// Kernels of the text path: the 3 x 3 reduction, the colour and fill blends,
// the noise fill and a whole rasterisation of a short word; the mask, blend
// and noise kernels also in their plain integer form, the reference the
// vector code must match, for comparison. The label names the instruction set
// the vector kernels ran.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/base/Random.h"
#include "render/ArtFont.h"
#include "render/kernels/BlendKernels.h"
#include "render/kernels/MaskKernels.h"

using namespace kalvero;

namespace {

using TReduceFn = void (*)(const uint8_t*, ptrdiff_t, int32_t, int32_t, uint8_t*, ptrdiff_t);

void RunReduce(benchmark::State& State, TReduceFn Reduce, const std::string& Label) {
    const int32_t W = 400, H = 100;
    const int32_t WorkStride = ((3 * W + 3) / 4) * 4;
    std::vector<uint8_t> Work(size_t(WorkStride) * 3 * H);
    for (auto& b : Work) b = uint8_t(Random(256));
    const int32_t Stride = ((W + 3) / 4) * 4;
    std::vector<uint8_t> Mask(size_t(Stride) * H);
    for (auto _ : State) {
        Reduce(Work.data(), WorkStride, W, H, Mask.data() + size_t(H - 1) * Stride, -ptrdiff_t(Stride));
        benchmark::DoNotOptimize(Mask.data());
    }
    State.SetItemsProcessed(State.iterations() * W * H);
    State.SetLabel("items = mask pixels, " + Label);
}
void BM_Reduce(benchmark::State& State) {
    RunReduce(
        State,
        [](const uint8_t* Work, ptrdiff_t WorkStride, int32_t W, int32_t H, uint8_t* Top, ptrdiff_t) {
            // Through the mask's own entry, as a rasterisation calls it.
            TArtMask::Reduce(Work, int32_t(WorkStride), W, H, Top, int32_t(((W + 3) / 4) * 4));
        },
        kernels::ActiveTargetName());
}
void BM_ReduceReference(benchmark::State& State) { RunReduce(State, kernels::scalar::Reduce, "plain"); }
BENCHMARK(BM_Reduce);
BENCHMARK(BM_ReduceReference);

// A 400 x 100 mask of random coverage, filtered in place over and over (as
// BM_ApplyBlur and BM_ApplyOutline in scenes_bench.cpp, there through TArtMask).
template <class Filter>
void RunMaskFilter(benchmark::State& State, Filter&& Apply, const std::string& Label) {
    const int32_t W = 400, H = 100, Stride = 400;
    std::vector<uint8_t> Mask(size_t(Stride) * H);
    for (auto& b : Mask) b = uint8_t(Random(255));
    uint8_t* Top = Mask.data() + size_t(H - 1) * Stride;
    for (auto _ : State) {
        Apply(Top, -ptrdiff_t(Stride), W, H);
        benchmark::DoNotOptimize(Mask.data());
    }
    State.SetItemsProcessed(State.iterations() * W * H);
    State.SetLabel("items = mask pixels, " + Label);
}
void BM_BoxBlurKernel(benchmark::State& State) {
    RunMaskFilter(
        State, [](uint8_t* T, ptrdiff_t S, int32_t W, int32_t H) { kernels::BoxBlur(T, S, W, H, 50); },
        kernels::ActiveTargetName());
}
void BM_BoxBlurReference(benchmark::State& State) {
    RunMaskFilter(
        State, [](uint8_t* T, ptrdiff_t S, int32_t W, int32_t H) { kernels::scalar::BoxBlur(T, S, W, H, 50); },
        "plain");
}
void BM_OutlineKernel(benchmark::State& State) { RunMaskFilter(State, kernels::Outline, kernels::ActiveTargetName()); }
void BM_OutlineReference(benchmark::State& State) { RunMaskFilter(State, kernels::scalar::Outline, "plain"); }
BENCHMARK(BM_BoxBlurKernel);
BENCHMARK(BM_BoxBlurReference);
BENCHMARK(BM_OutlineKernel);
BENCHMARK(BM_OutlineReference);

// A 400 x 100 target under a mask of partial weights only: no pixel is
// skipped or copied whole. Blend paints once through the mask.
template <class Blend>
void RunBlend(benchmark::State& State, Blend&& Paint, const std::string& Label) {
    const int32_t W = 400, H = 100;
    TBitmap Target(W, H);
    TArtFont Renderer(&Target.Canvas());
    Target.Canvas().Brush.Style = TBrushStyle::bsClear;
    Renderer.Mask().RasterizeText(u"", {W, H}, {0, 0});
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) Renderer.Mask().ScanLine(y)[x] = uint8_t(1 + Random(253));
    TBitmap& Fill = Renderer.Blend().Fill();
    Fill.SetSize(W, H);
    for (int y = 0; y < H; ++y)
        for (int i = 0; i < 3 * W; ++i) Fill.ScanLine(y)[i] = uint8_t(Random(256));
    for (auto _ : State) {
        Paint(Renderer, Target);
        benchmark::DoNotOptimize(Target.ScanLine(0));
    }
    State.SetItemsProcessed(State.iterations() * W * H);
    State.SetLabel("items = pixels, " + Label);
}
void BM_BlendColorPartial(benchmark::State& State) {
    RunBlend(
        State, [](TArtFont& R, TBitmap&) { R.Blend().BlendColor(0, 0, RGB(200, 40, 90), 70, R.Mask()); },
        kernels::ActiveTargetName());
}
void BM_BlendColorReference(benchmark::State& State) {
    RunBlend(
        State,
        [](TArtFont& R, TBitmap& T) {
            for (int32_t y = 0; y < T.Height(); ++y)
                kernels::scalar::BlendColorRow(T.ScanLine(y), R.Mask().ScanLine(y), T.Width(), OpacityFactor(70), 90,
                                               40, 200);
        },
        "plain");
}
void BM_BlendFillPartial(benchmark::State& State) {
    RunBlend(
        State, [](TArtFont& R, TBitmap&) { R.Blend().BlendFill(0, 0, 70, R.Mask()); }, kernels::ActiveTargetName());
}
// The transparent image's blend: 400 x 100 straight-alpha pixels, a third
// of nothing, a third opaque, a third between, under partial weights.
void RunBlendOver(benchmark::State& State, decltype(&kernels::BlendOverRow) Row, const std::string& Label) {
    const int32_t W = 400, H = 100;
    std::vector<uint8_t> Mask(size_t(W) * H), Start(size_t(W) * H * 4);
    for (auto& m : Mask) m = uint8_t(1 + Random(253));
    for (size_t i = 0; i < Start.size(); ++i) Start[i] = uint8_t(Random(256));
    for (size_t p = 0; p < Mask.size(); ++p) Start[4 * p + 3] = p % 3 == 0 ? 0 : p % 3 == 1 ? 255 : Start[4 * p + 3];
    std::vector<uint8_t> Image = Start;
    for (auto _ : State) {
        State.PauseTiming();
        Image = Start;
        State.ResumeTiming();
        for (int32_t y = 0; y < H; ++y)
            Row(Image.data() + size_t(y) * W * 4, Mask.data() + size_t(y) * W, nullptr, W, OpacityFactor(70), 200, 40,
                90);
        benchmark::DoNotOptimize(Image.data());
    }
    State.SetItemsProcessed(State.iterations() * W * H);
    State.SetLabel("items = pixels, " + Label);
}
void BM_BlendOverAlpha(benchmark::State& State) {
    RunBlendOver(State, kernels::BlendOverRow, kernels::ActiveTargetName());
}
void BM_BlendOverAlphaReference(benchmark::State& State) {
    RunBlendOver(State, kernels::scalar::BlendOverRow, "plain");
}
BENCHMARK(BM_BlendOverAlpha);
BENCHMARK(BM_BlendOverAlphaReference);
BENCHMARK(BM_BlendColorPartial);
BENCHMARK(BM_BlendColorReference);
BENCHMARK(BM_BlendFillPartial);

// Rows of 400 noise pixels about a colour, as the noise fill makes them.
template <class Row>
void RunNoiseFill(benchmark::State& State, Row&& Make, const std::string& Label) {
    const int32_t W = 400, H = 100;
    std::vector<uint8_t> Fill(size_t(W) * 3 * H);
    for (auto _ : State) {
        for (int32_t y = 0; y < H; ++y) Make(Fill.data() + size_t(y) * W * 3, W, 20u, 90, 40, 200);
        benchmark::DoNotOptimize(Fill.data());
    }
    State.SetItemsProcessed(State.iterations() * W * H);
    State.SetLabel("items = pixels, " + Label);
}
void BM_NoiseFill(benchmark::State& State) { RunNoiseFill(State, kernels::NoiseFillRow, kernels::ActiveTargetName()); }
void BM_NoiseFillReference(benchmark::State& State) { RunNoiseFill(State, kernels::scalar::NoiseFillRow, "plain"); }
BENCHMARK(BM_NoiseFill);
BENCHMARK(BM_NoiseFillReference);

void BM_RasterizeKalvero(benchmark::State& State) {
    TBitmap Target(1, 1);
    Target.Canvas().Font.SetName("Arial");
    Target.Canvas().Font.SetSize(33);
    TArtFont Renderer(&Target.Canvas());
    Renderer.Mask().Rasterize(u"Kalvero");  // warm the glyph cache
    for (auto _ : State) {
        Renderer.Mask().Rasterize(u"Kalvero");
        benchmark::DoNotOptimize(Renderer.Mask().Bits());
    }
}
BENCHMARK(BM_RasterizeKalvero)->Unit(benchmark::kMicrosecond);

// The same word as the work bitmap draws it, for comparison: the glyphs
// blended onto a black bitmap three times the mask's size, then reduced.
void BM_RasterizeKalveroOnWorkBitmap(benchmark::State& State) {
    TBitmap Target(1, 1);
    Target.Canvas().Font.SetName("Arial");
    Target.Canvas().Font.SetSize(33);
    TArtFont Renderer(&Target.Canvas());
    TArtMask& M = Renderer.Mask();
    M.Rasterize(u"Kalvero");  // warm the glyph cache and size the mask
    TLogFont Font = Target.Canvas().Font.LogFont();
    Font.lfHeight *= 3;
    for (auto _ : State) {
        TBitmap Work(3 * M.Width(), 3 * M.Height(), TPixelFormat::pf8bit);
        DrawText(Work, 0, 0, Font, u"Kalvero", clWhite);
        TArtMask::Reduce(Work.ScanLine(0), Work.Stride(), M.Width(), M.Height(), M.ScanLine(0), M.Stride());
        benchmark::DoNotOptimize(M.Bits());
    }
}
BENCHMARK(BM_RasterizeKalveroOnWorkBitmap)->Unit(benchmark::kMicrosecond);

// S1's text blended in black onto its white target: the blend of a real
// mask, mostly empty, with its ink in spans.
void BM_BlendColorKalvero(benchmark::State& State) {
    TBitmap Target(592, 163);
    Target.Canvas().Font.SetName("Arial");
    Target.Canvas().Font.SetSize(33);
    Target.Canvas().FillRect(Rect(0, 0, 592, 163));
    Target.Canvas().Brush.Style = TBrushStyle::bsClear;
    TArtFont Renderer(&Target.Canvas());
    Renderer.Mask().Rasterize(u"Kalvero");
    for (auto _ : State) {
        Renderer.Blend().BlendColor(221, 57, clBlack, 100, Renderer.Mask());
        benchmark::DoNotOptimize(Target.ScanLine(0));
    }
    State.SetItemsProcessed(State.iterations() * Renderer.Mask().Width() * Renderer.Mask().Height());
    State.SetLabel("items = mask pixels, " + std::string(kernels::ActiveTargetName()));
}
BENCHMARK(BM_BlendColorKalvero);

}  // namespace
