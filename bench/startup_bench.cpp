// Whole kalvero-render processes: start, one short text rendered to a PNG,
// end. The image goes to standard output, here /dev/null, so that what is
// timed is the program and not the disk (a file is synced before it is put in
// place, which costs what the disk makes it cost).
//
// BM_ProcessVersion is the floor that every run pays: the dynamic loader and
// the libraries' own start-up. A font file needs no font configuration; a
// family is looked up through fontconfig, which reads its configuration and
// caches first.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/raster/Font.h"

namespace {

// Runs kalvero-render with Args, standard input and output on /dev/null;
// false when it could not be started or did not exit with 0.
bool RunRender(const std::vector<std::string>& Args) {
    std::vector<char*> Argv;
    std::string Program = KALVERO_RENDER_EXE;
    Argv.push_back(Program.data());
    std::vector<std::string> Copy = Args;
    for (std::string& A : Copy) Argv.push_back(A.data());
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t Child = 0;
    const int Started = posix_spawn(&Child, Program.c_str(), &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    if (Started != 0) return false;
    int Status = 0;
    if (waitpid(Child, &Status, 0) != Child) return false;
    return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

void RunProcess(benchmark::State& State, const std::vector<std::string>& Args) {
    for (auto _ : State)
        if (!RunRender(Args)) {
            State.SkipWithError("kalvero-render failed");
            break;
        }
}

void BM_ProcessVersion(benchmark::State& S) { RunProcess(S, {"--version"}); }
void BM_ProcessFamilyPng(benchmark::State& S) { RunProcess(S, {"--text", "Hello", "--format", "png", "-o", "-"}); }
void BM_ProcessFontFilePng(benchmark::State& S) {
    // The file that the default family resolves to, so that both draw alike.
    static const std::string File = kalvero::ResolvedFontFile("Arial");
    RunProcess(S, {"--text", "Hello", "--font", File, "--format", "png", "-o", "-"});
}

}  // namespace

BENCHMARK(BM_ProcessVersion)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcessFamilyPng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcessFontFilePng)->Unit(benchmark::kMillisecond)->UseRealTime();
