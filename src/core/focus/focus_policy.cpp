#include "core/focus/focus_policy.h"

#include "core/text/text.h"

namespace nupo {

namespace {

bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || text::canonicallyEqual(*a, *b);
}

}  // namespace

bool operator==(const FocusSnapshot& a, const FocusSnapshot& b) {
    return a.appPID == b.appPID && a.windowToken == b.windowToken && sameText(a.windowTitle, b.windowTitle) &&
           a.elementToken == b.elementToken && sameText(a.elementRole, b.elementRole) &&
           sameText(a.elementSubrole, b.elementSubrole) &&
           sameText(a.elementIdentifier, b.elementIdentifier) && a.isEditable == b.isEditable &&
           a.hasAccessibility == b.hasAccessibility;
}

FocusDecision FocusPolicy::evaluate(const std::optional<FocusSnapshot>& initial,
                                    const std::optional<FocusSnapshot>& current,
                                    std::optional<bool> windowElementsEqual,
                                    std::optional<bool> focusedElementsEqual) {
    // The order of these checks is the policy: the first one that applies decides.
    if (!initial || !current) {
        return FocusDecision::uncertain;
    }
    const FocusSnapshot& before = *initial;
    const FocusSnapshot& now = *current;

    if (now.appPID != before.appPID) {
        return FocusDecision::moved;
    }
    if (now.isEditable == false) {
        return FocusDecision::notEditable;
    }
    if (windowElementsEqual == false) {
        return FocusDecision::moved;
    }
    if (focusedElementsEqual == false) {
        return FocusDecision::moved;
    }
    // Tokens only stand in when there was no direct comparison.
    if (!windowElementsEqual && now.windowToken != before.windowToken) {
        return FocusDecision::moved;
    }
    if (!focusedElementsEqual && now.elementToken != before.elementToken) {
        return FocusDecision::moved;
    }
    if (!sameText(now.windowTitle, before.windowTitle) || !sameText(now.elementRole, before.elementRole) ||
        !sameText(now.elementSubrole, before.elementSubrole) ||
        !sameText(now.elementIdentifier, before.elementIdentifier)) {
        return FocusDecision::moved;
    }
    // With accessibility on both sides and still no focused element to look at, nothing
    // says the paste would land in a text field.
    if (!now.elementToken && !now.elementRole && before.hasAccessibility && now.hasAccessibility &&
        !focusedElementsEqual) {
        return FocusDecision::uncertain;
    }
    return FocusDecision::allow;
}

}  // namespace nupo
