// libkalvero's C API: the call the Python module makes for
// kalvero.render("Kalvero", width=592, height=163), with its style made each
// time (BM_LibRenderWithOptions) and made once (BM_LibRender); the same with
// the R, G, B, A pixels asked for (BM_LibRender/1), a render so small that
// only the calls cost (BM_LibRenderTiny), and the PNG encoding of an image.
// bench/python_bench.py runs them beside the module to tell the module's own
// cost per call.
#include <benchmark/benchmark.h>

#include "kalvero/kalvero.h"

namespace {

kalvero_style* PreviewStyle() {
    kalvero_style* Style = kalvero_style_new();
    kalvero_style_set(Style, "width", "592");
    kalvero_style_set(Style, "height", "163");
    return Style;
}

// Arg: 1 to ask for the pixels.
void BM_LibRender(benchmark::State& State) {
    kalvero_style* Style = PreviewStyle();
    for (auto _ : State) {
        kalvero_image* Image = kalvero_render(Style, "Kalvero");
        if (!Image) State.SkipWithError(kalvero_last_error());
        benchmark::DoNotOptimize(Image);
        if (State.range(0)) benchmark::DoNotOptimize(kalvero_image_pixels(Image));
        kalvero_image_free(Image);
    }
    kalvero_style_free(Style);
}
BENCHMARK(BM_LibRender)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A render that costs the engine next to nothing (one letter at 1 pt on 4 x 4
// pixels): what stays is the cost of the calls themselves.
void BM_LibRenderTiny(benchmark::State& State) {
    kalvero_style* Style = kalvero_style_new();
    for (const char* Option : {"width", "height"}) kalvero_style_set(Style, Option, "4");
    kalvero_style_set(Style, "size", "1");
    for (auto _ : State) {
        kalvero_image* Image = kalvero_render(Style, "x");
        if (!Image) State.SkipWithError(kalvero_last_error());
        benchmark::DoNotOptimize(Image);
        kalvero_image_free(Image);
    }
    kalvero_style_free(Style);
}
BENCHMARK(BM_LibRenderTiny)->Unit(benchmark::kMicrosecond);

void BM_LibRenderWithOptions(benchmark::State& State) {
    for (auto _ : State) {
        kalvero_style* Style = PreviewStyle();
        kalvero_image* Image = kalvero_render(Style, "Kalvero");
        if (!Image) State.SkipWithError(kalvero_last_error());
        benchmark::DoNotOptimize(Image);
        kalvero_image_free(Image);
        kalvero_style_free(Style);
    }
}
BENCHMARK(BM_LibRenderWithOptions)->Unit(benchmark::kMicrosecond);

void BM_LibEncodePng(benchmark::State& State) {
    kalvero_style* Style = PreviewStyle();
    kalvero_image* Image = kalvero_render(Style, "Kalvero");
    for (auto _ : State) {
        unsigned char* Data = nullptr;
        size_t Size = 0;
        if (kalvero_image_encode(Image, "png", &Data, &Size) != 0) State.SkipWithError(kalvero_last_error());
        kalvero_free(Data);
    }
    kalvero_image_free(Image);
    kalvero_style_free(Style);
}
BENCHMARK(BM_LibEncodePng)->Unit(benchmark::kMicrosecond);

}  // namespace
