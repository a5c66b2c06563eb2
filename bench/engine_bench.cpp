// Kernels of the text path: the 3 x 3 reduction, the colour blend and a whole
// rasterisation of a short word.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/Random.h"
#include "render/ArtFont.h"

using namespace kalvero;

namespace {

void BM_Reduce(benchmark::State& State) {
    const int32_t W = 400, H = 100;
    const int32_t WorkStride = ((3 * W + 3) / 4) * 4;
    std::vector<uint8_t> Work(size_t(WorkStride) * 3 * H);
    for (auto& b : Work) b = uint8_t(Random(256));
    const int32_t Stride = ((W + 3) / 4) * 4;
    std::vector<uint8_t> Mask(size_t(Stride) * H);
    for (auto _ : State) {
        TArtMask::Reduce(Work.data(), WorkStride, W, H, Mask.data() + size_t(H - 1) * Stride, Stride);
        benchmark::DoNotOptimize(Mask.data());
    }
    State.SetItemsProcessed(State.iterations() * W * H);
    State.SetLabel("items = mask pixels");
}
BENCHMARK(BM_Reduce);

void BM_BlendColorPartial(benchmark::State& State) {
    const int32_t W = 400, H = 100;
    TBitmap Target(W, H);
    TArtFont Renderer(&Target.Canvas());
    Target.Canvas().Brush.Style = TBrushStyle::bsClear;
    Renderer.Mask().RasterizeText(u"", {W, H}, {0, 0});
    // Every weight partial: no pixel is skipped or copied whole.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) Renderer.Mask().ScanLine(y)[x] = uint8_t(1 + Random(253));
    for (auto _ : State) Renderer.Blend().BlendColor(0, 0, RGB(200, 40, 90), 70, Renderer.Mask());
    State.SetItemsProcessed(State.iterations() * W * H);
    State.SetLabel("items = pixels");
}
BENCHMARK(BM_BlendColorPartial);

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
