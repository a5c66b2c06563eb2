/*
 * Keeps running totals in atomics and prints them, with the caller's momentary values, as one
 * Prometheus text report. The counting methods only add, so the totals grow for the life of the
 * object. Text loads the counters one after another without a lock, so a report made while other
 * threads count can mix slightly different moments.
 */
#include "serve/Metrics.h"

#include <cstdio>

namespace kalvero::serve {

void TMetrics::CountAnswer(int Status, size_t Bytes) {
    // The slot is the status less 100, so 404 is counted in slot 304. A status outside the range
    // gets no slot, but its bytes still count below.
    if (Status >= 100 && Status <= 599) FByStatus[size_t(Status - 100)].fetch_add(1, std::memory_order_relaxed);
    FBytesSent.fetch_add(Bytes, std::memory_order_relaxed);
}

void TMetrics::CountRender(double Seconds) {
    // A bound belongs to its own bucket, as the label "le" demands: 0.002 s stops at index 2,
    // 0.003 s goes on to index 3 (0.005), and 12 s runs past the last bound into the +Inf slot.
    size_t Bucket = 0;
    while (Bucket < Buckets.size() && Seconds > Buckets[Bucket]) ++Bucket;
    FRenderBuckets[Bucket].fetch_add(1, std::memory_order_relaxed);
    // The sum is kept in whole microseconds, rounded to the nearest: 0.0012346 s adds 1235.
    // Seconds must not be negative, since the cast is to an unsigned type.
    FRenderMicros.fetch_add(uint64_t(Seconds * 1e6 + 0.5), std::memory_order_relaxed);
    FRenders.fetch_add(1, std::memory_order_relaxed);
}

std::string TMetrics::Text(const TGauges& Now) const {
    std::string Out;
    auto Line = [&Out](const std::string& Text) { Out += Text + "\n"; };
    auto Count = [](const std::atomic<uint64_t>& A) { return std::to_string(A.load(std::memory_order_relaxed)); };

    Line("# HELP kalvero_requests_total Requests answered, by HTTP status.");
    Line("# TYPE kalvero_requests_total counter");
    // A status never answered gets no line, so its series first appears with its first answer.
    for (size_t I = 0; I < FByStatus.size(); ++I)
        if (FByStatus[I].load(std::memory_order_relaxed))
            Line("kalvero_requests_total{status=\"" + std::to_string(I + 100) + "\"} " + Count(FByStatus[I]));
    Line("# HELP kalvero_response_bytes_total Bytes of the answers' bodies.");
    Line("# TYPE kalvero_response_bytes_total counter");
    Line("kalvero_response_bytes_total " + Count(FBytesSent));

    Line("# HELP kalvero_render_seconds Time to render and encode one image.");
    Line("# TYPE kalvero_render_seconds histogram");
    // Each render is stored in one bucket only, while the format wants running totals: stored
    // counts 2, 1, 0 are printed as 2, 3, 3.
    uint64_t Cumulative = 0;
    for (size_t I = 0; I <= Buckets.size(); ++I) {
        Cumulative += FRenderBuckets[I].load(std::memory_order_relaxed);
        std::string Bound = "+Inf";
        if (I < Buckets.size()) {
            char Text[32];
            std::snprintf(Text, sizeof Text, "%g", Buckets[I]);
            Bound = Text;
        }
        Line("kalvero_render_seconds_bucket{le=\"" + Bound + "\"} " + std::to_string(Cumulative));
    }
    char Sum[32];
    // Six decimals keep every microsecond: 1235 prints as 0.001235.
    std::snprintf(Sum, sizeof Sum, "%.6f", double(FRenderMicros.load(std::memory_order_relaxed)) / 1e6);
    Line("kalvero_render_seconds_sum " + std::string(Sum));
    Line("kalvero_render_seconds_count " + Count(FRenders));

    Line("# HELP kalvero_queue_depth Renders waiting for a render thread.");
    Line("# TYPE kalvero_queue_depth gauge");
    Line("kalvero_queue_depth " + std::to_string(Now.Queued));
    Line("# HELP kalvero_renders_in_progress Renders on a render thread now.");
    Line("# TYPE kalvero_renders_in_progress gauge");
    Line("kalvero_renders_in_progress " + std::to_string(Now.Rendering));
    Line("# HELP kalvero_connections Open client connections.");
    Line("# TYPE kalvero_connections gauge");
    Line("kalvero_connections " + std::to_string(Now.Connections));

    Line("# HELP kalvero_cache_hits_total Images answered from the cache.");
    Line("# TYPE kalvero_cache_hits_total counter");
    Line("kalvero_cache_hits_total " + Count(FCacheHits));
    Line("# HELP kalvero_cache_misses_total Images that had to be rendered.");
    Line("# TYPE kalvero_cache_misses_total counter");
    Line("kalvero_cache_misses_total " + Count(FCacheMisses));
    Line("# HELP kalvero_cache_bytes Bytes the image cache holds.");
    Line("# TYPE kalvero_cache_bytes gauge");
    Line("kalvero_cache_bytes " + std::to_string(Now.CacheBytes));
    Line("# HELP kalvero_cache_entries Images the cache holds.");
    Line("# TYPE kalvero_cache_entries gauge");
    Line("kalvero_cache_entries " + std::to_string(Now.CacheEntries));
    return Out;
}

}  // namespace kalvero::serve
