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

}  // namespace
