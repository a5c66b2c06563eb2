// What GET /metrics reports, in the Prometheus text format: requests by
// status, the render time histogram, the queue, the cache. Counting is
// lock-free (relaxed atomics), so any thread counts as it answers.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kalvero::serve {

// The moment's values that the server reads from its parts for a report.
struct TGauges {
    size_t Queued = 0;     // renders waiting for a thread
    size_t Rendering = 0;  // renders on a thread now
    size_t CacheBytes = 0;
    size_t CacheEntries = 0;
    size_t Connections = 0;
};

class TMetrics {
public:
    // The upper bounds of the render time buckets, in seconds.
    static constexpr std::array<double, 14> Buckets = {0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05,
                                                       0.1,    0.2,   0.5,   1,     2,    5,    10};

    void CountAnswer(int Status, size_t Bytes);
    void CountRender(double Seconds);
    void CountCacheHit() { FCacheHits.fetch_add(1, std::memory_order_relaxed); }
    void CountCacheMiss() { FCacheMisses.fetch_add(1, std::memory_order_relaxed); }

    // The report, every series named kalvero_...
    std::string Text(const TGauges& Now) const;

private:
    std::array<std::atomic<uint64_t>, 500> FByStatus{};  // 100 .. 599
    std::atomic<uint64_t> FBytesSent{0};
    std::array<std::atomic<uint64_t>, Buckets.size() + 1> FRenderBuckets{};  // the last: +Inf
    std::atomic<uint64_t> FRenderMicros{0};
    std::atomic<uint64_t> FRenders{0};
    std::atomic<uint64_t> FCacheHits{0};
    std::atomic<uint64_t> FCacheMisses{0};
};

}  // namespace kalvero::serve
