#include "serve/RenderPool.h"

namespace kalvero::serve {

TRenderPool::TRenderPool(unsigned Threads, size_t Limit) : FLimit(Limit) {
    for (unsigned I = 0; I < (Threads ? Threads : 1); ++I) FThreads.emplace_back([this] { Work(); });
}

TRenderPool::~TRenderPool() {
    {
        const std::lock_guard<std::mutex> Hold(FLock);
        FStop = true;
    }
    FReady.notify_all();
    for (std::thread& T : FThreads) T.join();
}

bool TRenderPool::TrySubmit(std::function<void()> Job) {
    {
        const std::lock_guard<std::mutex> Hold(FLock);
        // A job waits only when every thread is busy: with a free thread the
        // queue is passed through at once, so a limit of 0 means no waiting.
        if (FStop || FQueue.size() + FRunning >= FThreads.size() + FLimit) return false;
        FQueue.push_back(std::move(Job));
    }
    FReady.notify_one();
    return true;
}

size_t TRenderPool::Queued() const {
    const std::lock_guard<std::mutex> Hold(FLock);
    return FQueue.size();
}

size_t TRenderPool::Running() const {
    const std::lock_guard<std::mutex> Hold(FLock);
    return FRunning;
}

void TRenderPool::Work() {
    for (;;) {
        std::function<void()> Job;
        {
            std::unique_lock<std::mutex> Hold(FLock);
            FReady.wait(Hold, [this] { return FStop || !FQueue.empty(); });
            if (FQueue.empty()) return;  // stopping, and nothing left to do
            Job = std::move(FQueue.front());
            FQueue.pop_front();
            ++FRunning;
        }
        Job();  // a job answers its own failures
        const std::lock_guard<std::mutex> Hold(FLock);
        --FRunning;
    }
}

}  // namespace kalvero::serve
