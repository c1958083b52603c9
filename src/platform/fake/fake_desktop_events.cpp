#include "platform/fake/fake_desktop_events.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

namespace nupo::fake {

namespace {

enum class Kind { globalMonitor, localMonitor, observer };

struct Entry {
    Kind kind = Kind::globalMonitor;
    std::uint64_t mask = 0;
    SessionNotification notification = SessionNotification::willSleep;
    DesktopEventSource::EventHandler eventHandler;
    std::function<void()> notificationHandler;
    // Cleared on unregistration, so a post already under way skips it.
    std::atomic<bool> alive{true};
};

Kind kindOf(MonitorScope scope) {
    return scope == MonitorScope::global ? Kind::globalMonitor : Kind::localMonitor;
}

}  // namespace

struct FakeDesktopEventSource::State {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Entry>> entries;
    std::vector<ModifierKey> held;
    MonitorScope scope = MonitorScope::global;

    Registration add(std::shared_ptr<Entry> entry, const std::shared_ptr<State>& self) {
        {
            std::lock_guard lock(mutex);
            entries.push_back(entry);
        }
        return Registration([weakState = std::weak_ptr<State>(self), entry] {
            entry->alive = false;
            if (auto state = weakState.lock()) {
                std::lock_guard lock(state->mutex);
                std::erase(state->entries, entry);
            }
        });
    }

    std::vector<std::shared_ptr<Entry>> matching(auto&& predicate) const {
        std::vector<std::shared_ptr<Entry>> found;
        std::lock_guard lock(mutex);
        for (const auto& entry : entries) {
            if (predicate(*entry)) found.push_back(entry);
        }
        return found;
    }

    std::uint64_t heldFlagsLocked() const {
        std::uint64_t flags = 0;
        for (ModifierKey key : held) flags |= flagsOf(key);
        return flags;
    }
};

FakeDesktopEventSource::FakeDesktopEventSource() : state_(std::make_shared<State>()) {}

FakeDesktopEventSource::~FakeDesktopEventSource() = default;

Registration FakeDesktopEventSource::addGlobalMonitor(std::uint64_t mask, EventHandler handler) {
    auto entry = std::make_shared<Entry>();
    entry->kind = Kind::globalMonitor;
    entry->mask = mask;
    entry->eventHandler = std::move(handler);
    return state_->add(std::move(entry), state_);
}

Registration FakeDesktopEventSource::addLocalMonitor(std::uint64_t mask, EventHandler handler) {
    auto entry = std::make_shared<Entry>();
    entry->kind = Kind::localMonitor;
    entry->mask = mask;
    entry->eventHandler = std::move(handler);
    return state_->add(std::move(entry), state_);
}

Registration FakeDesktopEventSource::observe(SessionNotification notification,
                                             std::function<void()> handler) {
    auto entry = std::make_shared<Entry>();
    entry->kind = Kind::observer;
    entry->notification = notification;
    entry->notificationHandler = std::move(handler);
    return state_->add(std::move(entry), state_);
}

std::size_t FakeDesktopEventSource::post(const DesktopEvent& event, MonitorScope scope) {
    const Kind kind = kindOf(scope);
    const std::uint64_t bit = eventMaskBit(event.type);
    // Called outside the lock: a handler may register or unregister.
    std::size_t delivered = 0;
    for (const auto& entry :
         state_->matching([&](const Entry& e) { return e.kind == kind && (e.mask & bit); })) {
        if (!entry->alive) continue;
        if (entry->eventHandler) entry->eventHandler(event);
        ++delivered;
    }
    return delivered;
}

std::size_t FakeDesktopEventSource::post(SessionNotification notification) {
    std::size_t delivered = 0;
    for (const auto& entry : state_->matching(
             [&](const Entry& e) { return e.kind == Kind::observer && e.notification == notification; })) {
        if (!entry->alive) continue;
        if (entry->notificationHandler) entry->notificationHandler();
        ++delivered;
    }
    return delivered;
}

void FakeDesktopEventSource::deliverTo(MonitorScope scope) {
    std::lock_guard lock(state_->mutex);
    state_->scope = scope;
}

void FakeDesktopEventSource::press(ModifierKey key) {
    DesktopEvent event{DesktopEventType::flagsChanged, keyCodeOf(key), 0};
    MonitorScope scope;
    {
        std::lock_guard lock(state_->mutex);
        if (std::find(state_->held.begin(), state_->held.end(), key) == state_->held.end()) {
            state_->held.push_back(key);
        }
        event.modifierFlags = state_->heldFlagsLocked();
        scope = state_->scope;
    }
    post(event, scope);
}

void FakeDesktopEventSource::release(ModifierKey key) {
    DesktopEvent event{DesktopEventType::flagsChanged, keyCodeOf(key), 0};
    MonitorScope scope;
    {
        std::lock_guard lock(state_->mutex);
        std::erase(state_->held, key);
        event.modifierFlags = state_->heldFlagsLocked();
        scope = state_->scope;
    }
    post(event, scope);
}

void FakeDesktopEventSource::typeKey(std::uint16_t keyCode) {
    std::uint64_t flags;
    MonitorScope scope;
    {
        std::lock_guard lock(state_->mutex);
        flags = state_->heldFlagsLocked();
        scope = state_->scope;
    }
    post(DesktopEvent{DesktopEventType::keyDown, keyCode, flags}, scope);
    post(DesktopEvent{DesktopEventType::keyUp, keyCode, flags}, scope);
}

void FakeDesktopEventSource::click(DesktopEventType button) {
    std::uint64_t flags;
    MonitorScope scope;
    {
        std::lock_guard lock(state_->mutex);
        flags = state_->heldFlagsLocked();
        scope = state_->scope;
    }
    post(DesktopEvent{button, 0, flags}, scope);
}

void FakeDesktopEventSource::forgetHeldKeys() {
    std::lock_guard lock(state_->mutex);
    state_->held.clear();
}

std::uint64_t FakeDesktopEventSource::heldFlags() const {
    std::lock_guard lock(state_->mutex);
    return state_->heldFlagsLocked();
}

std::vector<MonitorRegistration> FakeDesktopEventSource::monitors() const {
    std::vector<MonitorRegistration> result;
    std::lock_guard lock(state_->mutex);
    for (const auto& entry : state_->entries) {
        if (entry->kind == Kind::observer) continue;
        result.push_back(
            {entry->kind == Kind::globalMonitor ? MonitorScope::global : MonitorScope::local, entry->mask});
    }
    return result;
}

std::size_t FakeDesktopEventSource::monitorCount(MonitorScope scope) const {
    const Kind kind = kindOf(scope);
    std::lock_guard lock(state_->mutex);
    return static_cast<std::size_t>(std::count_if(state_->entries.begin(), state_->entries.end(),
                                                  [&](const auto& e) { return e->kind == kind; }));
}

std::size_t FakeDesktopEventSource::observerCount(SessionNotification notification) const {
    std::lock_guard lock(state_->mutex);
    return static_cast<std::size_t>(std::count_if(
        state_->entries.begin(), state_->entries.end(),
        [&](const auto& e) { return e->kind == Kind::observer && e->notification == notification; }));
}

std::vector<SessionNotification> FakeDesktopEventSource::observedNotifications() const {
    std::vector<SessionNotification> result;
    std::lock_guard lock(state_->mutex);
    for (const auto& entry : state_->entries) {
        if (entry->kind == Kind::observer) result.push_back(entry->notification);
    }
    return result;
}

std::size_t FakeDesktopEventSource::registrationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->entries.size();
}

}  // namespace nupo::fake
