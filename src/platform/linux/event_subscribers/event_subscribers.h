#pragma once
// The registrations of a desktop event source: key and mouse monitors by scope and event mask,
// called on the source's input thread, and session notification observers, run on the main
// thread.
//
// Once removeMonitor() returns, that monitor's handler is no longer running and is not called
// again; a handler may remove monitors (its own too) from inside. A handler that throws loses
// that event alone. Observers may be removed by an earlier observer of the same notification.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "app/ports/desktop_events.h"

namespace nupo {

enum class EventScope : std::uint8_t { global, local };

class EventSubscribers {
public:
    using EventHandler = DesktopEventSource::EventHandler;

    std::uint64_t addMonitor(EventScope scope, std::uint64_t mask, EventHandler handler);
    // False when there was no such monitor.
    bool removeMonitor(std::uint64_t id);
    bool hasMonitors() const;
    // To every monitor of `scope` whose mask has the event's type.
    void deliver(const DesktopEvent& event, EventScope scope);

    std::uint64_t addObserver(SessionNotification notification, std::function<void()> handler);
    bool removeObserver(std::uint64_t id);
    // Whether an observer of a notification for which `wanted` is true is registered.
    bool hasObserver(const std::function<bool(SessionNotification)>& wanted) const;
    void runObservers(SessionNotification notification);

private:
    struct Monitor {
        EventScope scope;
        std::uint64_t mask;
        EventHandler handler;
        std::atomic<bool> alive{true};
    };
    struct Observer {
        SessionNotification notification;
        std::shared_ptr<std::function<void()>> handler;
    };

    // Held while monitors run and by their removal; recursive for a handler that removes one.
    std::recursive_mutex dispatching_;
    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<Monitor>> monitors_;
    std::map<std::uint64_t, Observer> observers_;
    std::uint64_t nextId_ = 1;
};

}  // namespace nupo
