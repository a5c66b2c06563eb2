// One scene exported as a PNG, a lossless WebP and an AVIF, opaque and with
// real alpha, through the headless label as kalvero-render exports it:
// settings applied (the opaque label renders into its buffer there), then the
// capture and the file. The transparent label renders once at the capture,
// over nothing. The counter "bytes" is the file's size.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/HeadlessArt.h"

using namespace kalvero;

namespace {

void RunExport(benchmark::State& State, TExportFormat Format, bool Transparent) {
    const std::filesystem::path File =
        std::filesystem::temp_directory_path() /
        (std::string(Transparent ? "kalvero-bench-alpha" : "kalvero-bench-opaque") + ExportExtension(Format));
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
        Art.Export(File.string(), Format);
    }
    State.counters["bytes"] = double(std::filesystem::file_size(File));
    std::filesystem::remove(File);
}

void BM_ExportPngOpaque(benchmark::State& State) { RunExport(State, TExportFormat::efPng, false); }
void BM_ExportPngTransparent(benchmark::State& State) { RunExport(State, TExportFormat::efPng, true); }
void BM_ExportWebpOpaque(benchmark::State& State) { RunExport(State, TExportFormat::efWebp, false); }
void BM_ExportWebpTransparent(benchmark::State& State) { RunExport(State, TExportFormat::efWebp, true); }
void BM_ExportAvifOpaque(benchmark::State& State) { RunExport(State, TExportFormat::efAvif, false); }
void BM_ExportAvifTransparent(benchmark::State& State) { RunExport(State, TExportFormat::efAvif, true); }
BENCHMARK(BM_ExportPngOpaque)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportPngTransparent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportWebpOpaque)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportWebpTransparent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportAvifOpaque)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportAvifTransparent)->Unit(benchmark::kMillisecond);

}  // namespace
