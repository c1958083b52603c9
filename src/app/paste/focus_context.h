#pragma once
// The focus as captured through the accessibility port: a snapshot for the focus policy plus
// the live element references, so that a later look can ask the platform whether it still
// sees the same window and element.

#include <optional>

#include "app/ports/accessibility.h"
#include "core/focus/focus_policy.h"

namespace nupo {

struct FocusContext {
    FocusSnapshot snapshot;
    // nullptr when there was no focused window / element, or no accessibility access.
    AccessibleElementRef windowElement;
    AccessibleElementRef focusedElement;

    // The receiver is the focus expected (captured earlier), `current` the focus now.
    FocusDecision evaluateTransition(const std::optional<FocusContext>& current) const;
};

// The focus right now; nullopt only when no application is in front. Without accessibility
// trust the context knows the process alone. Main thread.
std::optional<FocusContext> captureFocusContext(Accessibility& accessibility);

}  // namespace nupo
