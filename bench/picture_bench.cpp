// Stretching a decoded picture the way a stretched texture fills the mask:
// an ordinary picture, and strips a million pixels tall or wide, whose cost
// must stay the output plus one pass over the source (the fill of 60 "W" at
// 200 points is about 15000 x 300 pixels).
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/codecs/Picture.h"

using namespace kalvero;

namespace {

// Opaque noise from a fixed seed.
std::unique_ptr<TRasterImage> Noise(int32_t Width, int32_t Height) {
    auto Image = std::make_unique<TRasterImage>(Width, Height);
    uint32_t Seed = 1;
    for (int32_t y = 0; y < Height; ++y) {
        uint8_t* P = Image->ScanLine(y);
        for (int32_t x = 0; x < Width; ++x, P += 4) {
            Seed = Seed * 1103515245u + 12345u;
            P[0] = uint8_t(Seed >> 24), P[1] = uint8_t(Seed >> 16), P[2] = uint8_t(Seed >> 8), P[3] = 255;
        }
    }
    return Image;
}

void Stretch(benchmark::State& State, int32_t SourceWidth, int32_t SourceHeight, int32_t Width, int32_t Height) {
    const auto Image = Noise(SourceWidth, SourceHeight);
    TBitmap Target(Width, Height);
    for (auto _ : State) {
        Target.Canvas().StretchDraw(Rect(0, 0, Width, Height), Image.get());
        benchmark::DoNotOptimize(Target.ScanLine(0));
    }
    State.SetItemsProcessed(State.iterations() * int64_t(Width) * Height);
    State.SetLabel("items = output pixels");
}

void BM_StretchPicture(benchmark::State& S) { Stretch(S, 256, 256, 1500, 300); }
void BM_StretchTallPicture(benchmark::State& S) { Stretch(S, 1, 1000000, 15000, 300); }
void BM_StretchWidePicture(benchmark::State& S) { Stretch(S, 1000000, 1, 300, 15000); }
BENCHMARK(BM_StretchPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchTallPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchWidePicture)->Unit(benchmark::kMillisecond);

}  // namespace
