#include "platform/linux/event_subscribers/event_subscribers.h"

#include <utility>
#include <vector>

namespace nupo {

std::uint64_t EventSubscribers::addMonitor(EventScope scope, std::uint64_t mask, EventHandler handler) {
    auto monitor = std::make_shared<Monitor>();
    monitor->scope = scope;
    monitor->mask = mask;
    monitor->handler = std::move(handler);
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextId_++;
    monitors_.emplace(id, std::move(monitor));
    return id;
}

bool EventSubscribers::removeMonitor(std::uint64_t id) {
    std::lock_guard running(dispatching_);
    std::lock_guard lock(mutex_);
    const auto it = monitors_.find(id);
    if (it == monitors_.end()) return false;
    it->second->alive = false;
    monitors_.erase(it);
    return true;
}

bool EventSubscribers::hasMonitors() const {
    std::lock_guard lock(mutex_);
    return !monitors_.empty();
}

void EventSubscribers::deliver(const DesktopEvent& event, EventScope scope) {
    std::lock_guard running(dispatching_);
    std::vector<std::shared_ptr<Monitor>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, monitor] : monitors_) {
            if (monitor->scope == scope && (monitor->mask & eventMaskBit(event.type)) != 0)
                targets.push_back(monitor);
        }
    }
    for (const auto& monitor : targets) {
        if (!monitor->alive) continue;
        try {
            monitor->handler(event);
        } catch (...) {
            // The input thread must go on; the event is lost for this monitor only.
        }
    }
}

std::uint64_t EventSubscribers::addObserver(SessionNotification notification, std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextId_++;
    observers_.emplace(id,
                       Observer{notification, std::make_shared<std::function<void()>>(std::move(handler))});
    return id;
}

bool EventSubscribers::removeObserver(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    return observers_.erase(id) != 0;
}

bool EventSubscribers::hasObserver(const std::function<bool(SessionNotification)>& wanted) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, observer] : observers_) {
        if (wanted(observer.notification)) return true;
    }
    return false;
}

void EventSubscribers::runObservers(SessionNotification notification) {
    std::vector<std::uint64_t> ids;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, observer] : observers_) {
            if (observer.notification == notification) ids.push_back(id);
        }
    }
    for (std::uint64_t id : ids) {
        std::shared_ptr<std::function<void()>> handler;
        {
            // An earlier observer may have removed this one.
            std::lock_guard lock(mutex_);
            const auto it = observers_.find(id);
            if (it == observers_.end()) continue;
            handler = it->second.handler;
        }
        (*handler)();
    }
}

}  // namespace nupo
