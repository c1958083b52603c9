#include "core/async/worker_pool.h"

namespace nupo {

WorkerPool::~WorkerPool() {
    std::vector<Worker> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& worker : workers) worker.thread.join();
}

void WorkerPool::submit(std::function<void()> job) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(mutex_);
    reapFinishedLocked();
    std::thread thread([job = std::move(job), finished]() mutable {
        job();
        job = nullptr;
        finished->store(true, std::memory_order_release);
    });
    workers_.push_back(Worker{std::move(thread), std::move(finished)});
}

std::size_t WorkerPool::activeJobs() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& worker : workers_) {
        if (!worker.finished->load(std::memory_order_acquire)) ++count;
    }
    return count;
}

void WorkerPool::reapFinishedLocked() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->finished->load(std::memory_order_acquire)) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace nupo
