#include "app/language_model/prewarm_scheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/async/manual_executor.h"
#include "core/async/worker_pool.h"

namespace nupo {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;

// Notes where and at which priority the prewarm asked for the model; can fail instead.
class ObservedModel final : public LanguageModel {
public:
    struct Visit {
        std::thread::id thread;
        int nice = 0;
    };

    EngineAvailability availability() override {
        std::lock_guard lock(mutex_);
        visits_.push_back({std::this_thread::get_id(), getpriority(PRIO_PROCESS, 0)});
        if (fails) throw std::runtime_error("engine gone");
        return EngineAvailability::available();
    }

    std::unique_ptr<LanguageModelSession> makeSession(std::optional<std::string>) override {
        struct Session final : LanguageModelSession {
            Task<std::string> respond(std::string, GenerationOptions) override { co_return std::string(); }
            void prewarm() override {}
            void cancel() override {}
        };
        return std::make_unique<Session>();
    }

    std::vector<Visit> visits() const {
        std::lock_guard lock(mutex_);
        return visits_;
    }

    bool fails = false;

private:
    mutable std::mutex mutex_;
    std::vector<Visit> visits_;
};

TEST(PrewarmSchedulerTest, PrewarmsOnAWorkerAtUtilityPriorityAtMostOnceEvery30Seconds) {
    ManualExecutor executor;
    ObservedModel model;
    PrewarmSessionHolder holder(model);
    const Instant start = executor.now();
    std::vector<bool> started;
    std::optional<Instant> last;
    {
        WorkerPool workers;
        PrewarmScheduler scheduler(holder, workers, executor);
        EXPECT_EQ(scheduler.lastPrewarmAt(), std::nullopt);
        started.push_back(scheduler.prewarmPolisherIfNeeded());
        executor.advance(seconds(30) - milliseconds(1));
        started.push_back(scheduler.prewarmPolisherIfNeeded());  // too soon, and not counted as a start
        executor.advance(milliseconds(1));
        started.push_back(scheduler.prewarmPolisherIfNeeded());
        started.push_back(scheduler.prewarmPolisherIfNeeded());
        last = scheduler.lastPrewarmAt();
    }  // the pool waits for its jobs

    EXPECT_THAT(started, ElementsAre(true, false, true, false));
    EXPECT_EQ(last, start + seconds(30));
    const auto visits = model.visits();
    ASSERT_EQ(visits.size(), 2u);
    for (const auto& visit : visits) {
        EXPECT_NE(visit.thread, std::this_thread::get_id());
        EXPECT_GE(visit.nice, 10);
    }
    EXPECT_TRUE(holder.hasSession());
}

TEST(PrewarmSchedulerTest, AFailingPrewarmIsDropped) {
    ManualExecutor executor;
    ObservedModel model;
    model.fails = true;
    PrewarmSessionHolder holder(model);
    {
        WorkerPool workers;
        PrewarmScheduler scheduler(holder, workers, executor);
        EXPECT_TRUE(scheduler.prewarmPolisherIfNeeded());
    }
    EXPECT_EQ(model.visits().size(), 1u);
    EXPECT_FALSE(holder.hasSession());
}

}  // namespace
}  // namespace nupo
