// A batch job: 1,000 badges from one look, each rendered and written as a
// PNG, as `kalvero-render --shadow --gradient left-to-right --text-file
// names.txt -o '{n}.png'` does: on one thread and on every core the process
// may use, the files synced together as the program does; the same as
// lossless WebP ('{n}.webp'). One shard of 100 lines from a file of
// 2,000,000: reading and planning it, the names of the whole batch checked.
// And one badge's PNG encoding, with the fast setting for text images against
// libpng's defaults (zlib level 6, adaptive filters), and its WebP encoding.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Batch.h"
#include "core/HeadlessArt.h"
#include "core/RenderJob.h"
#include "render/ArtLabel.h"

using namespace kalvero;

namespace {

// Args: the threads (0 for every core), and 1 to sync the files as the program
// does by default or 0 for --no-sync. From the second run on, the files are
// replaced. The counter "bytes" is the size of the 1,000 files together.
void RunBadges(benchmark::State& State, const std::string& Extension) {
    const std::filesystem::path Dir = std::filesystem::temp_directory_path() / "kalvero-bench-badges";
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    {
        std::ofstream Names(Dir / "names.txt");
        for (int n = 1; n <= 1000; ++n) Names << "Guest " << n << "\n";
    }
    const uint32_t Threads = State.range(0) ? uint32_t(State.range(0)) : DefaultJobs();
    std::vector<std::string> Args = {"kalvero-render",
                                     "--shadow",
                                     "--gradient",
                                     "left-to-right",
                                     "--quiet",
                                     "--text-file",
                                     (Dir / "names.txt").string(),
                                     "-o",
                                     (Dir / ("{n}" + Extension)).string(),
                                     "-j",
                                     std::to_string(Threads)};
    if (!State.range(1)) Args.push_back("--no-sync");
    std::vector<char*> Argv;
    for (std::string& A : Args) Argv.push_back(A.data());
    const TJob Job = *ParseRenderArgs(int(Argv.size()), Argv.data());
    for (auto _ : State)
        if (RunRenderJob(Job) != 0) State.SkipWithError("the batch failed");
    State.SetItemsProcessed(State.iterations() * 1000);
    State.SetLabel(std::to_string(Threads) + " thread" + (Threads == 1 ? "" : "s") +
                   (State.range(1) ? "" : ", no sync") + ", items = badges");
    uintmax_t Bytes = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(Dir))
        if (Entry.path().extension() == Extension) Bytes += Entry.file_size();
    State.counters["bytes"] = double(Bytes);
    std::filesystem::remove_all(Dir);
}

void BM_ThousandBadges(benchmark::State& State) { RunBadges(State, ".png"); }
BENCHMARK(BM_ThousandBadges)
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The same batch as lossless WebP files.
void BM_ThousandWebpBadges(benchmark::State& State) { RunBadges(State, ".webp"); }
BENCHMARK(BM_ThousandWebpBadges)
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Args: 0 for -o '{n}.png' (the number keeps the names apart: no table of
// them), 1 for -o '{text}.png' (a digest of every name). The shard's 100
// files are there from a first run, and --skip-existing leaves them, so what
// is timed is reading the 2,000,000 lines, planning the shard's rows and
// checking every name; drawing the 100 comes on top.
void BM_ShardOfTwoMillion(benchmark::State& State) {
    const std::filesystem::path Dir = std::filesystem::temp_directory_path() / "kalvero-bench-shard";
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    constexpr int Lines = 2000000, Shards = 20000;
    {
        std::ofstream Names(Dir / "names.txt");
        for (int n = 1; n <= Lines; ++n) Names << "Guest " << n << "\n";
    }
    const std::string Pattern = (Dir / "out" / (State.range(0) ? "{text}.png" : "{n}.png")).string();
    std::vector<std::string> Args = {
        "kalvero-render", "--quiet", "--text-file",   (Dir / "names.txt").string(), "-o", Pattern,
        "--shard-index",  "0",       "--shard-count", std::to_string(Shards)};
    auto Parsed = [](std::vector<std::string> A) {
        std::vector<char*> Argv;
        for (std::string& S : A) Argv.push_back(S.data());
        return *ParseRenderArgs(int(Argv.size()), Argv.data());
    };
    if (RunRenderJob(Parsed(Args)) != 0) State.SkipWithError("the first run failed");
    Args.push_back("--skip-existing");
    const TJob Job = Parsed(Args);
    for (auto _ : State)
        if (RunRenderJob(Job) != 0) State.SkipWithError("the shard failed");
    State.SetItemsProcessed(State.iterations() * Lines);
    State.SetLabel(State.range(0) ? "{text}: digests, items = lines" : "{n}: no table, items = lines");
    std::filesystem::remove_all(Dir);
}
BENCHMARK(BM_ShardOfTwoMillion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// One badge encoded into memory again and again; "bytes" is its size.
void EncodeBadge(benchmark::State& State, TExportFormat Format, const TExportOptions& Given) {
    TArtSettings Badge;
    Badge.Text = "Guest 417";
    SetShadowChecked(Badge, true);
    SetGradualChecked(Badge, true);
    THeadlessArt Art(TCanvasSize{});
    Art.Apply(Badge);
    TExportOptions Options = Given;
    size_t Bytes = 0;
    for (auto _ : State) {
        char* Buffer = nullptr;
        size_t Size = 0;
        std::FILE* Memory = open_memstream(&Buffer, &Size);
        Options.Writer.Stream = Memory;
        Art.Export("badge", Format, Options);
        std::fclose(Memory);
        Bytes = Size;
        std::free(Buffer);
    }
    State.counters["bytes"] = double(Bytes);
}

// Args: the PNG compression (-1 the fast setting, 6 libpng's default level).
void BM_PngBadge(benchmark::State& State) {
    TExportOptions Options;
    Options.Writer.PngCompression = int32_t(State.range(0));
    EncodeBadge(State, TExportFormat::efPng, Options);
}
BENCHMARK(BM_PngBadge)->Arg(-1)->Arg(6)->Arg(9)->Unit(benchmark::kMicrosecond);

// Args: the WebP quality (0 lossless, as by default).
void BM_WebpBadge(benchmark::State& State) {
    TExportOptions Options;
    Options.Writer.WebpQuality = int32_t(State.range(0));
    EncodeBadge(State, TExportFormat::efWebp, Options);
}
BENCHMARK(BM_WebpBadge)->Arg(0)->Arg(80)->Unit(benchmark::kMicrosecond);

}  // namespace
