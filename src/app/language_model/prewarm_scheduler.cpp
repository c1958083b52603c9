#include "app/language_model/prewarm_scheduler.h"

#include <sys/resource.h>

namespace nupo {

namespace {

// Background work that should yield to the dictation itself. On Linux the nice value belongs
// to the calling thread, and each worker job has a thread of its own.
void lowerThisThreadToUtilityPriority() {
    constexpr int utilityNice = 10;
    if (getpriority(PRIO_PROCESS, 0) < utilityNice) (void)setpriority(PRIO_PROCESS, 0, utilityNice);
}

}  // namespace

bool PrewarmScheduler::prewarmPolisherIfNeeded() {
    const Instant now = clock_.now();
    if (lastPrewarmAt_ && now - *lastPrewarmAt_ < minimumInterval) return false;
    lastPrewarmAt_ = now;
    PrewarmSessionHolder* holder = &holder_;
    workers_.submit([holder] {
        lowerThisThreadToUtilityPriority();
        try {
            holder->prewarm();
        } catch (...) {
            // A prewarm is only a head start; the request itself reports what is wrong.
        }
    });
    return true;
}

}  // namespace nupo
