// One scene exported as a PNG, opaque and with real alpha, through the
// headless label as kalvero-render exports it: settings applied (the opaque
// label renders into its buffer there), then the capture and the file. The
// transparent label renders once at the capture, over nothing.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/HeadlessArt.h"

using namespace kalvero;

namespace {

void RunPngExport(benchmark::State& State, bool Transparent) {
    const std::filesystem::path File =
        std::filesystem::temp_directory_path() / (Transparent ? "kalvero-bench-alpha.png" : "kalvero-bench-opaque.png");
    // The whole-render scene S6 at the label: turned, blurred, shadowed, graded.
    TArtSettings S;
    S.Size = 120;
    S.Angle = 30;
    S.Blur = 30;
    SetShadowChecked(S, true);
    SetGradualChecked(S, true);
    SetTransparentChecked(S, Transparent);
    THeadlessArt Art(1280, 720);
    for (auto _ : State) {
        Art.Apply(S);
        Art.Export(File.string(), TExportFormat::efPng);
    }
    std::filesystem::remove(File);
}

void BM_ExportPngOpaque(benchmark::State& State) { RunPngExport(State, false); }
void BM_ExportPngTransparent(benchmark::State& State) { RunPngExport(State, true); }
BENCHMARK(BM_ExportPngOpaque)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportPngTransparent)->Unit(benchmark::kMillisecond);

}  // namespace
