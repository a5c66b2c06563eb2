// A batch job: 1,000 badges from one document, each rendered and written as
// a PNG, as `kalvero-render badge.art --text-file names.txt -o '{n}.png'` does.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "editor/core/HeadlessArt.h"

using namespace kalvero;

namespace {

void BM_ThousandBadges(benchmark::State& State) {
    const std::filesystem::path Dir = std::filesystem::temp_directory_path() / "kalvero-bench-badges";
    std::filesystem::create_directories(Dir);
    TArtSettings Badge;
    Badge.Shadow = true;
    Badge.Gradual = true;
    THeadlessArt Art(300, 80);
    for (auto _ : State) {
        for (int n = 1; n <= 1000; ++n) {
            Badge.Text = "Guest " + std::to_string(n);
            Art.Apply(Badge);
            Art.Export((Dir / (std::to_string(n) + ".png")).string(), TExportFormat::efPng);
        }
    }
    State.SetItemsProcessed(State.iterations() * 1000);
    State.SetLabel("items = badges");
    std::filesystem::remove_all(Dir);
}
BENCHMARK(BM_ThousandBadges)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
