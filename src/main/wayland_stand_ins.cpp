#include "main/wayland_stand_ins.h"

#include <utility>

#include "platform/linux/session/session_watch.h"

namespace nupo {

SessionOnlyEventSource::SessionOnlyEventSource(Executor& mainExecutor,
                                               std::shared_ptr<SessionWatch> sessionWatch)
    : executor_(mainExecutor), sessionWatch_(std::move(sessionWatch)) {}

Registration SessionOnlyEventSource::addGlobalMonitor(std::uint64_t, EventHandler) { return {}; }

Registration SessionOnlyEventSource::addLocalMonitor(std::uint64_t, EventHandler) { return {}; }

Registration SessionOnlyEventSource::observe(SessionNotification notification,
                                             std::function<void()> handler) {
    if (!sessionWatch_ || notification == SessionNotification::didActivateApplication) return {};
    // Cleared on the main thread when the token goes, so a notification already posted is dropped.
    auto live = std::make_shared<std::function<void()>>(std::move(handler));
    Registration listening =
        sessionWatch_->listen([this, notification, weak = std::weak_ptr(live)](SessionNotification posted) {
            if (posted != notification) return;
            executor_.post([weak] {
                if (const auto handler = weak.lock(); handler && *handler) (*handler)();
            });
        });
    return Registration([live, token = std::make_shared<Registration>(std::move(listening))]() mutable {
        token->reset();
        *live = nullptr;
    });
}

}  // namespace nupo
