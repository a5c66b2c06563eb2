// Text as people set it, each beside the plain render it is held to: a
// 60-character name wrapped and fitted into a 600 x 200 badge against the
// same name drawn plain, a text on an arc against it straight, colour emoji
// against their silhouettes. Whole renders through the plain render call;
// the names differ from one iteration to the next, as in a batch, so that no
// layout is reused.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/ArtSettings.h"
#include "core/Render.h"

using namespace kalvero;

namespace {

// Names of 60 characters, each its own.
const std::vector<std::string>& Names() {
    static const std::vector<std::string> All = [] {
        static const char* const First[] = {"Alexandra", "Bartholomew", "Konstantina", "Maximilian", "Evangeline"};
        static const char* const Last[] = {"Papadopoulou-Vasilakopoulou", "Featherstonehaugh-Montgomery",
                                           "Oyelaran-Abernathy-Whitfield", "Vanderschoot-Lindqvist"};
        std::vector<std::string> Out;
        for (int i = 0; i < 4096; ++i) {
            std::string Name = std::string(First[i % 5]) + " " + Last[(i / 5) % 4] + " of House " + std::to_string(i);
            Name.resize(60, ' ');
            Out.push_back(Name);
        }
        return Out;
    }();
    return All;
}

void RunBadges(benchmark::State& State, bool Fitted) {
    TArtSettings S;
    S.Size = 40;
    if (Fitted) {
        S.Typeset.Wrap = 560;
        S.Typeset.Fit = true;
    }
    TRenderOptions Options;
    Options.Canvas = {600, 200, 20};
    size_t I = 0;
    for (auto _ : State) {
        S.Text = Names()[I++ % Names().size()];
        benchmark::DoNotOptimize(RenderArt(S, Options).Bitmap->ScanLine(0));
    }
}

void BM_BadgePlain(benchmark::State& S) { RunBadges(S, false); }
void BM_BadgeWrappedAndFitted(benchmark::State& S) { RunBadges(S, true); }
BENCHMARK(BM_BadgePlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BadgeWrappedAndFitted)->Unit(benchmark::kMicrosecond);

void RunOnce(benchmark::State& State, const TArtSettings& S, TCanvasSize Canvas) {
    TRenderOptions Options;
    Options.Canvas = Canvas;
    for (auto _ : State) benchmark::DoNotOptimize(RenderArt(S, Options).Bitmap->ScanLine(0));
}

TArtSettings Badge(int32_t Arc) {
    TArtSettings S;
    S.Text = "KALVERO BADGES FOR EVERYONE";
    S.Size = 40;
    S.Typeset.Arc = Arc;
    SetShadowChecked(S, true);
    return S;
}

void BM_Straight(benchmark::State& S) { RunOnce(S, Badge(0), {700, 300}); }
void BM_Arc(benchmark::State& S) { RunOnce(S, Badge(150), {700, 300}); }
BENCHMARK(BM_Straight)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Arc)->Unit(benchmark::kMicrosecond);

TArtSettings Party(int32_t Emoji) {
    TArtSettings S;
    S.Text = "Party \U0001F389\U0001F984 time \U0001F973";
    S.Size = 40;
    S.Typeset.Emoji = Emoji;
    SetShadowChecked(S, true);
    return S;
}

void BM_EmojiSilhouette(benchmark::State& S) { RunOnce(S, Party(1), {592, 163}); }
void BM_EmojiColour(benchmark::State& S) { RunOnce(S, Party(0), {592, 163}); }
BENCHMARK(BM_EmojiSilhouette)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmojiColour)->Unit(benchmark::kMicrosecond);

}  // namespace
