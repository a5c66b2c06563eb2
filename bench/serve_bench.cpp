// kalvero-serve's work per request outside HTTP: the plan of a query (what a
// cache hit costs besides the digest), the digest itself, and a render with
// its PNG. bench/serve_load.sh times whole requests with wrk.
#include <benchmark/benchmark.h>

#include <string>

#include "serve/Digest.h"
#include "serve/Engine.h"
#include "serve/Query.h"

using namespace kalvero::serve;

namespace {

const char* const BadgeQuery = "text=Badge%2042&size=33&color=navy&stroke=2&stroke-color=white";

void BM_ServePlan(benchmark::State& State) {
    WarmUp();
    const TEngineLimits Limits;
    for (auto _ : State) {
        const TPlanned P = PlanRender("png", ParseQuery(BadgeQuery), nullptr, Limits);
        benchmark::DoNotOptimize(P.Canonical.data());
    }
}
BENCHMARK(BM_ServePlan);

void BM_ServeDigest(benchmark::State& State) {
    const std::string Canonical = PlanRender("png", ParseQuery(BadgeQuery), nullptr, {}).Canonical;
    for (auto _ : State) benchmark::DoNotOptimize(Sha256Hex(Canonical));
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Canonical.size()));
}
BENCHMARK(BM_ServeDigest);

void BM_ServeRender(benchmark::State& State) {
    WarmUp();
    const TEngineLimits Limits;
    int N = 0;
    for (auto _ : State) {
        // A text of its own each time, as requests that miss the cache are.
        const TPlanned P =
            PlanRender("png", ParseQuery("text=Badge%20" + std::to_string(N++) + "&size=33"), nullptr, Limits);
        benchmark::DoNotOptimize(RenderPlan(*P.Plan, Limits).Bytes.data());
    }
}
BENCHMARK(BM_ServeRender);

}  // namespace
