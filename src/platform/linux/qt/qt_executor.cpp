#include "platform/linux/qt/qt_executor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <stdexcept>

namespace nupo {
namespace {

const QEvent::Type drainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type rearmEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

// Lives on the GUI thread; the events posted to it are dropped by Qt when it is destroyed, so
// nothing runs on a gone executor.
class QtExecutor::Receiver final : public QObject {
public:
    explicit Receiver(QtExecutor& owner) : owner_(owner) {
        timer_.setSingleShot(true);
        // Coarse timers may fire up to 5 % late; the level meter and the 1.2 s restore want
        // their deadlines.
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { owner_.runDueTimers(); });
    }

    QTimer& timer() { return timer_; }

protected:
    bool event(QEvent* event) override {
        if (event->type() == drainEvent) {
            owner_.runReadyJobs();
            return true;
        }
        if (event->type() == rearmEvent) {
            {
                std::lock_guard lock(owner_.mutex_);
                owner_.rearmPosted_ = false;
            }
            owner_.rearm();
            return true;
        }
        return QObject::event(event);
    }

private:
    QtExecutor& owner_;
    QTimer timer_;
};

QtExecutor::QtExecutor() {
    if (QCoreApplication::instance() == nullptr) {
        throw std::logic_error("QtExecutor needs the application object to exist first");
    }
    receiver_ = std::make_unique<Receiver>(*this);
}

QtExecutor::~QtExecutor() {
    severLifeline();
    destroyPendingTasks();
    // Pending events for the receiver go with it.
    receiver_.reset();
}

void QtExecutor::post(Job job) {
    bool postEvent = false;
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(job));
        if (!drainPosted_) {
            drainPosted_ = true;
            postEvent = true;
        }
    }
    if (postEvent) QCoreApplication::postEvent(receiver_.get(), new QEvent(drainEvent));
}

void QtExecutor::runReadyJobs() {
    // Only what was there when the drain began: jobs posted meanwhile wait for the next event,
    // so input and painting get their turn between batches.
    std::deque<Job> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(ready_);
        drainPosted_ = false;
    }
    while (!batch.empty()) {
        Job job = std::move(batch.front());
        batch.pop_front();
        job();
    }
}

TimerId QtExecutor::postAfter(Duration delay, Job job) {
    TimerId id;
    bool earliest;
    {
        std::lock_guard lock(mutex_);
        id = ++lastTimer_;
        const Instant deadline = now() + (delay < Duration::zero() ? Duration::zero() : delay);
        const TimerKey key{deadline, id};
        timers_.emplace(key, std::move(job));
        deadlines_.emplace(id, deadline);
        earliest = timers_.begin()->first.id == id;
    }
    if (earliest) requestRearm();
    return id;
}

void QtExecutor::cancelTimer(TimerId id) {
    std::lock_guard lock(mutex_);
    const auto it = deadlines_.find(id);
    if (it == deadlines_.end()) return;
    timers_.erase(TimerKey{it->second, id});
    deadlines_.erase(it);
    // The Qt timer may still fire for it; runDueTimers then finds nothing due and rearms.
}

Instant QtExecutor::now() const { return std::chrono::steady_clock::now(); }

std::size_t QtExecutor::pendingTimers() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

void QtExecutor::requestRearm() {
    if (QThread::currentThread() == receiver_->thread()) {
        rearm();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (rearmPosted_) return;
        rearmPosted_ = true;
    }
    QCoreApplication::postEvent(receiver_.get(), new QEvent(rearmEvent));
}

void QtExecutor::rearm() {
    Instant deadline;
    {
        std::lock_guard lock(mutex_);
        if (timers_.empty()) {
            receiver_->timer().stop();
            return;
        }
        deadline = timers_.begin()->first.deadline;
    }
    // Qt counts whole milliseconds: round up so the timer never fires before the deadline.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now());
    receiver_->timer().start(std::max(wait, std::chrono::milliseconds(0)));
}

void QtExecutor::runDueTimers() {
    // Timers that come due while these run wait for the next round, after the events queued
    // meanwhile; a timer that keeps re-arming itself at zero delay cannot starve the loop.
    const Instant start = now();
    for (;;) {
        Job job;
        {
            std::lock_guard lock(mutex_);
            if (timers_.empty()) break;
            const auto it = timers_.begin();
            if (it->first.deadline > start) break;
            job = std::move(it->second);
            deadlines_.erase(it->first.id);
            timers_.erase(it);
        }
        job();
    }
    rearm();
}

}  // namespace nupo
