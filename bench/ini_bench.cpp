// INI documents with many keys: reading one from disk, and writing as many
// keys into an empty one. The load must stay linear in the number of lines;
// a document of 200,000 keys is about 1.9 MB.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/io/IniFile.h"

using namespace kalvero;

namespace {

// Keys spread over sections of KeysPerSection each ("[s0]", "[s1]" ...),
// every key a distinct "k<n>=<n>" line.
std::string ManyKeys(int Keys, int KeysPerSection) {
    std::string Text;
    for (int K = 0; K < Keys; ++K) {
        if (K % KeysPerSection == 0) Text.append("[s").append(std::to_string(K / KeysPerSection)).append("]\r\n");
        Text.append("k").append(std::to_string(K)).append("=").append(std::to_string(K % 1000)).append("\r\n");
    }
    return Text;
}

void LoadFromDisk(benchmark::State& State, int KeysPerSection) {
    const int Keys = static_cast<int>(State.range(0));
    const std::string Text = ManyKeys(Keys, KeysPerSection);
    const std::string Path = (std::filesystem::temp_directory_path() / "kalvero-bench-many-keys.ini").string();
    if (std::FILE* File = std::fopen(Path.c_str(), "wb")) {
        std::fwrite(Text.data(), 1, Text.size(), File);
        std::fclose(File);
    }
    for (auto _ : State) {
        const TIniFile Ini(Path);
        benchmark::DoNotOptimize(Ini.ReadString("s0", "k0", ""));
    }
    State.SetItemsProcessed(State.iterations() * Keys);
    State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Text.size()));
    std::filesystem::remove(Path);
}

// One section holding every key.
void BM_IniLoad(benchmark::State& State) { LoadFromDisk(State, 1 << 30); }
BENCHMARK(BM_IniLoad)->Arg(10000)->Arg(40000)->Arg(200000)->Unit(benchmark::kMillisecond);

// Ten keys to a section: 20,000 sections.
void BM_IniLoadSections(benchmark::State& State) { LoadFromDisk(State, 10); }
BENCHMARK(BM_IniLoadSections)->Arg(200000)->Unit(benchmark::kMillisecond);

// 200,000 keys written into an empty document, then its text.
void BM_IniWrite200k(benchmark::State& State) {
    for (auto _ : State) {
        TIniFile Ini("", TIniStart::isReplace);
        for (int K = 0; K < 200000; ++K)
            Ini.WriteInteger(std::string("s").append(std::to_string(K / 10)),
                             std::string("k").append(std::to_string(K)), K);
        benchmark::DoNotOptimize(Ini.Text());
    }
    State.SetItemsProcessed(State.iterations() * 200000);
}
BENCHMARK(BM_IniWrite200k)->Unit(benchmark::kMillisecond);

}  // namespace
