// The render threads: renders are CPU-bound, so they run here and never on
// the threads that read and write the connections. The queue in front of
// them is bounded; a job that finds it full is refused at once (the caller
// answers 429), so a burst costs memory for at most Threads + Limit renders.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kalvero::serve {

class TRenderPool {
public:
    // Threads render threads (at least one) and room for Limit waiting jobs.
    TRenderPool(unsigned Threads, size_t Limit);
    // Finishes the jobs queued and running, then ends the threads.
    ~TRenderPool();
    TRenderPool(const TRenderPool&) = delete;
    TRenderPool& operator=(const TRenderPool&) = delete;

    // Queues Job; false, and Job not taken, when the queue is full.
    bool TrySubmit(std::function<void()> Job);

    size_t Queued() const;
    size_t Running() const;

private:
    void Work();

    mutable std::mutex FLock;
    std::condition_variable FReady;
    std::deque<std::function<void()>> FQueue;
    size_t FLimit;
    size_t FRunning = 0;
    bool FStop = false;
    std::vector<std::thread> FThreads;
};

}  // namespace kalvero::serve
